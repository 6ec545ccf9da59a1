# cmake -DIN=<binary> -DOUT=<header> -DNAME=<identifier> -P Bin2Header.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" len)
math(EXPR count "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUT} "// Generated from ${NAME}.s; do not edit.\n#pragma once\n#include <cstdint>\n#include <span>\n\nnamespace morvane::guest {\ninline constexpr std::uint8_t ${NAME}_bytes[${count} > 0 ? ${count} : 1] = {\n    ${bytes}\n};\ninline constexpr std::span<const std::uint8_t> ${NAME}{${NAME}_bytes, ${count}};\n}  // namespace morvane::guest\n")
