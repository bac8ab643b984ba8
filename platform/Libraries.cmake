# Debian libraries of the platform layers; each layer keeps its lines in a file of
# its own.
include(${CMAKE_CURRENT_SOURCE_DIR}/Libraries-xml.cmake)
