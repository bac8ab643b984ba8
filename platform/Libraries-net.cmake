# WinINet stand-in (platform/wininet) over libcurl.
pkg_check_modules(KEL_CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(KelPlatform PRIVATE PkgConfig::KEL_CURL)
