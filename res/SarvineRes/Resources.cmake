# The resource library SarvineRes: a shared library holding the string table built
# from strings/*.txt (one file per area). It lands in the program folder as
# "SarvineRes.so" (no "lib" prefix); the system loads it at run time.

add_executable(ResGen ${CMAKE_CURRENT_SOURCE_DIR}/tools/ResGen.cpp ${PROJECT_SOURCE_DIR}/platform/text/Codec.cpp)
target_include_directories(ResGen PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(ResGen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

# kelmir_add_string_library(<target> <output folder> <strings file>...): a resource
# library "<target>.so" in the folder, holding the string table of the files.
function(kelmir_add_string_library target folder)
  set(files ${ARGN})
  list(SORT files)
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/${target}Strings.cpp)
  add_custom_command(
    OUTPUT ${cpp}
    COMMAND ResGen ${cpp} ${files}
    DEPENDS ResGen ${files}
    COMMENT "Building the ${target} string table"
    VERBATIM)
  add_library(${target} SHARED ${cpp})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target} PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${folder})
endfunction()

file(GLOB SARVINERES_STRING_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/strings/*.txt)
kelmir_add_string_library(SarvineRes ${KELMIR_BIN_DIR} ${SARVINERES_STRING_FILES})
