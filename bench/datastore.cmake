# The data store's record layer against the same work in plain SQLite.
if(TARGET KelmirShare)
  find_package(benchmark REQUIRED)
  find_package(SQLite3 REQUIRED)
  add_executable(datastore_bench ${CMAKE_CURRENT_SOURCE_DIR}/datastore_bench.cpp)
  target_link_libraries(datastore_bench PRIVATE KelmirShare SQLite::SQLite3 benchmark::benchmark)
endif()

# Creating articles one by one as the table grows.
if(TARGET KelmirShare)
  add_executable(article_insert_bench ${CMAKE_CURRENT_SOURCE_DIR}/article_insert_bench.cpp)
  target_link_libraries(article_insert_bench PRIVATE KelmirShare)
endif()
