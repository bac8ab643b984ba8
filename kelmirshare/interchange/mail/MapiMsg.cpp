/*
 * Reads mail messages through a pluggable provider and turns their properties, bodies and
 * attachments into text, HTML and file entries. A session logs on and lists the stores; the store
 * object opens the default one first and the others only when an entry is not found there. The
 * message it fills reads its properties from the provider's message object. An HTML body comes
 * from the HTML property if that has content, otherwise from the compressed RTF, which is unpacked
 * and reduced to the HTML it carries. A provider must be set before a session is created, since
 * the session copies the pointer then.
 */
#include "kelmirshare/interchange/mail/MapiMsg.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/interchange/TextEscape.h"
#include "platform/com/ComBase.h"
#include "platform/text/Codec.h"

namespace wMapi {

const GUID PS_CONTACTS = {0x00062004, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// Not owned: the pointer is swapped and read here but never deleted. Atomic, so that a swap and a
// new session on different threads do not race.
std::atomic<IMapiProvider*> g_provider{nullptr};

// The first match wins. A tag of type PT_UNSPECIFIED matches on the property id alone, any other
// tag needs id and type to be equal; a null out only tests for presence.
bool FindProp(const std::vector<PropValue>& props, ULONG tag, PropValue* out) {
  for (const PropValue& p : props) {
    const bool match = PROP_TYPE(tag) == PT_UNSPECIFIED ? PROP_ID(p.tag) == PROP_ID(tag) : p.tag == tag;
    if (match) {
      if (out) *out = p;
      return true;
    }
  }
  return false;
}

CString CutTrailingBreaks(CString text) {
  text.TrimRight(u"\r\n");
  return text;
}

// FBinFromHex: an even number of hexadecimal digits.
bool BinFromHex(const char16_t* hex, std::string& bytes) {
  bytes.clear();
  if (!hex) return false;
  std::u16string_view text(hex);
  // An empty text fails too, so an empty entry id never reaches a store.
  if (text.empty() || text.size() % 2) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = kel::HexDigitValue(text[i]);
    const int lo = kel::HexDigitValue(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // Two digits make one byte: "4F" gives 4 * 16 + 15 = 79.
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

_com_ptr_t<IMultiLanguage> MultiLanguage() {
  IMultiLanguage* ml = nullptr;
  CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_ALL, IID_IMultiLanguage, reinterpret_cast<void**>(&ml));
  // false hands over the reference that CoCreateInstance returned without adding another. When
  // creation fails the pointer stays null, which callers test for.
  return _com_ptr_t<IMultiLanguage>(ml, false);
}

// Bytes of a code page as text; false when the converter cannot.
bool BytesToText(const std::string& bytes, UINT codePage, CString& out) {
  if (bytes.empty()) {
    out.Empty();
    return true;
  }
  if (codePage == 1252) {
    out = CString(kel::AnsiToUtf16(bytes));
    return true;
  }
  if (codePage == 65001) {
    out = UTF8ToUnicode(bytes.c_str());
    return true;
  }
  _com_ptr_t<IMultiLanguage> ml = MultiLanguage();
  if (!ml) return false;
  // The converter takes a pointer to non-const characters, hence the copy.
  std::string src = bytes;
  UINT srcSize = static_cast<UINT>(src.size());
  std::u16string dst(src.size() * 2 + 4, u'\0');
  // In and out: the room in dst going in, the number of characters written coming back, to which
  // dst is then cut.
  UINT dstSize = static_cast<UINT>(dst.size());
  if (FAILED(ml->ConvertStringToUnicode(nullptr, codePage, src.data(), &srcSize,
                                        reinterpret_cast<WCHAR*>(dst.data()), &dstSize)))
    return false;
  dst.resize(dstSize);
  out = CString(dst);
  return true;
}

}  // namespace

bool IMapiMessage::Prop(ULONG tag, PropValue* value) const { return FindProp(Props(), tag, value); }

// Returns the provider that was set before, so a caller can put it back later.
IMapiProvider* SetMapiProvider(IMapiProvider* provider) { return g_provider.exchange(provider); }

CMapi::CMapi(Type type) : m_type(type), m_provider(g_provider.load()) {}

CMapiSession::CMapiSession(Type type) : CMapi(type) {
  if (Provider()) m_loggedOn = Provider()->Logon(&m_stores);
  // A failed logon may have filled part of the list; clearing it keeps the rule that stores exist
  // only while logged on.
  if (!m_loggedOn) m_stores.clear();
}

// ---------------------------------------------------------------------------
// Stores.

CMapiMsgStore::CMapiMsgStore(CMapi::Type type) : m_session(type) { OpenDefaultMessageStore(); }

// Opens the first store marked as default and stops. With no default store the map stays empty,
// and both OpenEntry and GetEntry by message then fail at once.
void CMapiMsgStore::OpenDefaultMessageStore() {
  for (const auto& store : m_session.Stores()) {
    if (store && store->IsDefault()) {
      OpenMsgStore(store->DisplayName(), store);
      return;
    }
  }
}

bool CMapiMsgStore::OpenMsgStore(const std::u16string& name, const std::shared_ptr<IMapiStore>& store) {
  if (m_stores.count(name)) return true;
  if (!store) return false;
  m_stores[name] = store;
  return true;
}

bool CMapiMsgStore::EnumMsgStores() {
  // Runs once per object. True says that the enumeration took place now, not that it added a
  // store; GetEntry uses this to decide whether a second search makes sense.
  if (m_enumerated) return false;
  m_enumerated = true;
  for (const auto& store : m_session.Stores())
    if (store && !store->IsDefault()) OpenMsgStore(store->DisplayName(), store);
  return true;
}

bool CMapiMsgStore::OpenEntry(const char16_t* entryIdHex, CMapiMsg& msg) {
  if (m_stores.empty()) return false;
  msg.m_provider = m_session.Provider();
  std::string bytes;
  if (!BinFromHex(entryIdHex, bytes)) return false;
  // Asks each open store in turn, since the entry id is not tied to a store here; the first that
  // knows it supplies the message.
  for (auto& [name, store] : m_stores) {
    if (std::shared_ptr<IMapiMessage> found = store->OpenEntry(bytes)) {
      msg.m_msg = std::move(found);
      return true;
    }
  }
  return false;
}

bool CMapiMsgStore::GetEntry(const char16_t* entryIdHex, CMapiMsg& msg) {
  if (OpenEntry(entryIdHex, msg)) return true;
  // Opening every store is put off until the first miss. After that a miss is final, as
  // m_enumerated stays set.
  if (!m_enumerated && EnumMsgStores()) return OpenEntry(entryIdHex, msg);
  return false;
}

bool CMapiMsgStore::GetEntry(std::shared_ptr<IMapiMessage> message, CMapiMsg& msg) {
  if (m_stores.empty()) return false;
  msg.m_msg = std::move(message);
  msg.m_provider = m_session.Provider();
  return true;
}

GetMapiMsg::GetMapiMsg(const char16_t* entryIdHex, CMapiMsgStore* store) {
  if (!store) {
    // Without a store from the caller the object makes its own and keeps it in a member, so that
    // the session outlives this constructor.
    m_ownStore = std::make_unique<CMapiMsgStore>(CMapi::Extended);
    store = m_ownStore.get();
  }
  m_found = store->GetEntry(entryIdHex, *this);
  if (!m_found) m_msg.reset();
}

// ---------------------------------------------------------------------------
// Properties.

const IMapiMessage& CMapiMsg::Need() const {
  // _com_issue_error throws, so methods that go through Need raise an error on an empty message,
  // while the plain property readers return an empty value or 0.
  if (!m_msg) _com_issue_error(E_POINTER);
  return *m_msg;
}

std::unique_ptr<CMapiMsg> CMapiMsg::CreateMapiMsg(std::shared_ptr<IMapiMessage> message) const {
  std::unique_ptr<CMapiMsg> msg(new CMapiMsg(std::move(message)));
  // Passed on because GetFromExchange needs the provider to look up addresses for the new message
  // as well.
  msg->m_provider = m_provider;
  return msg;
}

CString CMapiMsg::GetProperty(ULONG tag) const {
  PropValue v;
  // Asks by id alone, so a tag of the Unicode type also finds a value stored as 8-bit text; the
  // type actually found picks the conversion below.
  if (!m_msg || !m_msg->Prop(PROP_TAG(PT_UNSPECIFIED, PROP_ID(tag)), &v)) return CString();
  if (PROP_TYPE(v.tag) == PT_UNICODE) return CutTrailingBreaks(CString(v.text));
  if (PROP_TYPE(v.tag) == PT_STRING8) return CutTrailingBreaks(CString(kel::AnsiToUtf16(v.bytes)));
  return CString();
}

bool CMapiMsg::GetProperty(ULONG tag, std::vector<CString>& values) const {
  PropValue v;
  if (m_msg && m_msg->Prop(PROP_TAG(PT_UNSPECIFIED, PROP_ID(tag)), &v) &&
      (PROP_TYPE(v.tag) == PT_MV_UNICODE || PROP_TYPE(v.tag) == PT_MV_STRING8)) {
    for (const auto& t : v.texts) values.emplace_back(t);
  }
  return !values.empty();
}

CString CMapiMsg::GetPropertyID(const GUID& set, LONG id) const {
  if (!m_msg) return CString();
  // The tag of a named property is assigned at run time, so the message has to translate set and
  // id first; 0 means it knows no such property.
  const ULONG tag = m_msg->NamedPropTag(set, id);
  if (!tag) return CString();
  PropValue v;
  if (!m_msg->Prop(PROP_TAG(PT_UNSPECIFIED, PROP_ID(tag)), &v)) return CString();
  if (PROP_TYPE(v.tag) == PT_UNICODE) return CutTrailingBreaks(CString(v.text));
  if (PROP_TYPE(v.tag) == PT_STRING8) return CutTrailingBreaks(CString(kel::AnsiToUtf16(v.bytes)));
  return CString();
}

ULONG CMapiMsg::GetPropertyUL(ULONG tag) const {
  PropValue v;
  // Unlike the text readers this needs the exact tag, type included. A missing property and a
  // stored 0 both give 0.
  if (!m_msg || !m_msg->Prop(tag, &v)) return 0;
  return static_cast<ULONG>(v.number);
}

double CMapiMsg::GetPropertyDate(ULONG tag) const {
  PropValue v;
  if (!m_msg || !m_msg->Prop(PROP_TAG(PT_UNSPECIFIED, PROP_ID(tag)), &v)) return 0;
  if (PROP_TYPE(v.tag) == PT_APPTIME) return v.real;
  if (PROP_TYPE(v.tag) == PT_SYSTIME) {
    FILETIME ft;
    // PT_SYSTIME arrives as one 64-bit count, while FILETIME wants it in two halves: the low 32
    // bits here, the high 32 bits in the next line.
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(v.number));
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(v.number) >> 32);
    return CDateTime(ft);
  }
  return 0;
}

