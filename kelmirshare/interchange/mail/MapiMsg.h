// Extended MAPI as the system reads it: message stores, messages found by the entry
// ids that Outlook's object model reports, their addressing properties, sender, date,
// bodies (plain, RTF, HTML, HTML kept inside RTF), attachments, and saving a message
// as a ".msg" file.
//
// There is no MAPI library on this system. What a MAPI library would serve comes from
// one process-wide provider (wMapi::IMapiProvider): its message stores and their
// messages, each a plain set of properties with recipients and attachments. Without a
// provider (the default) every session is empty and every lookup finds nothing, as
// without a MAPI library; tests install an in-memory store. Decoding compressed RTF
// (LZFu and the uncompressed form) and writing ".msg" compound files are this
// system's own code, so they work the same with any provider.
//
// Safe forms: SaveToMSG takes the path as Unicode (no round trip through an ANSI code
// page); the encapsulated-HTML decoder reads "\'xx" in the code page the RTF declares
// (\ansicpg, Windows-1252 without one), honours \uN with \ucN, and matches control
// words whole ("\par" is not "\pard").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/ComUtil.h"
#include "platform/mlang/MLang.h"
#include "platform/text/CString.h"

namespace wMapi {

// Property types and tags.
enum : ULONG {
  PT_UNSPECIFIED = 0x0000,
  PT_LONG = 0x0003,
  PT_DOUBLE = 0x0005,
  PT_APPTIME = 0x0007,
  PT_BOOLEAN = 0x000B,
  PT_OBJECT = 0x000D,
  PT_I8 = 0x0014,
  PT_STRING8 = 0x001E,
  PT_UNICODE = 0x001F,
  PT_SYSTIME = 0x0040,
  PT_BINARY = 0x0102,
  PT_MV_STRING8 = 0x101E,
  PT_MV_UNICODE = 0x101F,
};
constexpr ULONG PROP_TYPE(ULONG tag) { return tag & 0xFFFF; }
constexpr ULONG PROP_ID(ULONG tag) { return tag >> 16; }
constexpr ULONG PROP_TAG(ULONG type, ULONG id) { return (id << 16) | type; }

enum : ULONG {
  PR_MESSAGE_CLASS_W = 0x001A001F,
  PR_SUBJECT_W = 0x0037001F,
  PR_TRANSPORT_MESSAGE_HEADERS_W = 0x007D001F,
  PR_DISPLAY_TO_W = 0x0E04001F,
  PR_DISPLAY_CC_W = 0x0E03001F,
  PR_SENDER_NAME_W = 0x0C1A001F,
  PR_SENDER_ENTRYID = 0x0C190102,
  PR_SENDER_ADDRTYPE_W = 0x0C1E001F,
  PR_SENDER_EMAIL_ADDRESS_W = 0x0C1F001F,
  PR_CREATOR_NAME_W = 0x3FF8001F,
  PR_BODY_W = 0x1000001F,
  PR_RTF_COMPRESSED = 0x10090102,
  PR_BODY_HTML_A = 0x1013001E,
  PR_INTERNET_CPID = 0x3FDE0003,
  PR_STORE_SUPPORT_MASK = 0x340D0003,
  PR_LAST_MODIFICATION_TIME = 0x30080040,
  PR_CREATION_TIME = 0x30070040,
  PR_EMS_AB_PROXY_ADDRESSES_W = 0x800F101F,
  PR_ENTRYID = 0x0FFF0102,
  PR_DISPLAY_NAME_W = 0x3001001F,
  PR_DEFAULT_STORE = 0x3400000B,
  PR_ATTACH_NUM = 0x0E210003,
  PR_ATTACH_METHOD = 0x37050003,
  PR_ATTACH_TAG = 0x370A0102,
  PR_ATTACH_LONG_FILENAME_W = 0x3707001F,
  PR_ATTACH_FILENAME_W = 0x3704001F,
  PR_ATTACH_DATA_BIN = 0x37010102,
  PR_ATTACH_DATA_OBJ = 0x3701000D,
  PR_EMAIL_ADDRESS_W = 0x3003001F,
  PR_ADDRTYPE_W = 0x3002001F,
  PR_RECIPIENT_TYPE = 0x0C150003,
};
enum : ULONG { ATTACH_BY_VALUE = 1, ATTACH_BY_REF_ONLY = 4, ATTACH_EMBEDDED_MSG = 5, ATTACH_OLE = 6 };
enum : ULONG { STORE_RTF_OK = 0x800 };

// Named properties of Outlook contacts: {00062004-0000-0000-C000-000000000046}.
extern const GUID PS_CONTACTS;

// One property: its tag and the value in the member its type uses.
struct PropValue {
  ULONG tag = 0;
  std::u16string text;               // PT_UNICODE
  std::string bytes;                 // PT_STRING8 (Windows-1252), PT_BINARY
  int64_t number = 0;                // PT_LONG, PT_BOOLEAN, PT_I8, PT_SYSTIME (a FILETIME)
  double real = 0;                   // PT_DOUBLE, PT_APPTIME
  std::vector<std::u16string> texts; // PT_MV_UNICODE, PT_MV_STRING8
};

class IMapiMessage;

// One row of a message's attachment table with what it holds.
struct MapiAttachment {
  std::vector<PropValue> props;            // PR_ATTACH_METHOD, names, PR_ATTACH_DATA_BIN ...
  std::shared_ptr<IMapiMessage> message;   // the message of ATTACH_EMBEDDED_MSG
};

// A message as a provider serves it.
class IMapiMessage {
 public:
  virtual ~IMapiMessage() = default;
  // Every property the message holds.
  virtual std::vector<PropValue> Props() const = 0;
  // The property of that tag (a tag of type PT_UNSPECIFIED matches any type); false
  // when the message lacks it.
  virtual bool Prop(ULONG tag, PropValue* value) const;
  // The tag of the named property (kind MNID_ID) in the property set; 0 when none.
  virtual ULONG NamedPropTag(const GUID& set, LONG id) const { return 0; }
  // The recipient table, one property list a row.
  virtual std::vector<std::vector<PropValue>> Recipients() const { return {}; }
  // The attachment table in order.
  virtual std::vector<MapiAttachment> Attachments() const { return {}; }
  // RTFSync with RTF_SYNC_BODY_CHANGED: true when the message was updated.
  virtual bool SyncRtf() { return false; }
  virtual bool SaveChanges() { return true; }
};

class IMapiStore {
 public:
  virtual ~IMapiStore() = default;
  virtual std::u16string DisplayName() const = 0;
  virtual bool IsDefault() const = 0;
  // The message of that entry id (bytes); null when the store has none.
  virtual std::shared_ptr<IMapiMessage> OpenEntry(const std::string& entryId) = 0;
};

class IMapiProvider {
 public:
  virtual ~IMapiProvider() = default;
  // Logs on to the default profile: the stores of the session; false when the logon
  // fails.
  virtual bool Logon(std::vector<std::shared_ptr<IMapiStore>>* stores) = 0;
  // The address book's proxy addresses (PR_EMS_AB_PROXY_ADDRESSES) of the user an
  // entry id names; empty when unknown.
  virtual std::vector<std::u16string> ProxyAddresses(const std::string& entryId) { return {}; }
};

// The process-wide provider (null: none); returns the previous one. The caller keeps it
// alive while it is in force.
IMapiProvider* SetMapiProvider(IMapiProvider* provider);

// The loaded MAPI "library": the provider in force when it was made.
class CMapi {
 public:
  enum Type { Simple = 0, Extended = 1 };
  explicit CMapi(Type type);
  virtual ~CMapi() = default;
  CMapi(const CMapi&) = delete;
  CMapi& operator=(const CMapi&) = delete;
  IMapiProvider* Provider() const { return m_provider; }
  Type GetType() const { return m_type; }

