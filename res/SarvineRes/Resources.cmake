# The resource library SarvineRes: a shared library holding the string table built
# from strings/*.txt (one file per area) and the menus and accelerator tables built
# from menus/*.txt. It lands in the program folder as "SarvineRes.so" (no "lib"
# prefix); the system loads it at run time.

add_executable(ResGen ${CMAKE_CURRENT_SOURCE_DIR}/tools/ResGen.cpp ${PROJECT_SOURCE_DIR}/platform/text/Codec.cpp)
target_include_directories(ResGen PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(ResGen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

# kelmir_add_resource_library(<target> <output folder> STRINGS <file>... [MENUS <file>...]):
# a resource library "<target>.so" in the folder, holding the string table of the
# strings files and the menus and accelerator tables of the menus files.
function(kelmir_add_resource_library target folder)
  cmake_parse_arguments(R "" "" "STRINGS;MENUS" ${ARGN})
  set(strings ${R_STRINGS})
  set(menus ${R_MENUS})
  list(SORT strings)
  list(SORT menus)
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/${target}Tables.cpp)
  add_custom_command(
    OUTPUT ${cpp}
    COMMAND ResGen ${cpp} ${strings} --menus ${menus}
    DEPENDS ResGen ${strings} ${menus}
    COMMENT "Building the ${target} resource tables"
    VERBATIM)
  add_library(${target} SHARED ${cpp})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target} PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${folder})
endfunction()

file(GLOB SARVINERES_STRING_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/strings/*.txt)
file(GLOB SARVINERES_MENU_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/menus/*.txt)
kelmir_add_resource_library(SarvineRes ${KELMIR_BIN_DIR} STRINGS ${SARVINERES_STRING_FILES} MENUS ${SARVINERES_MENU_FILES})
