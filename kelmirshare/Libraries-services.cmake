# The online-support modules are started only after their signature is checked
# against the pinned key (OpenSSL's Ed25519).
find_package(OpenSSL REQUIRED)
target_link_libraries(KelmirShare PRIVATE OpenSSL::Crypto)
