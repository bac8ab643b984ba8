# The client's article list filled with a large folder and a large search result
# (on the offscreen window platform).
if(TARGET KelmirCore AND TARGET KelQtUi)
  add_executable(list_bench ${CMAKE_CURRENT_SOURCE_DIR}/list_bench.cpp)
  target_link_libraries(list_bench PRIVATE KelmirCore KelQtUi)
  add_dependencies(list_bench SarvineRes)
endif()
