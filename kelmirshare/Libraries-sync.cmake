# The sync's request and response files are gzip streams of zlib (zlib1g-dev).
find_package(ZLIB REQUIRED)
target_link_libraries(KelmirShare PRIVATE ZLIB::ZLIB)
