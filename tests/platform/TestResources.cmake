# KelTestRes: a small resource library (string table) for the tests of the module
# layer and of texts by id; it lies in the program folder beside the test programs.
kelmir_add_string_library(KelTestRes ${KELMIR_BIN_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/platform/fixtures/KelTestRes.txt)
foreach(suite test_platform test_foundation)
  if(TARGET ${suite})
    add_dependencies(${suite} KelTestRes)
  endif()
endforeach()
if(TARGET test_platform)
  target_compile_definitions(test_platform PRIVATE KEL_RESGEN="$<TARGET_FILE:ResGen>")
endif()
