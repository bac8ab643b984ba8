# The program folder of an installed system: `cmake --install` copies the programs,
# libraries, resource libraries and data folders of the build's program folder under
# the prefix (scripts/package.sh installs with the prefix /usr/lib/kelmir). Test
# programs, peers and build tools are never installed.
# The desktop store module (KelDesktopStore) is loaded at run time where the desktop's
# calendar server is installed: the package recommends the server rather than
# depending on it (scripts/package.sh).
set(KELMIR_PACKAGE_TARGETS Kelmir Quandel VyxShell sendmail KelmirShare KelPlatform KelQtUi zddll Stilmon VyxMan
  SarvineRes KelmirHtmlRes KelmirUpdate QelSetup KelmirSetup KelmirLocalUser KelDesktopStore)
set(kel_installed)
foreach(target ${KELMIR_PACKAGE_TARGETS})
  if(TARGET ${target})
    list(APPEND kel_installed ${target})
  endif()
endforeach()
install(TARGETS ${kel_installed} RUNTIME DESTINATION . LIBRARY DESTINATION .)
# The report templates, the search library's configuration and the local help pages.
install(DIRECTORY ${KELMIR_BIN_DIR}/Data ${KELMIR_BIN_DIR}/KelmirHelp DESTINATION . OPTIONAL)
# The theme wizard's folder templates (root's file: read-only to the users, as the wizard opens it).
install(FILES ${KELMIR_TEMPLATES_DB} DESTINATION . PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
