#include "kelmirshare/interchange/outlook/DesktopStoreLink.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/interchange/mail/MailTo.h"
#include "kelmirshare/interchange/outlook/Outlook.h"
#include "kelmirshare/interchange/outlook/OutlookNames.h"
#include "kelmirshare/interchange/outlook/OutlookWrap.h"
#include "platform/shell/DesktopApps.h"
#include "platform/text/Codec.h"

using namespace kel::automation;

namespace DesktopStore {

namespace {

// Texts of the messages OpenLink shows.
enum LinkMessage {
  kMsgLinkMalformed = 2520,   // the link cannot be read
  kMsgStoreUnreachable = 2521,  // no desktop store answers
  kMsgItemGone = 2522,        // the item is no longer in the store
  kMsgNoProgram = 2523,       // no program for the item's kind
  kMsgProgramFailed = 2524,   // the program did not start
};

constexpr size_t kSchemeLength = sizeof(kLinkScheme) / sizeof(kLinkScheme[0]) - 1;

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The characters a path segment may hold as they are (RFC 3986 pchar but '%').
bool IsSegmentChar(unsigned char c) {
  return IsUnreserved(c) || std::strchr("!$&'()*+,;=:@", c) != nullptr;
}

// A uid as a path segment or query value: every character but the unreserved ones
// percent-encoded (UTF-8), as mail links encode theirs.
std::string Encode(const std::string& part) {
  CString out;
  CMailTo::Escape(CString::FromUtf8(part), out, "", INT_MAX);
  return out.ToUtf8();
}

// A percent-encoded segment decoded; false for a character a segment may not hold or
// a broken escape.
bool Decode(const std::string& segment, std::string* out) {
  out->clear();
  for (size_t i = 0; i < segment.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(segment[i]);
    if (c == '%') {
      if (i + 2 >= segment.size()) return false;
      const int high = kel::HexDigitValue(static_cast<char16_t>(static_cast<unsigned char>(segment[i + 1])));
      const int low = kel::HexDigitValue(static_cast<char16_t>(static_cast<unsigned char>(segment[i + 2])));
      if (high < 0 || low < 0) return false;
      *out += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (IsSegmentChar(c)) {
      *out += static_cast<char>(c);
    } else {
      return false;
    }
  }
  return true;
}

// Well-formed UTF-8 (it reads back as written) without control characters (C0, DEL,
// C1).
bool IsCleanText(const std::string& text) {
  const std::u16string wide = kel::Utf8ToUtf16(text);
  if (kel::Utf16ToUtf8(wide) != text) return false;
  return std::none_of(wide.begin(), wide.end(), [](char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

// The kind of the desktop's store an item class is shown as.
bool StoreKindOf(long itemClass, kel::shell::StoreItemKind* kind) {
  switch (itemClass) {
    case olAppointment: *kind = kel::shell::StoreItemKind::Event; return true;
    case olTask: *kind = kel::shell::StoreItemKind::Task; return true;
    case olNote: *kind = kel::shell::StoreItemKind::Memo; return true;
    case olContact: *kind = kel::shell::StoreItemKind::Contact; return true;
    default: return false;
  }
}

CString TitleOf(IDispatch* item, long itemClass) {
  _variant_t value;
  if (TryGet(item, itemClass == olContact ? u"FullName" : u"Subject", value)) {
    const CString title = Text(value);
    if (!title.IsEmpty()) return title;
  }
  return CString();
}

}  // namespace

bool IsLink(const CString& text) {
  return static_cast<size_t>(text.GetLength()) >= kSchemeLength &&
         CString(text.Left(static_cast<int>(kSchemeLength))).CompareNoCase(kLinkScheme) == 0;
}

CString MakeLink(const CString& entryId) {
  const std::string id = entryId.ToUtf8();
  const size_t slash = id.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == id.size()) return CString();
  return CString(kLinkScheme) + CString::FromUtf8(Encode(id.substr(0, slash)) + "/" + Encode(id.substr(slash + 1)));
}

bool ParseLink(const CString& link, CString* entryId) {
  if (!IsLink(link)) return false;
  const std::string rest = CString(link.Mid(static_cast<int>(kSchemeLength))).ToUtf8();
  const size_t slash = rest.find('/');
  if (slash == std::string::npos || rest.find('/', slash + 1) != std::string::npos) return false;
  std::string source, uid;
  if (!Decode(rest.substr(0, slash), &source) || !Decode(rest.substr(slash + 1), &uid)) return false;
  if (source.empty() || uid.empty() || source.find('/') != std::string::npos) return false;
  if (!IsCleanText(source) || !IsCleanText(uid)) return false;
  if (entryId) *entryId = CString::FromUtf8(source + "/" + uid);
  return true;
}

bool OpenLink(HWND owner, const CString& link) {
  CString entryId;
  if (!ParseLink(link, &entryId)) {
    ShowInfo(owner, kMsgLinkMalformed, link.GetString());
    return false;
  }
  try {
    COutlook store(true);
    if (!store.IsAppCreate() || !store.IsDesktopStore()) {
      ShowInfo(owner, kMsgStoreUnreachable, link.GetString());
      return false;
    }
    IDispatchPtr item = store.GetItemByID(entryId);
    if (!item) {
      ShowInfo(owner, kMsgItemGone, link.GetString());
      return false;
    }
    const long itemClass = OutlookWrap::ClassOf(item.GetInterfacePtr());
    const std::string id = entryId.ToUtf8();
    const size_t slash = id.find('/');
    kel::shell::StoreItemKind kind;
    if (StoreKindOf(itemClass, &kind)) {
      CString title = TitleOf(item.GetInterfacePtr(), itemClass);
      if (title.IsEmpty()) title = link;
      switch (kel::shell::ShowStoreItem(kind, id.substr(0, slash), id.substr(slash + 1))) {
        case kel::shell::StoreItemShown::Shown:
          return true;
        case kel::shell::StoreItemShown::NoProgram:
          ShowInfo(owner, kMsgNoProgram, title.GetString());
          return false;
        case kel::shell::StoreItemShown::NotStarted:
          ShowInfo(owner, kMsgProgramFailed, title.GetString(), CString::FromUtf8(std::strerror(errno)).GetString());
          return false;
      }
    }
    ShowInfo(owner, kMsgNoProgram, link.GetString());
  } catch (const _com_error& e) {
    ShowInfo(e);
  }
  return false;
}

}  // namespace DesktopStore
