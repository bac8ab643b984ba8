// A fake Outlook for the tests, registered as "Outlook.Application" while it lives:
// an application, its "MAPI" namespace, default folders (calendar 9, contacts 10,
// notes 12, tasks 13, inbox 6) with subfolders, item collections walked by GetFirst
// and GetNext, and items of every kind answering by name. Saving an item gives it an
// entry id and its modification time (the fake's clock), and puts its MAPI message,
// whose subject and body follow the item, into the default store of the fake MAPI
// provider under the same entry id.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "kelmirshare/interchange/outlook/Outlook.h"
#include "tests/interchange/fakes/FakeDispatch.h"
#include "tests/interchange/fakes/FakeMapi.h"

namespace kel::test {

typedef _com_ptr_t<FakeDispatch> FakePtr;

// The MAPI message of an Outlook item: the item's subject and body, and what the
// test adds to it.
class ItemMessage : public FakeMapiMessage {
 public:
  explicit ItemMessage(FakeDispatch* item) : m_item(item) {}
  std::vector<wMapi::PropValue> Props() const override;

 private:
  FakeDispatch* m_item;  // kept alive by the fake Outlook
};

class FakeOutlook {
 public:
  // Registers the application's class and ProgID; running also registers it as the
  // running object.
  explicit FakeOutlook(FakeMapiProvider& mapi, bool running = true);
  ~FakeOutlook();
  FakeOutlook(const FakeOutlook&) = delete;
  FakeOutlook& operator=(const FakeOutlook&) = delete;

  FakePtr Folder(OlDefaultFolders folder) { return m_defaults.at(folder); }
  FakePtr AddFolder(const FakePtr& parent, const std::u16string& name);
  // A new unsaved item of a kind (OlItemType), as CreateItem makes it.
  FakePtr NewItem(int type);
  // A new item saved into a folder.
  FakePtr AddItem(const FakePtr& folder, int type);
  void Save(FakeDispatch* item);
  FakePtr ByEntryId(const std::u16string& entryId) const;
  // The item made last (null before any).
  FakePtr LastItem() const { return m_items.empty() ? FakePtr() : m_items.back(); }
  std::shared_ptr<ItemMessage> MessageOf(const FakePtr& item) const;
  // Items of the folder's collection in order.
  std::vector<FakePtr>& ItemsOf(const FakePtr& folder);

  FakePtr app;
  FakePtr ns;
  double now = 45000.5;  // the modification time given by the next save
  int logoffs = 0;
  int created = 0;
  bool refuseNamespace = false;

 private:
  FakePtr NewCollection(std::shared_ptr<std::vector<FakePtr>> list);
  FakePtr NewFolder(const std::u16string& name);

  FakeMapiProvider& m_mapi;
  std::map<int, FakePtr> m_defaults;
  std::vector<FakePtr> m_items;  // every item made
  std::map<FakeDispatch*, std::shared_ptr<std::vector<FakePtr>>> m_folderItems;
  std::map<FakeDispatch*, std::shared_ptr<std::vector<FakePtr>>> m_subfolders;
  std::map<FakeDispatch*, std::shared_ptr<ItemMessage>> m_messages;
  std::vector<FakePtr> m_keep;  // folders and collections
  DWORD m_cookie = 0;
  int m_nextId = 1;
};

}  // namespace kel::test
