# The local help: its pages, pictures and help version (res/KelmirHelp) are copied
# into the program folder's "KelmirHelp" folder whenever they change.
file(GLOB KELMIR_HELP_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/res/KelmirHelp/*.html
     ${PROJECT_SOURCE_DIR}/res/KelmirHelp/*.png ${PROJECT_SOURCE_DIR}/res/KelmirHelp/helpversion.txt)
set(KELMIR_HELP_STAMP ${CMAKE_CURRENT_BINARY_DIR}/KelmirHelp.stamp)
add_custom_command(
  OUTPUT ${KELMIR_HELP_STAMP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KELMIR_BIN_DIR}/KelmirHelp
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KELMIR_HELP_PAGES} ${KELMIR_BIN_DIR}/KelmirHelp
  COMMAND ${CMAKE_COMMAND} -E touch ${KELMIR_HELP_STAMP}
  DEPENDS ${KELMIR_HELP_PAGES}
  COMMENT "Copying the help pages"
  VERBATIM)
add_custom_target(KelmirHelpPages DEPENDS ${KELMIR_HELP_STAMP})
add_dependencies(KelmirShare KelmirHelpPages)
