# The usage texts of the programs (docs/usage/<name>.txt): compiled into
# the program for --help, and turned into its manual page in build/man.
#
# vl_program_usage(<target> <name>)

set(VL_USAGE_DIR ${PROJECT_SOURCE_DIR}/docs/usage)
add_custom_target(vl_man_pages ALL)

function(vl_program_usage target name)
  set(_src ${VL_USAGE_DIR}/${name}.txt)
  file(STRINGS ${_src} _title LIMIT_COUNT 1)
  if(NOT _title MATCHES "^${name} ([1-8]) ")
    message(FATAL_ERROR "${_src}: the first line must start with \"${name} <section> \"")
  endif()
  set(_section ${CMAKE_MATCH_1})

  set(_cpp ${CMAKE_BINARY_DIR}/generated/usage/${name}Usage.cpp)
  add_custom_command(
    OUTPUT ${_cpp}
    COMMAND ${CMAKE_COMMAND} -DIN=${_src} -DOUT=${_cpp} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedUsage.cmake
    DEPENDS ${_src} ${PROJECT_SOURCE_DIR}/cmake/EmbedUsage.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${_cpp})
  set_source_files_properties(${_cpp} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)

  set(_man ${CMAKE_BINARY_DIR}/man/${name}.${_section})
  add_custom_command(
    OUTPUT ${_man}
    COMMAND ${CMAKE_COMMAND} -DIN=${_src} -DOUT=${_man} -DVERSION=${PROJECT_VERSION}
            -P ${PROJECT_SOURCE_DIR}/cmake/UsageToMan.cmake
    DEPENDS ${_src} ${PROJECT_SOURCE_DIR}/cmake/UsageToMan.cmake
    VERBATIM)
  add_custom_target(vl_man_${name} DEPENDS ${_man})
  add_dependencies(vl_man_pages vl_man_${name})
  install(FILES ${_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_section})
  # "man Velkor" finds the page as "man velkor" does: the program's own
  # name is a page that sources the lower-case one.
  get_target_property(_program ${target} OUTPUT_NAME)
  if(NOT _program)
    set(_program ${target})
  endif()
  if(NOT _program STREQUAL name)
    set(_alias ${CMAKE_BINARY_DIR}/man/${_program}.${_section})
    file(WRITE ${_alias} ".so man${_section}/${name}.${_section}\n")
    install(FILES ${_alias} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_section})
  endif()
endfunction()
