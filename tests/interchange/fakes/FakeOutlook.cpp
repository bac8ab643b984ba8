/*
 * Plays the Outlook application with FakeDispatch objects: the class factory or the running object
 * table leads to app, app to the namespace, and that to folders, collections and items. Lookup
 * maps use raw object pointers as keys, so the vectors of items, folders and collections also keep
 * those objects alive. The first save links an item to MAPI by filing its message in the default
 * store. The MAPI provider is held by reference and must outlive this object.
 */
#include "tests/interchange/fakes/FakeOutlook.h"

#include "platform/com/ComBase.h"
#include "platform/text/Codec.h"

namespace kel::test {

using namespace wMapi;

namespace {

const CLSID kFakeOutlookClass = {0x5a1d0003, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xac}};
// The class factory is a plain function without context, so it finds the living fake here. Only
// one fake can be reached at a time.
FakeOutlook* g_current = nullptr;

HRESULT MakeApplication(REFIID riid, void** ppv) {
  if (!g_current) return REGDB_E_CLASSNOTREG;
  // Counts creations through the class factory only; attaching to the running object does not pass
  // here.
  ++g_current->created;
  return g_current->app->QueryInterface(riid, ppv);
}

_variant_t Obj(const FakePtr& p) { return _variant_t(static_cast<IDispatch*>(p.GetInterfacePtr())); }

std::u16string Str(const _variant_t& v) { return kel::automation::Text(v).Str(); }

}  // namespace

std::vector<PropValue> ItemMessage::Props() const {
  std::vector<PropValue> all = FakeMapiMessage::Props();
  // Adds a value only if its tag is absent, so a subject or body the test has set on the message
  // wins over the item's. The item is read at each call, which makes its changes visible without a
  // save, and the additions go into a copy, not into props.
  auto set = [&](const PropValue& v) {
    for (auto& p : all)
      if (p.tag == v.tag) return;
    all.push_back(v);
  };
  set(TextProp(PR_SUBJECT_W, Str(m_item->Value(u"Subject"))));
  set(TextProp(PR_BODY_W, Str(m_item->Value(u"Body"))));
  return all;
}

FakeOutlook::FakeOutlook(FakeMapiProvider& mapi, bool running) : m_mapi(mapi) {
  g_current = this;
  app = NewFake();
  ns = NewFake();
  app->Set(u"Version", _variant_t(u"11.0.5608"));
  app->OnCall(u"GetNamespace", [this](const std::vector<_variant_t>& a) {
    // _com_issue_error throws, and FakeDispatch::Invoke turns the exception into the HRESULT the
    // caller sees. The name is compared with case.
    if (refuseNamespace || Str(a.at(0)) != u"MAPI") _com_issue_error(E_FAIL);
    return Obj(ns);
  });
  app->OnCall(u"CreateItem", [this](const std::vector<_variant_t>& a) { return Obj(NewItem(a.at(0))); });
  for (int f : {9, 10, 12, 13, 6}) m_defaults[f] = NewFolder(u"");
  // The top list follows the order of the map, by folder id: 6, 9, 10, 12, 13. Folders added later
  // go below their parent and do not appear here.
  auto top = std::make_shared<std::vector<FakePtr>>();
  for (auto& [id, folder] : m_defaults) top->push_back(folder);
  ns->Set(u"Folders", Obj(NewCollection(top)));
  ns->OnCall(u"GetDefaultFolder", [this](const std::vector<_variant_t>& a) {
    auto it = m_defaults.find(static_cast<int>(a.at(0)));
    if (it == m_defaults.end()) _com_issue_error(E_INVALIDARG);
    return Obj(it->second);
  });
  ns->OnCall(u"GetItemFromID", [this](const std::vector<_variant_t>& a) {
    FakePtr item = ByEntryId(Str(a.at(0)));
    if (!item) _com_issue_error(static_cast<HRESULT>(0x8004010F));  // not found
    return Obj(item);
  });
  ns->OnCall(u"Logoff", [this](const auto&) {
    ++logoffs;
    return _variant_t();
  });
  kel::com::RegisterClassFactory(kFakeOutlookClass, &MakeApplication);
  kel::com::RegisterClassProgID(kFakeOutlookClass, u"Outlook.Application");
  // The strong registration holds its own reference to app until it is revoked. Without running
  // the cookie stays 0, which tells the destructor that there is nothing to revoke.
  if (running) RegisterActiveObject(app.GetInterfacePtr(), kFakeOutlookClass, ACTIVEOBJECT_STRONG, &m_cookie);
}

