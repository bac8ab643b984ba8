# Extra Debian libraries of the platform layers, one file per layer.
include(${CMAKE_CURRENT_SOURCE_DIR}/Libraries-dao.cmake)
