// libFuzzer target for charset decoding (platform/mlang): mails, web pages and web
// archives name their charset, and their bytes are turned into text by it (built and
// run by scripts/fuzz-inputs.sh; replayed in CI). The input's first line is the
// charset name as a mail or page gives it (a name the service does not know picks one
// of the known code pages by its first byte); the rest are the bytes. They are
// decoded, the text encoded back, and the input taken as UTF-16 (lone surrogates and
// all) encoded too. Besides crashes and sanitizer reports it checks that the size a
// call announces is the size it writes, and that a buffer one unit short is refused.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/ComBase.h"
#include "platform/com/ComUtil.h"
#include "platform/mlang/MLang.h"

namespace {

void Check(bool ok, const char* what, UINT codePage) {
  if (ok) return;
  std::fprintf(stderr, "charset: %s (code page %u)\n", what, codePage);
  std::abort();
}

// The code pages a mail or page may lead to.
constexpr UINT kCodePages[] = {65001, 1200,  1201,  20127, 1252,  28591, 28605, 1250,  28592, 1251,
                               20866, 21866, 28595, 1253,  28597, 1254,  28599, 1255,  28598, 1256,
                               28596, 1257,  28594, 28603, 1258,  874,   932,   51932, 50220, 936,
                               54936, 950,   949};

IMultiLanguage* Service() {
  static IMultiLanguage* ml = [] {
    IMultiLanguage* made = nullptr;
    if (FAILED(CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_INPROC_SERVER, IID_IMultiLanguage,
                                reinterpret_cast<void**>(&made))))
      std::abort();
    return made;  // one service for the whole run
  }();
  return ml;
}

std::u16string Decode(IMultiLanguage* ml, UINT cp, std::string bytes, bool terminated) {
  UINT srcSize = terminated ? static_cast<UINT>(-1) : static_cast<UINT>(bytes.size());
  UINT needed = 0;
  if (FAILED(ml->ConvertStringToUnicode(nullptr, cp, bytes.data(), &srcSize, nullptr, &needed))) return {};
  std::u16string text(needed + 1, u'\xFFFF');
  UINT wrote = needed;
  srcSize = terminated ? static_cast<UINT>(-1) : static_cast<UINT>(bytes.size());
  Check(SUCCEEDED(ml->ConvertStringToUnicode(nullptr, cp, bytes.data(), &srcSize,
                                             reinterpret_cast<WCHAR*>(text.data()), &wrote)),
        "decoding into the announced size fails", cp);
  Check(wrote == needed && text[needed] == u'\xFFFF', "decoding writes another size than announced", cp);
  if (needed > 0) {
    UINT shortSize = needed - 1;
    srcSize = terminated ? static_cast<UINT>(-1) : static_cast<UINT>(bytes.size());
    Check(FAILED(ml->ConvertStringToUnicode(nullptr, cp, bytes.data(), &srcSize,
                                            reinterpret_cast<WCHAR*>(text.data()), &shortSize)),
          "decoding into a short buffer succeeds", cp);
  }
  text.resize(needed);
  return text;
}

void Encode(IMultiLanguage* ml, UINT cp, std::u16string text) {
  UINT srcSize = static_cast<UINT>(text.size());
  UINT needed = 0;
  if (FAILED(ml->ConvertStringFromUnicode(nullptr, cp, reinterpret_cast<WCHAR*>(text.data()), &srcSize, nullptr,
                                          &needed)))
    return;
  std::string bytes(needed + 1, '\x7F');
  UINT wrote = needed;
  srcSize = static_cast<UINT>(text.size());
  Check(SUCCEEDED(ml->ConvertStringFromUnicode(nullptr, cp, reinterpret_cast<WCHAR*>(text.data()), &srcSize,
                                               bytes.data(), &wrote)),
        "encoding into the announced size fails", cp);
  Check(wrote == needed && bytes[needed] == '\x7F', "encoding writes another size than announced", cp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t line = input.find('\n');
  const std::string_view name = input.substr(0, std::min<size_t>(line, 64));
  const std::string bytes(line == std::string_view::npos ? std::string_view() : input.substr(line + 1));
  IMultiLanguage* ml = Service();
  MIMECSETINFO info{};
  _bstr_t charset(std::u16string(name.begin(), name.end()).c_str());
  UINT cp = kCodePages[(size ? data[0] : 0) % (sizeof kCodePages / sizeof kCodePages[0])];
  if (SUCCEEDED(ml->GetCharsetInfo(charset, &info))) {
    Check(info.wszCharset[MAX_MIMECSET_NAME - 1] == 0, "the charset name is not terminated", info.uiCodePage);
    cp = info.uiInternetEncoding ? info.uiInternetEncoding : info.uiCodePage;
  }
  const std::u16string text = Decode(ml, cp, bytes, false);
  Decode(ml, cp, bytes, true);  // the same bytes read up to their first zero byte
  Encode(ml, cp, text);
  std::u16string units(bytes.size() / 2, u'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * 2);
  Encode(ml, cp, units);
  return 0;
}
