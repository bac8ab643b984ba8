# KelTestRes: a small resource library (strings, menus, accelerator tables) for the
# tests of the module layer, of texts by id and of menus by id; it lies in the
# program folder beside the test programs.
kelmir_add_resource_library(KelTestRes ${KELMIR_BIN_DIR}
  STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/platform/fixtures/KelTestRes.txt
  MENUS ${CMAKE_CURRENT_SOURCE_DIR}/platform/fixtures/KelTestMenus.txt)
foreach(suite test_platform test_foundation)
  if(TARGET ${suite})
    add_dependencies(${suite} KelTestRes)
  endif()
endforeach()
if(TARGET test_platform)
  target_compile_definitions(test_platform PRIVATE KEL_RESGEN="$<TARGET_FILE:ResGen>")
endif()
