# The XML DOM stand-in (platform/msxml) over libxml2 and libxslt.
pkg_check_modules(KEL_XSLT REQUIRED IMPORTED_TARGET libxslt libxml-2.0)
target_link_libraries(KelPlatform PRIVATE PkgConfig::KEL_XSLT)
