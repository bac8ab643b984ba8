/*
 * Looks up charset names in a fixed table and converts text between UTF-16 and a code page, behind
 * a COM class registered when the library loads. Both conversion methods take the same path: check
 * the arguments and the code page, settle the input length, convert everything into a temporary
 * string, then copy it out if a buffer was given and is large enough. Code page 1252 goes through
 * the codec functions, and the others are mapped to an iconv name and run through one shared loop.
 * No conversion state is kept between calls, so the mode argument is ignored.
 */
#include "platform/mlang/MLang.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/text/Codec.h"

const CLSID CLSID_CMultiLanguage = {0x275C23E2, 0x3747, 0x11D0, {0x9F, 0xEA, 0x00, 0xAA, 0x00, 0x3F, 0x86, 0x46}};
const IID IID_IMultiLanguage = {0x275C23E1, 0x3747, 0x11D0, {0x9F, 0xEA, 0x00, 0xAA, 0x00, 0x3F, 0x86, 0x46}};

namespace {

// The two numbers differ where a charset is not its family's Windows page: koi8-r has codePage
// 1251 but internetEncoding 20866. The second is the one that selects the charset itself in the
// conversion methods.
struct Charset {
  const char* name;
  UINT codePage;
  UINT internetEncoding;
};

// The charsets the service knows, with the code page of their family.
constexpr Charset kCharsets[] = {
    {"utf-8", 65001, 65001},        {"unicode-1-1-utf-8", 65001, 65001}, {"unicode-2-0-utf-8", 65001, 65001},
    {"x-unicode20utf8", 65001, 65001}, {"utf-16", 1200, 1200},          {"unicode", 1200, 1200},
    {"unicodefffe", 1200, 1201},    {"us-ascii", 1252, 20127},           {"ascii", 1252, 20127},
    {"ansi_x3.4-1968", 1252, 20127}, {"windows-1252", 1252, 1252},       {"x-ansi", 1252, 1252},
    {"iso-8859-1", 1252, 28591},    {"latin1", 1252, 28591},             {"iso-8859-15", 1252, 28605},
    {"windows-1250", 1250, 1250},   {"iso-8859-2", 1250, 28592},         {"windows-1251", 1251, 1251},
    {"koi8-r", 1251, 20866},        {"koi8-u", 1251, 21866},             {"iso-8859-5", 1251, 28595},
    {"windows-1253", 1253, 1253},   {"iso-8859-7", 1253, 28597},         {"windows-1254", 1254, 1254},
    {"iso-8859-9", 1254, 28599},    {"windows-1255", 1255, 1255},        {"iso-8859-8", 1255, 28598},
    {"windows-1256", 1256, 1256},   {"iso-8859-6", 1256, 28596},         {"windows-1257", 1257, 1257},
    {"iso-8859-4", 1257, 28594},    {"iso-8859-13", 1257, 28603},        {"windows-1258", 1258, 1258},
    {"windows-874", 874, 874},      {"tis-620", 874, 874},               {"shift_jis", 932, 932},
    {"x-sjis", 932, 932},           {"euc-jp", 932, 51932},              {"iso-2022-jp", 932, 50220},
    {"gb2312", 936, 936},           {"gbk", 936, 936},                   {"gb18030", 936, 54936},
    {"big5", 950, 950},             {"euc-kr", 949, 949},                {"ks_c_5601-1987", 949, 949},
};

// The iconv name of a code page; "" for 1252 (our own codec) and unknown pages.
std::string IconvName(UINT cp) {
  if (cp >= 1250 && cp <= 1258 && cp != 1252) return "WINDOWS-" + std::to_string(cp);
  // The part number is the distance from 28590: 28592 gives ISO-8859-2. Parts 13 and 15 lie
  // outside this range and are listed below.
  if (cp >= 28591 && cp <= 28599) return "ISO-8859-" + std::to_string(cp - 28590);
  switch (cp) {
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    case 50220: return "ISO-2022-JP";
    case 51932: return "EUC-JP";
    case 54936: return "GB18030";
    case 65001: return "UTF-8";
    default: return std::string();
  }
}

// 1252 has to be named here because IconvName returns an empty name for it, as for an unknown
// page.
bool KnownCodePage(UINT cp) { return cp == 1252 || !IconvName(cp).empty(); }

// Runs iconv over the whole input; an input unit the target cannot take is replaced by
// `bad` and skipped (unit: the bytes of one UTF-16 character, or one byte).
bool Iconv(const std::string& from, const std::string& to, const std::string& in, size_t unit,
           const std::string& bad, std::string* out) {
  // iconv_open takes the target first, the reverse of this function's own parameter order. Failing
  // to open is the one case that returns false; bad input is replaced and the conversion goes on.
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buf[4096];
  while (true) {
    char* dst = buf;
    size_t room = sizeof buf;
    // Once the input is used up, a null source asks iconv for the bytes that end the text, such as
    // the escape sequence returning ISO-2022-JP to ASCII.
    size_t r = left ? iconv(cd, &src, &left, &dst, &room) : iconv(cd, nullptr, nullptr, &dst, &room);
    out->append(buf, static_cast<size_t>(dst - buf));
    if (r != static_cast<size_t>(-1)) {
      // The end is a flush that writes nothing. For a short text the first call converts it all
      // and leaves output in buf, so the loop goes round again; the next call flushes, finds
      // nothing to add and stops.
      if (left == 0 && dst == buf) break;
      if (left == 0) continue;  // flush once more
    } else if (errno == E2BIG) {
      // The buffer was full; its contents are already appended and src and left have advanced, so
      // the next round carries on from there.
      continue;
    } else {
      // An invalid or unmappable unit (a surrogate pair counts as one).
      size_t skip = std::min(left, unit);
      if (unit == 2 && skip == 2 && left >= 4) {
        // Two-byte units are read low byte first, matching the UTF-16LE input. Bytes 3D D8 give
        // 0xD83D, a high surrogate, so four bytes are skipped and the pair yields one replacement,
        // not two.
        unsigned hi = static_cast<unsigned char>(src[0]) | (static_cast<unsigned char>(src[1]) << 8);
        if (hi >= 0xD800 && hi <= 0xDBFF) skip = 4;
      }
      out->append(bad);
      src += skip;
      left -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return true;
}

class MultiLanguage final : public kel::com::ComObject<IMultiLanguage> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IMultiLanguage); }

