# Guest test programs: SH-2 and 68000 sources assembled at build time into byte
# arrays that tests include as headers.
#
#   morvane_guest_program(<target> SH2|M68K <source.s> <load address>)
#
# makes `#include "guest/<name>.h"` available to <target>, declaring
# morvane::guest::<name> (std::span<const std::uint8_t>) with the program's
# bytes as loaded at <load address>. <name> is the source's file name without
# its extension. Programs can `.include` the shared start-up files of
# tests/guest (sh2_start.inc, m68k_start.inc).

find_program(SH_ELF_AS sh-elf-as)
find_program(SH_ELF_LD sh-elf-ld)
find_program(SH_ELF_OBJCOPY sh-elf-objcopy)
find_program(M68K_AS m68k-linux-gnu-as)
find_program(M68K_LD m68k-linux-gnu-ld)
find_program(M68K_OBJCOPY m68k-linux-gnu-objcopy)

set(_MORVANE_GUEST_BIN2HEADER ${CMAKE_CURRENT_LIST_DIR}/Bin2Header.cmake)
get_filename_component(_MORVANE_GUEST_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/../tests/guest ABSOLUTE)
file(GLOB _MORVANE_GUEST_INCLUDES CONFIGURE_DEPENDS ${_MORVANE_GUEST_INCLUDE}/*.inc)

function(morvane_guest_program target cpu source address)
  get_filename_component(name ${source} NAME_WE)
  get_filename_component(src ${source} ABSOLUTE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/guest)
  set(obj ${dir}/${name}.o)
  set(elf ${dir}/${name}.elf)
  set(bin ${dir}/${name}.bin)
  set(hdr ${dir}/guest/${name}.h)
  if(cpu STREQUAL "SH2")
    if(NOT SH_ELF_AS OR NOT SH_ELF_LD OR NOT SH_ELF_OBJCOPY)
      message(FATAL_ERROR "sh-elf binutils are missing (run ./setup.sh)")
    endif()
    set(as ${SH_ELF_AS} --big --isa=sh2)
    set(ld ${SH_ELF_LD} -EB)
    set(objcopy ${SH_ELF_OBJCOPY})
  elseif(cpu STREQUAL "M68K")
    if(NOT M68K_AS OR NOT M68K_LD OR NOT M68K_OBJCOPY)
      message(FATAL_ERROR "m68k binutils are missing (run ./setup.sh)")
    endif()
    set(as ${M68K_AS} -m68000)
    set(ld ${M68K_LD})
    set(objcopy ${M68K_OBJCOPY})
  else()
    message(FATAL_ERROR "morvane_guest_program: unknown processor ${cpu}")
  endif()
  # Only .text is copied out: the default linker script places other sections
  # far away and a plain binary copy would span the gap.
  add_custom_command(
    OUTPUT ${hdr}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/guest
    COMMAND ${as} -I ${_MORVANE_GUEST_INCLUDE} -o ${obj} ${src}
    COMMAND ${ld} -Ttext=${address} -e ${address} -o ${elf} ${obj}
    COMMAND ${objcopy} -O binary -j .text ${elf} ${bin}
    COMMAND ${CMAKE_COMMAND} -DIN=${bin} -DOUT=${hdr} -DNAME=${name} -P ${_MORVANE_GUEST_BIN2HEADER}
    DEPENDS ${src} ${_MORVANE_GUEST_BIN2HEADER} ${_MORVANE_GUEST_INCLUDES}
    COMMENT "Assembling ${cpu} program ${name}"
    VERBATIM)
  set(stamp ${target}_guest_${name})
  add_custom_target(${stamp} DEPENDS ${hdr})
  add_dependencies(${target} ${stamp})
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
