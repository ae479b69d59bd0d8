# Desktop integration of an installation: a menu entry per program, the
# programs' icons, the metainfo and the task files' MIME types, where
# desktops look for them below the prefix.
#
#   <prefix>/share/applications/velkor.desktop, vlstarter.desktop, morvane.desktop
#   <prefix>/share/icons/hicolor/scalable/apps/<name>.svg
#   <prefix>/share/icons/hicolor/<n>x<n>/apps/<name>.png   n = 16 32 48 64 128 256
#   <prefix>/share/metainfo/<VELKOR_APP_ID>.metainfo.xml
#   <prefix>/share/mime/packages/velkor.xml   the task files' types
#
# The entries' Exec names the program's link in <prefix>/bin. The prefix is
# only known when installing (`cmake --install --prefix`), so the entries
# are written then, from resources/<name>.desktop.in. The PNG sizes, for
# desktops that do not draw SVG icons, are rendered from the SVGs at build
# time with rsvg-convert (librsvg2-bin).

set(_vl_desktop_programs)
foreach(_prog Velkor VlStarter Morvane)
  if(TARGET ${_prog})
    list(APPEND _vl_desktop_programs ${_prog})
  endif()
endforeach()

set(_vl_icon_sizes 16 32 48 64 128 256)
set(_vl_icon_build_root ${CMAKE_BINARY_DIR}/icons/hicolor)
find_program(VL_RSVG_CONVERT rsvg-convert)
if(NOT VL_RSVG_CONVERT)
  message(WARNING "rsvg-convert not found (package librsvg2-bin): only the SVG icons will be installed")
endif()

set(_vl_icon_outputs)
foreach(_prog IN LISTS _vl_desktop_programs)
  string(TOLOWER ${_prog} _name)
  set(_svg ${PROJECT_SOURCE_DIR}/resources/icons/${_name}.svg)
  install(FILES ${_svg} DESTINATION share/icons/hicolor/scalable/apps)
  if(VL_RSVG_CONVERT)
    foreach(_size IN LISTS _vl_icon_sizes)
      set(_dir ${_vl_icon_build_root}/${_size}x${_size}/apps)
      add_custom_command(
        OUTPUT ${_dir}/${_name}.png
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
        COMMAND ${VL_RSVG_CONVERT} --width ${_size} --height ${_size} --output ${_dir}/${_name}.png ${_svg}
        DEPENDS ${_svg}
        VERBATIM)
      list(APPEND _vl_icon_outputs ${_dir}/${_name}.png)
      install(FILES ${_dir}/${_name}.png DESTINATION share/icons/hicolor/${_size}x${_size}/apps)
    endforeach()
  endif()
endforeach()
add_custom_target(vl_desktop_icons ALL DEPENDS ${_vl_icon_outputs})

# The metainfo of software centres, and the MIME types of the task files
# that Velkor's entry opens.
# Its home page only when the build names one (-DVELKOR_HOMEPAGE=...).
set(VELKOR_HOMEPAGE "" CACHE STRING "Home page of the project (empty: none)")
set(VL_METAINFO_URLS "")
if(VELKOR_HOMEPAGE)
  set(VL_METAINFO_URLS "\n  <url type=\"homepage\">${VELKOR_HOMEPAGE}</url>")
endif()
configure_file(${PROJECT_SOURCE_DIR}/resources/velkor.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/share/${VELKOR_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/share/${VELKOR_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/resources/velkor-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME velkor.xml)

foreach(_prog IN LISTS _vl_desktop_programs)
  string(TOLOWER ${_prog} _name)
  install(CODE "
    set(VL_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/resources/${_name}.desktop.in\")
    set(VL_DESKTOP_PROGRAM \"${_name}\")
    set(VL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/WriteDesktopEntry.cmake\")
  ")
endforeach()
