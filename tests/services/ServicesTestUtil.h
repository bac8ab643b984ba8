// Small helpers of the front-end services' tests.
#pragma once

#include <string>

namespace kel::test {

// Lower-case hex of the bytes (a name of its own: the call-channel tests have a Hex
// that parses hex text) (what the Python helpers print and take).
inline std::string HexOfBytes(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace kel::test
