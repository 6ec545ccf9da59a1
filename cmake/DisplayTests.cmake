# Tests that need a display and a GPU: each test case runs under its own Xvfb
# server (xvfb-run), on X11, with Vulkan limited to Mesa's lavapipe so that the
# results do not depend on the machine's graphics hardware.
#
#   morvane_display_test(<name> SOURCES ... [LIBS ...])
#
# Like morvane_test (GoogleTest, one ctest test per case); needs SDL3.

find_program(XVFB_RUN xvfb-run)
file(GLOB _morvane_lavapipe_icd /usr/share/vulkan/icd.d/lvp_icd.*.json)
list(FILTER _morvane_lavapipe_icd INCLUDE REGEX "lvp_icd\\.${CMAKE_SYSTEM_PROCESSOR}\\.json$")

function(morvane_display_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT XVFB_RUN)
    message(FATAL_ERROR "xvfb-run is missing (run ./setup.sh)")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main SDL3::SDL3 ${T_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  # The environment goes into the command itself: it holds for the test list
  # query and every case alike. Leak checking is off here: the X11, D-Bus,
  # Vulkan and GL libraries that SDL loads at run time keep allocations of
  # their own and are unloaded before the check, so their reports cannot be
  # told apart or suppressed. Address and undefined-behaviour checks stay on.
  set(runner env SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy ASAN_OPTIONS=detect_leaks=0)
  if(_morvane_lavapipe_icd)
    list(APPEND runner VK_DRIVER_FILES=${_morvane_lavapipe_icd} VK_ICD_FILENAMES=${_morvane_lavapipe_icd})
  endif()
  list(APPEND runner ${XVFB_RUN} --auto-servernum "--server-args=-screen 0 1280x720x24 -nolisten tcp -noreset")
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${runner}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS display)
endfunction()
