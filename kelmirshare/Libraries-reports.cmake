# The report templates and their style sheet go to the program's Data/Reports folder.
file(GLOB_RECURSE KELMIR_REPORT_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/Data/Reports/*)
set(KELMIR_REPORT_OUTPUTS)
foreach(report_file ${KELMIR_REPORT_FILES})
  file(RELATIVE_PATH report_name ${CMAKE_CURRENT_LIST_DIR}/Data ${report_file})
  get_filename_component(report_dir ${KELMIR_BIN_DIR}/Data/${report_name} DIRECTORY)
  add_custom_command(
    OUTPUT ${KELMIR_BIN_DIR}/Data/${report_name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${report_dir}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${report_file} ${KELMIR_BIN_DIR}/Data/${report_name}
    DEPENDS ${report_file}
    COMMENT "Copying ${report_name} to the program's Data folder")
  list(APPEND KELMIR_REPORT_OUTPUTS ${KELMIR_BIN_DIR}/Data/${report_name})
endforeach()
add_custom_target(report_templates ALL DEPENDS ${KELMIR_REPORT_OUTPUTS})
add_dependencies(KelmirShare report_templates)
