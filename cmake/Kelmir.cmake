# Helpers shared by every target of the project.

# kelmir_glob_sources(<out-var> <dir>...): all C++ sources below the given folders.
# Seconds one test case may take; sanitizer builds run several times slower and raise it.
set(KELMIR_TEST_TIMEOUT 300 CACHE STRING "Time limit of one test case, in seconds")

function(kelmir_glob_sources out)
  set(files)
  foreach(dir ${ARGN})
    # "." globs the folder itself: a path spelt ".../client/./program/Main.cpp" would
    # slip past a caller's filter of "/client/program/".
    set(base ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    if(dir STREQUAL ".")
      set(base ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${base}/*.cpp ${base}/*.c)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# kelmir_add_test_suite(<name> DIRS <dir>... LIBS <lib>... [ON_SCREEN])
# Builds one GoogleTest program from every source in the folders and registers each
# of its cases with CTest. Every case runs with a fresh KELMIR_ROOT (see
# tests/support/TestMain.cpp), a pinned time zone and the C locale.
# ON_SCREEN: the cases drive windows on an X server of their own by the keyboard and
# the mouse, where a starved window manager or client misses its moment. scripts/test.sh
# runs more cases than cores, so each of these counts as two jobs (PROCESSORS): ctest
# starts them only when half its jobs are free, and so leaves most of them to the end,
# where they run two at a time, as all cases did with as many jobs as cores.
function(kelmir_add_test_suite name)
  cmake_parse_arguments(T "ON_SCREEN" "" "DIRS;LIBS" ${ARGN})
  set(case_properties)
  if(T_ON_SCREEN)
    set(case_properties PROCESSORS 2)
  endif()
  set(srcs)
  foreach(dir ${T_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE kelmir_testsupport ${T_LIBS} GTest::gtest GTest::gmock)
  # The test main pins the environment (KELMIR_ROOT, HOME, TZ, locale, offscreen Qt):
  # CTest's ENVIRONMENT property does not survive test discovery as a list. The one
  # KELMIR_ROOT entry given here is only a place: the test main writes each case's
  # fresh root into it before any library is set up, instead of starting the program
  # a second time with a new environment (a third of a short case's time).
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${KELMIR_TEST_TIMEOUT} ENVIRONMENT "KELMIR_ROOT=made-by-the-test-main"
               ${case_properties})
endfunction()

# kelmir_version_record(<program target> <description>)
# Gives a program its version record: the version strings ("FileVersion",
# "ProductVersion", "FileDescription", "LegalCopyright") that the about box reads from
# the program file, written as a version resource keeps them (each UTF-16 key, its
# zero, then the value), from the project's version.
function(kelmir_version_record target description)
  set(tweak 0)
  if(PROJECT_VERSION_TWEAK)
    set(tweak ${PROJECT_VERSION_TWEAK})
  endif()
  set(KELMIR_FILE_VERSION
      "${PROJECT_VERSION_MAJOR}, ${PROJECT_VERSION_MINOR}, ${PROJECT_VERSION_PATCH}, ${tweak}")
  set(KELMIR_PRODUCT_VERSION "${PROJECT_VERSION}")
  set(KELMIR_FILE_DESCRIPTION "${description}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}VersionRecord.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionRecord.cpp.in ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()
