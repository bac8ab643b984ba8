/*
 * Builds property values and keeps messages, stores and a provider in memory, so that code reading
 * through the MAPI interfaces gets what a test put in. Constructing the provider installs it and
 * destroying it puts back the previous one, so nested providers must end in reverse order. Logon
 * hands out the stores, and a store finds messages by the raw bytes of their entry id.
 */
#include "tests/interchange/fakes/FakeMapi.h"

#include <cmath>

#include "platform/com/OleAuto.h"
#include "platform/text/Codec.h"

namespace kel::test {

using namespace wMapi;

PropValue TextProp(ULONG tag, const std::u16string& text) {
  PropValue v;
  v.tag = tag;
  v.text = text;
  return v;
}
PropValue AnsiProp(ULONG tag, const std::string& bytes) {
  PropValue v;
  v.tag = tag;
  v.bytes = bytes;
  return v;
}
PropValue BinProp(ULONG tag, const std::string& bytes) { return AnsiProp(tag, bytes); }
PropValue LongProp(ULONG tag, int64_t value) {
  PropValue v;
  v.tag = tag;
  v.number = value;
  return v;
}
PropValue TimeProp(ULONG tag, double oleDate) {
  // Days since 1601-01-01 in 100 ns units.
  const double days = oleDate + 109205.0;
  // 109205 is the number of days from 1601-01-01 to 1899-12-30, day zero of OLE dates. For 25569.0
  // (1970-01-01) days is 134774 and the result 116444736000000000.
  return LongProp(tag, static_cast<int64_t>(std::llround(days * 86400.0 * 1e7)));
}
PropValue TextsProp(ULONG tag, const std::vector<std::u16string>& texts) {
  PropValue v;
  v.tag = tag;
  v.texts = texts;
  return v;
}

ULONG FakeMapiMessage::NamedPropTag(const GUID& set, LONG id) const {
  for (const auto& n : named)
    if (n.first.first == set && n.first.second == id) return n.second;
  return 0;
}

void FakeMapiMessage::Set(const PropValue& value) {
  for (PropValue& p : props) {
    // The whole tag is compared, including the type in its low half, so the same property with
    // another type is added beside the first. A replaced value keeps its place in the list.
    if (p.tag == value.tag) {
      p = value;
      return;
    }
  }
  props.push_back(value);
}

void FakeMapiMessage::AttachFile(const std::u16string& name, const std::string& bytes) {
  MapiAttachment a;
  // The number is taken before the attachment is added, so it equals its index: 0 for the first.
  a.props = {LongProp(PR_ATTACH_NUM, static_cast<int64_t>(attachments.size())), LongProp(PR_ATTACH_METHOD, ATTACH_BY_VALUE),
             TextProp(PR_ATTACH_LONG_FILENAME_W, name), BinProp(PR_ATTACH_DATA_BIN, bytes)};
  attachments.push_back(a);
}

void FakeMapiMessage::AttachMessage(const std::u16string& name, std::shared_ptr<FakeMapiMessage> message) {
  MapiAttachment a;
  a.props = {LongProp(PR_ATTACH_NUM, static_cast<int64_t>(attachments.size())),
             LongProp(PR_ATTACH_METHOD, ATTACH_EMBEDDED_MSG), TextProp(PR_DISPLAY_NAME_W, name)};
  a.message = std::move(message);
  attachments.push_back(a);
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  // Two digits make a byte, and an odd last digit is dropped: "0A1" gives the single byte 0x0A.
  // Writing i + 1 on the left avoids size() - 1, which would wrap round for an empty text.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(kel::HexDigitValue(hex[i]) * 16 + kel::HexDigitValue(hex[i + 1])));
  return bytes;
}

std::shared_ptr<IMapiMessage> FakeMapiStore::OpenEntry(const std::string& entryId) {
  ++opens;
  auto it = messages.find(entryId);
  return it == messages.end() ? nullptr : it->second;
}

std::shared_ptr<FakeMapiMessage> FakeMapiStore::Add(const std::string& entryIdHex) {
  auto m = std::make_shared<FakeMapiMessage>();
  // The id is stored both as a property and as the map key, so the message reports the id it is
  // found by. Adding the same id again replaces the earlier message in the store.
  m->Set(BinProp(PR_ENTRYID, FromHex(entryIdHex)));
  messages[FromHex(entryIdHex)] = m;
  return m;
}

FakeMapiProvider::FakeMapiProvider() : m_previous(SetMapiProvider(this)) { AddStore(u"Personal Folders", true); }
FakeMapiProvider::~FakeMapiProvider() { SetMapiProvider(m_previous); }

bool FakeMapiProvider::Logon(std::vector<std::shared_ptr<IMapiStore>>* out) {
  ++logons;
  // A failed logon is counted too, and leaves the caller's list untouched.
  if (logonFails) return false;
  out->assign(stores.begin(), stores.end());
  return true;
}

std::vector<std::u16string> FakeMapiProvider::ProxyAddresses(const std::string& entryId) {
  auto it = proxies.find(entryId);
  return it == proxies.end() ? std::vector<std::u16string>{} : it->second;
}

std::shared_ptr<FakeMapiStore> FakeMapiProvider::AddStore(const std::u16string& name, bool isDefault) {
  stores.push_back(std::make_shared<FakeMapiStore>(name, isDefault));
  return stores.back();
}

FakeMapiStore& FakeMapiProvider::Default() {
  for (auto& s : stores)
    if (s->IsDefault()) return *s;
  // Reached only when no store is marked as default, for instance after a test has cleared the
  // list.
  return *AddStore(u"Personal Folders", true);
}

}  // namespace kel::test
