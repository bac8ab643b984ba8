# The document filters: minizip (with zlib) reads ZIP archives.
pkg_check_modules(ZDFILTER_MINIZIP REQUIRED IMPORTED_TARGET minizip)
target_link_libraries(zddll PRIVATE PkgConfig::ZDFILTER_MINIZIP)
# The type map goes to the program's Data folder beside the stop list.
add_custom_command(TARGET zddll POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KELMIR_BIN_DIR}/Data
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/Data/zdd_type.cfg ${KELMIR_BIN_DIR}/Data/zdd_type.cfg)
