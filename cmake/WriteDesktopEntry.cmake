# Run by `cmake --install` (see DesktopEntries.cmake): writes
# <prefix>/share/applications/<VL_DESKTOP_PROGRAM>.desktop from
# VL_DESKTOP_TEMPLATE, its Exec naming <prefix>/bin/<VL_DESKTOP_PROGRAM>.

# One word of an Exec value: in double quotes when the path holds a
# reserved character, with \ " $ ` escaped inside; "%" doubled. A prefix
# with a blank must not split the program's path.
set(_word "${CMAKE_INSTALL_PREFIX}/${VL_BINDIR}/${VL_DESKTOP_PROGRAM}")
string(REGEX MATCH "[] \t\n\"'\\\\><~|&;$*?#()`[]" _reserved "${_word}")
if(NOT _reserved STREQUAL "")
  string(REPLACE "\\" "\\\\" _word "${_word}")
  string(REPLACE "\"" "\\\"" _word "${_word}")
  string(REPLACE "$" "\\$" _word "${_word}")
  string(REPLACE "`" "\\`" _word "${_word}")
  set(_word "\"${_word}\"")
endif()
string(REPLACE "%" "%%" _word "${_word}")
# Then the escapes of every string value of a desktop entry.
string(REPLACE "\\" "\\\\" _word "${_word}")
string(REPLACE "\n" "\\n" _word "${_word}")
string(REPLACE "\t" "\\t" _word "${_word}")
string(REPLACE "\r" "\\r" _word "${_word}")
set(VL_DESKTOP_EXEC "${_word}")

set(_apps "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications")
set(_entry "${_apps}/${VL_DESKTOP_PROGRAM}.desktop")
file(MAKE_DIRECTORY "${_apps}")
configure_file("${VL_DESKTOP_TEMPLATE}" "${_entry}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# Listed like the installed files, so what the manifest removes is all.
# Listed as installed, without DESTDIR, like the other files.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/share/applications/${VL_DESKTOP_PROGRAM}.desktop")
message(STATUS "Installing: ${_entry}")
