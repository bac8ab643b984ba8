// The desktop's store (Evolution Data Server) as another program of the desktop sees
// it, through the server's own client libraries: items added, changed, read back and
// removed in the user's calendars, task lists, memo lists and address books, and
// sources of the user's added. For the tests that start a private server
// (DesktopStoreSession); the test program links the server's libraries.
#pragma once

#include <gtest/gtest.h>
#include <libebook/libebook.h>
#include <libecal/libecal.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kel::test {

// An item as the server keeps it: iCalendar properties or vCard attributes by name
// ("NAME" or "NAME;TYPE" for a typed attribute), values as their text.
using Fields = std::map<std::string, std::string>;

class DesktopStoreReader {
 public:
  // One registry for the test program, as the store keeps one: a registry taken down
  // leaks its proxies' signal data inside GLib.
  DesktopStoreReader() {
    static ESourceRegistry* const registry = [] {
      GError* error = nullptr;
      ESourceRegistry* made = e_source_registry_new_sync(nullptr, &error);
      if (error) g_error_free(error);
      return made;
    }();
    m_registry = registry;
  }
  ~DesktopStoreReader() {
    for (auto& [kind, client] : m_clients) g_object_unref(client);
  }
  DesktopStoreReader(const DesktopStoreReader&) = delete;
  DesktopStoreReader& operator=(const DesktopStoreReader&) = delete;

  // The default folder's client of a kind: 'T' tasks, 'E' events, 'C' contacts, 'N'
  // notes (the memo list).
  EClient* Client(char kind) {
    if (m_clients.count(kind)) return m_clients[kind];
    ESource* source = kind == 'T'   ? e_source_registry_ref_default_task_list(m_registry)
                      : kind == 'E' ? e_source_registry_ref_default_calendar(m_registry)
                      : kind == 'N' ? e_source_registry_ref_default_memo_list(m_registry)
                                    : e_source_registry_ref_default_address_book(m_registry);
    m_sources[kind] = e_source_get_uid(source);
    EClient* client = Connect(kind, source);
    g_object_unref(source);
    return m_clients[kind] = client;
  }
  static EClient* Connect(char kind, ESource* source) {
    GError* error = nullptr;
    EClient* client = kind == 'C' ? e_book_client_connect_sync(source, static_cast<guint32>(-1), nullptr, &error)
                                  : e_cal_client_connect_sync(source,
                                                              kind == 'T'   ? E_CAL_CLIENT_SOURCE_TYPE_TASKS
                                                              : kind == 'N' ? E_CAL_CLIENT_SOURCE_TYPE_MEMOS
                                                                            : E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                              static_cast<guint32>(-1), nullptr, &error);
    EXPECT_TRUE(client) << (error ? error->message : "");
    if (error) g_error_free(error);
    return client;
  }
  static const char* ExtensionOf(char kind) {
    return kind == 'T'   ? E_SOURCE_EXTENSION_TASK_LIST
           : kind == 'E' ? E_SOURCE_EXTENSION_CALENDAR
           : kind == 'N' ? E_SOURCE_EXTENSION_MEMO_LIST
                         : E_SOURCE_EXTENSION_ADDRESS_BOOK;
  }

  // Adds a calendar, task list, memo list or address book of the user's next to the
  // default ones, as the desktop's programs do; its uid.
  std::string AddSource(char kind, const std::string& name) { return AddSource(std::string(1, kind), name); }
  // The same for a source that holds several kinds (a calendar with events and tasks,
  // as CalDAV collections often are).
  std::string AddSource(const std::string& kinds, const std::string& name) {
    GError* error = nullptr;
    ESource* source = e_source_new(nullptr, nullptr, &error);
    EXPECT_TRUE(source) << (error ? error->message : "");
    if (!source) return std::string();
    e_source_set_display_name(source, name.c_str());
    e_source_set_parent(source, "local-stub");
    for (char kind : kinds)
      e_source_backend_set_backend_name(E_SOURCE_BACKEND(e_source_get_extension(source, ExtensionOf(kind))), "local");
    EXPECT_TRUE(e_source_registry_commit_source_sync(m_registry, source, nullptr, &error))
        << (error ? error->message : "");
    if (error) g_error_free(error);
    const std::string uid = e_source_get_uid(source);
    g_object_unref(source);
    return uid;
  }
  void RemoveSource(const std::string& uid) {
    if (ESource* source = e_source_registry_ref_source(m_registry, uid.c_str())) {
      EXPECT_TRUE(e_source_remove_sync(source, nullptr, nullptr));
      g_object_unref(source);
    }
  }
  // The helpers below work on that source for the kind (an empty uid: on the default
  // one again).
  void UseSource(char kind, const std::string& uid) {
    if (m_clients.count(kind)) g_object_unref(m_clients[kind]);
    m_clients.erase(kind);
    if (uid.empty()) return;
    ESource* source = e_source_registry_ref_source(m_registry, uid.c_str());
    ASSERT_TRUE(source) << uid;
    m_clients[kind] = Connect(kind, source);
    m_sources[kind] = uid;
    g_object_unref(source);
  }

