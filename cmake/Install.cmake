# cmake --install: the program folder as the build makes it in build/bin,
# and lower-case links to its programs in <prefix>/bin.
#
#   <prefix>/                    VELKOR_INSTALL_DIR below the prefix ("." by default)
#     Velkor, VlScheduler        the programs (VlScheduler: the scheduling agent)
#     Language.cfg               the languages of the Language menu
#     locale/<code>/LC_MESSAGES  message catalogues and the menu's names in <code>
#     help/                      help pages
#     changelog-e.txt            the changelog the Help menu shows
#     examples/                  the example task and its source folder
#   <prefix>/bin/velkor -> ../Velkor, <prefix>/bin/vlscheduler -> ../VlScheduler
#
# The programs find their catalogues, help pages and the example's source
# beside the executable they were started as (links resolved), so the folder
# works wherever it lies. The links are relative: a packager's DESTDIR or a
# moved folder keeps them right. Developer programs (vl_screenshots, the
# benchmark tools) and the tests are not installed.
#
# Installed by root, the agent gets the capability cap_wake_alarm, so that
# tasks may wake the computer (CLOCK_REALTIME_ALARM); without it they still
# run, only not from sleep.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/velkor CACHE PATH "Install prefix" FORCE)
endif()
set(VELKOR_INSTALL_DIR . CACHE STRING "Program folder below the install prefix (e.g. lib/velkor)")
if(IS_ABSOLUTE "${VELKOR_INSTALL_DIR}")
  message(FATAL_ERROR "VELKOR_INSTALL_DIR must be relative to the install prefix")
endif()

# Programs that exist in this build; each gets a link named in lower case.
set(_vl_programs)
foreach(_prog Velkor VlStarter Morvane VlScheduler)
  if(TARGET ${_prog})
    list(APPEND _vl_programs ${_prog})
  endif()
endforeach()
install(TARGETS ${_vl_programs} RUNTIME DESTINATION ${VELKOR_INSTALL_DIR})

# Run-time data as the build folder holds it; the examples come from the
# sources, since a run writes its statistics into the copy in build/bin.
foreach(_data locale help)
  install(DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${_data} DESTINATION ${VELKOR_INSTALL_DIR} OPTIONAL)
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/examples DESTINATION ${VELKOR_INSTALL_DIR})

install(FILES ${PROJECT_SOURCE_DIR}/resources/Language.cfg DESTINATION ${VELKOR_INSTALL_DIR})

# Help: the pages come with help/ above; the changelog lies beside the programs.
install(FILES ${PROJECT_SOURCE_DIR}/resources/changelog-e.txt DESTINATION ${VELKOR_INSTALL_DIR})

foreach(_prog IN LISTS _vl_programs)
  string(TOLOWER ${_prog} _link)
  # Path of the program relative to <prefix>/bin.
  set(_target "/${VELKOR_INSTALL_DIR}/${_prog}")
  cmake_path(NORMAL_PATH _target)
  cmake_path(RELATIVE_PATH _target BASE_DIRECTORY /bin)
  install(CODE "
    set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${_bin}\")
    file(REMOVE \"\${_bin}/${_link}\")
    file(CREATE_LINK \"${_target}\" \"\${_bin}/${_link}\" SYMBOLIC)
    # Listed like the installed files, so what the manifest removes is all.
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_bin}/${_link}\")
    message(STATUS \"Installing: \${_bin}/${_link} -> ${_target}\")
  ")
endforeach()

if(TARGET VlScheduler)
  set(_agent "/${VELKOR_INSTALL_DIR}/VlScheduler")
  cmake_path(NORMAL_PATH _agent)
  install(CODE "
    set(_agent \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}${_agent}\")
    execute_process(COMMAND id -u OUTPUT_VARIABLE _uid OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(_uid STREQUAL \"0\")
      find_program(_setcap setcap PATHS /usr/sbin /sbin)
      if(_setcap)
        execute_process(COMMAND \"\${_setcap}\" cap_wake_alarm+ep \"\${_agent}\"
                        RESULT_VARIABLE _rc ERROR_VARIABLE _err OUTPUT_QUIET)
      else()
        set(_rc 1)
        set(_err \"setcap not found (package libcap2-bin)\")
      endif()
      if(_rc EQUAL 0)
        message(STATUS \"Capability cap_wake_alarm set on \${_agent}\")
      else()
        string(STRIP \"\${_err}\" _err)
        message(STATUS \"Capability cap_wake_alarm not set on \${_agent} (tasks will not wake the computer): \${_err}\")
      endif()
    endif()
  ")
endif()

# Menu entries and icons below <prefix>/share.
include(${CMAKE_CURRENT_LIST_DIR}/DesktopEntries.cmake)
