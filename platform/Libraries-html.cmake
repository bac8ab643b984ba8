# The HTML view's document tree (platform/html) parses with gumbo.
pkg_check_modules(KEL_GUMBO REQUIRED IMPORTED_TARGET gumbo)
target_link_libraries(KelPlatform PRIVATE PkgConfig::KEL_GUMBO)
