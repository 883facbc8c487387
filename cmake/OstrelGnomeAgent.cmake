# The GNOME Shell agent (an extension): installed system-wide under share/gnome-shell/extensions/,
# and copied into the build tree's share/ so that an uninstalled program finds it beside itself.
# `ostrel gnome-extension install` copies it from there for the user.
set(OSTREL_GNOME_EXTENSION_UUID "ostrel@kelvane.com")
set(_ostrel_gnome_agent "${PROJECT_SOURCE_DIR}/agents/gnome/${OSTREL_GNOME_EXTENSION_UUID}")
foreach(_file metadata.json extension.js)
  configure_file("${_ostrel_gnome_agent}/${_file}"
                 "${PROJECT_BINARY_DIR}/share/gnome-shell/extensions/${OSTREL_GNOME_EXTENSION_UUID}/${_file}" COPYONLY)
endforeach()
install(DIRECTORY "${_ostrel_gnome_agent}" DESTINATION "${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions"
        COMPONENT data)