 private:
  Type m_type;
  IMapiProvider* m_provider;
};

// A logged-on session; empty when there is no provider or the logon failed.
class CMapiSession : public CMapi {
 public:
  explicit CMapiSession(Type type);
  bool IsEmpty() const { return !m_loggedOn; }
  const std::vector<std::shared_ptr<IMapiStore>>& Stores() const { return m_stores; }

 private:
  bool m_loggedOn = false;
  std::vector<std::shared_ptr<IMapiStore>> m_stores;
};

class CMapiMsg;

class CMapiMsgStore {
 public:
  explicit CMapiMsgStore(CMapi::Type type = CMapi::Extended);
  virtual ~CMapiMsgStore() = default;
  CMapiMsgStore(const CMapiMsgStore&) = delete;
  CMapiMsgStore& operator=(const CMapiMsgStore&) = delete;

  // Finds the message of the hexadecimal entry id in the stores opened so far, then,
  // once, in every store of the session.
  bool GetEntry(const char16_t* entryIdHex, CMapiMsg& msg);
  // Binds a message the caller holds to this store's session; false without a store.
  bool GetEntry(std::shared_ptr<IMapiMessage> message, CMapiMsg& msg);
  bool OpenEntry(const char16_t* entryIdHex, CMapiMsg& msg);

