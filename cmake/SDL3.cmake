# SDL3 (3.2 or newer), optional: without it only the console core, its tools
# and tests build.
#
# setup.sh builds SDL3 into a per-version prefix in the user's cache folder and
# passes SDL3_DIR. A plain configure that is not given SDL3_DIR looks in that
# cache folder too and takes the newest prefix there.
set(MORVANE_DEPS_DIR "" CACHE PATH "Folder where setup.sh keeps SDL3 and the Dear ImGui source (default: the user's cache folder)")
if(MORVANE_DEPS_DIR)
  set(_morvane_deps ${MORVANE_DEPS_DIR})
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_morvane_deps $ENV{XDG_CACHE_HOME}/corvessa1)
elseif(DEFINED ENV{HOME})
  set(_morvane_deps $ENV{HOME}/.cache/corvessa1)
endif()

# The newest entry among the paths matching a pattern (natural version order).
function(_morvane_newest out pattern)
  file(GLOB found LIST_DIRECTORIES true ${pattern})
  set(result "")
  if(found)
    list(SORT found COMPARE NATURAL ORDER DESCENDING)
    list(GET found 0 result)
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

set(_morvane_sdl3_hint "")
if(_morvane_deps AND NOT SDL3_DIR)
  file(GLOB _morvane_sdl3_stamps ${_morvane_deps}/sdl3-*/.complete)
  if(_morvane_sdl3_stamps)
    list(TRANSFORM _morvane_sdl3_stamps REPLACE "/\\.complete$" "")
    list(SORT _morvane_sdl3_stamps COMPARE NATURAL ORDER DESCENDING)
    list(GET _morvane_sdl3_stamps 0 _morvane_sdl3_hint)
  endif()
endif()

find_package(SDL3 3.2 CONFIG QUIET HINTS ${_morvane_sdl3_hint})
if(SDL3_FOUND)
  message(STATUS "SDL3 ${SDL3_VERSION}: ${SDL3_DIR}")
else()
  message(STATUS "SDL3 not found: window, launcher and smoke tests are left out (run ./setup.sh)")
endif()
