// Fuzz target: the OpenDocument filter reads any bytes to their end without a crash or
// a hang.
#include "tests/fuzz/zddll_filter_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zdfuzz::RunFile(DOCTYPE_OPENDOC, data, size);
  return 0;
}
