# The DAO / Jet stand-in runs over SQLite 3.
pkg_check_modules(KEL_SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(KelPlatform PUBLIC PkgConfig::KEL_SQLITE3)
