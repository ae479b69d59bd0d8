# Run by `cmake --install` (see Install.cmake): writes
# <prefix>/<VL_DATADIR>/polkit-1/actions/<VELKOR_APP_ID>.policy from
# VL_POLICY_TEMPLATE, its program path naming <prefix>/<VL_BINDIR>/Velkor,
# the path pkexec is given when Velkor restarts itself with root rights.

set(VL_POLKIT_PROGRAM "${CMAKE_INSTALL_PREFIX}/${VL_BINDIR}/Velkor")
string(REPLACE "&" "&amp;" VL_POLKIT_PROGRAM "${VL_POLKIT_PROGRAM}")
string(REPLACE "<" "&lt;" VL_POLKIT_PROGRAM "${VL_POLKIT_PROGRAM}")
string(REPLACE ">" "&gt;" VL_POLKIT_PROGRAM "${VL_POLKIT_PROGRAM}")

set(_actions "${CMAKE_INSTALL_PREFIX}/${VL_DATADIR}/polkit-1/actions")
set(_action "$ENV{DESTDIR}${_actions}/${VELKOR_APP_ID}.policy")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${_actions}")
configure_file("${VL_POLICY_TEMPLATE}" "${_action}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# Listed as installed, without DESTDIR, like the other files.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_actions}/${VELKOR_APP_ID}.policy")
message(STATUS "Installing: ${_action}")
