# Debian libraries of KelmirShare, one file per area.
include(${CMAKE_CURRENT_LIST_DIR}/Libraries-storage.cmake)
