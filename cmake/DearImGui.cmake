# Dear ImGui, compiled from the unpacked source that setup.sh prepares
# (IMGUI_SOURCE_DIR): the core, the SDL3 platform backend, the SDL_Renderer
# backend and the FreeType font loader. The launcher's fonts are OpenType/CFF
# files, which ImGui's built-in rasterizer does not read, so FreeType is the
# font loader of every build.
#
# Defines the target morvane_imgui when SDL3 and the source are present.
set(IMGUI_SOURCE_DIR "" CACHE PATH "Unpacked Dear ImGui source (set by setup.sh)")
if(NOT IMGUI_SOURCE_DIR AND _morvane_deps)
  _morvane_newest(_morvane_imgui_hint ${_morvane_deps}/src/imgui-*)
  if(_morvane_imgui_hint AND EXISTS ${_morvane_imgui_hint}/imgui.h)
    set(IMGUI_SOURCE_DIR ${_morvane_imgui_hint} CACHE PATH "Unpacked Dear ImGui source (set by setup.sh)" FORCE)
  endif()
endif()

if(SDL3_FOUND AND IMGUI_SOURCE_DIR AND EXISTS ${IMGUI_SOURCE_DIR}/imgui.h)
  find_package(Freetype REQUIRED)
  set(_imgui ${IMGUI_SOURCE_DIR})
  add_library(morvane_imgui STATIC
    ${_imgui}/imgui.cpp
    ${_imgui}/imgui_draw.cpp
    ${_imgui}/imgui_tables.cpp
    ${_imgui}/imgui_widgets.cpp
    ${_imgui}/backends/imgui_impl_sdl3.cpp
    ${_imgui}/backends/imgui_impl_sdlrenderer3.cpp
    ${_imgui}/misc/freetype/imgui_freetype.cpp)
  # Third-party code: its headers are system headers to us, its warnings are not ours.
  target_include_directories(morvane_imgui SYSTEM PUBLIC ${_imgui} ${_imgui}/backends ${_imgui}/misc/freetype)
  target_compile_definitions(morvane_imgui PUBLIC IMGUI_ENABLE_FREETYPE IMGUI_DISABLE_OBSOLETE_FUNCTIONS)
  target_compile_options(morvane_imgui PRIVATE -w)
  target_link_libraries(morvane_imgui PUBLIC SDL3::SDL3 Freetype::Freetype)
  file(STRINGS ${_imgui}/imgui.h _imgui_version REGEX "^#define IMGUI_VERSION +\"")
  string(REGEX REPLACE ".*\"(.*)\".*" "\\1" _imgui_version "${_imgui_version}")
  message(STATUS "Dear ImGui ${_imgui_version}: ${_imgui}")
elseif(SDL3_FOUND)
  message(STATUS "Dear ImGui source not found: the launcher and its smoke test are left out (run ./setup.sh)")
endif()

# Both present: the build has everything setup.sh provides.
if(TARGET morvane_imgui)
  set(MORVANE_FULL_BUILD ON CACHE INTERNAL "")
else()
  set(MORVANE_FULL_BUILD OFF CACHE INTERNAL "")
endif()
