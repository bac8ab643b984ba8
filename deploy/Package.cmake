# The program folder of an installed system: `cmake --install` copies the programs,
# libraries, resource libraries and data folders of the build's program folder under
# the prefix (scripts/package.sh installs with the prefix /usr/lib/kelmir). Test
# programs, peers and build tools are never installed.
set(KELMIR_PACKAGE_TARGETS Kelmir Quandel VyxShell sendmail KelmirShare KelPlatform KelQtUi zddll Stilmon VyxMan
  SarvineRes KelmirHtmlRes KelmirUpdate QelSetup KelmirLocalUser)
set(kel_installed)
foreach(target ${KELMIR_PACKAGE_TARGETS})
  if(TARGET ${target})
    list(APPEND kel_installed ${target})
  endif()
endforeach()
install(TARGETS ${kel_installed} RUNTIME DESTINATION . LIBRARY DESTINATION .)
# The report templates, the search library's configuration and the local help pages.
install(DIRECTORY ${KELMIR_BIN_DIR}/Data ${KELMIR_BIN_DIR}/KelmirHelp DESTINATION . OPTIONAL)
