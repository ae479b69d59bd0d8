# Message catalogues (GNU gettext).
#
# - The English source template resources/locale/velkor.pot is extracted
#   from the sources of every layer folder with xgettext (keywords Tr, Dt, Dlg,
#   TrDomain:2, VL_TR_NOOP; cmake/ExtractMessages.cmake), without source
#   locations so that moving code leaves it alone. The texts of the
#   Designer forms (*.ui) of those folders are part of it. The file in the source
#   tree is replaced only when its messages change, so a build leaves it
#   untouched otherwise.
# - Every resources/locale/<code>/<domain>.po is compiled with msgfmt into
#   bin/locale/<code>/LC_MESSAGES/<domain>.mo, where the programs look for
#   it beside themselves. The catalogue of the template, velkor.po, holds
#   the texts of both domains the programs look them up in, "default" and
#   "dialogs", so it becomes default.mo and dialogs.mo, a link to it (one
#   catalogue, not two copies of it).
# - The language list, resources/Language.cfg, goes beside the programs
#   (bin/Language.cfg); its names in a language, resources/locale/<code>/
#   Language.cfg, go to bin/locale/<code>/LC_MESSAGES/Language.cfg, where
#   the language menu looks for them.
# All are part of the default build (target vl_translations).

find_program(XGETTEXT_EXECUTABLE xgettext REQUIRED)
find_program(MSGFMT_EXECUTABLE msgfmt REQUIRED)

set(VL_LOCALE_SOURCE_DIR ${PROJECT_SOURCE_DIR}/resources/locale)
set(VL_LOCALE_OUTPUT_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/locale)

# Layer folders: the top-level folders with a CMakeLists.txt, except tests.
file(GLOB _vl_top LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/*)
set(_vl_tr_globs)
set(_vl_form_globs)
foreach(_dir IN LISTS _vl_top)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${_dir} AND EXISTS ${PROJECT_SOURCE_DIR}/${_dir}/CMakeLists.txt
     AND NOT _dir MATCHES "^(tests|bench)$")
    list(APPEND _vl_tr_globs ${_dir}/*.cpp ${_dir}/*.h)
    list(APPEND _vl_form_globs ${_dir}/*.ui)
  endif()
endforeach()
file(GLOB_RECURSE _vl_tr_forms CONFIGURE_DEPENDS ${_vl_form_globs})
list(SORT _vl_tr_forms)
list(JOIN _vl_tr_forms "\n" _vl_form_list)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/locale/forms.txt CONTENT "${_vl_form_list}\n")
file(GLOB_RECURSE _vl_tr_sources CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${_vl_tr_globs})
list(SORT _vl_tr_sources)
list(JOIN _vl_tr_sources "\n" _vl_tr_list)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/locale/sources.txt CONTENT "${_vl_tr_list}\n")

set(_vl_pot_raw ${CMAKE_BINARY_DIR}/locale/velkor.pot.raw)
set(_vl_pot_stamp ${CMAKE_BINARY_DIR}/locale/velkor.pot.stamp)
list(TRANSFORM _vl_tr_sources PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE _vl_tr_depends)
add_custom_command(
  OUTPUT ${_vl_pot_stamp}
  COMMAND ${CMAKE_COMMAND} -DXGETTEXT=${XGETTEXT_EXECUTABLE} -DLIST=${CMAKE_BINARY_DIR}/locale/sources.txt
          -DFORMS=${CMAKE_BINARY_DIR}/locale/forms.txt -DFORMS_OUT=${CMAKE_BINARY_DIR}/locale/forms.cpp
          -DVERSION=${PROJECT_VERSION} -DRAW=${_vl_pot_raw} -P ${CMAKE_CURRENT_LIST_DIR}/ExtractMessages.cmake
  COMMAND ${CMAKE_COMMAND} -DRAW=${_vl_pot_raw} -DPOT=${VL_LOCALE_SOURCE_DIR}/velkor.pot
          -P ${CMAKE_CURRENT_LIST_DIR}/UpdatePot.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${_vl_pot_stamp}
  DEPENDS ${_vl_tr_depends} ${_vl_tr_forms} ${CMAKE_BINARY_DIR}/locale/sources.txt
          ${CMAKE_BINARY_DIR}/locale/forms.txt ${CMAKE_CURRENT_LIST_DIR}/ExtractMessages.cmake
          ${CMAKE_CURRENT_LIST_DIR}/UpdatePot.cmake
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Extracting the message template velkor.pot"
  VERBATIM)

file(GLOB _vl_po_files CONFIGURE_DEPENDS ${VL_LOCALE_SOURCE_DIR}/*/*.po)
set(_vl_mo_files)
foreach(_po IN LISTS _vl_po_files)
  get_filename_component(_domain ${_po} NAME_WE)
  get_filename_component(_code_dir ${_po} DIRECTORY)
  get_filename_component(_code ${_code_dir} NAME)
  set(_out ${VL_LOCALE_OUTPUT_DIR}/${_code}/LC_MESSAGES)
  if(_domain STREQUAL "velkor")
    set(_mo ${_out}/default.mo ${_out}/dialogs.mo)
    set(_copy COMMAND ${CMAKE_COMMAND} -E create_symlink default.mo ${_out}/dialogs.mo)
  else()
    set(_mo ${_out}/${_domain}.mo)
    set(_copy)
  endif()
  list(GET _mo 0 _first)
  add_custom_command(
    OUTPUT ${_mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}
    COMMAND ${MSGFMT_EXECUTABLE} --check --output-file=${_first} ${_po}
    ${_copy}
    DEPENDS ${_po}
    COMMENT "Compiling catalogue ${_code}/${_domain}.po"
    VERBATIM)
  list(APPEND _vl_mo_files ${_mo})
endforeach()

file(GLOB _vl_language_lists CONFIGURE_DEPENDS ${VL_LOCALE_SOURCE_DIR}/*/Language.cfg)
foreach(_list IN LISTS _vl_language_lists)
  get_filename_component(_code_dir ${_list} DIRECTORY)
  get_filename_component(_code ${_code_dir} NAME)
  set(_out ${VL_LOCALE_OUTPUT_DIR}/${_code}/LC_MESSAGES/Language.cfg)
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E copy ${_list} ${_out}
    DEPENDS ${_list}
    VERBATIM)
  list(APPEND _vl_mo_files ${_out})
endforeach()
add_custom_command(
  OUTPUT ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Language.cfg
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/resources/Language.cfg
          ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Language.cfg
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/Language.cfg
  VERBATIM)
list(APPEND _vl_mo_files ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Language.cfg)

add_custom_target(vl_translations ALL DEPENDS ${_vl_pot_stamp} ${_vl_mo_files})
