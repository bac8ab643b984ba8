# zlib inflates the Flate streams of PDF documents.
find_package(ZLIB REQUIRED)
target_link_libraries(zddll PRIVATE ZLIB::ZLIB)
