# The HTTP client sends the product version in its agent name ("Kelmir/<version>").
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/foundation/HttpRec.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "KELMIR_PRODUCT_VERSION=\"${PROJECT_VERSION}\"")
