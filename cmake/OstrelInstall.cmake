# Install layout and the Debian package: the program, its desktop entry, its icons in the
# hicolor theme (scalable and rendered PNGs), its man page, README and licence, under the usual
# places of a prefix (/usr for the package).
include(GNUInstallDirs)

set(OSTREL_APP_ID "com.kelvane.ostrel")
# The artwork the application icon is drawn from: the tray's elephant, one colour in a 32×32
# view box. Its shapes are set in white on a coloured tile (cmake/AppIcon.svg.in).
set(OSTREL_ICON_SOURCE "${PROJECT_SOURCE_DIR}/resources/icons/elephant.svg" CACHE FILEPATH
    "One-colour SVG artwork (32x32 view box) the application icon is drawn from")
set(OSTREL_ICON_SIZES 16 22 24 32 48 64 128 256)

set(_ostrel_data "${PROJECT_BINARY_DIR}/share")
set(_ostrel_scalable "${_ostrel_data}/icons/hicolor/scalable/apps/${OSTREL_APP_ID}.svg")

# --- The scalable icon, written at configure time (again whenever the artwork changes). ---
if(EXISTS "${OSTREL_ICON_SOURCE}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${OSTREL_ICON_SOURCE}"
               "${PROJECT_SOURCE_DIR}/cmake/AppIcon.svg.in")
  file(READ "${OSTREL_ICON_SOURCE}" _artwork)
  string(REGEX MATCHALL "<(path|circle|ellipse|rect|polygon)[^>]*/>" _shapes "${_artwork}")
  if(_shapes)
    list(JOIN _shapes "\n" OSTREL_ICON_SHAPES)
    # One colour in the artwork; white on the tile.
    string(REGEX REPLACE "fill=\"#[0-9A-Fa-f]+\"" "fill=\"#ffffff\"" OSTREL_ICON_SHAPES "${OSTREL_ICON_SHAPES}")
    get_filename_component(OSTREL_ICON_SOURCE_NAME "${OSTREL_ICON_SOURCE}" NAME)
    configure_file("${PROJECT_SOURCE_DIR}/cmake/AppIcon.svg.in" "${_ostrel_scalable}" @ONLY)
  else()
    message(WARNING "No shapes found in ${OSTREL_ICON_SOURCE}; installing it as the icon unchanged")
    configure_file("${OSTREL_ICON_SOURCE}" "${_ostrel_scalable}" COPYONLY)
  endif()
  set(OSTREL_HAVE_ICON ON)
else()
  message(WARNING "Icon artwork ${OSTREL_ICON_SOURCE} is missing: no icons will be installed")
  set(OSTREL_HAVE_ICON OFF)
endif()

# --- PNGs rendered from it at build time, and the compressed man page. ---
find_program(OSTREL_RSVG_CONVERT rsvg-convert)
find_program(OSTREL_GZIP gzip REQUIRED)
set(_ostrel_generated "")
set(_ostrel_pngs "")
if(OSTREL_HAVE_ICON)
  if(OSTREL_RSVG_CONVERT)
    foreach(size IN LISTS OSTREL_ICON_SIZES)
      set(_png "${_ostrel_data}/icons/hicolor/${size}x${size}/apps/${OSTREL_APP_ID}.png")
      add_custom_command(OUTPUT "${_png}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${_ostrel_data}/icons/hicolor/${size}x${size}/apps"
        COMMAND "${OSTREL_RSVG_CONVERT}" --width=${size} --height=${size} --keep-aspect-ratio
                --format=png --output "${_png}" "${_ostrel_scalable}"
        DEPENDS "${_ostrel_scalable}"
        COMMENT "Rendering the ${size}×${size} icon"
        VERBATIM)
      list(APPEND _ostrel_pngs "${_png}")
      install(FILES "${_png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
              COMPONENT data)
    endforeach()
    list(APPEND _ostrel_generated ${_ostrel_pngs})
  else()
    message(WARNING "rsvg-convert (package librsvg2-bin) not found: only the scalable icon will be installed")
  endif()
  install(FILES "${_ostrel_scalable}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
          COMPONENT data)
endif()

set(_ostrel_man "${_ostrel_data}/man/man1/ostrel.1.gz")
add_custom_command(OUTPUT "${_ostrel_man}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${_ostrel_data}/man/man1"
  # -n: no name or time stamp inside, so that the same page gives the same bytes.
  COMMAND sh -c "\"$1\" -9 -n -c \"$2\" > \"$3\"" sh "${OSTREL_GZIP}" "${PROJECT_SOURCE_DIR}/resources/ostrel.1"
          "${_ostrel_man}"
  DEPENDS "${PROJECT_SOURCE_DIR}/resources/ostrel.1"
  COMMENT "Compressing the man page"
  VERBATIM)
list(APPEND _ostrel_generated "${_ostrel_man}")

add_custom_target(ostrel_data ALL DEPENDS ${_ostrel_generated})

# Everything but the program is component "data", so that it can be installed on its own
# (`cmake --install <build> --component data`) while the program is not built.
install(FILES "${PROJECT_SOURCE_DIR}/resources/${OSTREL_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT data)
install(FILES "${_ostrel_man}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT data)
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/ostrel" RENAME copyright
        COMPONENT data)
# The tray's "grant access" item opens this README when nothing better is known.
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/ostrel" COMPONENT data)

# --- The Debian package (cpack -G DEB in the build folder). ---
set(OSTREL_PACKAGE_MAINTAINER "The Ostrel developers <packaging@ostrel.invalid>" CACHE STRING
    "Maintainer field of the Debian package")

# cpack and the install target run the "preinstall" target first; left depending on "all" it
# would build every test and benchmark of the tree. Build the program, then package it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "ostrel")
set(CPACK_PACKAGE_VENDOR "The Ostrel developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${OSTREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep application windows maximized on X11 desktops")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "ostrel")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")

set(CPACK_DEBIAN_PACKAGE_NAME "ostrel")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OSTREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Ostrel is a tray utility that holds the windows of your other applications at
the work area of the monitor they are on. It leaves alone the windows you
snap, drag or size yourself, remembers their places per monitor set, and can
be paused, resumed and told to maximize everything from its tray menu or the
command line (ostrel pause, resume, maximize-all, status).")
# The libraries the program links come from dpkg-shlibdeps. The Qt platform plugin for X11 is
# loaded at run time, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# xdg-open shows the README from the menu's "Check Window Manager…"; without it that row only
# checks again.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

# --- The compositor agents: copied into the build tree's share/ so that an uninstalled program
# finds them beside itself, and installed under share/ostrel/. ---
configure_file("${PROJECT_SOURCE_DIR}/agents/kwin/ostrel.js" "${_ostrel_data}/ostrel/kwin/ostrel.js" COPYONLY)
install(FILES "${PROJECT_SOURCE_DIR}/agents/kwin/ostrel.js" DESTINATION "${CMAKE_INSTALL_DATADIR}/ostrel/kwin"
        COMPONENT data)
