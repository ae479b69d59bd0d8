# cmake --install: the programs and their data in the layout of
# GNUInstallDirs (default prefix /usr/local; DESTDIR works as usual).
#
#   <prefix>/bin/Velkor, VlStarter, Morvane      the programs, and a link in
#   <prefix>/bin/velkor, vlstarter, morvane      lower case to each
#   <prefix>/libexec/velkor/VlScheduler          the scheduling agent
#   <prefix>/lib/velkor/velkor-views.so          the windows of Velkor, loaded
#                                                when a display answers
#   <prefix>/share/velkor/                       help/, locale/, Language.cfg,
#                                                changelog-e.txt
#   <prefix>/share/doc/velkor/                   LICENSE, examples/
#   <prefix>/share/man/man1, man8                the manual pages
#   <prefix>/share/applications, icons, metainfo, mime/packages
#   <prefix>/lib/systemd/user/velkor-scheduler.service
#   <prefix>/share/polkit-1/actions/<VELKOR_APP_ID>.policy   the action pkexec
#                                                asks for when Velkor restarts
#                                                itself with root rights
#
# The programs find share/velkor and the agent relative to their own folder
# (VelkorInstallDirs.h), else beside themselves, so the build folder and a
# copied program folder keep working. Developer programs (vl_screenshots,
# the benchmark tools) and the tests are not installed.
#
# The agent may get the capability cap_wake_alarm, so that tasks may wake
# the computer (CLOCK_REALTIME_ALARM): only when asked for, with
# -DVELKOR_SETCAP_AGENT=ON (as root, or in a package's post-install script
# by scripts/setcap-agent).

option(VELKOR_SETCAP_AGENT "Give the installed scheduling agent cap_wake_alarm (needs root)" OFF)

set(_vl_programs)
foreach(_prog Velkor VlStarter Morvane)
  if(TARGET ${_prog})
    list(APPEND _vl_programs ${_prog})
  endif()
endforeach()
install(TARGETS ${_vl_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET VlScheduler)
  install(TARGETS VlScheduler RUNTIME DESTINATION ${VELKOR_LIBEXECDIR})
endif()
if(TARGET velkor_views)
  # A library, not a program: read-only for all, as shared libraries are.
  install(TARGETS velkor_views LIBRARY DESTINATION ${VELKOR_MODULEDIR}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# Run-time data as the build folder holds it.
foreach(_data locale help)
  install(DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${_data} DESTINATION ${VELKOR_DATADIR} OPTIONAL)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/Language.cfg ${PROJECT_SOURCE_DIR}/resources/changelog-e.txt
        DESTINATION ${VELKOR_DATADIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${VELKOR_DOCDIR})

# The example from the sources (a run in the build folder writes into its
# copy there). Installed, its task names its source folder by the installed
# path, since the program folder (%progpath%) holds no examples.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/examples DESTINATION ${VELKOR_DOCDIR}
        PATTERN example.buj EXCLUDE)
install(CODE "
  set(_docdir \"\${CMAKE_INSTALL_PREFIX}/${VELKOR_DOCDIR}\")
  if(IS_ABSOLUTE \"${VELKOR_DOCDIR}\")
    set(_docdir \"${VELKOR_DOCDIR}\")
  endif()
  file(READ \"${PROJECT_SOURCE_DIR}/resources/examples/example.buj\" _task)
  string(REPLACE \"Source=%progpath%/examples/example\" \"Source=\${_docdir}/examples/example\" _task \"\${_task}\")
  set(_out \"\$ENV{DESTDIR}\${_docdir}/examples/example.buj\")
  file(WRITE \"\${_out}\" \"\${_task}\")
  # The manifest names files as installed, without DESTDIR.
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_docdir}/examples/example.buj\")
  message(STATUS \"Installing: \${_out}\")
")

# The polkit action of Velkor's restart with root rights, naming the
# installed program; the prefix is only known when installing.
if(TARGET Velkor)
  install(CODE "
    set(VL_POLICY_TEMPLATE \"${PROJECT_SOURCE_DIR}/resources/velkor.policy.in\")
    set(VL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(VL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
    set(VELKOR_APP_ID \"${VELKOR_APP_ID}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/WritePolkitAction.cmake\")
  ")
endif()

# Lower-case commands; the programs keep their names, which their settings
# files are named after.
foreach(_prog IN LISTS _vl_programs)
  string(TOLOWER ${_prog} _link)
  install(CODE "
    set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(REMOVE \"\${_bin}/${_link}\")
    file(CREATE_LINK \"${_prog}\" \"\${_bin}/${_link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${_link}\")
    message(STATUS \"Installing: \${_bin}/${_link} -> ${_prog}\")
  ")
endforeach()

# The agent's systemd user unit, naming the installed agent; the agent
# writes a unit of its own into the user's folder only when none is
# installed where the user manager looks.
if(TARGET VlScheduler)
  install(CODE "
    set(VL_UNIT_TEMPLATE \"${PROJECT_SOURCE_DIR}/resources/velkor-scheduler.service.in\")
    set(VL_UNIT_DIR \"lib/systemd/user\")
    set(VL_AGENT_DIR \"${VELKOR_LIBEXECDIR}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/WriteAgentUnit.cmake\")
  ")
  if(VELKOR_SETCAP_AGENT)
    install(CODE "
      execute_process(COMMAND \"${PROJECT_SOURCE_DIR}/scripts/setcap-agent\"
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VELKOR_LIBEXECDIR}/VlScheduler\"
                      RESULT_VARIABLE _rc)
      if(NOT _rc EQUAL 0)
        message(FATAL_ERROR \"cap_wake_alarm could not be set on the scheduling agent\")
      endif()
    ")
  endif()
endif()

# Menu entries, icons, metainfo and the task files' MIME types below
# <prefix>/share.
include(${CMAKE_CURRENT_LIST_DIR}/DesktopEntries.cmake)
