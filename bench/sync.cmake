# The theme sync of a large theme through the test theme server on loopback, against
# a keep-alive libcurl loop moving the same bytes (the tests' peer, kelmir_themeserver).
if(TARGET KelmirShare AND TARGET kelmir_themeserver)
  add_executable(sync_bench ${CMAKE_CURRENT_SOURCE_DIR}/sync_bench.cpp)
  find_package(CURL REQUIRED)
  find_package(SQLite3 REQUIRED)
  target_link_libraries(sync_bench PRIVATE KelmirShare kelmir_themeserver CURL::libcurl SQLite::SQLite3)
endif()
