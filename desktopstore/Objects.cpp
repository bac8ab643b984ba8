// The application, its "MAPI" namespace, the default folders and their item
// collections, and the module's one export that opens them.
#include <cstring>
#include <functional>

#include "desktopstore/Items.h"
#include "platform/text/Codec.h"

namespace kel::desktopstore {

namespace {

// MAPI's "not found", which Outlook's GetItemFromID raises for an unknown id.
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x8004010F);

// Items walked by GetFirst and GetNext; GetFirst reads them afresh.
class Collection : public NamedDispatch {
 public:
  using Reader = std::function<std::vector<DispatchPtr>()>;
  explicit Collection(Reader reader) : m_reader(std::move(reader)) {}

 protected:
  // Names are matched in lower case. A name added here needs its own branch in Get, where whatever
  // is not matched earlier ends up as GetNext.
  bool Has(const std::u16string& name) const override {
    return name == u"getfirst" || name == u"getnext" || name == u"count" || name == u"item";
  }
  _variant_t Get(const std::u16string& name, const std::vector<_variant_t>& args) override {
    // Whichever name is asked for first triggers the read, so Count or Item work without a
    // GetFirst. After that the list is a snapshot: Count keeps its value until the next GetFirst,
    // which also puts the walk back to the start.
    if (name == u"getfirst" || !m_read) {
      m_items = m_reader();
      m_read = true;
      m_next = 0;
    }
    if (name == u"count") return _variant_t(static_cast<int>(m_items.size()));
    if (name == u"item") {
      // One-based, as Outlook counts.
      const long index = args.empty() ? 0 : static_cast<long>(args[0]);
      // The test for less than 1 comes first, so a negative index never reaches the unsigned cast.
      // With three items, 1 to 3 pass and 3 reads m_items[2].
      if (index < 1 || static_cast<size_t>(index) > m_items.size()) _com_issue_error(DISP_E_BADINDEX);
      return Object(m_items[static_cast<size_t>(index) - 1].GetInterfacePtr());
    }
    // GetFirst arrives here too, with m_next at 0. The end of the walk, or an empty list, gives an
    // empty variant instead of an error, and further calls give the same.
    if (m_next >= m_items.size()) return _variant_t();
    return Object(m_items[m_next++].GetInterfacePtr());
  }

 private:
  Reader m_reader;
  std::vector<DispatchPtr> m_items;
  size_t m_next = 0;
  // Tells a list that was read and found empty from one not read yet.
  bool m_read = false;
};

// The false keeps the smart pointer from adding a reference, so it takes over the one the new
// object starts with.
DispatchPtr NewCollection(Collection::Reader reader) { return DispatchPtr(new Collection(std::move(reader)), false); }

// A calendar, task list, memo list or address book. The user's other sources of the
// default one's kind are its folders, as further calendars or address books are the
// subfolders of Outlook's default ones: whatever walks a default folder and its
// subfolders sees every calendar or address book the user keeps.
class Folder : public NamedDispatch {
 public:
  // The caller passes in a reference of its own to the source, as DefaultSource and OtherSources
  // return them.
  Folder(std::shared_ptr<Store> store, Kind kind, ESource* source, bool isDefault)
      : m_store(std::move(store)), m_kind(kind), m_source(source), m_isDefault(isDefault) {}

 protected:
  bool Has(const std::u16string& name) const override {
    return name == u"name" || name == u"items" || name == u"folders" || name == u"entryid" ||
           name == u"defaultitemtype";
  }
  _variant_t Get(const std::u16string& name, const std::vector<_variant_t>&) override {
    if (name == u"name") return _variant_t(kel::Utf8ToUtf16(Store::NameOf(m_source.get())).c_str());
    if (name == u"entryid") return _variant_t(kel::Utf8ToUtf16(e_source_get_uid(m_source.get())).c_str());
    if (name == u"defaultitemtype") {
      // Outlook's item type numbers: a contacts folder answers 2, and a notes folder falls through
      // to 5.
      const int types[] = {m_kind == Kind::Appointment ? 1 : m_kind == Kind::Contact ? 2 : m_kind == Kind::Task ? 3 : 5};
      return _variant_t(types[0]);
    }
    // Copied into locals so that the readers below capture values and not this: a collection may
    // outlive the folder it came from.
    std::shared_ptr<Store> store = m_store;
    const Kind kind = m_kind;
    if (name == u"folders") {
      const bool isDefault = m_isDefault;
      return Object(NewCollection([store, kind, isDefault] {
                      std::vector<DispatchPtr> folders;
                      // Only a default folder has subfolders, so a recursive walk ends one level
                      // down.
                      if (!isDefault) return folders;
                      for (ESource* other : store->OtherSources(kind))
                        folders.emplace_back(new Folder(store, kind, other, false), false);
                      return folders;
                    }).GetInterfacePtr());
    }
    ESource* source = static_cast<ESource*>(g_object_ref(m_source.get()));
    // The reader is a std::function and has to be copyable; its copies share this one reference,
    // dropped with the last of them.
    auto held = std::shared_ptr<ESource>(source, [](ESource* s) { g_object_unref(s); });
    // Nothing is read until the collection is first used. Each request for Items makes a new
    // collection with its own position, so a caller has to keep one to walk it; asking for Items
    // again before every GetNext would yield the first item each time.
    return Object(NewCollection([store, kind, held] { return ItemsOf(store, kind, held.get()); }).GetInterfacePtr());
  }

