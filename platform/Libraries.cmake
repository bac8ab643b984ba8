# Debian libraries of the platform layers: each layer keeps its lines in
# Libraries-<layer>.cmake beside this file.
file(GLOB KEL_PLATFORM_LIBRARY_PARTS ${CMAKE_CURRENT_LIST_DIR}/Libraries-*.cmake)
foreach(part ${KEL_PLATFORM_LIBRARY_PARTS})
  include(${part})
endforeach()
