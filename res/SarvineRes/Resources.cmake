# The resource library SarvineRes: a shared library holding the string table built
# from strings/*.txt (one file per area), the menus and accelerator tables built
# from menus/*.txt, toolbars/<id>.txt, bitmaps/<id>.png, icons/<id>.png, animations/<id>.gif and the
# dialog templates of dialogs/*.ui (checked against dialogs/manifest.txt). It lands
# in the program folder as "SarvineRes.so" (no "lib" prefix); the system loads it at
# run time.

# ResGen reads Designer forms with libxml2 (no Qt at build or run time).
find_package(PkgConfig REQUIRED)
pkg_check_modules(KEL_RESGEN_XML REQUIRED IMPORTED_TARGET libxml-2.0)
add_executable(ResGen ${CMAKE_CURRENT_SOURCE_DIR}/tools/ResGen.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tools/ResGenForms.cpp
  ${PROJECT_SOURCE_DIR}/platform/text/Codec.cpp)
target_include_directories(ResGen PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(ResGen PRIVATE PkgConfig::KEL_RESGEN_XML)
set_target_properties(ResGen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

# kelmir_add_resource_library(<target> <output folder> [STRINGS <file>...] [MENUS <file>...]
#   [BITMAPS <file>...] [ICONS <file>...] [ANIMATIONS <file>...] [HTML <file>...]
#   [TOOLBARS <file>...] [DIALOGS <manifest> <form>...]): a resource library "<target>.so" in the folder.
function(kelmir_add_resource_library target folder)
  set(kinds STRINGS MENUS BITMAPS ICONS ANIMATIONS HTML TOOLBARS DIALOGS)
  cmake_parse_arguments(R "" "" "${kinds}" ${ARGN})
  set(args)
  set(inputs)
  foreach(kind ${kinds})
    set(files ${R_${kind}})
    if(NOT files)
      continue()
    endif()
    if(kind STREQUAL "DIALOGS")
      # The manifest stays first; the forms follow sorted.
      list(POP_FRONT files manifest)
      list(SORT files)
      list(PREPEND files ${manifest})
    else()
      list(SORT files)
    endif()
    if(NOT kind STREQUAL "STRINGS")
      string(TOLOWER ${kind} option)
      list(APPEND args --${option})
    endif()
    list(APPEND args ${files})
    list(APPEND inputs ${files})
  endforeach()
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/${target}Tables.cpp)
  add_custom_command(
    OUTPUT ${cpp}
    COMMAND ResGen ${cpp} ${args}
    DEPENDS ResGen ${inputs}
    COMMENT "Building the ${target} resource tables"
    VERBATIM)
  add_library(${target} SHARED ${cpp})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target} PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${folder})
endfunction()

set(res ${CMAKE_CURRENT_SOURCE_DIR})
file(GLOB SARVINERES_STRING_FILES CONFIGURE_DEPENDS ${res}/strings/*.txt)
file(GLOB SARVINERES_MENU_FILES CONFIGURE_DEPENDS ${res}/menus/*.txt)
file(GLOB SARVINERES_BITMAP_FILES CONFIGURE_DEPENDS ${res}/bitmaps/*.png)
file(GLOB SARVINERES_ICON_FILES CONFIGURE_DEPENDS ${res}/icons/*.png)
file(GLOB SARVINERES_ANIMATION_FILES CONFIGURE_DEPENDS ${res}/animations/*.gif)
file(GLOB SARVINERES_TOOLBAR_FILES CONFIGURE_DEPENDS ${res}/toolbars/*.txt)
file(GLOB SARVINERES_DIALOG_FILES CONFIGURE_DEPENDS ${res}/dialogs/*.ui)
kelmir_add_resource_library(SarvineRes ${KELMIR_BIN_DIR} STRINGS ${SARVINERES_STRING_FILES}
  MENUS ${SARVINERES_MENU_FILES} BITMAPS ${SARVINERES_BITMAP_FILES} ICONS ${SARVINERES_ICON_FILES}
  ANIMATIONS ${SARVINERES_ANIMATION_FILES} TOOLBARS ${SARVINERES_TOOLBAR_FILES} DIALOGS ${res}/dialogs/manifest.txt ${SARVINERES_DIALOG_FILES})