 protected:
  void OpenDefaultMessageStore();
  bool EnumMsgStores();
  bool OpenMsgStore(const std::u16string& name, const std::shared_ptr<IMapiStore>& store);

 private:
  CMapiSession m_session;
  std::map<std::u16string, std::shared_ptr<IMapiStore>> m_stores;
  bool m_enumerated = false;
};

// One attachment as the system lists it.
struct MsgAttach {
  CString fileName;
  bool hasData = false;
  std::string data;                         // the bytes of a file attachment
  std::shared_ptr<IMapiMessage> message;    // an attached message
  bool IsStream() const { return !fileName.IsEmpty() && hasData; }
  bool IsMessage() const { return message != nullptr; }
  const CString& GetFileName() const { return fileName; }
  void SetFileName(const CString& name) { fileName = name; }
};

class CMapiMsgAttach : public std::vector<MsgAttach> {
  friend class CMapiMsg;

 protected:
  bool Init(const CMapiMsg& msg);
};

class CMapiMsg {
  friend class CMapiMsgStore;
  friend class CMapiMsgAttach;

 public:
  CMapiMsg() = default;
  CMapiMsg(const CMapiMsg&) = default;
  CMapiMsg& operator=(const CMapiMsg&) = default;
  virtual ~CMapiMsg() = default;

  bool IsEmpty() const { return !m_msg; }
  // A message over an attached one, served by this message's session.
  std::unique_ptr<CMapiMsg> CreateMapiMsg(std::shared_ptr<IMapiMessage> message) const;

  // A text property (PT_UNICODE, or PT_STRING8 read as Windows-1252), trailing line
  // feeds and carriage returns cut; "" for another type or a missing property.
  CString GetProperty(ULONG tag) const;
  bool GetProperty(ULONG tag, std::vector<CString>& values) const;
  CString GetPropertyID(const GUID& set, LONG id) const;
  ULONG GetPropertyUL(ULONG tag) const;
  double GetPropertyDate(ULONG tag) const;

  CString GetSubject() const { return GetProperty(PR_SUBJECT_W); }
  CString GetHeader() const { return GetProperty(PR_TRANSPORT_MESSAGE_HEADERS_W); }
  CString GetTo() const { return GetProperty(PR_DISPLAY_TO_W); }
  CString GetCc() const { return GetProperty(PR_DISPLAY_CC_W); }
  CString GetSender() const { return GetProperty(PR_SENDER_EMAIL_ADDRESS_W); }
  CString GetCreatorName() const { return GetProperty(PR_CREATOR_NAME_W); }
  CString GetFrom() const;
  CString GetFromExchange() const;
  // PR_LAST_MODIFICATION_TIME, or PR_CREATION_TIME when that is not after 25570.
  double GetDate() const;
  ULONG GetStrSuppMask() const { return GetPropertyUL(PR_STORE_SUPPORT_MASK); }

  CString GetBody() const;
  CString GetBodyRtf() const;
  CString GetBodyHtml() const;
  bool GetAttach(CMapiMsgAttach& attachments) const;
  // Writes the message as a ".msg" compound file; false when the file cannot be made.
  bool SaveToMSG(const CString& path) const;

  const std::shared_ptr<IMapiMessage>& Message() const { return m_msg; }

  static bool IsRtfHtml(const CString& rtf);
  static CString DecodeRtfHtml(const CString& rtf);
  static CString HtmlBodyToUTF8(const std::string& html, const CString& charset);
  // Decompressed PR_RTF_COMPRESSED bytes (LZFu or uncompressed); false when malformed.
  static bool DecompressRtf(const std::string& compressed, std::string& rtf);

 protected:
  explicit CMapiMsg(std::shared_ptr<IMapiMessage> message) : m_msg(std::move(message)) {}
  std::string ReadPrBodyHtml() const;
  const IMapiMessage& Need() const;

  std::shared_ptr<IMapiMessage> m_msg;
  IMapiProvider* m_provider = nullptr;
};

// A message found by entry id with a store of its own when none is given.
class GetMapiMsg : public CMapiMsg {
 public:
  GetMapiMsg(const char16_t* entryIdHex, CMapiMsgStore* store);
  bool IsNull() const { return !m_found; }

 private:
  std::unique_ptr<CMapiMsgStore> m_ownStore;
  bool m_found = false;
};

}  // namespace wMapi
