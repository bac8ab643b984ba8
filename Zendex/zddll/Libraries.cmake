# Libraries and data files of the search library: each area keeps its lines in
# Libraries-<area>.cmake beside this file.
file(GLOB ZDDLL_LIBRARY_PARTS ${CMAKE_CURRENT_LIST_DIR}/Libraries-*.cmake)
foreach(part ${ZDDLL_LIBRARY_PARTS})
  include(${part})
endforeach()