  // The entry id the store's items answer for an item of a kind's default folder.
  std::string EntryId(char kind, const std::string& uid) {
    Client(kind);
    return m_sources[kind] + "/" + uid;
  }

  // Adds an item as another program would, from its iCalendar component or vCard
  // text; its uid.
  std::string Add(char kind, const std::string& text) {
    GError* error = nullptr;
    gchar* uid = nullptr;
    if (kind == 'C') {
      EContact* contact = e_contact_new_from_vcard(text.c_str());
      const bool added = e_book_client_add_contact_sync(E_BOOK_CLIENT(Client(kind)), contact,
                                                        E_BOOK_OPERATION_FLAG_NONE, &uid, nullptr, &error);
      g_object_unref(contact);
      EXPECT_TRUE(added) << (error ? error->message : "");
    } else {
      ICalComponent* comp = i_cal_component_new_from_string(text.c_str());
      EXPECT_TRUE(comp) << text;
      if (!comp) return std::string();
      const bool added = e_cal_client_create_object_sync(E_CAL_CLIENT(Client(kind)), comp, E_CAL_OPERATION_FLAG_NONE,
                                                         &uid, nullptr, &error);
      g_object_unref(comp);
      EXPECT_TRUE(added) << (error ? error->message : "");
    }
    if (error) g_error_free(error);
    std::string result = uid ? uid : "";
    g_free(uid);
    return result;
  }

  // Changes a stored contact or component as another program would.
  void ChangeContact(const std::string& uid, const std::function<void(EContact*)>& change) {
    EContact* contact = nullptr;
    ASSERT_TRUE(e_book_client_get_contact_sync(E_BOOK_CLIENT(Client('C')), uid.c_str(), &contact, nullptr, nullptr));
    change(contact);
    ASSERT_TRUE(e_book_client_modify_contact_sync(E_BOOK_CLIENT(Client('C')), contact, E_BOOK_OPERATION_FLAG_NONE,
                                                  nullptr, nullptr));
    g_object_unref(contact);
  }
  void ChangeComponent(char kind, const std::string& uid, const std::function<void(ICalComponent*)>& change) {
    ICalComponent* comp = nullptr;
    ASSERT_TRUE(e_cal_client_get_object_sync(E_CAL_CLIENT(Client(kind)), uid.c_str(), nullptr, &comp, nullptr, nullptr));
    change(comp);
    ASSERT_TRUE(e_cal_client_modify_object_sync(E_CAL_CLIENT(Client(kind)), comp, E_CAL_OBJ_MOD_ALL,
                                                E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr));
    g_object_unref(comp);
  }

  // Gives an item a new title as another program would (dated now).
  void Retitle(char kind, const std::string& uid, const std::string& title) {
    if (kind == 'C') {
      ChangeContact(uid, [&](EContact* contact) { e_contact_set(contact, E_CONTACT_FULL_NAME, title.c_str()); });
      return;
    }
    ChangeComponent(kind, uid, [&](ICalComponent* comp) {
      i_cal_component_set_summary(comp, title.c_str());
      ICalProperty* stamp = i_cal_component_get_first_property(comp, I_CAL_LASTMODIFIED_PROPERTY);
      if (stamp) {
        i_cal_component_remove_property(comp, stamp);
        g_object_unref(stamp);
      }
      ICalTime* now = i_cal_time_new_current_with_zone(i_cal_timezone_get_utc_timezone());
      i_cal_component_take_property(comp, i_cal_property_new_lastmodified(now));
      g_object_unref(now);
    });
  }

  // Changes one field of a contact as another program would.
  void SetContactField(const std::string& uid, EContactField field, const char* value) {
    ChangeContact(uid, [&](EContact* contact) { e_contact_set(contact, field, value); });
  }

  // The titles of a kind's default folder.
  std::vector<std::string> Titles(char kind) {
    std::vector<std::string> titles;
    for (const std::string& uid : Uids(kind)) {
      const Fields fields = Read(kind, uid);
      auto it = fields.find(kind == 'C' ? "FN" : "SUMMARY");
      titles.push_back(it == fields.end() ? std::string() : it->second);
    }
    std::sort(titles.begin(), titles.end());
    return titles;
  }

  // Empties a kind's default folder.
  void Clear(char kind) {
    for (const std::string& uid : Uids(kind)) Remove(kind, uid);
  }

  // The uids of a default folder's items.
  std::vector<std::string> Uids(char kind) {
    std::vector<std::string> uids;
    if (kind == 'C') {
      GSList* contacts = nullptr;
      e_book_client_get_contacts_sync(E_BOOK_CLIENT(Client(kind)), "", &contacts, nullptr, nullptr);
      for (GSList* l = contacts; l; l = l->next)
        uids.push_back(static_cast<const char*>(e_contact_get_const(E_CONTACT(l->data), E_CONTACT_UID)));
      g_slist_free_full(contacts, g_object_unref);
      return uids;
    }
    GSList* comps = nullptr;
    e_cal_client_get_object_list_sync(E_CAL_CLIENT(Client(kind)), "#t", &comps, nullptr, nullptr);
    for (GSList* l = comps; l; l = l->next) uids.push_back(i_cal_component_get_uid(I_CAL_COMPONENT(l->data)));
    g_slist_free_full(comps, g_object_unref);
    return uids;
  }

