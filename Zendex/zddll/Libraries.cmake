# Debian libraries of the search library, one file per part of it.
include(${CMAKE_CURRENT_SOURCE_DIR}/Libraries-zdfilter.cmake)
