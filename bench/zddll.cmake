# The search library against SQLite FTS5 and Xapian on the same corpora.
if(TARGET zddll)
  find_package(SQLite3 REQUIRED)
  pkg_check_modules(XAPIAN REQUIRED IMPORTED_TARGET xapian-core)
  add_executable(zddll_bench ${CMAKE_CURRENT_SOURCE_DIR}/zddll_bench.cpp)
  target_link_libraries(zddll_bench PRIVATE zddll SQLite::SQLite3 PkgConfig::XAPIAN)
endif()