 private:
  std::shared_ptr<Store> m_store;
  Kind m_kind;
  SourceRef m_source;
  bool m_isDefault;
};

DispatchPtr DefaultFolder(const std::shared_ptr<Store>& store, Kind kind) {
  ESource* source = store->DefaultSource(kind);
  if (!source) Fail(E_INVALIDARG, "the desktop's store has no default folder of that kind");
  return DispatchPtr(new Folder(store, kind, source, true), false);
}

class Namespace : public NamedDispatch {
 public:
  explicit Namespace(std::shared_ptr<Store> store) : m_store(std::move(store)) {}

 protected:
  bool Has(const std::u16string& name) const override {
    return name == u"getdefaultfolder" || name == u"folders" || name == u"getitemfromid" || name == u"logoff" ||
           name == u"logon";
  }
  _variant_t Get(const std::u16string& name, const std::vector<_variant_t>& args) override {
    // Accepted with any arguments and without effect, since the store is already connected.
    if (name == u"logoff" || name == u"logon") return _variant_t();
    if (name == u"getdefaultfolder") {
      Kind kind = Kind::Appointment;
      // The empty test comes first so that args[0] is read only when it exists.
      if (args.empty() || !KindOfDefaultFolder(static_cast<int>(static_cast<long>(args[0])), kind))
        _com_issue_error(E_INVALIDARG);
      return Object(DefaultFolder(m_store, kind).GetInterfacePtr());
    }
    if (name == u"folders") {
      std::shared_ptr<Store> store = m_store;
      return Object(NewCollection([store] {
                      std::vector<DispatchPtr> folders;
                      // A kind without a default source is left out here, where GetDefaultFolder
                      // raises an error for it.
                      for (Kind k : {Kind::Appointment, Kind::Contact, Kind::Note, Kind::Task})
                        if (ESource* source = store->DefaultSource(k))
                          folders.emplace_back(new Folder(store, k, source, true), false);
                      return folders;
                    }).GetInterfacePtr());
    }
    // GetItemFromID
    if (args.empty()) _com_issue_error(DISP_E_BADPARAMCOUNT);
    DispatchPtr item = ItemById(m_store, Utf8Of(args[0]));
    if (!item) Fail(kNotFound, "no item of the desktop's store has that id");
    return Object(item.GetInterfacePtr());
  }

 private:
  std::shared_ptr<Store> m_store;
};

class Application : public NamedDispatch {
 public:
  explicit Application(std::shared_ptr<Store> store) : m_store(std::move(store)) {}
  // Items that outlive the application name none.
  ~Application() override { m_store->SetApplication(nullptr); }

 protected:
  bool Has(const std::u16string& name) const override {
    return name == u"getnamespace" || name == u"createitem" || name == u"version" || name == u"name" ||
           name == u"session";
  }
  _variant_t Get(const std::u16string& name, const std::vector<_variant_t>& args) override {
    if (name == u"version") {
      // These macros come from the headers, so this is the version built against, not that of the
      // running server.
      const std::string version = std::to_string(EDS_MAJOR_VERSION) + "." + std::to_string(EDS_MINOR_VERSION);
      return _variant_t(kel::Utf8ToUtf16(version).c_str());
    }
    if (name == u"name") return _variant_t(u"Evolution Data Server");
    if (name == u"getnamespace" || name == u"session") {
      // Session needs no argument, while GetNamespace insists on "MAPI" in any letter case.
      if (name == u"getnamespace" && (args.empty() || Lower(TextOf(args[0])) != u"mapi")) _com_issue_error(E_INVALIDARG);
      // Made on first use and then kept, so later calls return the same object. It holds the store
      // and not the application, which avoids a reference cycle.
      if (!m_namespace) m_namespace = DispatchPtr(new Namespace(m_store), false);
      return Object(m_namespace.GetInterfacePtr());
    }
    // CreateItem: a new item of the kind, saved into the kind's default folder.
    Kind kind = Kind::Appointment;
    if (args.empty() || !KindOfItemType(static_cast<int>(static_cast<long>(args[0])), kind))
      Fail(E_INVALIDARG, "the desktop's store keeps no items of that kind");
    // This reference passes on to NewItem, so it is not released here.
    ESource* source = m_store->DefaultSource(kind);
    if (!source) Fail(E_FAIL, "the desktop's store has no default folder of that kind");
    return Object(NewItem(m_store, kind, source).GetInterfacePtr());
  }

 private:
  std::shared_ptr<Store> m_store;
  DispatchPtr m_namespace;
};

}  // namespace

}  // namespace kel::desktopstore

// Opens the desktop's store: the application object answering as Outlook's, or a
// failure with its reason (no session bus, no source registry) in why.
extern "C" HRESULT KelDesktopStoreOpen(IDispatch** app, char* why, size_t whySize) {
  using namespace kel::desktopstore;
  if (!app) return E_POINTER;
  *app = nullptr;
  std::string reason;
  std::shared_ptr<Store> store = Store::Connect(reason);
  if (!store) {
    // The reason is optional: a null buffer or a size of 0 skips it. A long one is cut, as strncpy
    // adds no terminator when the text fills the space; a size of 8 keeps 7 characters and the
    // terminator.
    if (why && whySize) {
      std::strncpy(why, reason.c_str(), whySize - 1);
      why[whySize - 1] = '\0';
    }
    return E_FAIL;
  }
  *app = new Application(store);
  // Set only once the object exists; the application's destructor clears it again.
  store->SetApplication(*app);
  return S_OK;
}