  // The fields of an item by its uid; empty when the folder has none of that uid.
  Fields Read(char kind, const std::string& uid) {
    Fields fields;
    GError* error = nullptr;
    if (kind == 'C') {
      EContact* contact = nullptr;
      if (!e_book_client_get_contact_sync(E_BOOK_CLIENT(Client(kind)), uid.c_str(), &contact, nullptr, &error)) {
        g_error_free(error);
        return fields;
      }
      for (GList* a = e_vcard_get_attributes(E_VCARD(contact)); a; a = a->next) {
        EVCardAttribute* attr = static_cast<EVCardAttribute*>(a->data);
        std::string name = e_vcard_attribute_get_name(attr);
        for (const char* type : {"HOME", "WORK", "CELL", "FAX", "CAR", "PAGER", "ISDN", "VOICE"})
          if (e_vcard_attribute_has_type(attr, type)) name += std::string(";") + type;
        std::string value;
        for (GList* v = e_vcard_attribute_get_values(attr); v; v = v->next)
          value += (v == e_vcard_attribute_get_values(attr) ? "" : ";") + std::string(static_cast<const char*>(v->data));
        fields.emplace(name, value);
      }
      g_object_unref(contact);
      return fields;
    }
    ICalComponent* comp = nullptr;
    if (!e_cal_client_get_object_sync(E_CAL_CLIENT(Client(kind)), uid.c_str(), nullptr, &comp, nullptr, &error)) {
      g_error_free(error);
      return fields;
    }
    for (ICalProperty* p = i_cal_component_get_first_property(comp, I_CAL_ANY_PROPERTY); p;
         p = i_cal_component_get_next_property(comp, I_CAL_ANY_PROPERTY)) {
      gchar* name = i_cal_property_get_property_name(p);  // both strings are the caller's
      gchar* value = i_cal_property_get_value_as_string(p);
      fields.emplace(name ? name : "", value ? value : "");
      g_free(name);
      g_free(value);
      g_object_unref(p);
    }
    ICalComponent* alarm = i_cal_component_get_first_component(comp, I_CAL_VALARM_COMPONENT);
    if (alarm) {
      fields.emplace("VALARM", "");
      g_object_unref(alarm);
    }
    g_object_unref(comp);
    return fields;
  }

  // A property of a calendar item as it is stored, its parameters with it (the first
  // line of its kind, without the line end); empty when it has none.
  std::string Line(char kind, const std::string& uid, ICalPropertyKind property) {
    ICalComponent* comp = nullptr;
    GError* error = nullptr;
    if (!e_cal_client_get_object_sync(E_CAL_CLIENT(Client(kind)), uid.c_str(), nullptr, &comp, nullptr, &error)) {
      g_error_free(error);
      return std::string();
    }
    std::string line;
    if (ICalProperty* p = i_cal_component_get_first_property(comp, property)) {
      gchar* text = i_cal_property_as_ical_string(p);
      line = text ? text : "";
      g_free(text);
      g_object_unref(p);
    }
    g_object_unref(comp);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  }

  // Changes an item as another program would: a property the items do not carry.
  void AddForeignField(char kind, const std::string& uid) {
    if (kind == 'C') {
      ChangeContact(uid, [](EContact* contact) {
        EVCardAttribute* attr = e_vcard_attribute_new(nullptr, "X-OTHER-PROGRAM");
        e_vcard_attribute_add_value(attr, "kept");
        e_vcard_append_attribute(E_VCARD(contact), attr);
      });
      return;
    }
    ChangeComponent(kind, uid, [](ICalComponent* comp) {
      ICalProperty* p = i_cal_property_new_x("kept");
      i_cal_property_set_x_name(p, "X-OTHER-PROGRAM");
      i_cal_component_take_property(comp, p);
    });
  }

  void Remove(char kind, const std::string& uid) {
    if (kind == 'C') {
      ASSERT_TRUE(e_book_client_remove_contact_by_uid_sync(E_BOOK_CLIENT(Client(kind)), uid.c_str(),
                                                           E_BOOK_OPERATION_FLAG_NONE, nullptr, nullptr));
      return;
    }
    ASSERT_TRUE(e_cal_client_remove_object_sync(E_CAL_CLIENT(Client(kind)), uid.c_str(), nullptr, E_CAL_OBJ_MOD_ALL,
                                                E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr));
  }

 private:
  ESourceRegistry* m_registry = nullptr;
  std::map<char, EClient*> m_clients;
  std::map<char, std::string> m_sources;
};

}  // namespace kel::test
