# cmake -DIN=<docs/usage/x.txt> -DOUT=<file.cpp> -P EmbedUsage.cmake
# Writes the definition of vl::kProgramUsage (platform/ProgramUsage.h): the
# title line without the page name and section, and the body as it stands.
cmake_minimum_required(VERSION 3.25)

file(READ "${IN}" _text)
string(FIND "${_text}" "\n" _eol)
string(SUBSTRING "${_text}" 0 ${_eol} _title)
math(EXPR _body_start "${_eol} + 1")
string(SUBSTRING "${_text}" ${_body_start} -1 _body)
# "<page> <section> <title>"
if(NOT _title MATCHES "^[^ ]+ [1-8] (.+)$")
  message(FATAL_ERROR "${IN}: the first line must be \"<page> <section> <Program> - <summary>\"")
endif()
set(_title "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^\n+" "" _body "${_body}")
foreach(_part _title _body)
  string(FIND "${${_part}}" ")vlusage\"" _clash)
  if(NOT _clash EQUAL -1)
    message(FATAL_ERROR "${IN} must not hold the text )vlusage\"")
  endif()
endforeach()
file(WRITE "${OUT}.tmp"
"// Generated from ${IN}; do not edit.
#include \"platform/ProgramUsage.h\"

namespace vl {
extern const TProgramUsage kProgramUsage = {
    R\"vlusage(${_title})vlusage\",
    R\"vlusage(${_body})vlusage\"};
} // namespace vl
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
