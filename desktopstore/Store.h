// The connection to the desktop's store (Evolution Data Server): its source registry,
// one client per calendar, task list, memo list or address book, opened on first use
// and kept for the process. Items are named by entry ids "<source uid>/<item uid>"
// (a source's uid is a file name and holds no "/").
#pragma once

#include <libebook/libebook.h>
#include <libecal/libecal.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/OleAuto.h"

#include "kelmirshare/interchange/outlook/OutlookNames.h"

namespace kel::desktopstore {

// The kinds of item, by Outlook's item classes.
enum class Kind { Appointment = olAppointment, Contact = olContact, Note = olNote, Task = olTask };

// The kind of a folder of Outlook's default folders (calendar 9, contacts 10, notes
// 12, tasks 13); false for the others.
bool KindOfDefaultFolder(int folder, Kind& kind);
// Outlook's item type (OlItemType) of a kind and back.
bool KindOfItemType(int type, Kind& kind);

class Store {
 public:
  // Reaches the registry (one for the process, kept to its end); null (and the reason
  // in why) when it cannot.
  static std::shared_ptr<Store> Connect(std::string& why);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The user's default source of a kind, with a reference for the caller; null when
  // it has none.
  ESource* DefaultSource(Kind kind);
  // The user's other enabled sources of a kind (the default one left out), by their
  // display names, each with a reference for the caller.
  std::vector<ESource*> OtherSources(Kind kind);
  // A source by uid and the kinds of items it holds (a calendar of the desktop may
  // hold events and tasks alike); null when none has the uid or it holds none of them.
  ESource* SourceOf(const std::string& uid, std::vector<Kind>& kinds);
  // The source's display name.
  static std::string NameOf(ESource* source);

  // The client of a source (kept by the store); raises when it cannot be opened.
  ECalClient* Calendar(ESource* source, Kind kind);
  EBookClient* Book(ESource* source);

  // The application object answering for the store, as its items name it (not held:
  // the application holds the store, and takes its name away as it goes).
  void SetApplication(IDispatch* app) { m_app = app; }
  IDispatch* Application() const { return m_app; }

  static std::string EntryId(const std::string& sourceUid, const std::string& uid);
  // Splits an entry id; false when it has no "/".
  static bool SplitEntryId(const std::string& entryId, std::string& sourceUid, std::string& uid);

 private:
  explicit Store(ESourceRegistry* registry) : m_registry(registry) {}
  ESourceRegistry* m_registry;  // not held: the process keeps it
  IDispatch* m_app = nullptr;
  std::mutex m_lock;
  std::map<std::string, ECalClient*> m_calendars;
  std::map<std::string, EBookClient*> m_books;
};

// Sources and clients held by a GLib reference.
struct Unref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
using SourceRef = std::unique_ptr<ESource, Unref>;

}  // namespace kel::desktopstore
