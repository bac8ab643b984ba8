#include "desktopstore/Store.h"

#include <algorithm>

#include "desktopstore/Dispatch.h"

namespace kel::desktopstore {

namespace {

// How long a client waits for its backend to come online: not at all (the server
// takes -1 so). The wait needs a running main loop to see the change; a local calendar
// answers at once, and a remote one that is not online yet fails its call, which is
// reported.
constexpr guint32 kConnectWait = static_cast<guint32>(-1);

const char* ExtensionOf(Kind kind) {
  switch (kind) {
    case Kind::Appointment:
      return E_SOURCE_EXTENSION_CALENDAR;
    case Kind::Task:
      return E_SOURCE_EXTENSION_TASK_LIST;
    case Kind::Note:
      return E_SOURCE_EXTENSION_MEMO_LIST;
    case Kind::Contact:
      return E_SOURCE_EXTENSION_ADDRESS_BOOK;
  }
  return E_SOURCE_EXTENSION_CALENDAR;
}

ECalClientSourceType CalendarType(Kind kind) {
  return kind == Kind::Task   ? E_CAL_CLIENT_SOURCE_TYPE_TASKS
         : kind == Kind::Note ? E_CAL_CLIENT_SOURCE_TYPE_MEMOS
                              : E_CAL_CLIENT_SOURCE_TYPE_EVENTS;
}

}  // namespace

bool KindOfDefaultFolder(int folder, Kind& kind) {
  switch (folder) {
    case olFolderCalendar:
      kind = Kind::Appointment;
      return true;
    case olFolderContacts:
      kind = Kind::Contact;
      return true;
    case olFolderNotes:
      kind = Kind::Note;
      return true;
    case olFolderTasks:
      kind = Kind::Task;
      return true;
    default:
      return false;
  }
}

bool KindOfItemType(int type, Kind& kind) {
  switch (type) {
    case olAppointmentItem:
      kind = Kind::Appointment;
      return true;
    case olContactItem:
      kind = Kind::Contact;
      return true;
    case olTaskItem:
      kind = Kind::Task;
      return true;
    case olNoteItem:
      kind = Kind::Note;
      return true;
    default:
      return false;
  }
}

std::shared_ptr<Store> Store::Connect(std::string& why) {
  // One registry for the process, as GLib keeps one session bus connection for it:
  // a registry that goes leaks its proxies' signal data (GLib hands it back on the
  // registry's own thread, whose loop has already ended), so a store opened again
  // takes the same one.
  static std::mutex lock;
  static ESourceRegistry* registry = nullptr;
  std::lock_guard<std::mutex> held(lock);
  if (!registry) {
    // The program outlives its session bus: GLib would end it (SIGTERM) when the bus
    // goes, as it does for its own desktop programs.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(bus, FALSE);
      g_object_unref(bus);
    }
    GError* error = nullptr;
    registry = e_source_registry_new_sync(nullptr, &error);
    if (!registry) {
      why = error && error->message ? error->message : "the source registry cannot be reached";
      if (error) g_error_free(error);
      return nullptr;
    }
  }
  return std::shared_ptr<Store>(new Store(registry));
}

Store::~Store() {
  for (auto& [uid, client] : m_calendars) g_object_unref(client);
  for (auto& [uid, client] : m_books) g_object_unref(client);
}

ESource* Store::DefaultSource(Kind kind) {
  switch (kind) {
    case Kind::Appointment:
      return e_source_registry_ref_default_calendar(m_registry);
    case Kind::Task:
      return e_source_registry_ref_default_task_list(m_registry);
    case Kind::Note:
      return e_source_registry_ref_default_memo_list(m_registry);
    case Kind::Contact:
      return e_source_registry_ref_default_address_book(m_registry);
  }
  return nullptr;
}

std::vector<ESource*> Store::OtherSources(Kind kind) {
  std::vector<ESource*> others;
  SourceRef fallback(DefaultSource(kind));
  const std::string defaultUid = fallback ? e_source_get_uid(fallback.get()) : "";
  GList* enabled = e_source_registry_list_enabled(m_registry, ExtensionOf(kind));
  for (GList* l = enabled; l; l = l->next) {
    ESource* source = E_SOURCE(l->data);
    if (defaultUid != e_source_get_uid(source)) others.push_back(static_cast<ESource*>(g_object_ref(source)));
  }
  g_list_free_full(enabled, g_object_unref);
  std::stable_sort(others.begin(), others.end(),
                   [](ESource* a, ESource* b) { return g_utf8_collate(NameOf(a).c_str(), NameOf(b).c_str()) < 0; });
  return others;
}

ESource* Store::SourceOf(const std::string& uid, std::vector<Kind>& kinds) {
  kinds.clear();
  ESource* source = e_source_registry_ref_source(m_registry, uid.c_str());
  if (!source) return nullptr;
  for (Kind k : {Kind::Contact, Kind::Appointment, Kind::Task, Kind::Note})
    if (e_source_has_extension(source, ExtensionOf(k))) kinds.push_back(k);
  if (kinds.empty()) {
    g_object_unref(source);
    return nullptr;
  }
  return source;
}

std::string Store::NameOf(ESource* source) {
  const gchar* name = source ? e_source_get_display_name(source) : nullptr;
  return name ? name : "";
}

ECalClient* Store::Calendar(ESource* source, Kind kind) {
  const std::string key = std::string(e_source_get_uid(source)) + "/" + ExtensionOf(kind);
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_calendars.find(key);
  if (it != m_calendars.end()) return it->second;
  GError* error = nullptr;
  EClient* client = e_cal_client_connect_sync(source, CalendarType(kind), kConnectWait, nullptr, &error);
  if (!client) Fail(E_FAIL, "opening \"" + NameOf(source) + "\"", error);
  ECalClient* calendar = E_CAL_CLIENT(client);
  m_calendars.emplace(key, calendar);
  return calendar;
}

EBookClient* Store::Book(ESource* source) {
  const std::string key = e_source_get_uid(source);
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_books.find(key);
  if (it != m_books.end()) return it->second;
  GError* error = nullptr;
  EClient* client = e_book_client_connect_sync(source, kConnectWait, nullptr, &error);
  if (!client) Fail(E_FAIL, "opening \"" + NameOf(source) + "\"", error);
  EBookClient* book = E_BOOK_CLIENT(client);
  m_books.emplace(key, book);
  return book;
}

std::string Store::EntryId(const std::string& sourceUid, const std::string& uid) { return sourceUid + "/" + uid; }

bool Store::SplitEntryId(const std::string& entryId, std::string& sourceUid, std::string& uid) {
  const size_t slash = entryId.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == entryId.size()) return false;
  sourceUid = entryId.substr(0, slash);
  uid = entryId.substr(slash + 1);
  return true;
}

}  // namespace kel::desktopstore
