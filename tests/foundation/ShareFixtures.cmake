# A small resource library that the foundation tests hand over as a host's resources.
if(NOT TARGET test_foundation)
  return()
endif()
kelmir_add_string_library(KelTestRes ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/foundation/fixtures/strings.txt)
add_dependencies(test_foundation KelTestRes)
target_compile_definitions(test_foundation PRIVATE KEL_TEST_RES_PATH="${CMAKE_CURRENT_BINARY_DIR}/KelTestRes.so")