FakeOutlook::~FakeOutlook() {
  if (m_cookie) RevokeActiveObject(m_cookie, nullptr);
  kel::com::RegisterClassFactory(kFakeOutlookClass, nullptr);
  kel::com::UnregisterClassProgID(kFakeOutlookClass);
  g_current = nullptr;
}

FakePtr FakeOutlook::NewCollection(std::shared_ptr<std::vector<FakePtr>> list) {
  FakePtr c = NewFake();
  // The position is shared by GetFirst and GetNext and belongs to the collection, so two walks
  // over the same collection disturb each other. With items A and B, GetFirst gives A, GetNext
  // gives B, and the next GetNext an empty variant, which ends the walk. The list is shared as
  // well, so later additions show up.
  auto pos = std::make_shared<size_t>(0);
  c->OnCall(u"GetFirst", [list, pos](const auto&) {
    *pos = 0;
    return *pos < list->size() ? Obj((*list)[(*pos)++]) : _variant_t();
  });
  c->OnCall(u"GetNext", [list, pos](const auto&) {
    return *pos < list->size() ? Obj((*list)[(*pos)++]) : _variant_t();
  });
  c->OnCall(u"Count", [list](const auto&) { return _variant_t(static_cast<int>(list->size())); });
  m_keep.push_back(c);
  return c;
}

FakePtr FakeOutlook::NewFolder(const std::u16string& name) {
  FakePtr f = NewFake();
  f->Set(u"Name", _variant_t(name.c_str()));
  auto items = std::make_shared<std::vector<FakePtr>>();
  auto sub = std::make_shared<std::vector<FakePtr>>();
  // The same vector is given to the collection below, so what a test adds through ItemsOf or
  // AddFolder is seen by callers at once.
  m_folderItems[f.GetInterfacePtr()] = items;
  m_subfolders[f.GetInterfacePtr()] = sub;
  f->Set(u"Items", Obj(NewCollection(items)));
  f->Set(u"Folders", Obj(NewCollection(sub)));
  m_keep.push_back(f);
  return f;
}

FakePtr FakeOutlook::AddFolder(const FakePtr& parent, const std::u16string& name) {
  FakePtr f = NewFolder(name);
  m_subfolders.at(parent.GetInterfacePtr())->push_back(f);
  return f;
}

std::vector<FakePtr>& FakeOutlook::ItemsOf(const FakePtr& folder) { return *m_folderItems.at(folder.GetInterfacePtr()); }

