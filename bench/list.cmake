# The client's article list filled with a large folder and a large search result
# (on the offscreen window platform), beside plain SQLite and a QTreeWidget; the
# client's first window on a large theme, beside an empty window of a plain Qt program
# and a plain SQLite + Qt program showing the same (with the background manager
# running, as in a user's session).
if(TARGET KelmirCore AND TARGET KelQtUi)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets)
  find_package(SQLite3 REQUIRED)
  add_executable(list_bench ${CMAKE_CURRENT_SOURCE_DIR}/list_bench.cpp)
  target_link_libraries(list_bench PRIVATE KelmirCore KelQtUi Qt6::Widgets SQLite::SQLite3)
  add_dependencies(list_bench SarvineRes)
  add_executable(first_window_bench ${CMAKE_CURRENT_SOURCE_DIR}/first_window_bench.cpp)
  target_link_libraries(first_window_bench PRIVATE KelmirCore KelQtUi Qt6::Widgets SQLite::SQLite3)
  add_dependencies(first_window_bench SarvineRes KelmirHtmlRes Quandel empty_window_peer)
  # The empty window's peer: a plain Qt program, linked with Qt alone.
  add_executable(empty_window_peer ${CMAKE_CURRENT_SOURCE_DIR}/empty_window_peer.cpp)
  target_link_libraries(empty_window_peer PRIVATE Qt6::Widgets)
  target_include_directories(empty_window_peer PRIVATE ${PROJECT_SOURCE_DIR})
endif()
