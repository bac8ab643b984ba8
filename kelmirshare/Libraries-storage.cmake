# Zip archives are read through minizip (libminizip-dev). Linked publicly: the tests
# write their sample archives with minizip's writer.
pkg_check_modules(KEL_MINIZIP REQUIRED IMPORTED_TARGET minizip)
target_link_libraries(KelmirShare PUBLIC PkgConfig::KEL_MINIZIP)
