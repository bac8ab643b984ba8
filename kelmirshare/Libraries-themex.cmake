# The synchronisation completes an empty theme server address with the host of the
# default theme server, the same build setting as the default server row of a new
# database (Libraries-datastore.cmake).
if(NOT DEFINED KELMIR_DEFAULT_SERVER)
  set(KELMIR_DEFAULT_SERVER "themes.kelmir.invalid")
endif()
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/sync/SyncEx.cpp PROPERTIES
  COMPILE_DEFINITIONS "KELMIR_DEFAULT_SERVER_HOST=\"${KELMIR_DEFAULT_SERVER}\"")
