# Extra libraries and build dependencies of KelmirShare: each area keeps its lines
# in Libraries-<area>.cmake beside this file.
file(GLOB KELMIRSHARE_LIBRARY_PARTS ${CMAKE_CURRENT_LIST_DIR}/Libraries-*.cmake)
foreach(part ${KELMIRSHARE_LIBRARY_PARTS})
  include(${part})
endforeach()