FakePtr FakeOutlook::NewItem(int type) {
  // Indexed by item type. Type 4 gets class 0, as does a type outside 0 to 5.
  static const int kClass[] = {olMail, olAppointment, olContact, olTask, 0, olNote};
  FakePtr item = NewFake();
  item->Set(u"Class", _variant_t(type >= 0 && type <= 5 ? kClass[type] : 0));
  // Blank members must be set as well: GetIDsOfNames refuses a name it does not hold, so reading a
  // missing one would fail instead of giving an empty text.
  for (const char16_t* text : {u"EntryID", u"Subject", u"Body", u"Categories"}) item->Set(text, _variant_t(u""));
  item->Set(u"LastModificationTime", _variant_t(now, VT_DATE));
  if (type == olTaskItem) {
    item->Set(u"DueDate", _variant_t(949998.0, VT_DATE));
    item->Set(u"StartDate", _variant_t(949998.0, VT_DATE));
    item->Set(u"Status", _variant_t(0));
    item->Set(u"Importance", _variant_t(1));
    item->Set(u"Owner", _variant_t(u""));
  } else if (type == olAppointmentItem) {
    item->Set(u"Start", _variant_t(now, VT_DATE));
    item->Set(u"End", _variant_t(now, VT_DATE));
    item->Set(u"Location", _variant_t(u""));
    item->Set(u"BusyStatus", _variant_t(2));
    item->Set(u"Sensitivity", _variant_t(0));
    item->Set(u"RecurrenceState", _variant_t(0));
    item->Set(u"IsRecurring", _variant_t(false));
  } else if (type == olContactItem) {
    for (const char16_t* f :
         {u"FullName", u"CompanyName", u"Email1Address", u"LastName", u"FirstName", u"MiddleName", u"Title", u"Suffix",
          u"NickName", u"JobTitle", u"WebPage", u"PersonalHomePage", u"BusinessHomePage", u"BusinessTelephoneNumber",
          u"CarTelephoneNumber", u"BusinessFaxNumber", u"HomeTelephoneNumber", u"ISDNNumber", u"MobileTelephoneNumber",
          u"PagerNumber"})
      item->Set(f, _variant_t(u""));
    // The names are put together from both lists, such as BusinessAddressCity, which makes twelve
    // properties.
    for (const char16_t* prefix : {u"BusinessAddress", u"HomeAddress"})
      for (const char16_t* part : {u"PostOfficeBox", u"Street", u"City", u"State", u"PostalCode", u"Country"})
        item->Set(std::u16string(prefix) + part, _variant_t(u""));
    item->Set(u"Birthday", _variant_t(949998.0, VT_DATE));
  }
  // The function stored in the item captures a raw pointer, because a counted one would make the
  // item hold itself and never be freed.
  FakeDispatch* raw = item.GetInterfacePtr();
  item->OnCall(u"Save", [this, raw](const auto&) {
    Save(raw);
    return _variant_t();
  });
  item->OnCall(u"Display", [](const auto&) { return _variant_t(); });
  m_items.push_back(item);
  // The message exists from the start, so a test can add to it before the first save puts it into
  // a store.
  m_messages[raw] = std::make_shared<ItemMessage>(raw);
  return item;
}

FakePtr FakeOutlook::AddItem(const FakePtr& folder, int type) {
  FakePtr item = NewItem(type);
  Save(item.GetInterfacePtr());
  ItemsOf(folder).push_back(item);
  return item;
}

void FakeOutlook::Save(FakeDispatch* item) {
  // Only the first save gives an id and files the message; later saves keep both and just renew
  // the modification time.
  if (Str(item->Value(u"EntryID")).empty()) {
    char hex[32];
    // The counter fills eight hexadecimal digits, so the first id is 00000000C0DE00000001: twenty
    // digits, or ten bytes as a store key.
    std::snprintf(hex, sizeof hex, "00000000C0DE%08X", m_nextId++);
    item->Set(u"EntryID", _variant_t(kel::Utf8ToUtf16(hex).c_str()));
    m_mapi.Default().messages[FromHex(hex)] = m_messages.at(item);
  }
  item->Set(u"LastModificationTime", _variant_t(now, VT_DATE));
}

FakePtr FakeOutlook::ByEntryId(const std::u16string& entryId) const {
  for (const FakePtr& item : m_items)
    if (!entryId.empty() && kel::CompareNoCase(Str(item->Value(u"EntryID")), entryId) == 0) return item;
  return FakePtr();
}

std::shared_ptr<ItemMessage> FakeOutlook::MessageOf(const FakePtr& item) const {
  // Throws std::out_of_range for an object that NewItem did not make.
  return m_messages.at(item.GetInterfacePtr());
}

}  // namespace kel::test
