// An in-memory MAPI provider for the tests: message stores holding messages by entry
// id, each message a list of properties with recipients and attachments. Installed
// for the lifetime of the object.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kelmirshare/interchange/mail/MapiMsg.h"

namespace kel::test {

wMapi::PropValue TextProp(ULONG tag, const std::u16string& text);
wMapi::PropValue AnsiProp(ULONG tag, const std::string& bytes);
wMapi::PropValue BinProp(ULONG tag, const std::string& bytes);
wMapi::PropValue LongProp(ULONG tag, int64_t value);
// A PT_SYSTIME property of an OLE date (taken as UTC, as FILETIMEs are).
wMapi::PropValue TimeProp(ULONG tag, double oleDate);
wMapi::PropValue TextsProp(ULONG tag, const std::vector<std::u16string>& texts);

class FakeMapiMessage : public wMapi::IMapiMessage {
 public:
  std::vector<wMapi::PropValue> Props() const override { return props; }
  ULONG NamedPropTag(const GUID& set, LONG id) const override;
  std::vector<std::vector<wMapi::PropValue>> Recipients() const override { return recipients; }
  std::vector<wMapi::MapiAttachment> Attachments() const override { return attachments; }
  bool SyncRtf() override {
    ++syncs;
    return syncUpdates;
  }
  bool SaveChanges() override {
    ++saves;
    return true;
  }

  void Set(const wMapi::PropValue& value);
  // A file attachment (by value) and an attached message.
  void AttachFile(const std::u16string& name, const std::string& bytes);
  void AttachMessage(const std::u16string& name, std::shared_ptr<FakeMapiMessage> message);

  std::vector<wMapi::PropValue> props;
  std::vector<std::vector<wMapi::PropValue>> recipients;
  std::vector<wMapi::MapiAttachment> attachments;
  // (set, id) -> tag of the named property.
  std::vector<std::pair<std::pair<GUID, LONG>, ULONG>> named;
  bool syncUpdates = false;
  int syncs = 0;
  int saves = 0;
};

class FakeMapiStore : public wMapi::IMapiStore {
 public:
  FakeMapiStore(std::u16string name, bool isDefault) : m_name(std::move(name)), m_default(isDefault) {}
  std::u16string DisplayName() const override { return m_name; }
  bool IsDefault() const override { return m_default; }
  std::shared_ptr<wMapi::IMapiMessage> OpenEntry(const std::string& entryId) override;

  // Adds a message under the entry id given as hexadecimal text.
  std::shared_ptr<FakeMapiMessage> Add(const std::string& entryIdHex);
  std::map<std::string, std::shared_ptr<FakeMapiMessage>> messages;  // by entry id bytes
  int opens = 0;

 private:
  std::u16string m_name;
  bool m_default;
};

class FakeMapiProvider : public wMapi::IMapiProvider {
 public:
  FakeMapiProvider();
  ~FakeMapiProvider() override;
  FakeMapiProvider(const FakeMapiProvider&) = delete;
  FakeMapiProvider& operator=(const FakeMapiProvider&) = delete;

  bool Logon(std::vector<std::shared_ptr<wMapi::IMapiStore>>* stores) override;
  std::vector<std::u16string> ProxyAddresses(const std::string& entryId) override;

  std::shared_ptr<FakeMapiStore> AddStore(const std::u16string& name, bool isDefault);
  // The default store ("Personal Folders", there from the start).
  FakeMapiStore& Default();

  std::vector<std::shared_ptr<FakeMapiStore>> stores;
  std::map<std::string, std::vector<std::u16string>> proxies;  // by entry id bytes
  bool logonFails = false;
  int logons = 0;

 private:
  wMapi::IMapiProvider* m_previous;
};

// Bytes of a hexadecimal text.
std::string FromHex(const std::string& hex);

}  // namespace kel::test
