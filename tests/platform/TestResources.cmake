# KelTestRes: a small resource library (strings, menus, accelerator tables, bitmaps,
# icons, an animation, an HTML page, a toolbar and dialog forms) for the tests of the module
# layer, of texts by id, menus, images and dialogs by id; it lies in the program
# folder beside the test programs.
set(fix ${CMAKE_CURRENT_SOURCE_DIR}/platform/fixtures)
file(GLOB KELTESTRES_FORMS CONFIGURE_DEPENDS ${fix}/res/dialogs/*.ui)
kelmir_add_resource_library(KelTestRes ${KELMIR_BIN_DIR}
  STRINGS ${fix}/KelTestRes.txt
  MENUS ${fix}/KelTestMenus.txt
  BITMAPS ${fix}/res/bitmaps/1001.png
  ICONS ${fix}/res/icons/1002.png
  ANIMATIONS ${fix}/res/animations/205.gif
  HTML ${fix}/res/html/Page.htm
  TOOLBARS ${fix}/res/toolbars/300.txt
  DIALOGS ${fix}/res/dialogs/manifest.txt ${KELTESTRES_FORMS})
foreach(suite test_platform test_foundation test_controls)
  if(TARGET ${suite})
    add_dependencies(${suite} KelTestRes)
  endif()
endforeach()
if(TARGET test_platform)
  target_compile_definitions(test_platform PRIVATE KEL_RESGEN="$<TARGET_FILE:ResGen>")
endif()
