# GLSL 4.50 programs built into C++ headers for the SDL3 GPU backend.
#
#   morvane_gpu_shaders(<target> SOURCES <name>.vert|<name>.frag ...)
#
# Each program is compiled to SPIR-V (glslangValidator -V, Vulkan 1.0), checked
# by spirv-val (a module that does not validate fails the build) and turned
# into Metal Shading Language by spirv-cross, with the binding numbers as the
# Metal buffer, texture and sampler indices. <target> is an interface library
# whose headers "<name>_<stage>_spirv.h" (const uint32_t k_<name>_<stage>_spirv[])
# and "<name>_<stage>_msl.h" (the text, closed by a zero, as
# k_<name>_<stage>_msl[]) lie in its include folder.
#
# Run as a script (cmake -DIN=<text> -DOUT=<header> -DNAME=<identifier> -P
# GpuShaders.cmake) it writes one text header.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ ${IN} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
  file(WRITE ${OUT}.tmp "// Generated; do not edit.\n#pragma once\n\ninline constexpr char ${NAME}[] = {\n    ${bytes}0x00};\n")
  file(RENAME ${OUT}.tmp ${OUT})
  return()
endif()

find_program(GLSLANG_VALIDATOR glslangValidator)
find_program(SPIRV_VAL spirv-val)
find_program(SPIRV_CROSS spirv-cross)

function(morvane_gpu_shaders target)
  cmake_parse_arguments(S "" "" "SOURCES" ${ARGN})
  foreach(tool GLSLANG_VALIDATOR SPIRV_VAL SPIRV_CROSS)
    if(NOT ${tool})
      message(FATAL_ERROR "${tool} is missing: the GPU shaders cannot be built (run ./setup.sh)")
    endif()
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target})
  file(MAKE_DIRECTORY ${out})
  set(headers "")
  foreach(source ${S_SOURCES})
    get_filename_component(path ${source} ABSOLUTE)
    get_filename_component(stem ${source} NAME_WE)
    get_filename_component(ext ${source} LAST_EXT)
    string(SUBSTRING ${ext} 1 -1 stage)
    set(base ${stem}_${stage})
    add_custom_command(
      OUTPUT ${out}/${base}_spirv.h ${out}/${base}_msl.h
      COMMAND ${GLSLANG_VALIDATOR} -V --target-env vulkan1.0 -o ${out}/${base}.spv ${path}
      COMMAND ${SPIRV_VAL} --target-env vulkan1.0 ${out}/${base}.spv
      COMMAND ${GLSLANG_VALIDATOR} -V --target-env vulkan1.0 --vn k_${base}_spirv -o ${out}/${base}_spirv.h ${path}
      COMMAND ${SPIRV_CROSS} --msl --msl-decoration-binding --output ${out}/${base}.msl ${out}/${base}.spv
      COMMAND ${CMAKE_COMMAND} -DIN=${out}/${base}.msl -DOUT=${out}/${base}_msl.h -DNAME=k_${base}_msl
              -P ${CMAKE_SOURCE_DIR}/cmake/GpuShaders.cmake
      DEPENDS ${path} ${CMAKE_SOURCE_DIR}/cmake/GpuShaders.cmake
      COMMENT "Shader ${source}"
      VERBATIM)
    list(APPEND headers ${out}/${base}_spirv.h ${out}/${base}_msl.h)
  endforeach()
  add_library(${target} INTERFACE ${headers})
  target_include_directories(${target} INTERFACE ${out})
endfunction()