double CMapiMsg::GetDate() const {
  const double modified = GetPropertyDate(PR_LAST_MODIFICATION_TIME);
  // A missing modification time reads as 0 and so falls below the limit, which leads to the
  // creation time.
  if (modified > 25570.0) return modified;
  return GetPropertyDate(PR_CREATION_TIME);
}

CString CMapiMsg::GetFromExchange() const {
  PropValue v;
  if (!m_msg || !m_provider || !m_msg->Prop(PR_SENDER_ENTRYID, &v)) return CString();
  for (const std::u16string& a : m_provider->ProxyAddresses(v.bytes)) {
    // The comparison is case-sensitive on purpose of the format: Exchange marks the primary
    // address with upper-case "SMTP:" and further ones with lower-case "smtp:". The prefix is five
    // characters long, hence substr(5).
    if (a.compare(0, 5, u"SMTP:") == 0) {
      CString address(a.substr(5));
      address.Trim();
      return address;
    }
  }
  return CString();
}

CString CMapiMsg::GetFrom() const {
  CString address;
  // Exchange senders ("EX") carry a directory name instead of an SMTP address, so the proxy list
  // is tried first. If that gives nothing, the stored address is used as it is.
  if (GetProperty(PR_SENDER_ADDRTYPE_W) == u"EX") address = GetFromExchange();
  if (address.IsEmpty()) address = GetProperty(PR_SENDER_EMAIL_ADDRESS_W);
  CString from = GetProperty(PR_SENDER_NAME_W);
  if (!address.IsEmpty()) from += u" [" + address + u"]";
  return from;
}

