# The data store's data files are built into the library as texts: the script of
# the empty database, the schema upgrade rows and the numbered statement table.
# The address of the default theme server in a new database is a setting of the
# build: a host name (the sync adds the scheme and the path "/kelmir").
set(KELMIR_DEFAULT_SERVER "themes.kelmir.invalid" CACHE STRING "Default theme server of a new database")
set(KEL_DS_TEMPLATE_DIR ${CMAKE_CURRENT_LIST_DIR}/datamanager/template)
set(KEL_DS_TEXTS ${CMAKE_CURRENT_BINARY_DIR}/DataStoreTexts.cpp)
add_custom_command(OUTPUT ${KEL_DS_TEXTS}
  COMMAND ${CMAKE_COMMAND} -DOUT=${KEL_DS_TEXTS} -DDIR=${KEL_DS_TEMPLATE_DIR}
          -DDEFAULT_SERVER=${KELMIR_DEFAULT_SERVER} -P ${KEL_DS_TEMPLATE_DIR}/EmbedTexts.cmake
  DEPENDS ${KEL_DS_TEMPLATE_DIR}/KelmirTemplate.sql ${KEL_DS_TEMPLATE_DIR}/statements.txt
          ${KEL_DS_TEMPLATE_DIR}/upgrade.txt ${KEL_DS_TEMPLATE_DIR}/EmbedTexts.cmake
  COMMENT "Embedding the data store's template, upgrade rows and statements"
  VERBATIM)
target_sources(KelmirShare PRIVATE ${KEL_DS_TEXTS})
# Themes keep their full-text index through the search library.
if(TARGET zddll)
  target_link_libraries(KelmirShare PUBLIC zddll)
endif()
