# The shipped articles report against the same HTML written directly in C++.
if(TARGET KelmirShare AND TARGET VyxMan)
  find_package(benchmark REQUIRED)
  add_executable(report_bench ${CMAKE_CURRENT_SOURCE_DIR}/report_bench.cpp)
  target_link_libraries(report_bench PRIVATE KelmirShare benchmark::benchmark)
  add_dependencies(report_bench VyxMan SarvineRes)
endif()
