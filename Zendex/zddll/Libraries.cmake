# The search library's configuration files go to the program's Data folder.
set(ZDDLL_DATA_FILES ${CMAKE_CURRENT_SOURCE_DIR}/Data/zdd_stop.cfg)
set(ZDDLL_DATA_OUTPUTS)
foreach(data_file ${ZDDLL_DATA_FILES})
  get_filename_component(data_name ${data_file} NAME)
  add_custom_command(
    OUTPUT ${KELMIR_BIN_DIR}/Data/${data_name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KELMIR_BIN_DIR}/Data
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${data_file} ${KELMIR_BIN_DIR}/Data/${data_name}
    DEPENDS ${data_file}
    COMMENT "Copying ${data_name} to the program's Data folder")
  list(APPEND ZDDLL_DATA_OUTPUTS ${KELMIR_BIN_DIR}/Data/${data_name})
endforeach()
add_custom_target(zddll_data ALL DEPENDS ${ZDDLL_DATA_OUTPUTS})
add_dependencies(zddll zddll_data)
