# Each part of the library links its own Debian libraries in a Libraries-<part>.cmake.
file(GLOB parts ${CMAKE_CURRENT_LIST_DIR}/Libraries-*.cmake)
foreach(part ${parts})
  include(${part})
endforeach()
