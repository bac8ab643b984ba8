# How long the build takes: debug information, the linker, precompiled headers and
# unity batches.
# None of these changes what is built or which warnings are given.

# Debug information. A developer's build keeps the build type's own (-g of
# RelWithDebInfo); scripts/test.sh turns it off on CI (CI set), where nobody debugs
# the objects: no test reads debug symbols (a module finds its own path through the
# dynamic symbols of dladdr), and objects without DWARF compile a third faster and
# link several times faster.
option(KELMIR_DEBUG_INFO "Compile with the build type's debug information" ON)
if(NOT KELMIR_DEBUG_INFO)
  add_compile_options(-g0)
endif()

# The linker: mold when it is installed (scripts/packages/build.txt), else the
# compiler's default. KELMIR_LINKER may name another one for -fuse-ld (lld, gold) or
# "default".
set(KELMIR_LINKER "auto" CACHE STRING "Linker: auto (mold when present), default, or a name for -fuse-ld")
set(kel_ld "${KELMIR_LINKER}")
if(kel_ld STREQUAL "auto")
  find_program(KELMIR_MOLD_PROGRAM mold)
  set(kel_ld "")
  if(KELMIR_MOLD_PROGRAM)
    set(kel_ld mold)
  endif()
elseif(kel_ld STREQUAL "default")
  set(kel_ld "")
endif()
if(kel_ld)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=${kel_ld}" KELMIR_LINKER_WORKS_${kel_ld})
  if(KELMIR_LINKER_WORKS_${kel_ld})
    add_link_options(-fuse-ld=${kel_ld})
  elseif(NOT KELMIR_LINKER STREQUAL "auto")
    message(FATAL_ERROR "KELMIR_LINKER: the compiler cannot link with -fuse-ld=${kel_ld}")
  endif()
endif()

# Precompiled headers, for a build without the compiler cache (a fresh CI machine):
# ccache cannot reuse a precompiled header made by another build, so through ccache
# every object would be compiled again; without it, each target parses its common
# headers once instead of once per source. KELMIR_PCH (ON/OFF) overrides the choice.
if(DEFINED KELMIR_PCH)
  set(kel_pch ${KELMIR_PCH})
elseif(NOT CCACHE_PROGRAM OR "$ENV{CCACHE_DISABLE}")
  set(kel_pch ON)
else()
  set(kel_pch OFF)
endif()

# The headers parsed once per target: the standard library's most used for every C++
# target, GoogleTest's for the test programs, Qt's most used for the window layer
# (KelQtUi) alone: nowhere else may Qt's headers reach a source that does not include
# them itself (the rest of the system sees none, and Qt's keyword macros "slots", "emit"
# would change a source that uses such a name).
set(KELMIR_PCH_STD <algorithm> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional>
  <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view> <thread>
  <unordered_map> <vector>)
set(KELMIR_PCH_TEST <gtest/gtest.h>)
set(KELMIR_PCH_QT <QApplication> <QImage> <QPainter> <QWidget>)

# Targets with fewer C++ sources than this gain less than their header costs.
set(KELMIR_PCH_MIN_SOURCES 4)
# A precompiled header of GoogleTest takes about 4.5 s and saves about 1.2 s in each
# translation unit; a test program compiled in fewer unity batches than this goes without.
set(KELMIR_PCH_MIN_TEST_BATCHES 6)

function(kelmir_collect_targets dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    kelmir_collect_targets(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Test programs are compiled in unity batches: their sources parse the same large headers
# (GoogleTest, the data store, the controls) and generate little code, so a batch of
# them costs little more than one. Every helper in a test source's anonymous namespace
# (or static) therefore needs a name no other source of the same program uses. On
# whether or not the compiler cache is used, so that a clash shows in every build.
option(KELMIR_UNITY_TESTS "Compile the test programs in unity batches" ON)
set(KELMIR_UNITY_BATCH 8 CACHE STRING "Sources in one unity batch of a test program")

# The system's own libraries are compiled in unity batches as well: most of their
# compile time goes to parsing the same headers (the platform's Win32-shaped headers,
# the data store, the standard library) again for every source. Helpers in a source's
# anonymous namespace (or static) and macros defined in a source must not clash with
# another source of the same library; scripts/unity-clashes.py lists the names that
# could. Off, every source is compiled on its own (the usual granularity for editing).
option(KELMIR_UNITY_LIBS "Compile the system's libraries in unity batches" ON)
set(KELMIR_UNITY_LIB_BATCH 8 CACHE STRING "Sources in one unity batch of a library")

# kelmir_speed_up_targets(): gives every C++ target of the project its precompiled
# headers (when kel_pch is on) and the test programs and libraries their unity
# batches. Called once, after every target is defined.
function(kelmir_speed_up_targets)
  kelmir_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(srcs ${t} SOURCES)
    list(FILTER srcs INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    list(LENGTH srcs n)
    if(n LESS KELMIR_PCH_MIN_SOURCES)
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    set(is_test OFF)
    if(libs MATCHES "(^|;)(kelmir_testsupport|GTest::gtest|GTest::GTest)(;|$)")
      set(is_test ON)
    endif()
    if(is_test AND KELMIR_UNITY_TESTS AND type STREQUAL "EXECUTABLE")
      set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KELMIR_UNITY_BATCH})
      # In a batch, a fixture in a source's anonymous namespace looks like a header's to GCC.
      target_compile_options(${t} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    elseif(NOT is_test AND KELMIR_UNITY_LIBS AND type MATCHES "LIBRARY$")
      set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KELMIR_UNITY_LIB_BATCH})
      target_compile_options(${t} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
    if(NOT kel_pch)
      continue()
    endif()
    get_target_property(unity ${t} UNITY_BUILD)
    if(is_test AND unity)
      math(EXPR batches "(${n} + ${KELMIR_UNITY_BATCH} - 1) / ${KELMIR_UNITY_BATCH}")
      if(batches LESS KELMIR_PCH_MIN_TEST_BATCHES)
        continue()
      endif()
    endif()
    set(headers ${KELMIR_PCH_STD})
    if(is_test)
      list(APPEND headers ${KELMIR_PCH_TEST})
    endif()
    if(t STREQUAL "KelQtUi")
      list(APPEND headers ${KELMIR_PCH_QT})
    endif()
    # C sources of a target go without them (the closing ">" spelt so that it does not
    # end the generator expression).
    list(TRANSFORM headers REPLACE "^<(.+)>$" "$<$<COMPILE_LANGUAGE:CXX>:<\\1$<ANGLE-R>>")
    target_precompile_headers(${t} PRIVATE ${headers})
  endforeach()
endfunction()