  HRESULT GetCharsetInfo(BSTR charset, PMIMECSETINFO info) override {
    if (!charset || !info) return E_INVALIDARG;
    // The length comes from the BSTR itself, not from a search for a terminator.
    std::u16string name(charset, SysStringLen(charset));
    for (const Charset& c : kCharsets) {
      std::u16string known = kel::Utf8ToUtf16(c.name);
      if (kel::CompareNoCase(name, known) != 0) continue;
      info->uiCodePage = c.codePage;
      info->uiInternetEncoding = c.internetEncoding;
      // Copies the table's spelling, not the caller's, and keeps one place for the terminating
      // zero.
      size_t n = std::min<size_t>(known.size(), MAX_MIMECSET_NAME - 1);
      std::memcpy(info->wszCharset, known.data(), n * sizeof(WCHAR));
      info->wszCharset[n] = 0;
      return S_OK;
    }
    return E_FAIL;
  }

  HRESULT ConvertStringFromUnicode(DWORD*, DWORD encoding, WCHAR* src, UINT* srcSize, CHAR* dst,
                                   UINT* dstSize) override {
    if (!src || !srcSize || !dstSize) return E_INVALIDARG;
    if (!KnownCodePage(encoding)) return E_FAIL;
    // With -1 the terminator is not counted, so it is not converted either and the output has no
    // terminating zero. A caller who wants one must include it in the count.
    size_t count = *srcSize == static_cast<UINT>(-1) ? std::char_traits<char16_t>::length(src) : *srcSize;
    std::u16string_view text(src, count);
    std::string bytes;
    if (encoding == 1252) {
      bytes = kel::Utf16ToAnsi(text);
    } else {
      std::string in(reinterpret_cast<const char*>(text.data()), text.size() * 2);
      if (!Iconv("UTF-16LE", IconvName(encoding), in, 2, "?", &bytes)) return E_FAIL;
    }
    if (dst) {
      // The whole text is converted before the size is compared, so a buffer that is too small
      // leaves dst and both sizes untouched. Calling with dst null first gives the size to
      // allocate.
      if (bytes.size() > *dstSize) return E_FAIL;
      std::memcpy(dst, bytes.data(), bytes.size());
    }
    *srcSize = static_cast<UINT>(count);
    *dstSize = static_cast<UINT>(bytes.size());
    return S_OK;
  }

  HRESULT ConvertStringToUnicode(DWORD*, DWORD encoding, CHAR* src, UINT* srcSize, WCHAR* dst,
                                 UINT* dstSize) override {
    if (!src || !srcSize || !dstSize) return E_INVALIDARG;
    if (!KnownCodePage(encoding)) return E_FAIL;
    size_t count = *srcSize == static_cast<UINT>(-1) ? std::strlen(src) : *srcSize;
    std::string_view in(src, count);
    std::u16string text;
    if (encoding == 1252) {
      text = kel::AnsiToUtf16(in);
    } else {
      std::string out;
      // The replacement is a question mark in UTF-16LE, two bytes. Its length is given explicitly
      // because a plain literal would end at the zero byte and shift all later characters by one
      // byte. Bad input is skipped one byte at a time, so one broken multi-byte character may give
      // several question marks.
      if (!Iconv(IconvName(encoding), "UTF-16LE", std::string(in), 1, std::string("?\0", 2), &out)) return E_FAIL;
      // Converts a byte count to UTF-16 units: 6 bytes make 3 characters. From here on sizes are
      // in characters, as dstSize is.
      text.resize(out.size() / 2);
      std::memcpy(text.data(), out.data(), text.size() * 2);
    }
    if (dst) {
      if (text.size() > *dstSize) return E_FAIL;
      std::memcpy(dst, text.data(), text.size() * sizeof(WCHAR));
    }
    *srcSize = static_cast<UINT>(count);
    *dstSize = static_cast<UINT>(text.size());
    return S_OK;
  }

 private:
  ~MultiLanguage() override = default;
};

}  // namespace

namespace {

// The service joins the process's table of in-process classes when the library loads.
struct MLangClasses {
  // Runs during static initialization, whose order across source files is not fixed, so the class
  // table must be usable before its own file's globals are set up.
  MLangClasses() { kel::com::RegisterClassFactory(CLSID_CMultiLanguage, &kel::com::CreateObject<MultiLanguage>); }
} g_mlangClasses;

}  // namespace