// ---------------------------------------------------------------------------
// Bodies.

CString CMapiMsg::GetBody() const {
  PropValue v;
  CString body;
  if (m_msg && m_msg->Prop(PR_BODY_W, &v)) body = CString(v.text);
  for (;;) {
    // Each round cuts one run from " <<" through ">> ", the blanks on both sides included. An
    // opening without a close ends the loop and stays in the text.
    const int open = body.Find(u" <<");
    if (open < 0) break;
    const int close = body.Find(u">> ", open + 2);
    if (close < 0) break;
    body.Delete(open, close + 3 - open);
  }
  return CutTrailingBreaks(body);
}

// Unpacks the compressed RTF format: a 16-byte header, then literals and references into a
// 4096-byte ring of recent output. False on a short header, an unknown type, a cut-off reference
// or more output than the header declares.
bool CMapiMsg::DecompressRtf(const std::string& in, std::string& rtf) {
  rtf.clear();
  if (in.size() < 16) return false;
  // Reads little-endian. The casts to unsigned char stop bytes from 0x80 up from being
  // sign-extended into the higher ones. The caller must make sure that four bytes exist at the
  // offset.
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(in[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(in[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(in[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(in[at + 3])) << 24;
  };
  const uint32_t compSize = u32(0);
  const uint32_t rawSize = u32(4);
  const uint32_t type = u32(8);
  // The stored size does not count its own four bytes: a size of 100 puts the end at 104, or at
  // the end of the input if that comes sooner.
  const size_t end = std::min<size_t>(in.size(), static_cast<size_t>(compSize) + 4);
  if (type == 0x414C454D) {  // "MELA": stored uncompressed
    rtf = in.substr(16, std::min<size_t>(rawSize, end > 16 ? end - 16 : 0));
    return true;
  }
  if (type != 0x75465A4C) return false;  // "LZFu"
  // Compressor and reader both start with this text in the ring, so references may point into it
  // from the first token on. Changing a single character would corrupt the output.
  static const char kPrefix[] =
      "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
      "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
      "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
  static_assert(sizeof(kPrefix) - 1 == 207, "the dictionary's preset text");
  unsigned char dict[4096] = {};
  std::memcpy(dict, kPrefix, 207);
  size_t write = 207;
  size_t pos = 16;
  while (pos < end) {
    // Each control byte describes up to eight items, lowest bit first: a set bit means a two-byte
    // reference, a clear bit one literal byte.
    const unsigned char control = static_cast<unsigned char>(in[pos++]);
    for (int bit = 0; bit < 8 && pos < end; ++bit) {
      if (control & (1 << bit)) {
        if (pos + 1 >= end) return false;
        const unsigned token = static_cast<unsigned char>(in[pos]) << 8 | static_cast<unsigned char>(in[pos + 1]);
        pos += 2;
        // The upper 12 bits are the position in the ring, the lower 4 the length less 2: token
        // 0x0123 means offset 0x012 = 18 and length 3 + 2 = 5.
        const size_t offset = token >> 4;
        const size_t length = (token & 15) + 2;
        if (offset == write) return true;  // the end mark
        // Copied byte by byte because source and target may overlap: with offset one behind write,
        // the same character is repeated length times.
        for (size_t k = 0; k < length; ++k) {
          const unsigned char c = dict[(offset + k) % 4096];
          rtf.push_back(static_cast<char>(c));
          dict[write] = c;
          write = (write + 1) % 4096;
        }
      } else {
        const unsigned char c = static_cast<unsigned char>(in[pos++]);
        rtf.push_back(static_cast<char>(c));
        dict[write] = c;
        write = (write + 1) % 4096;
      }
      // Checked after every item, which also bounds the memory that damaged input can claim.
      // Output shorter than declared is accepted.
      if (rtf.size() > rawSize) return false;
    }
  }
  return true;
}

CString CMapiMsg::GetBodyRtf() const {
  PropValue v;
  if (!Need().Prop(PR_RTF_COMPRESSED, &v)) return CString();
  std::string rtf;
  if (!DecompressRtf(v.bytes, rtf)) return CString();
  return CString(kel::AnsiToUtf16(rtf));
}

std::string CMapiMsg::ReadPrBodyHtml() const {
  PropValue v;
  if (!Need().Prop(PROP_TAG(PT_UNSPECIFIED, PROP_ID(PR_BODY_HTML_A)), &v)) return std::string();
  if (PROP_TYPE(v.tag) == PT_UNICODE) return kel::Utf16ToAnsi(v.text);
  // The bytes stay unconverted, since their charset is only worked out in HtmlBodyToUTF8.
  return v.bytes;
}

CString CMapiMsg::GetBodyHtml() const {
  const std::string html = ReadPrBodyHtml();
  if (!html.empty()) {
    const size_t first = html.find_first_not_of("\r\n\t ");
    // Content whose first visible character is not "<" counts as plain text and is wrapped as HTML
    // below. It is given a fixed charset there, so none is looked up in it.
    if (first != std::string::npos && html[first] == '<') return HtmlBodyToUTF8(html, CString());
    const CString text = XmlTags::TextToHtml(CString(kel::AnsiToUtf16(html)));
    return HtmlBodyToUTF8(kel::Utf16ToAnsi(text.View()), u"ISO-8859-1");
  }
  if (!(GetStrSuppMask() & STORE_RTF_OK)) {
    // m_msg cannot be null here, because ReadPrBodyHtml has already gone through Need. The message
    // is saved only when SyncRtf returns true.
    if (m_msg->SyncRtf()) m_msg->SaveChanges();
  }
  const CString rtf = GetBodyRtf();
  if (IsRtfHtml(rtf)) return DecodeRtfHtml(rtf);
  return CString();
}

bool CMapiMsg::IsRtfHtml(const CString& rtf) {
  // Only the first "\from" counts: if it begins another word, the result is false even when
  // "\fromhtml" follows later.
  const int from = rtf.Find(u"\\from");
  return from >= 0 && rtf.Mid(from, 9) == u"\\fromhtml";
}

namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigitChar(char16_t c) { return c >= u'0' && c <= u'9'; }

// A control word at i ("\" then letters, an optional signed number, an optional
// delimiting blank): its word and number; i moves past it.
struct ControlWord {
  std::u16string word;
  bool hasNumber = false;
  long number = 0;
};
ControlWord ReadControlWord(std::u16string_view s, size_t& i) {
  ControlWord cw;
  ++i;  // the backslash
  while (i < s.size() && IsAsciiLetter(s[i])) cw.word += s[i++];
  bool negative = false;
  // A minus belongs to the number only when a digit follows; otherwise it is left as text.
  if (i < s.size() && s[i] == u'-' && i + 1 < s.size() && IsDigitChar(s[i + 1])) {
    negative = true;
    ++i;
  }
  while (i < s.size() && IsDigitChar(s[i])) {
    cw.hasNumber = true;
    // Stops growing at nine digits, at most 999999999, so a 32-bit long cannot overflow. Further
    // digits are still consumed.
    if (cw.number < 100000000) cw.number = cw.number * 10 + (s[i] - u'0');
    ++i;
  }
  if (negative) cw.number = -cw.number;
  // One blank after a control word is its delimiter and not text; a second one would be.
  if (i < s.size() && s[i] == u' ') ++i;
  return cw;
}

}  // namespace

// Walks the RTF once from the first htmltag group, copying tag contents and plain text and leaving
// out formatting and the stretches marked as RTF only. Empty when there is no such group.
CString CMapiMsg::DecodeRtfHtml(const CString& rtfText) {
  const std::u16string_view s = rtfText.View();
  const size_t start = s.find(u"{\\*\\htmltag");
  if (start == std::u16string_view::npos) return CString();
  // The code page of "\'xx" bytes: the one the header declares.
  UINT codePage = 1252;
  const size_t cpg = s.find(u"\\ansicpg");
  // The declaration counts only ahead of the first tag group; a match further on could be part of
  // the message text.
  if (cpg != std::u16string_view::npos && cpg < start) {
    size_t k = cpg;
    ControlWord cw = ReadControlWord(s, k);
    if (cw.word == u"ansicpg" && cw.hasNumber && cw.number > 0) codePage = static_cast<UINT>(cw.number);
  }
  std::u16string out;
  std::string bytes;  // consecutive "\'xx" bytes, converted together
  // A multi-byte character spans several "\'xx" escapes, so they are gathered and converted in one
  // go. If the converter fails, the bytes are read as ANSI rather than lost.
  auto flush = [&] {
    if (bytes.empty()) return;
    CString text;
    if (!BytesToText(bytes, codePage, text)) text = CString(kel::AnsiToUtf16(bytes));
    out += text.View();
    bytes.clear();
  };
  long uc = 1;         // characters standing in for each \uN
  long toSkip = 0;     // of those, still to skip
  // The number of the last mhtmltag, -1 for none. The text of that group is kept, and the next
  // htmltag with the same number is dropped, so the tag does not appear twice.
  long mhtmltag = -1;
  size_t i = start;
  while (i < s.size()) {
    const char16_t c = s[i];
    const bool hexEscape = c == u'\\' && i + 3 < s.size() && s[i + 1] == u'\'' &&
                           kel::HexDigitValue(s[i + 2]) >= 0 && kel::HexDigitValue(s[i + 3]) >= 0;
    // Gathered bytes must go out before anything else is handled, or the text would change its
    // order.
    if (!hexEscape) flush();
    if (toSkip > 0 && c != u'{' && c != u'}' && c != u'\r' && c != u'\n') {
      // The stand-in of a \uN character: one escape or one character.
      --toSkip;
      i += hexEscape ? 4 : (c == u'\\' && i + 1 < s.size() ? 2 : 1);
      continue;
    }
    // Braces only group, and raw line breaks in RTF carry no text; breaks in the output come from
    // \par and \line.
    if (c == u'{' || c == u'}' || c == u'\r' || c == u'\n') {
      ++i;
      continue;
    }
    if (c != u'\\') {
      out += c;
      ++i;
      continue;
    }
    if (hexEscape) {
      // "\'e9" gives 14 * 16 + 9 = 233.
      bytes.push_back(static_cast<char>(kel::HexDigitValue(s[i + 2]) * 16 + kel::HexDigitValue(s[i + 3])));
      i += 4;
      continue;
    }
    if (i + 1 >= s.size()) break;
    const char16_t next = s[i + 1];
    if (next == u'\\' || next == u'{' || next == u'}') {
      out += next;
      i += 2;
      continue;
    }
    if (next == u'*' && i + 2 < s.size() && s[i + 2] == u'\\') {
      size_t k = i + 2;
      ControlWord cw = ReadControlWord(s, k);
      if (cw.word == u"htmltag") {
        // Only the marker is consumed; what follows it in the group is the HTML itself and is
        // copied by the next rounds.
        i = k;
        const bool drop = cw.hasNumber && cw.number == mhtmltag;
        mhtmltag = -1;
        if (drop) {
          const size_t close = s.find(u'}', i);
          if (close == std::u16string_view::npos) break;
          // Stays on the brace, which the next round passes over.
          i = close;
        }
        continue;
      }
      if (cw.word == u"mhtmltag") {
        i = k;
        mhtmltag = cw.hasNumber ? cw.number : -1;
        continue;
      }
      i += 2;  // "\*" of another destination: the word follows as usual
      continue;
    }
    if (!IsAsciiLetter(next)) {
      if (next == u'~') out += u'\u00a0';
      i += 2;  // another control symbol
      continue;
    }
    ControlWord cw = ReadControlWord(s, i);
    if (cw.word == u"par" || cw.word == u"line") {
      out += u"\r\n";
    } else if (cw.word == u"tab") {
      out += u"   ";
    } else if (cw.word == u"u" && cw.hasNumber) {
      // RTF writes the code unit as a signed 16-bit number: -10179 becomes -10179 + 65536 = 55357,
      // the first half of a surrogate pair.
      out += static_cast<char16_t>(cw.number < 0 ? cw.number + 65536 : cw.number);
      toSkip = uc;
    } else if (cw.word == u"uc" && cw.hasNumber) {
      uc = std::max<long>(0, cw.number);
    } else if (cw.word == u"pntext") {
      // A pntext group holds the list marker as text for simple RTF readers; the HTML has its own
      // list tags, so it is skipped.
      const size_t close = s.find(u'}', i);
      if (close == std::u16string_view::npos) break;
      i = close;
    } else if (cw.word == u"htmlrtf" && !(cw.hasNumber && cw.number == 0)) {
      // Skip to the whole word "\htmlrtf0", past it and one blank.
      size_t k = i;
      bool found = false;
      while ((k = s.find(u"\\htmlrtf0", k)) != std::u16string_view::npos) {
        // A digit after the 0 would make it a different number, such as "\htmlrtf01", so the
        // search goes on behind it.
        if (k + 9 >= s.size() || !IsDigitChar(s[k + 9])) {
          found = true;
          break;
        }
        k += 9;
      }
      // Without an end marker the rest of the text counts as RTF only.
      if (!found) break;
      i = k + 9;
      if (i < s.size() && s[i] == u' ') ++i;
    }
    // Any other control word is formatting, never text.
  }
  // Needed when the text ends in a hex escape, as no further character then triggers the
  // conversion.
  flush();
  return CString(out);
}

CString CMapiMsg::HtmlBodyToUTF8(const std::string& html, const CString& charsetIn) {
  // The fallback for every failure below, exceptions included, so a caller gets readable text even
  // when the charset is unknown.
  const CString ansi(kel::AnsiToUtf16(html));
  try {
    CString charset = charsetIn;
    if (charset.IsEmpty()) {
      CString contentType;
      XmlTags::GetBodyTagContent(ansi, contentType);
      const int at = contentType.Find(u"CHARSET=");
      // "CHARSET=" is eight characters long; the trim then removes quotes and semicolons, so
      // CHARSET="KOI8-R" gives KOI8-R.
      if (at >= 0) charset = contentType.Mid(at + 8);
      charset.Trim(u" \t;\"'");
      if (charset.IsEmpty()) charset = u"ISO-8859-1";
    }
    _com_ptr_t<IMultiLanguage> ml = MultiLanguage();
    if (!ml) return ansi;
    MIMECSETINFO info{};
    _bstr_t name(charset.GetString());
    if (FAILED(ml->GetCharsetInfo(name, &info)) || info.uiCodePage == 0) return ansi;
    // UTF-8 input comes back whole with its own header, since that already names the right
    // charset.
    if (info.uiInternetEncoding == 65001) return UTF8ToUnicode(html.c_str());
    const int body = XmlTags::FindBodyTag(html.c_str());
    // The old head declares the former charset, so it is cut off and replaced by one that names
    // UTF-8. Without a body tag the whole text is wrapped.
    const std::string part = body >= 0 ? html.substr(static_cast<size_t>(body)) : html;
    CString converted;
    if (!BytesToText(part, info.uiInternetEncoding ? info.uiInternetEncoding : info.uiCodePage, converted))
      return ansi;
    return CHtmlEdit::GetBeginHtml(u"text/html; charset=UTF-8", false) + converted + CHtmlEdit::GetEndHtml();
  } catch (...) {
    return ansi;
  }
}

// ---------------------------------------------------------------------------
// Attachments.

bool CMapiMsg::GetAttach(CMapiMsgAttach& attachments) const {
  // Throws for an empty message, whereas Init on its own would return false.
  Need();
  return attachments.Init(*this);
}

bool CMapiMsgAttach::Init(const CMapiMsg& msg) {
  clear();
  if (!msg.m_msg) return false;
  for (const MapiAttachment& a : msg.m_msg->Attachments()) {
    PropValue method;
    // An attachment without a method or a number is left out.
    if (!FindProp(a.props, PR_ATTACH_METHOD, &method)) continue;
    if (!FindProp(a.props, PR_ATTACH_NUM, nullptr)) continue;
    CString name;
    // In order of preference; the first name that is not empty wins.
    for (ULONG tag : {PR_ATTACH_LONG_FILENAME_W, PR_ATTACH_FILENAME_W, PR_DISPLAY_NAME_W}) {
      PropValue v;
      if (FindProp(a.props, tag, &v) && !v.text.empty()) {
        name = CString(v.text);
        break;
      }
    }
    MsgAttach entry;
    // In this switch, continue goes on to the next attachment without an entry, while break leads
    // to push_back.
    switch (method.number) {
      case ATTACH_BY_VALUE: {
        if (name.IsEmpty()) continue;
        PropValue data;
        if (!FindProp(a.props, PR_ATTACH_DATA_BIN, &data)) continue;
        entry.fileName = name;
        // Tells an attached file of zero bytes from an entry that has no data.
        entry.hasData = true;
        entry.data = data.bytes;
        break;
      }
      case ATTACH_BY_REF_ONLY:
        continue;
      case ATTACH_EMBEDDED_MSG:
        if (!a.message) continue;
        entry.fileName = name.IsEmpty() ? CString(u"Attached message") : name;
        {
          CString res;
          // The string resource replaces the built-in name only if it loads and is not empty.
          if (name.IsEmpty() && res.LoadString(2167) && !res.IsEmpty()) entry.fileName = res;
        }
        entry.message = a.message;
        break;
      default:
        break;  // an entry with nothing in it
    }
    push_back(std::move(entry));
  }
  return true;
}

}  // namespace wMapi
