/*
 * Turns values into XML text for requests and parses replies back, in one forward pass each way
 * over the transport. Writing builds tags from element numbers and escapes text, with
 * m_pendingClose remembering a start tag that still lacks its ">". Reading rests on GetChar and a
 * single pushed-back byte; ReadTag keeps the m_open stack in step with the tags, and the value
 * readers build on both. SetTransport must come first, and reads must follow the order of the
 * reply, since asking ReadTag for one name and meeting another throws.
 */
#include "kelmirshare/sync/SyncCodec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "kelmirshare/datamanager/MaxLenString.h"
#include "kelmirshare/foundation/Base64.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/sync/SyncError.h"
#include "platform/text/Codec.h"

namespace QelDataMan {

namespace {

// The position in this table is the element number, so it must agree with SyncElement: entry 5 is
// "SVMessage" and seSVMessage is 5. Inserting or dropping an entry would shift the number of every
// later name. Unused numbers hold "".
const char* const kElements[MSyncCodec::kElementCount] = {
    "", "", "", "", "", "SVMessage", "SVMessageVersion", "ClientVersion", "Init", "",
    "Challenge", "ServerVersion", "Login", "Auth", "AuthInfo", "RealName", "MsgId", "SessionKey", "CmdID",
    "SyncSetup", "QuickSetup", "LastSync", "NextSync", "SVGroup", "Role", "DBInstance", "ThemeInstance", "Theme",
    "Data", "Modify", "EntityType", "ID", "GUID", "CreationDate", "Creator", "LastMod", "Modifier", "Terminate",
    "Status", "Code", "But", "Reason", "ErrNo", "GetData", "TmpID", "OldID", "Delete", "Map", "Unconnected",
    "FullSync", "Message", "Language", "SendHistory", "InvitationLogin", "Nop", "Compression", "Encoding",
    "EntityOrder", "ModEntityID", "ModType", "ModEntityType", "ModDate", "Available", "Avail", "CreateGroup",
    "GroupRoleGUID", "GroupName", "GroupTitle", "InvitationOnly", "Invite", "GetKey", "GroupFlags", "ArtType",
    "ArtTitle", "ArtText", "ArtExpires", "ArtExtension", "ArtReference", "ArtMasterLocation", "GetMaster",
    "SendMaster", "LocalExtension", "RelType", "ArtID1", "ArtID2", "RelData", "RoleName", "RoleDescription",
    "RoleParent", "RoleGUID", "NotifyAddress", "AlarmAddress", "IsCatAdmin", "IsPersonal", "IsPublisher",
    "IsYours", "Group", "Member", "RoleID", "AccountID", "IsRoleAdmin", "ArtID", "Privilege", "FlowControl",
    "DocSize", "DocDate", "DocPath", "OrderDocs", "DocOrder", "OnlyDocs", "MD5", "NumChunks", "MD5-Digest",
    "Chunk", "ChunkNum", "ChunkSize", "ChunkData", "Chunk-MD5", "ChunkOrder", "BusyPlan", "WorkFrom",
    "WorkUntil", "Busy", "BusyFrom", "BusyUntil", "DeleteBusy", "DeleteAllBusy", "WorkDays", "RequestBusy",
    "RequestFrom", "RequestUntil", "MemberID", "ItemGUID", "ExportSetup", "IamCreator", "CatName", "CatType",
    "CatParent", "CatSynonym", "CatID", "CatExtension", "Search", "Query", "ClientThemeID", "SendGUIDs"};

// ReadTag returns this shared record for an end tag. The element's own record has been popped by
// then, so a pointer to that one would dangle.
const MSyncOpenElement kEndMarker{1, {}};

// The number of a known element's name, seAny for any other: one look into a table
// made once (the first entry, should a name be listed twice), rather than a
// comparison with every name for every tag a reply holds.
int ElementNumber(std::string_view name) {
  // The keys are views of the string literals in kElements, which live as long as the program, so
  // the table needs no copies. Empty entries are left out, which makes an empty name come back as
  // seAny.
  static const std::unordered_map<std::string_view, int> numbers = [] {
    std::unordered_map<std::string_view, int> table;
    for (int i = 0; i < MSyncCodec::kElementCount; ++i)
      if (*kElements[i]) table.emplace(kElements[i], i);
    return table;
  }();
  const auto found = numbers.find(name);
  return found == numbers.end() ? seAny : found->second;
}

bool IsBlankByte(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsTagNameChar(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

int Base64Value(int c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // The fill counts as a character of value 0, so that a padded last group still reaches four
  // characters in ReadBase64Group.
  if (c == '=') return 0;
  return -1;
}

// Works byte by byte on UTF-8: bytes of multi-byte characters are 0x80 or above and can't match a
// case. It stops at the first zero byte, so text behind one is not written.
std::string Escape(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += *p;
    }
  }
  return out;
}

std::string DateText(double date) {
  // An invalid date becomes empty text, so WriteElementDate still writes the element, and ReadDate
  // turns the empty text back into 0.0.
  if (!IsValidDate(date)) return {};
  return kel::Utf16ToUtf8(CDateTimeISO::ToUTC(date).GetString());
}

}  // namespace

const char* MSyncCodec::ElementName(int n) { return n >= 0 && n < kElementCount ? kElements[n] : ""; }

// m_decoded is not reset, because its old contents have no meaning between texts. Bytes still in
// the transport's read buffer are not touched either.
void MSyncCodec::ResetCodec() {
  m_pendingClose = false;
  m_open.clear();
  m_pendingEmpty = false;
  m_pushBack = -1;
}

// ---- Writing ---------------------------------------------------------------------------

void MSyncCodec::Put(const char* data, size_t length) { m_transport->WriteRequest(data, length); }

// wtStart with wtEnd gives "<Name/>", wtStart alone "<Name>". With wtKeepOpen the ">" is held back
// until the next child tag, WriteElement call or WriteBase64Lines supplies it. WriteText and
// WriteNamedTag do not supply it, so what they write meanwhile lands inside the tag.
void MSyncCodec::WriteTag(int n, int flags) {
  const char* name = ElementName(n);
  if (flags & wtStart) {
    if (m_pendingClose) {
      Put(">", 1);
      m_pendingClose = false;
    }
    Put(std::string("<") + name);
    if (flags & wtEnd)
      Put("/>", 2);
    else if (flags & wtKeepOpen)
      m_pendingClose = true;
    else
      Put(">", 1);
  } else if (flags & wtEnd) {
    // Nothing has closed the kept-open start tag, so the element is empty and ends as "<Name/>"
    // instead of getting an end tag of its own.
    if (m_pendingClose) {
      Put("/>", 2);
      m_pendingClose = false;
    } else {
      Put(std::string("</") + name + ">\r\n");
    }
  }
}

void MSyncCodec::WriteText(const char* text) { Put(Escape(text ? text : "")); }

void MSyncCodec::WriteLong(long number) { WriteText(std::to_string(number)); }

void MSyncCodec::WriteDate(double date) { WriteText(DateText(date)); }

namespace {
// Collects a whole element in one string, so that it reaches the transport in a single Put.
// pendingClose refers to the codec's own flag: a parent tag kept open gets its ">" at the front of
// the same string.
struct ElementFrame {
  ElementFrame(MSyncCodec& codec, int n, bool& pendingClose, std::string* out) : m_out(out), m_name(MSyncCodec::ElementName(n)) {
    if (pendingClose) {
      *out += ">";
      pendingClose = false;
    }
    *out += "<" + m_name + ">";
    (void)codec;
  }
  void Finish() { *m_out += "</" + m_name + ">\r\n"; }
  std::string* m_out;
  std::string m_name;
};
}  // namespace

void MSyncCodec::WriteElementText(int n, const std::string& text) {
  std::string out;
  ElementFrame frame(*this, n, m_pendingClose, &out);
  out += Escape(text.c_str());
  frame.Finish();
  Put(out);
}

void MSyncCodec::WriteElementLong(int n, long number) { WriteElementText(n, std::to_string(number)); }

void MSyncCodec::WriteElementDate(int n, double date) { WriteElementText(n, DateText(date)); }

void MSyncCodec::WriteElementBinary16(int n, const BYTE* bytes) { WriteElementText(n, Base64Encode(bytes, 16)); }

void MSyncCodec::WriteElementLetters(int n, const char* letters) {
  // Starts as zeros, so bytes that StringToBinary does not fill go out as zero rather than as
  // stack contents.
  BYTE bytes[16] = {};
  StringToBinary(letters, bytes, 16);
  WriteElementBinary16(n, bytes);
}

void MSyncCodec::WriteElementLettersWide(int n, const CString& letters) {
  WriteElementLetters(n, kel::Utf16ToAnsi(letters.GetString()).c_str());
}

void MSyncCodec::WriteElementWide(int n, const CString& text) {
  const std::string utf8 = kel::Utf16ToUtf8(text.GetString());
  // The reader has no matching switch. A caller reading one of these four must choose
  // ReadBase64Wide, as ReadTextWide would return the base64 characters themselves.
  if (n == seMessage || n == seArtExtension || n == seLocalExtension || n == seCatExtension)
    WriteElementText(n, Base64Encode(utf8.data(), static_cast<int>(utf8.size())));
  else
    WriteElementText(n, utf8);
}

void MSyncCodec::WriteTextUtf8(const CString& text) { WriteText(kel::Utf16ToUtf8(text.GetString())); }

void MSyncCodec::WriteBase64Lines(const BYTE* data, size_t size) {
  // The alphabet, "=" and the line breaks need no XML escape.
  if (m_pendingClose) {
    Put(">", 1);
    m_pendingClose = false;
  }
  Put("\r\n", 2);
  // Empty data leaves just the line break above between the tags. The length is cast to int, so
  // size must fit one.
  if (size > 0) {
    Put(Base64Encode(data, static_cast<int>(size)));
    Put("\r\n", 2);
  }
}

void MSyncCodec::WriteTextBase64(const CString& text) {
  const std::string utf8 = kel::Utf16ToUtf8(text.GetString());
  Put(Base64Encode(utf8.data(), static_cast<int>(utf8.size())));
}

// Keeps no state: it neither looks at nor changes m_pendingClose, and it ignores wtKeepOpen. The
// name is written unescaped, so it must already be a valid element name.
void MSyncCodec::WriteNamedTag(const char* name, int flags) {
  if (flags & wtStart)
    Put(std::string("<") + name + ((flags & wtEnd) ? "/>" : ">"));
  else if (flags & wtEnd)
    Put(std::string("</") + name + ">");
}

void MSyncCodec::WriteNamedTagWide(const CString& name, int flags) {
  WriteNamedTag(kel::Utf16ToAnsi(name.GetString()).c_str(), flags);
}

void MSyncCodec::WriteElementLongNamed(const char16_t* column, long number) {
  const std::string name = kel::Utf16ToAnsi(column);
  WriteNamedTag(name.c_str(), wtStart);
  Put(std::to_string(number));
  WriteNamedTag(name.c_str(), wtEnd);
}

void MSyncCodec::WriteColumn(const void* row, const VYXBIND& entry) {
  // The field is reached by its byte offset and cast by entry.type, so the entry must describe the
  // row's real layout. The content is completed before any tag is put, which lets the early
  // returns below leave no trace in the request.
  const char* field = static_cast<const char*>(row) + entry.offset;
  const std::string name = kel::Utf16ToAnsi(entry.column);
  std::string content;
  switch (entry.type) {
    case vbtShort:
    case vbtLong: {
      const long value = entry.type == vbtShort ? *reinterpret_cast<const SHORT*>(field)
                                                : *reinterpret_cast<const LONG*>(field);
      if (value == 0 && (entry.flags & vbfNullEmpty)) return;
      content = std::to_string(value);
      break;
    }
    case vbtDate: content = DateText(*reinterpret_cast<const double*>(field)); break;
    case vbtText: content = Escape(kel::Utf16ToUtf8(reinterpret_cast<const CString*>(field)->GetString()).c_str()); break;
    case vbtMaxLen:
      content = Escape(kel::Utf16ToUtf8(reinterpret_cast<const CMaxLenString*>(field)->Get().GetString()).c_str());
      break;
    case vbtMemo: {
      const std::string utf8 = kel::Utf16ToUtf8(reinterpret_cast<const CString*>(field)->GetString());
      content = Base64Encode(utf8.data(), static_cast<int>(utf8.size()));
      break;
    }
    default: return;
  }
  WriteNamedTag(name.c_str(), wtStart);
  Put(content);
  WriteNamedTag(name.c_str(), wtEnd);
}

// ---- Reading ---------------------------------------------------------------------------

namespace {

// Takes the run of bytes keep accepts from the read buffer as it stands (up to its
// end at most): what GetChar would give one at a time. Callers go on byte by byte
// after the run, also to refill the buffer.
template <class Keep>
std::string_view TakeRun(MSyncTransport& transport, Keep keep) {
  // The view returned points into the read buffer, so it must be copied or dropped before the next
  // refill. A pushed-back byte is not seen here; callers test m_pushBack first, or bytes would
  // come out of order.
  const char* const start = transport.m_readPos;
  if (transport.m_readCount <= 0) return {};
  const char* const end = start + transport.m_readCount;
  const char* p = start;
  while (p < end && keep(static_cast<unsigned char>(*p))) ++p;
  transport.m_readCount -= static_cast<int>(p - start);
  transport.m_readPos = p;
  return {start, static_cast<size_t>(p - start)};
}

}  // namespace

int MSyncCodec::GetChar() {
  if (m_pushBack >= 0) {
    const int c = m_pushBack;
    m_pushBack = -1;
    return c;
  }
  // FillReadBuffer has to leave at least one byte or throw, because the count is lowered without a
  // second test.
  if (m_transport->m_readCount <= 0) m_transport->FillReadBuffer();
  --m_transport->m_readCount;
  return static_cast<unsigned char>(*m_transport->m_readPos++);
}

void MSyncCodec::SkipBlanks() {
  int c;
  do c = GetChar();
  while (IsBlankByte(c));
  PushBack(c);
}

// Leaves the reader at the first character after the name and its blanks: the ">", the "/" of an
// empty element, or the start of the attributes.
void MSyncCodec::ReadTagName(std::string& name, bool& end) {
  SkipBlanks();
  if (GetChar() != '<') throw MSyncError(12502L);
  name.clear();
  end = false;
  int c = GetChar();
  if (c == '/') {
    end = true;
    c = GetChar();
  }
  while (IsTagNameChar(c)) {
    if (name.size() > 256) throw MSyncError(12502L);
    name += static_cast<char>(c);
    if (m_pushBack < 0) {
      name += TakeRun(*m_transport, [](int b) { return IsTagNameChar(b); });
      // A run can add many characters at once, so the length is tested again after it. Both tests
      // agree: a name of 257 characters passes and one of 258 throws, wherever the buffer happens
      // to end.
      if (name.size() > 257) throw MSyncError(12502L);
    }
    c = GetChar();
  }
  if (IsBlankByte(c)) {
    SkipBlanks();
  } else {
    PushBack(c);
  }
}

// With seEnd it skips whatever is left of the innermost element, with seAny it takes whichever tag
// comes next, and with another number it insists on that name. A returned start record lives in
// m_open and is valid until that element is popped.
const MSyncOpenElement* MSyncCodec::ReadTag(int n) {
  // After "<Nop/>" the element is on the stack but no end tag will follow in the input. The next
  // call with seEnd or seAny therefore delivers its end without reading a byte; asking for another
  // element fails with 12501 and names "</Nop>" as what was found.
  if (m_pendingEmpty) {
    if (n == seEnd || n == seAny) {
      m_pendingEmpty = false;
      if (!m_open.empty()) m_open.pop_back();
      return &kEndMarker;
    }
    const std::string found = std::string("</") + (m_open.empty() ? "" : ElementName(m_open.back().number)) + ">";
    throw MSyncError(12501L, kel::AnsiToUtf16(ElementName(n)).c_str(), kel::AnsiToUtf16(found).c_str());
  }
  if (n == seEnd) {
    if (m_open.empty()) throw MSyncError(12502L);
    SkipToEnd(m_open.back().number);
    m_open.pop_back();
    return &kEndMarker;
  }
  std::string name;
  bool end = false;
  ReadTagName(name, end);
  std::string attributes;
  bool empty = false;
  for (;;) {
    const int c = GetChar();
    if (c == '>') break;
    if (c == 0) throw MSyncError(12502L);
    if (c == '/') {
      if (GetChar() != '>') throw MSyncError(12502L);
      empty = true;
      break;
    }
    if (attributes.size() > kMaxText) throw MSyncError(12502L);
    attributes += static_cast<char>(c);
  }
  int number = seAny;
  if (n == seAny) {
    number = ElementNumber(name);
  } else {
    if (name != ElementName(n))
      throw MSyncError(12501L, kel::AnsiToUtf16(ElementName(n)).c_str(), kel::AnsiToUtf16(name).c_str());
    number = n;
  }
  if (end) {
    if (m_open.empty()) throw MSyncError(12502L);
    const MSyncOpenElement& inner = m_open.back();
    // An end tag must close the innermost open element. One unknown to the table has no name by
    // number, so it is compared with the name kept in its attributes field.
    if (name != (inner.number == seAny ? inner.attributes : std::string(ElementName(inner.number))))
      throw MSyncError(12502L);
    m_open.pop_back();
    return &kEndMarker;
  }
  if (m_open.size() >= kMaxDepth) throw MSyncError(12502L);
  m_open.push_back(MSyncOpenElement{static_cast<BYTE>(number), std::move(attributes)});
  // This replaces the attributes moved in just above, so they are not available for unknown
  // elements. SkipToEnd and the end tag check depend on the name being here.
  if (number == seAny) m_open.back().attributes = name;  // unknown elements keep their name
  m_pendingEmpty = empty;
  return &m_open.back();
}

void MSyncCodec::SkipToEnd(int n) {
  // Unknown elements (255) end at the end tag of the name they were read with.
  const std::string wanted =
      n == seAny && !m_open.empty() && m_open.back().number == seAny ? m_open.back().attributes : ElementName(n);
  for (;;) {
    // The skipped run is dropped. It stops at "<" or at the end of the buffer, and in the second
    // case GetChar refills and the loop goes on.
    if (m_pushBack < 0) TakeRun(*m_transport, [](int b) { return b != '<'; });
    int c = GetChar();
    if (c != '<') continue;
    PushBack(c);
    std::string name;
    bool end = false;
    ReadTagName(name, end);
    if (end && name == wanted) {
      // The stack is left alone here; ReadTag pops the element after this returns.
      GetChar();  // the ">"
      return;
    }
  }
}

// With an element number it reads start tag, text and end tag; with seAny just the text, leaving
// the "<" pushed back. Children are not part of the result: "<ID>x<Code>y</Code></ID>" read with
// seID gives "x", and ReadTag(seEnd) skips the rest.
std::string MSyncCodec::ReadText(int n) {
  if (n != seAny) {
    ReadTag(n);
    if (m_pendingEmpty) {
      ReadTag(seEnd);
      return {};
    }
  }
  std::string text;
  for (;;) {
    if (m_pushBack < 0) {
      // Plain characters at once (a byte more than the limit is taken, as below).
      text += TakeRun(*m_transport, [](int b) { return b != '<' && b != '&'; });
      if (text.size() > kMaxText + 1) throw MSyncError(12502L);
    }
    int c = GetChar();
    if (c == '<') {
      PushBack(c);
      break;
    }
    if (text.size() > kMaxText) throw MSyncError(12502L);
    if (c != '&') {
      text += static_cast<char>(c);
      continue;
    }
    std::string entity = "&";
    // Collects up to 12 characters including the "&", ending early at ";" or before a "<". What is
    // not one of the five known escapes is kept as it came, so "&#65;" stays those five
    // characters.
    while (entity.size() < 12) {
      c = GetChar();
      if (c == '<') {
        PushBack(c);
        break;
      }
      entity += static_cast<char>(c);
      if (c == ';') break;
    }
    if (entity == "&lt;")
      text += '<';
    else if (entity == "&gt;")
      text += '>';
    else if (entity == "&amp;")
      text += '&';
    else if (entity == "&quot;")
      text += '"';
    else if (entity == "&apos;")
      text += '\'';
    else
      text += entity;
  }
  if (n != seAny) ReadTag(seEnd);
  return text;
}

std::string MSyncCodec::ReadCurrentText() {
  // An empty element has no text or end tag of its own in the input, so reading on would take the
  // text that follows it.
  if (m_pendingEmpty) {
    ReadTag(seEnd);
    return {};
  }
  std::string text = ReadText(seAny);
  ReadTag(seEnd);
  return text;
}

CString MSyncCodec::ReadTextWide(int n) { return CString(kel::Utf8ToUtf16(ReadText(n)).c_str()); }

// strtol stops at the first character that isn't part of a number: "12x" gives 12, while empty or
// non-numeric text gives 0, which callers can't tell from a real zero.
long MSyncCodec::ReadLong(int n) { return std::strtol(ReadText(n).c_str(), nullptr, 10); }

double MSyncCodec::ReadDate(int n) {
  const std::string text = ReadText(n);
  if (text.empty()) return 0.0;
  return CDateTimeISO::ToLocal(kel::AnsiToUtf16(text).c_str());
}

bool MSyncCodec::ReadBase64Group(BYTE* out) {
  int values[4];
  int have = 0;
  while (have < 4) {
    const int c = GetChar();
    if (have == 0 && c == '<') {
      PushBack(c);
      return false;
    }
    if (c == '<') {  // a group cut short: the element ends
      PushBack(c);
      return false;
    }
    const int v = Base64Value(c);
    if (v >= 0) values[have++] = v;
  }
  // "TWFu" has the values 19, 22, 5 and 46, which join to 0x4D616E, the bytes of "Man". "TQ=="
  // gives 0x4D0000: three bytes are written even for a padded group, so out needs room for all
  // three and the fill shows up as zeros.
  const unsigned bits = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
  out[0] = static_cast<BYTE>(bits >> 16);
  out[1] = static_cast<BYTE>(bits >> 8);
  out[2] = static_cast<BYTE>(bits);
  return true;
}

std::string MSyncCodec::ReadBase64() {
  std::string out;
  ReadBase64Data(out);
  return out;
}

// Reads no tags itself: the caller opens the element with ReadTag before and closes it with
// ReadTag(seEnd) after.
void MSyncCodec::ReadBase64Data(std::string& text) {
  // The text is decoded where it stands in the read buffer, a stretch up to the next
  // "<" at a time (a group of four may span stretches); line breaks and any other
  // characters outside the alphabet and the '=' fill are passed over.
  MBase64Stream stream;
  size_t written = 0;
  text.clear();
  auto take = [&](const char* from, size_t length) {
    const size_t room = written + stream.RoomFor(length);
    // Growing to at least double keeps a long text from being copied at each refill. The vector's
    // size is just room, possibly with remains of an earlier text; written alone tells how many
    // bytes count.
    if (m_decoded.size() < room) m_decoded.resize(std::max(room, 2 * m_decoded.size()));
    written += stream.Decode(from, length, m_decoded.data() + written);
    if (stream.Significant() > kMaxText) throw MSyncError(12502L);
  };
  if (m_pushBack >= 0) {
    const int c = m_pushBack;
    m_pushBack = -1;
    // A pushed-back byte is no longer in the read buffer, so it is handled by itself first. If it
    // is "<" the element has no text, and it goes back for the next ReadTag.
    if (c == '<') {
      PushBack(c);
      return;
    }
    const char one = static_cast<char>(c);
    take(&one, 1);
  }
  for (;;) {
    if (m_transport->m_readCount <= 0) m_transport->FillReadBuffer();
    const char* from = m_transport->m_readPos;
    const size_t count = static_cast<size_t>(m_transport->m_readCount);
    const char* stop = static_cast<const char*>(std::memchr(from, '<', count));
    const size_t length = stop ? static_cast<size_t>(stop - from) : count;
    take(from, length);
    m_transport->m_readPos += length;
    m_transport->m_readCount -= static_cast<int>(length);
    // The position now stands on the "<", which stays in the buffer for the next ReadTag.
    if (stop) break;
  }
  text.assign(reinterpret_cast<const char*>(m_decoded.data()), written);
}

CString MSyncCodec::ReadBase64Wide() { return CString(kel::Utf8ToUtf16(ReadBase64()).c_str()); }

void MSyncCodec::ReadBinary16(BYTE* out) {
  // Sixteen bytes take 24 base64 characters, six groups that decode to 18 bytes, so two spare
  // bytes are needed for the fill and are then left behind. If the text ends early, the remaining
  // bytes are zero.
  BYTE bytes[18] = {};
  for (int g = 0; g < 6; ++g)
    if (!ReadBase64Group(bytes + 3 * g)) break;
  std::memcpy(out, bytes, 16);
}

void MSyncCodec::ReadBase64Into(BYTE* buffer, size_t length) {
  std::memset(buffer, 0, length);
  // Decodes whole groups only, so it never writes past length: with 20 it reads at most six
  // groups, 18 bytes, and the last two stay zero. Characters beyond that remain unread.
  for (size_t g = 0; g < length / 3; ++g)
    if (!ReadBase64Group(buffer + 3 * g)) break;
}

CString MSyncCodec::ReadLetters16() {
  BYTE bytes[16];
  ReadBinary16(bytes);
  return BinaryToString(bytes, 16);
}

// Copies the markup as it stands, without resolving escapes, and the result includes the end tag
// that stops it. For "a<ID>1</ID></Data>", seData returns the whole string, while seAny stops at
// the first end tag and returns "a<ID>1</ID>". It doesn't touch m_open.
std::string MSyncCodec::ReadInnerXml(int n) {
  std::string text;
  const std::string wanted = n == seAny ? std::string() : ElementName(n);
  for (;;) {
    const int c = GetChar();
    if (c == 0 || text.size() > kMaxText) throw MSyncError(12502L);
    if (c != '<') {
      text += static_cast<char>(c);
      continue;
    }
    std::string name;
    bool end = false;
    int next = GetChar();
    if (next == '/') {
      end = true;
      next = GetChar();
    }
    while (IsTagNameChar(next)) {
      if (name.size() > 256) throw MSyncError(12502L);
      name += static_cast<char>(next);
      next = GetChar();
    }
    text += end ? "</" : "<";
    text += name;
    if (next == 0) throw MSyncError(12502L);
    text += static_cast<char>(next);
    if (end && (n == seAny || name == wanted)) return text;
  }
}

}  // namespace QelDataMan
