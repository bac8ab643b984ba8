// Saving a message as a ".msg" file: the compound-file layout of Outlook message
// files. The root storage carries the class id of mail messages; each level holds a
// property stream "__properties_version1.0" (a header, then 16 bytes a property:
// tag, flags, and the value itself or, for strings and binaries, their size) and one
// stream "__substg1.0_<TAG>" per variable-size value. Recipients and attachments are
// storages "__recip_version1.0_#<8 hex>" and "__attach_version1.0_#<8 hex>"; an
// attached message is the storage "__substg1.0_3701000D" of its attachment. The
// root also holds the (empty) named-property storage "__nameid_version1.0".
// Named properties (ids 0x8000 and above) and multi-valued ones are not written.
#include "kelmirshare/interchange/mail/MapiMsg.h"

#include <algorithm>
#include <cstring>

#include "platform/storage/Storage.h"
#include "platform/text/Codec.h"

namespace wMapi {

namespace {

const CLSID CLSID_MailMessage = {0x00020D0B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::u16string Hex8(ULONG v) {
  static const char16_t digits[] = u"0123456789ABCDEF";
  std::u16string s(8, u'0');
  for (int i = 7; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = digits[v & 15];
  return s;
}

bool WriteStream(IStorage* stg, const std::u16string& name, const std::string& bytes) {
  IStreamPtr stream;
  if (FAILED(stg->CreateStream(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream)))
    return false;
  ULONG written = 0;
  return bytes.empty() || (SUCCEEDED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) &&
                           written == bytes.size());
}

IStoragePtr MakeStorage(IStorage* parent, const std::u16string& name) {
  IStoragePtr child;
  parent->CreateStorage(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &child);
  return child;
}

// The property stream and value streams of one property list into stg; header is
// the stream's leading bytes.
bool WriteProps(IStorage* stg, const std::vector<PropValue>& props, std::string header,
                const std::string& moreEntries = std::string()) {
  std::string table = std::move(header);
  for (const PropValue& p : props) {
    if (PROP_ID(p.tag) >= 0x8000) continue;  // named: no name map is written
    const ULONG type = PROP_TYPE(p.tag);
    std::string value;
    std::string stream;
    bool hasStream = false;
    switch (type) {
      case PT_LONG:
      case PT_BOOLEAN:
        PutU64(value, static_cast<uint32_t>(p.number));
        break;
      case PT_I8:
      case PT_SYSTIME:
        PutU64(value, static_cast<uint64_t>(p.number));
        break;
      case PT_DOUBLE:
      case PT_APPTIME: {
        uint64_t bits;
        std::memcpy(&bits, &p.real, 8);
        PutU64(value, bits);
        break;
      }
      case PT_UNICODE:
        stream = kel::Utf16ToLeBytes(p.text);
        PutU32(value, static_cast<uint32_t>(stream.size() + 2));
        PutU32(value, 0);
        hasStream = true;
        break;
      case PT_STRING8:
        stream = p.bytes;
        PutU32(value, static_cast<uint32_t>(stream.size() + 1));
        PutU32(value, 0);
        hasStream = true;
        break;
      case PT_BINARY:
        stream = p.bytes;
        PutU32(value, static_cast<uint32_t>(stream.size()));
        PutU32(value, 0);
        hasStream = true;
        break;
      default:
        continue;  // objects are written by their owners; multi-valued ones not at all
    }
    PutU32(table, p.tag);
    PutU32(table, 0x6);  // readable, writable
    table += value;
    if (hasStream && !WriteStream(stg, u"__substg1.0_" + Hex8(p.tag), stream)) return false;
  }
  return WriteStream(stg, u"__properties_version1.0", table + moreEntries);
}

bool WriteMessage(IStorage* stg, const IMapiMessage& msg, bool top) {
  const auto recipients = msg.Recipients();
  const auto attachments = msg.Attachments();
  std::string header(8, '\0');
  PutU32(header, static_cast<uint32_t>(recipients.size()));
  PutU32(header, static_cast<uint32_t>(attachments.size()));
  PutU32(header, static_cast<uint32_t>(recipients.size()));
  PutU32(header, static_cast<uint32_t>(attachments.size()));
  if (top) header.append(8, '\0');
  if (!WriteProps(stg, msg.Props(), header)) return false;
  for (size_t i = 0; i < recipients.size(); ++i) {
    IStoragePtr r = MakeStorage(stg, u"__recip_version1.0_#" + Hex8(static_cast<ULONG>(i)));
    if (!r || !WriteProps(r.GetInterfacePtr(), recipients[i], std::string(8, '\0'))) return false;
  }
  for (size_t i = 0; i < attachments.size(); ++i) {
    IStoragePtr a = MakeStorage(stg, u"__attach_version1.0_#" + Hex8(static_cast<ULONG>(i)));
    if (!a) return false;
    std::vector<PropValue> props = attachments[i].props;
    props.erase(std::remove_if(props.begin(), props.end(),
                               [](const PropValue& p) { return PROP_TYPE(p.tag) == PT_OBJECT; }),
                props.end());
    std::string objectEntry;
    if (attachments[i].message) {
      IStoragePtr inner = MakeStorage(a.GetInterfacePtr(), u"__substg1.0_3701000D");
      if (!inner || !WriteMessage(inner.GetInterfacePtr(), *attachments[i].message, false)) return false;
      // The object's entry: a size of all ones marks a storage.
      PutU32(objectEntry, PR_ATTACH_DATA_OBJ);
      PutU32(objectEntry, 0x6);
      PutU32(objectEntry, 0xFFFFFFFF);
      PutU32(objectEntry, 0);
    }
    if (!WriteProps(a.GetInterfacePtr(), props, std::string(8, '\0'), objectEntry)) return false;
  }
  return true;
}

}  // namespace

bool CMapiMsg::SaveToMSG(const CString& path) const {
  const IMapiMessage& msg = Need();
  IStoragePtr root;
  if (FAILED(StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root))) return false;
  if (FAILED(root->SetClass(CLSID_MailMessage))) return false;
  IStoragePtr names = MakeStorage(root.GetInterfacePtr(), u"__nameid_version1.0");
  if (!names) return false;
  for (const char16_t* s : {u"__substg1.0_00020102", u"__substg1.0_00030102", u"__substg1.0_00040102"})
    if (!WriteStream(names.GetInterfacePtr(), s, std::string())) return false;
  if (!WriteMessage(root.GetInterfacePtr(), msg, true)) return false;
  return SUCCEEDED(root->Commit(STGC_DEFAULT));
}

}  // namespace wMapi
