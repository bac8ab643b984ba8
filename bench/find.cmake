# The query engine against the same statement run directly on SQLite.
if(TARGET KelmirShare)
  find_package(benchmark REQUIRED)
  find_package(SQLite3 REQUIRED)
  add_executable(find_bench ${CMAKE_CURRENT_SOURCE_DIR}/find_bench.cpp)
  target_link_libraries(find_bench PRIVATE KelmirShare SQLite::SQLite3 benchmark::benchmark)
endif()
