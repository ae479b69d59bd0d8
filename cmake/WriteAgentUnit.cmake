# Run by `cmake --install` (see Install.cmake): writes
# <prefix>/<VL_UNIT_DIR>/velkor-scheduler.service from VL_UNIT_TEMPLATE,
# its ExecStart naming <prefix>/<VL_AGENT_DIR>/VlScheduler.

# One word of ExecStart: quoted when it holds a blank or a quote, with
# backslashes and quotes escaped; "%" and "$" doubled (specifiers and
# variables otherwise), as the agent writes its own unit.
set(_word "${CMAKE_INSTALL_PREFIX}/${VL_AGENT_DIR}/VlScheduler")
string(REPLACE "\\" "\\\\" _word "${_word}")
string(REPLACE "\"" "\\\"" _word "${_word}")
string(REPLACE "%" "%%" _word "${_word}")
string(REPLACE "$" "$$" _word "${_word}")
if(_word MATCHES "[ \t'\"]")
  set(_word "\"${_word}\"")
endif()
set(VL_AGENT_EXEC "${_word}")

set(_dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${VL_UNIT_DIR}")
set(_unit "${_dir}/velkor-scheduler.service")
file(MAKE_DIRECTORY "${_dir}")
configure_file("${VL_UNIT_TEMPLATE}" "${_unit}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The manifest names files as installed, without DESTDIR.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/${VL_UNIT_DIR}/velkor-scheduler.service")
message(STATUS "Installing: ${_unit}")
