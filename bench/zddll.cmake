# The search library against SQLite FTS5 and Xapian on the same corpora.
# Left out, with a note, where Xapian is not installed (it is no dependency of the
# programs themselves).
if(TARGET zddll)
  pkg_check_modules(XAPIAN IMPORTED_TARGET xapian-core)
  if(NOT XAPIAN_FOUND)
    message(STATUS "xapian-core not found: zddll_bench is not built")
  endif()
endif()
if(TARGET zddll AND TARGET KelmirShare AND XAPIAN_FOUND)
  find_package(SQLite3 REQUIRED)
  add_executable(zddll_bench ${CMAKE_CURRENT_SOURCE_DIR}/zddll_bench.cpp)
  # (the client's search code, which the client columns run through, is the shared library's)
  target_link_libraries(zddll_bench PRIVATE zddll KelmirShare SQLite::SQLite3 PkgConfig::XAPIAN)
endif()
