# The HTTP client sends the product version in its agent name ("Kelmir/<version>").
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/foundation/HttpRec.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "KELMIR_PRODUCT_VERSION=\"${PROJECT_VERSION}\"")
# The new-version check compares the offered version with the project's.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/services/NewVerCheck.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "KELMIR_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}" "KELMIR_VERSION_MINOR=${PROJECT_VERSION_MINOR}"
  "KELMIR_VERSION_PATCH=${PROJECT_VERSION_PATCH}")
