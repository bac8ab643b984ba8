# Writes OUT, a source that builds in the public key of the PEM file PEM:
#   cmake -DPEM=<key.pem> -DOUT=<file.cpp> -P EmbedKey.cmake
file(READ "${PEM}" text)
if(NOT text MATCHES "-----BEGIN PUBLIC KEY-----")
  message(FATAL_ERROR "${PEM} holds no public key")
endif()
file(WRITE "${OUT}.tmp" "// Generated from ${PEM}: the key packages and rules are signed with.\n"
  "#include \"deploy/common/Signature.h\"\n"
  "namespace Deploy {\n"
  "const char* BuiltInSigningKey() {\n  return R\"pem(${text})pem\";\n}\n"
  "}  // namespace Deploy\n")
file(RENAME "${OUT}.tmp" "${OUT}")
