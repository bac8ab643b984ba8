/*
 * Presents the events, tasks, memos and contacts of Evolution Data Server as items with Outlook's
 * property names. An Item holds typed values in a map: Load fills it from a copy of the stored
 * object, Put changes a value and marks it dirty, and Save writes the dirty values into another
 * copy, sends that and loads the stored result back. ItemById and ItemsOf return loaded items,
 * NewItem one that Save has yet to create. A series hands out a Pattern, which lets the calendar
 * expand it and returns single occurrences as read-only items. Dates are OLE dates in local time
 * throughout.
 */
#include "desktopstore/Items.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "platform/shell/DesktopApps.h"
#include "platform/text/Codec.h"
#include "platform/time/Clock.h"

namespace kel::desktopstore {

namespace {

// Outlook's "no date".
constexpr double kNoDate = 949998.0;
// Outlook's task states, importance, busy states and sensitivities.
enum : long { kNotStarted = 0, kInProgress = 1, kComplete = 2, kWaiting = 3, kDeferred = 4 };
enum : long { kImportanceLow = 0, kImportanceNormal = 1, kImportanceHigh = 2 };
enum : long { kFree = 0, kTentative = 1, kBusy = 2, kOutOfOffice = 3 };
enum : long { kSensitivityNormal = 0, kPrivate = 2, kConfidential = 3 };
// Outlook's recurrence states of an appointment.
enum : long { kRecurNone = 0, kRecurMaster = 1, kRecurOccurrence = 2, kRecurException = 3 };
// iCalendar priorities written for Outlook's importance (RFC 5545: 1 highest, 5
// medium, 9 lowest).
constexpr int kPriorityHigh = 1, kPriorityNormal = 5, kPriorityLow = 9;
// The task states iCalendar lacks and the out-of-office state, in properties of our
// own and the one other programs read for it.
constexpr char kTaskStateProperty[] = "X-KELMIR-TASK-STATUS";
constexpr char kOwnerProperty[] = "X-KELMIR-OWNER";
constexpr char kBusyProperty[] = "X-MICROSOFT-CDO-BUSYSTATUS";

// Compares whole days, so 949998.25 is no date either; an OLE date of 0 counts as unset too.
bool IsNoDate(double date) { return static_cast<long long>(date) == static_cast<long long>(kNoDate) || date == 0; }

_variant_t DateValue(double date) { return _variant_t(date, VT_DATE); }
_variant_t Text(const std::string& utf8) { return _variant_t(kel::Utf8ToUtf16(utf8).c_str()); }
_variant_t Text(const char* utf8) { return Text(std::string(utf8 ? utf8 : "")); }
_variant_t Long(long value) { return _variant_t(static_cast<int>(value)); }
_variant_t Bool(bool value) { return _variant_t(value); }

// Goes through a double, which also serves dates: a VT_DATE gives its day number with the time as
// the fraction.
double Number(const _variant_t& value) {
  _variant_t d;
  if (FAILED(VariantChangeType(&d, &value, 0, VT_R8))) _com_issue_error(DISP_E_TYPEMISMATCH);
  return d.dblVal;
}
// Halves are rounded away from zero: 2.5 gives 3 and -2.5 gives -3.
long LongOf(const _variant_t& value) { return static_cast<long>(std::lround(Number(value))); }
// Tested against 0 and not 1, because a true VT_BOOL converts to -1.
bool BoolOf(const _variant_t& value) { return Number(value) != 0; }

// The local date of an OLE date as year, month, day.
void LocalDay(double date, int& year, int& month, int& day) {
  SYSTEMTIME st{};
  // The margin of 1e-8 day, just under a millisecond, makes up for rounding in the fraction:
  // 45000.999999999 is meant as midnight of day 45001 and would otherwise fall on the day before.
  VariantTimeToSystemTime(std::floor(date + 1e-8), &st);
  year = st.wYear;
  month = st.wMonth;
  day = st.wDay;
}

double DateOfDay(int year, int month, int day) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  DATE date = 0;
  SystemTimeToVariantTime(&st, &date);
  return date;
}

std::string Lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The categories of Outlook's text ("a, b" or "a; b") one by one.
std::vector<std::string> SplitCategories(const std::string& text) {
  std::vector<std::string> names;
  std::string current;
  // Trims blanks and drops empty names: "Work, ,Home;" gives "Work" and "Home".
  auto flush = [&] {
    const size_t first = current.find_first_not_of(' ');
    const size_t last = current.find_last_not_of(' ');
    if (first != std::string::npos) names.push_back(current.substr(first, last - first + 1));
    current.clear();
  };
  for (char c : text) {
    if (c == ',' || c == ';')
      flush();
    else
      current += c;
  }
  // The last name has no separator after it, so it is still waiting in current.
  flush();
  return names;
}

std::string JoinCategories(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) {
    if (!text.empty()) text += ", ";
    text += n;
  }
  return text;
}

// ---------------------------------------------------------------------------
// The item: properties by Outlook's names, written back when put.

class Item : public NamedDispatch {
 public:
  Item(std::shared_ptr<Store> store, Kind kind, ESource* source) : m_store(std::move(store)), m_kind(kind), m_source(source) {
    // The type a property gets here is the one Put later converts to, so a property has to be
    // defined with its proper type before anyone can put it. The item takes over the reference to
    // source; a caller that goes on using its own adds one first.
    Define(u"Class", Long(static_cast<long>(kind)));
    Define(u"EntryID", Text(""));
    Define(u"Subject", Text(""));
    Define(u"Body", Text(""));
    Define(u"Categories", Text(""));
    const double now = DateOfTime(std::time(nullptr));
    Define(u"LastModificationTime", DateValue(now));
    Define(u"CreationTime", DateValue(now));
  }

 protected:
  bool Has(const std::u16string& name) const override {
    return m_props.count(name) || name == u"save" || name == u"delete" || name == u"display" || name == u"close" ||
           name == u"application";
  }

  _variant_t Get(const std::u16string& name, const std::vector<_variant_t>&) override {
    if (name == u"save") {
      Save();
      // Reached only when Save did not throw. After a failed save the names stay marked, so the
      // next attempt writes them again.
      m_dirty.clear();
      return _variant_t();
    }
    if (name == u"delete") {
      Delete();
      return _variant_t();
    }
    if (name == u"close") return _variant_t();
    // As Outlook's items do, an item names its application: readers tell the store's
    // items by it.
    if (name == u"application") return Object(m_store->Application());
    if (name == u"display") {
      Display();
      return _variant_t();
    }
    // Invoke has asked Has before calling, so a name that gets this far is in the map.
    return m_props.at(name);
  }

  void Put(const std::u16string& name, const _variant_t& value) override {
    auto it = m_props.find(name);
    if (it == m_props.end() || ReadOnly(name)) _com_issue_error(DISP_E_MEMBERNOTFOUND);
    _variant_t typed;
    // The value takes the type the property already has: the text "2" put into Status is kept as
    // the number 2. A value that does not convert leaves the old one and the dirty marks
    // untouched.
    if (FAILED(VariantChangeType(&typed, &value, 0, it->second.vt))) _com_issue_error(DISP_E_TYPEMISMATCH);
    it->second = typed;
    m_dirty.insert(name);
  }

  // Holds for callers only. Load and the constructors set these values through Define, which does
  // not ask here.
  static bool ReadOnly(const std::u16string& name) {
    return name == u"class" || name == u"entryid" || name == u"lastmodificationtime" || name == u"creationtime" ||
           name == u"recurrencestate" || name == u"isrecurring";
  }

  virtual void Save() = 0;
  virtual void Delete() = 0;

  // Outlook's Display: the store has no window of its own, so the desktop's program
  // for the item's kind shows it (whether modal was asked or not).
  void Display() const {
    // The desktop's program finds the item by its source and uid, so it must have been stored
    // first. After Delete the item counts as unsaved again.
    if (m_isNew || m_uid.empty()) Fail(E_FAIL, "an item not saved in the desktop's store cannot be shown");
    shell::StoreItemKind kind = shell::StoreItemKind::Task;
    const char* what = "task lists";
    switch (m_kind) {
      case Kind::Appointment: kind = shell::StoreItemKind::Event; what = "calendars"; break;
      case Kind::Task: kind = shell::StoreItemKind::Task; what = "task lists"; break;
      case Kind::Note: kind = shell::StoreItemKind::Memo; what = "memos"; break;
      case Kind::Contact: kind = shell::StoreItemKind::Contact; what = "address books"; break;
    }
    switch (shell::ShowStoreItem(kind, e_source_get_uid(m_source.get()), m_uid)) {
      case shell::StoreItemShown::Shown:
        return;
      // Fail does not return, so this case does not run into the next one.
      case shell::StoreItemShown::NoProgram:
        Fail(E_FAIL, std::string("no program of the desktop for ") + what + " is installed to show \"" +
                         Utf8(u"Subject") + "\"");
      case shell::StoreItemShown::NotStarted:
        Fail(E_FAIL, std::string("the desktop's program for ") + what + " did not start (" + std::strerror(errno) + ")");
    }
  }

  // Stores the name in lower case, the form in which Invoke passes names, and leaves the dirty
  // marks alone. That is why loaded values are not written back by the next save.
  void Define(const std::u16string& name, const _variant_t& value) { m_props[Lower(name)] = value; }
  // Only for names that were defined before: at throws for any other.
  const _variant_t& Value(const char16_t* name) const { return m_props.at(Lower(name)); }
  std::string Utf8(const char16_t* name) const { return Utf8Of(Value(name)); }
  // In a new item every property counts as dirty, so the defaults are written too: a new task gets
  // priority 5 although nobody put an Importance.
  bool Dirty(const char16_t* name) const { return m_isNew || m_dirty.count(Lower(name)); }
  void SetEntryId() {
    Define(u"EntryID", Text(Store::EntryId(e_source_get_uid(m_source.get()), m_uid)));
  }

  std::shared_ptr<Store> m_store;
  Kind m_kind;
  SourceRef m_source;
  std::string m_uid;
  // True until the first Load and again after Delete. Saving a deleted item therefore stores it as
  // a new one, under a new uid.
  bool m_isNew = true;
  std::map<std::u16string, _variant_t> m_props;
  // Lower-case names of the properties put since the last load or save.
  std::set<std::u16string> m_dirty;
};

// ---------------------------------------------------------------------------
// Events, tasks and notes.

struct Own {
  // The libical-glib objects are GObject wrappers. Dropping the reference to a property read from
  // a component releases the wrapper, and the property stays in its component.
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
using PropertyRef = std::unique_ptr<ICalProperty, Own>;
using TimeRef = std::unique_ptr<ICalTime, Own>;
using ComponentRef = std::unique_ptr<ICalComponent, Own>;

void RemoveAll(ICalComponent* comp, ICalPropertyKind kind, const char* xName = nullptr) {
  // Collected first and removed afterwards, because the component keeps a single position for
  // walking its properties and a removal during the walk would disturb it.
  std::vector<ICalProperty*> doomed;
  for (ICalProperty* p = i_cal_component_get_first_property(comp, kind); p;
       p = i_cal_component_get_next_property(comp, kind)) {
    // With xName only the extension properties of that name go, compared without case; those of
    // other programs stay.
    if (xName && Lowered(i_cal_property_get_x_name(p) ? i_cal_property_get_x_name(p) : "") != Lowered(xName)) {
      g_object_unref(p);
      continue;
    }
    doomed.push_back(p);
  }
  for (ICalProperty* p : doomed) {
    i_cal_component_remove_property(comp, p);
    g_object_unref(p);
  }
}

// Replaces the properties of a kind with one (or none).
void Replace(ICalComponent* comp, ICalPropertyKind kind, ICalProperty* with) {
  // The replacement is built by the caller before this runs, so it may still be made from the
  // property removed here. The component then takes over the reference to it.
  RemoveAll(comp, kind);
  if (with) i_cal_component_take_property(comp, with);
}

void ReplaceX(ICalComponent* comp, const char* name, const std::string& value) {
  RemoveAll(comp, I_CAL_X_PROPERTY, name);
  // An empty value is stored as no property at all, which XValue reads back as empty text.
  if (value.empty()) return;
  ICalProperty* p = i_cal_property_new_x(value.c_str());
  i_cal_property_set_x_name(p, name);
  i_cal_component_take_property(comp, p);
}

std::string XValue(ICalComponent* comp, const char* name) {
  std::string value;
  for (ICalProperty* p = i_cal_component_get_first_property(comp, I_CAL_X_PROPERTY); p;
       p = i_cal_component_get_next_property(comp, I_CAL_X_PROPERTY)) {
    const char* x = i_cal_property_get_x_name(p);
    // The first value that is not empty wins. The loop still goes on to the end, since each
    // property it is handed has to be released.
    if (value.empty() && x && Lowered(x) == Lowered(name)) {
      const char* v = i_cal_property_get_x(p);
      value = v ? v : "";
    }
    g_object_unref(p);
  }
  return value;
}

// Keeps the day and drops the time: 45000.75, which is 18:00 on 15 March 2023, becomes the plain
// date 2023-03-15. A date has no zone, so it is the same day for every reader. The caller owns the
// result.
ICalTime* DayTime(double date) {
  int y = 0, m = 0, d = 0;
  LocalDay(date, y, m, d);
  ICalTime* t = i_cal_time_new_null_time();
  i_cal_time_set_date(t, y, m, d);
  i_cal_time_set_is_date(t, TRUE);
  return t;
}

ICalTime* UtcTime(time_t when) {
  return i_cal_time_new_from_timet_with_zone(when, FALSE, i_cal_timezone_get_utc_timezone());
}

ICalProperty* FirstProperty(ICalComponent* comp, ICalPropertyKind kind) {
  return i_cal_component_get_first_property(comp, kind);
}

// The date or time a property holds (a copy); null when it holds none.
ICalTime* TimeOf(ICalProperty* prop) {
  ICalValue* value = i_cal_property_get_value(prop);
  if (!value) return nullptr;
  ICalTime* time = i_cal_value_get_datetime(value);
  g_object_unref(value);
  return time;
}

// The zone a time property names by its TZID, through the calendar's zones; null for
// UTC, dates, floating times and zones the calendar does not know.
ICalTimezone* ZoneOf(ECalClient* client, ICalProperty* prop, std::string& tzid) {
  gchar* name = prop ? i_cal_property_get_parameter_as_string(prop, "TZID") : nullptr;
  if (!name) return nullptr;
  // Filled in even when the zone is then not found; TimeProperty writes it back only together with
  // a zone.
  tzid = name;
  g_free(name);
  GError* error = nullptr;
  ICalTimezone* found = nullptr;
  if (e_cal_client_get_timezone_sync(client, tzid.c_str(), &found, nullptr, &error) && found)
    return static_cast<ICalTimezone*>(g_object_ref(found));  // the client keeps its own
  if (error) g_error_free(error);
  return nullptr;
}

// A time's OLE date: dates as they stand, times in their zone (UTC, the zone the time
// carries, the zone of the property's TZID through the calendar's zones, else
// floating: local).
double DateIn(ECalClient* client, ICalTime* t, ICalProperty* prop) {
  if (i_cal_time_is_null_time(t)) return kNoDate;
  // Has to come before the zone steps: a date converted from one zone to another could land on the
  // neighbouring day.
  if (i_cal_time_is_date(t)) return DateOfDay(i_cal_time_get_year(t), i_cal_time_get_month(t), i_cal_time_get_day(t));
  if (i_cal_time_is_utc(t)) return DateOfTime(i_cal_time_as_timet_with_zone(t, i_cal_timezone_get_utc_timezone()));
  std::unique_ptr<ICalTimezone, Own> zone(i_cal_time_get_timezone(t));
  // The time's own zone goes first. The TZID is looked up only when the time carries none, and not
  // at all without a client, which is how Pattern::LocalClock gets a time read as local.
  if (!zone && client) {
    std::string tzid;
    zone.reset(ZoneOf(client, prop, tzid));
  }
  if (zone) return DateOfTime(i_cal_time_as_timet_with_zone(t, zone.get()));
  struct tm local {};
  // struct tm counts years from 1900 and months from 0, so March 2024 is 124 and 2.
  local.tm_year = i_cal_time_get_year(t) - 1900;
  local.tm_mon = i_cal_time_get_month(t) - 1;
  local.tm_mday = i_cal_time_get_day(t);
  local.tm_hour = i_cal_time_get_hour(t);
  local.tm_min = i_cal_time_get_minute(t);
  local.tm_sec = i_cal_time_get_second(t);
  // Lets mktime find out whether daylight-saving time applied on that day.
  local.tm_isdst = -1;
  return DateOfTime(std::mktime(&local));
}

// The recurrence pattern of a series (the master's component is copied); below.
DispatchPtr NewPattern(const std::shared_ptr<Store>& store, ESource* source, ICalComponent* master, double startTime);

class CalendarItem : public Item {
 public:
  CalendarItem(std::shared_ptr<Store> store, Kind kind, ESource* source) : Item(std::move(store), kind, source) {
    // A note has no properties beyond those of Item, so it passes both branches.
    if (kind == Kind::Task) {
      Define(u"DueDate", DateValue(kNoDate));
      Define(u"StartDate", DateValue(kNoDate));
      Define(u"Status", Long(kNotStarted));
      Define(u"Importance", Long(kImportanceNormal));
      Define(u"Owner", Text(""));
      Define(u"Complete", Bool(false));
    } else if (kind == Kind::Appointment) {
      const double now = DateOfTime(std::time(nullptr));
      Define(u"Start", DateValue(now));
      Define(u"End", DateValue(now));
      Define(u"AllDayEvent", Bool(false));
      Define(u"Location", Text(""));
      Define(u"BusyStatus", Long(kBusy));
      Define(u"Sensitivity", Long(kSensitivityNormal));
      Define(u"ReminderSet", Bool(false));
      Define(u"ReminderMinutesBeforeStart", Long(15));
      Define(u"RecurrenceState", Long(0));
      Define(u"IsRecurring", Bool(false));
    }
  }

  // An occurrence of a series: the instance's component with the instance's own times.
  // It is read only: saving or deleting it would write the whole series.
  void LoadOccurrence(ICalComponent* comp, double start, double end, bool allDay, bool exception) {
    // Must come first: it sets the times of the component itself, which for an ordinary occurrence
    // is the master with the start of the whole series. The definitions below replace them with
    // the occurrence's own.
    Load(comp);
    Define(u"Start", DateValue(start));
    Define(u"End", DateValue(end));
    Define(u"AllDayEvent", Bool(allDay));
    Define(u"RecurrenceState", Long(exception ? kRecurException : kRecurOccurrence));
    Define(u"IsRecurring", Bool(true));
    m_occurrence = true;
  }

  // Takes the component's values (the component is copied).
  void Load(ICalComponent* comp) {
    // The item keeps its own copy, so the caller may release the component or the list it came
    // from. Save later starts from this copy and so keeps the properties that have no Outlook name
    // here.
    m_comp.reset(i_cal_component_clone(comp));
    m_isNew = false;
    m_dirty.clear();
    const char* uid = i_cal_component_get_uid(comp);
    m_uid = uid ? uid : "";
    // The entry id is built from the source and m_uid, so it has to follow the assignment of the
    // uid.
    SetEntryId();
    Define(u"Subject", Text(i_cal_component_get_summary(comp)));
    Define(u"Body", Text(i_cal_component_get_description(comp)));
    std::vector<std::string> categories;
    for (ICalProperty* p = FirstProperty(comp, I_CAL_CATEGORIES_PROPERTY); p;
         p = i_cal_component_get_next_property(comp, I_CAL_CATEGORIES_PROPERTY)) {
      // A component may have several CATEGORIES properties, and one may hold several names. They
      // are joined into one text, and Save writes one property for each name again.
      for (const std::string& c : SplitCategories(i_cal_property_get_categories(p) ? i_cal_property_get_categories(p) : ""))
        categories.push_back(c);
      g_object_unref(p);
    }
    Define(u"Categories", Text(JoinCategories(categories)));
    for (auto [kind, name] : {std::pair{I_CAL_LASTMODIFIED_PROPERTY, u"LastModificationTime"},
                              std::pair{I_CAL_CREATED_PROPERTY, u"CreationTime"}}) {
      PropertyRef p(FirstProperty(comp, kind));
      // DTSTAMP stands in for a missing LAST-MODIFIED or CREATED. When that is missing too, the
      // value from the constructor stays, the moment this item was made.
      if (!p) p.reset(FirstProperty(comp, I_CAL_DTSTAMP_PROPERTY));
      if (p) {
        TimeRef t(TimeOf(p.get()));
        if (t) Define(name, DateValue(DateOf(t.get(), p.get())));
      }
    }
    if (m_kind == Kind::Task) LoadTask(comp);
    if (m_kind == Kind::Appointment) LoadAppointment(comp);
  }

 protected:
  ECalClient* Client() { return m_store->Calendar(m_source.get(), m_kind); }

  bool Has(const std::u16string& name) const override {
    return Item::Has(name) || (m_kind == Kind::Appointment && name == u"getrecurrencepattern");
  }

  _variant_t Get(const std::u16string& name, const std::vector<_variant_t>& args) override {
    if (name == u"getrecurrencepattern") {
      // Outlook would make a single appointment a series here; the store only reads
      // the series it has.
      if (m_occurrence || !m_comp || LongOf(Value(u"RecurrenceState")) != kRecurMaster)
        Fail(E_FAIL, "\"" + Utf8(u"Subject") + "\" is not a series of the desktop's store");
      // The pattern copies the master and takes its own reference to the source, so it can be used
      // after this item is gone.
      return Object(NewPattern(m_store, m_source.get(), m_comp.get(), Number(Value(u"Start"))).GetInterfacePtr());
    }
    if (m_occurrence && (name == u"save" || name == u"delete"))
      Fail(E_FAIL, "an occurrence of \"" + Utf8(u"Subject") + "\" is not saved or deleted apart from its series");
    return Item::Get(name, args);
  }

  double DateOf(ICalTime* t, ICalProperty* prop) { return DateIn(Client(), t, prop); }

  double DateOfProperty(ICalComponent* comp, ICalPropertyKind kind) {
    PropertyRef p(FirstProperty(comp, kind));
    if (!p) return kNoDate;
    TimeRef t(TimeOf(p.get()));
    return t ? DateOf(t.get(), p.get()) : kNoDate;
  }

  void LoadTask(ICalComponent* comp) {
    // Tasks are kept by the day: a due time of 45000.75 is shown as 45000. The value for no date
    // is a whole number and passes the rounding unchanged.
    Define(u"DueDate", DateValue(std::floor(DateOfProperty(comp, I_CAL_DUE_PROPERTY) + 1e-8)));
    Define(u"StartDate", DateValue(std::floor(DateOfProperty(comp, I_CAL_DTSTART_PROPERTY) + 1e-8)));
    const ICalPropertyStatus status = i_cal_component_get_status(comp);
    const std::string own = Lowered(XValue(comp, kTaskStateProperty));
    long state = kNotStarted;
    // The standard status goes before the state of our own. When another program completes a task
    // that was waiting, the leftover property no longer matters. WriteTask stores waiting and
    // deferred tasks as NEEDS-ACTION, which falls through to our own state here.
    if (status == I_CAL_STATUS_COMPLETED)
      state = kComplete;
    else if (status == I_CAL_STATUS_INPROCESS)
      state = kInProgress;
    else if (own == "waiting")
      state = kWaiting;
    else if (own == "deferred" || status == I_CAL_STATUS_CANCELLED)
      state = kDeferred;
    Define(u"Status", Long(state));
    Define(u"Complete", Bool(state == kComplete));
    long importance = kImportanceNormal;
    if (PropertyRef p{FirstProperty(comp, I_CAL_PRIORITY_PROPERTY)}) {
      const int priority = i_cal_property_get_priority(p.get());
      // Priorities 1 to 4 are high, 6 and above low; 5 and 0, which iCalendar uses for undefined,
      // are normal. A 3 read as high stays 3 in the store unless Importance is put, and then
      // becomes 1.
      importance = priority >= 1 && priority <= 4 ? kImportanceHigh : priority >= 6 ? kImportanceLow : kImportanceNormal;
    }
    Define(u"Importance", Long(importance));
    Define(u"Owner", Text(XValue(comp, kOwnerProperty)));
  }

  void LoadAppointment(ICalComponent* comp) {
    PropertyRef start(FirstProperty(comp, I_CAL_DTSTART_PROPERTY));
    TimeRef startTime(start ? TimeOf(start.get()) : nullptr);
    const bool allDay = startTime && i_cal_time_is_date(startTime.get());
    const double from = DateOfProperty(comp, I_CAL_DTSTART_PROPERTY);
    double to = DateOfProperty(comp, I_CAL_DTEND_PROPERTY);
    // A missing DTEND comes back from DateOfProperty as the value for no date.
    if (IsNoDate(to)) {
      // A duration, else a day's event ends with its day and a timed one with its start.
      if (PropertyRef d{FirstProperty(comp, I_CAL_DURATION_PROPERTY)}) {
        std::unique_ptr<ICalDuration, Own> duration(i_cal_property_get_duration(d.get()));
        // The duration comes in seconds and an OLE date counts days: 90 minutes are 5400 / 86400 =
        // 0.0625.
        to = from + i_cal_duration_as_int(duration.get()) / 86400.0;
      } else {
        to = allDay ? from + 1 : from;
      }
    }
    Define(u"Start", DateValue(from));
    Define(u"End", DateValue(to));
    Define(u"AllDayEvent", Bool(allDay));
    Define(u"Location", Text(i_cal_component_get_location(comp)));
    long busy = kBusy;
    PropertyRef transp(FirstProperty(comp, I_CAL_TRANSP_PROPERTY));
    // Out of office is looked at first, because WriteAppointment stores such an event as opaque
    // and the other tests would show it as merely busy. A transparent event is free even when its
    // status is tentative.
    if (Lowered(XValue(comp, kBusyProperty)) == "oof")
      busy = kOutOfOffice;
    else if (transp && i_cal_property_get_transp(transp.get()) == I_CAL_TRANSP_TRANSPARENT)
      busy = kFree;
    else if (i_cal_component_get_status(comp) == I_CAL_STATUS_TENTATIVE)
      busy = kTentative;
    Define(u"BusyStatus", Long(busy));
    long sensitivity = kSensitivityNormal;
    if (PropertyRef c{FirstProperty(comp, I_CAL_CLASS_PROPERTY)}) {
      const ICalProperty_Class value = i_cal_property_get_class(c.get());
      sensitivity = value == I_CAL_CLASS_PRIVATE ? kPrivate : value == I_CAL_CLASS_CONFIDENTIAL ? kConfidential : kSensitivityNormal;
    }
    Define(u"Sensitivity", Long(sensitivity));
    // A series has a rule or further dates (RRULE, RDATE); its master stands for it.
    const bool series = e_cal_util_component_has_recurrences(comp);
    Define(u"RecurrenceState", Long(series ? kRecurMaster : kRecurNone));
    Define(u"IsRecurring", Bool(series));
    // The times as Outlook's side sees them right after loading; TimesChanged compares the current
    // values with these.
    m_loadedStart = from;
    m_loadedEnd = to;
    m_loadedAllDay = allDay;
    bool reminder = false;
    long minutes = 15;
    // Only the first alarm is shown, and only its trigger's duration is read.
    if (ComponentRef alarm{i_cal_component_get_first_component(comp, I_CAL_VALARM_COMPONENT)}) {
      if (PropertyRef trigger{FirstProperty(alarm.get(), I_CAL_TRIGGER_PROPERTY)}) {
        std::unique_ptr<ICalTrigger, Own> value(i_cal_property_get_trigger(trigger.get()));
        std::unique_ptr<ICalDuration, Own> before(value ? i_cal_trigger_get_duration(value.get()) : nullptr);
        if (before && !i_cal_duration_is_null_duration(before.get())) {
          reminder = true;
          // The trigger counts seconds from the start and is negative before it: 15 minutes before
          // is -900, which gives 900 / 60 = 15.
          minutes = -i_cal_duration_as_int(before.get()) / 60;
        } else if (before) {
          reminder = true;
          minutes = 0;
        }
      }
    }
    Define(u"ReminderSet", Bool(reminder));
    Define(u"ReminderMinutesBeforeStart", Long(minutes));
  }

  void WriteTask(ICalComponent* comp) {
    if (Dirty(u"DueDate")) {
      const double due = Number(Value(u"DueDate"));
      // A date of none removes the property. The temporary TimeRef lives to the end of the
      // statement, long enough for the new property to copy the time.
      Replace(comp, I_CAL_DUE_PROPERTY, IsNoDate(due) ? nullptr : i_cal_property_new_due(TimeRef(DayTime(due)).get()));
    }
    if (Dirty(u"StartDate")) {
      const double start = Number(Value(u"StartDate"));
      Replace(comp, I_CAL_DTSTART_PROPERTY,
              IsNoDate(start) ? nullptr : i_cal_property_new_dtstart(TimeRef(DayTime(start)).get()));
    }
    if (Dirty(u"Status") || Dirty(u"Complete")) {
      long state = LongOf(Value(u"Status"));
      // Status and Complete show one state from two sides. When only Complete was put, it decides:
      // true completes the task, false turns a completed one into not started and leaves any other
      // state, such as in progress, alone. When Status was put, Complete is ignored.
      if (m_dirty.count(u"complete") && !m_dirty.count(u"status"))
        state = BoolOf(Value(u"Complete")) ? kComplete : (state == kComplete ? kNotStarted : state);
      const ICalPropertyStatus status = state == kComplete     ? I_CAL_STATUS_COMPLETED
                                        : state == kInProgress ? I_CAL_STATUS_INPROCESS
                                                               : I_CAL_STATUS_NEEDSACTION;
      Replace(comp, I_CAL_STATUS_PROPERTY, i_cal_property_new_status(status));
      // iCalendar has no waiting or deferred state. They are stored as NEEDS-ACTION with this
      // property beside it, and any other state clears the property so that no old one is read
      // back.
      ReplaceX(comp, kTaskStateProperty, state == kWaiting ? "WAITING" : state == kDeferred ? "DEFERRED" : "");
      if (state == kComplete) {
        Replace(comp, I_CAL_PERCENTCOMPLETE_PROPERTY, i_cal_property_new_percentcomplete(100));
        // A completion time that is already there stays, so saving a finished task again does not
        // move the day it was finished.
        if (PropertyRef done{FirstProperty(comp, I_CAL_COMPLETED_PROPERTY)}; !done)
          i_cal_component_take_property(comp, i_cal_property_new_completed(TimeRef(UtcTime(std::time(nullptr))).get()));
      } else {
        RemoveAll(comp, I_CAL_COMPLETED_PROPERTY);
        PropertyRef percent(FirstProperty(comp, I_CAL_PERCENTCOMPLETE_PROPERTY));
        // Only a full 100 percent contradicts an open task; partial progress such as 40 is kept.
        if (percent && i_cal_property_get_percentcomplete(percent.get()) >= 100)
          RemoveAll(comp, I_CAL_PERCENTCOMPLETE_PROPERTY);
      }
      // Brings both properties into line with the state just written, whichever of them was put.
      Define(u"Status", Long(state));
      Define(u"Complete", Bool(state == kComplete));
    }
    if (Dirty(u"Importance")) {
      const long importance = LongOf(Value(u"Importance"));
      const int priority = importance == kImportanceHigh ? kPriorityHigh : importance == kImportanceLow ? kPriorityLow : kPriorityNormal;
      Replace(comp, I_CAL_PRIORITY_PROPERTY, i_cal_property_new_priority(priority));
    }
    if (Dirty(u"Owner")) ReplaceX(comp, kOwnerProperty, Utf8(u"Owner"));
  }

  // The times as read: a writer that puts them back unchanged leaves the stored ones as
  // they are, in the zone they were written in.
  bool TimesChanged() const {
    // Half a second, about 0.0000058 day, absorbs the rounding of dates that went through a
    // caller, while a change of one whole second still counts.
    constexpr double kHalfSecond = 0.5 / 86400;
    return m_isNew || BoolOf(Value(u"AllDayEvent")) != m_loadedAllDay ||
           std::fabs(Number(Value(u"Start")) - m_loadedStart) > kHalfSecond ||
           std::fabs(Number(Value(u"End")) - m_loadedEnd) > kHalfSecond;
  }

  // A start or end time: in the zone the stored property names (so a series keeps
  // recurring by its own zone's clock), else in UTC.
  ICalProperty* TimeProperty(ICalComponent* comp, ICalPropertyKind kind, double date) {
    PropertyRef old(FirstProperty(comp, kind));
    // An event that had a duration instead of an end takes the zone of its start for the new end.
    if (!old && kind == I_CAL_DTEND_PROPERTY) old.reset(FirstProperty(comp, I_CAL_DTSTART_PROPERTY));
    std::string tzid;
    std::unique_ptr<ICalTimezone, Own> zone(m_isNew ? nullptr : ZoneOf(Client(), old.get(), tzid));
    // Starts from the instant in UTC and moves it to the stored zone's clock. An event of 12:00
    // UTC in July whose old start names Europe/Berlin is written as 14:00 with that TZID. A new
    // item, or a stored time without a zone the calendar knows, stays in UTC.
    const TimeRef t(UtcTime(TimeOfDate(date)));
    if (zone) {
      // The zone's wall-clock time; the TZID names the zone.
      i_cal_time_convert_to_zone_inplace(t.get(), zone.get());
      i_cal_time_set_timezone(t.get(), nullptr);
    }
    ICalProperty* p = kind == I_CAL_DTSTART_PROPERTY ? i_cal_property_new_dtstart(t.get()) : i_cal_property_new_dtend(t.get());
    if (zone) i_cal_property_set_parameter_from_string(p, "TZID", tzid.c_str());
    return p;
  }

  void WriteAppointment(ICalComponent* comp) {
    if ((Dirty(u"Start") || Dirty(u"End") || Dirty(u"AllDayEvent")) && TimesChanged()) {
      const bool allDay = BoolOf(Value(u"AllDayEvent"));
      const double start = Number(Value(u"Start"));
      double end = Number(Value(u"End"));
      // An end before the start is raised to the start, which gives an event of no length.
      if (end < start) end = start;
      // iCalendar allows either DURATION or DTEND in an event, and an end is written below.
      RemoveAll(comp, I_CAL_DURATION_PROPERTY);
      if (allDay) {
        // The stored end of an all-day event is the day after its last one, so it must lie at
        // least a day past the start. Start and end both 45000 give an end of 45001, while an end
        // of 45001.5 is rounded up to 45002 and so covers the day it reaches into.
        if (std::floor(end - 1e-8) < std::floor(start + 1e-8)) end = std::floor(start + 1e-8) + 1;
        Replace(comp, I_CAL_DTSTART_PROPERTY, i_cal_property_new_dtstart(TimeRef(DayTime(start)).get()));
        Replace(comp, I_CAL_DTEND_PROPERTY, i_cal_property_new_dtend(TimeRef(DayTime(std::ceil(end - 1e-8))).get()));
      } else {
        // Both times are built before either is replaced: the new end may need the zone of the old
        // start.
        ICalProperty* from = TimeProperty(comp, I_CAL_DTSTART_PROPERTY, start);
        ICalProperty* to = TimeProperty(comp, I_CAL_DTEND_PROPERTY, end);
        Replace(comp, I_CAL_DTSTART_PROPERTY, from);
        Replace(comp, I_CAL_DTEND_PROPERTY, to);
      }
    }
    if (Dirty(u"Location")) {
      const std::string location = Utf8(u"Location");
      Replace(comp, I_CAL_LOCATION_PROPERTY, location.empty() ? nullptr : i_cal_property_new_location(location.c_str()));
    }
    if (Dirty(u"BusyStatus")) {
      const long busy = LongOf(Value(u"BusyStatus"));
      // TRANSP can only tell free from not free. Out of office goes into a property of its own and
      // tentative into STATUS, and LoadAppointment puts the three together again.
      Replace(comp, I_CAL_TRANSP_PROPERTY,
              i_cal_property_new_transp(busy == kFree ? I_CAL_TRANSP_TRANSPARENT : I_CAL_TRANSP_OPAQUE));
      ReplaceX(comp, kBusyProperty, busy == kOutOfOffice ? "OOF" : "");
      // Leaving the tentative state removes STATUS only when it says tentative; a confirmed or
      // cancelled event keeps its status.
      if (busy == kTentative)
        Replace(comp, I_CAL_STATUS_PROPERTY, i_cal_property_new_status(I_CAL_STATUS_TENTATIVE));
      else if (i_cal_component_get_status(comp) == I_CAL_STATUS_TENTATIVE)
        RemoveAll(comp, I_CAL_STATUS_PROPERTY);
    }
    if (Dirty(u"Sensitivity")) {
      const long sensitivity = LongOf(Value(u"Sensitivity"));
      // Normal removes CLASS, since iCalendar takes an event without it as public.
      Replace(comp, I_CAL_CLASS_PROPERTY,
              sensitivity == kPrivate        ? i_cal_property_new_class(I_CAL_CLASS_PRIVATE)
              : sensitivity == kConfidential ? i_cal_property_new_class(I_CAL_CLASS_CONFIDENTIAL)
                                             : nullptr);
    }
    if (Dirty(u"ReminderSet") || Dirty(u"ReminderMinutesBeforeStart")) {
      // The stored alarms are replaced as a whole by at most one. They are collected before the
      // removal for the same reason as in RemoveAll.
      std::vector<ICalComponent*> alarms;
      for (ICalComponent* a = i_cal_component_get_first_component(comp, I_CAL_VALARM_COMPONENT); a;
           a = i_cal_component_get_next_component(comp, I_CAL_VALARM_COMPONENT))
        alarms.push_back(a);
      for (ICalComponent* a : alarms) {
        i_cal_component_remove_component(comp, a);
        g_object_unref(a);
      }
      if (BoolOf(Value(u"ReminderSet"))) {
        ICalComponent* alarm = i_cal_component_new_valarm();
        i_cal_component_take_property(alarm, i_cal_property_new_action(I_CAL_ACTION_DISPLAY));
        // Seconds, negative for before the start: 15 minutes become -900. LoadAppointment turns
        // this back.
        std::unique_ptr<ICalDuration, Own> before(
            i_cal_duration_new_from_int(-static_cast<int>(LongOf(Value(u"ReminderMinutesBeforeStart"))) * 60));
        std::unique_ptr<ICalTrigger, Own> trigger(i_cal_trigger_new_from_int(0));
        i_cal_trigger_set_duration(trigger.get(), before.get());
        i_cal_component_take_property(alarm, i_cal_property_new_trigger(trigger.get()));
        // An alarm of the DISPLAY kind needs a description in iCalendar: the text to be shown.
        const std::string subject = Utf8(u"Subject");
        i_cal_component_take_property(alarm, i_cal_property_new_description(subject.c_str()));
        i_cal_component_take_component(comp, alarm);
      }
    }
  }

  void Save() override {
    const bool created = m_isNew;
    // The changes go into a copy, so when the store refuses them m_comp still holds what was last
    // loaded. Without a loaded component an empty one of the item's kind is made.
    ComponentRef comp(m_comp ? i_cal_component_clone(m_comp.get())
                             : i_cal_component_new(m_kind == Kind::Task   ? I_CAL_VTODO_COMPONENT
                                                   : m_kind == Kind::Note ? I_CAL_VJOURNAL_COMPONENT
                                                                          : I_CAL_VEVENT_COMPONENT));
    ICalComponent* c = comp.get();
    if (created) {
      gchar* uid = g_uuid_string_random();
      i_cal_component_set_uid(c, uid);
      g_free(uid);
      Replace(c, I_CAL_CREATED_PROPERTY, i_cal_property_new_created(TimeRef(UtcTime(std::time(nullptr))).get()));
    }
    if (Dirty(u"Subject")) {
      const std::string subject = Utf8(u"Subject");
      Replace(c, I_CAL_SUMMARY_PROPERTY, subject.empty() ? nullptr : i_cal_property_new_summary(subject.c_str()));
    }
    if (Dirty(u"Body")) {
      const std::string body = Utf8(u"Body");
      Replace(c, I_CAL_DESCRIPTION_PROPERTY, body.empty() ? nullptr : i_cal_property_new_description(body.c_str()));
    }
    if (Dirty(u"Categories")) {
      RemoveAll(c, I_CAL_CATEGORIES_PROPERTY);
      for (const std::string& name : SplitCategories(Utf8(u"Categories")))
        i_cal_component_take_property(c, i_cal_property_new_categories(name.c_str()));
    }
    if (m_kind == Kind::Task) WriteTask(c);
    if (m_kind == Kind::Appointment) WriteAppointment(c);
    const TimeRef now(UtcTime(std::time(nullptr)));
    // Set on every save, after the item's own properties, so that readers see when the entry was
    // last written.
    Replace(c, I_CAL_DTSTAMP_PROPERTY, i_cal_property_new_dtstamp(now.get()));
    Replace(c, I_CAL_LASTMODIFIED_PROPERTY, i_cal_property_new_lastmodified(now.get()));
    GError* error = nullptr;
    std::string uid = i_cal_component_get_uid(c);
    // A new component is added. A stored one is modified with E_CAL_OBJ_MOD_ALL, which for a
    // series means the series as a whole. Fail takes over the error and frees it.
    if (created) {
      gchar* given = nullptr;
      if (!e_cal_client_create_object_sync(Client(), c, E_CAL_OPERATION_FLAG_NONE, &given, nullptr, &error))
        Fail(E_FAIL, "saving \"" + Utf8(u"Subject") + "\" in \"" + Store::NameOf(m_source.get()) + "\"", error);
      // The store may give the entry another uid than the one made above, and the reading back has
      // to use that one.
      if (given) uid = given;
      g_free(given);
    } else if (!e_cal_client_modify_object_sync(Client(), c, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE, nullptr,
                                                &error)) {
      Fail(E_FAIL, "saving \"" + Utf8(u"Subject") + "\" in \"" + Store::NameOf(m_source.get()) + "\"", error);
    }
    // Takes over what the store really kept, the entry id included, clears the dirty marks and
    // makes the item count as stored.
    Reload(uid);
  }

  void Reload(const std::string& uid) {
    ICalComponent* stored = nullptr;
    GError* error = nullptr;
    if (!e_cal_client_get_object_sync(Client(), uid.c_str(), nullptr, &stored, nullptr, &error))
      Fail(E_FAIL, "reading back \"" + Utf8(u"Subject") + "\"", error);
    // Load works on a copy, so the component that was read can be released on leaving, also when
    // Load throws.
    ComponentRef held(stored);
    Load(stored);
  }

  void Delete() override {
    // An item that was never stored has nothing to remove, and the call succeeds without doing
    // anything.
    if (m_isNew) return;
    GError* error = nullptr;
    if (!e_cal_client_remove_object_sync(Client(), m_uid.c_str(), nullptr, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE,
                                         nullptr, &error))
      Fail(E_FAIL, "deleting \"" + Utf8(u"Subject") + "\"", error);
    // The item keeps its values but counts as new from here on; without m_comp and uid the next
    // save builds a fresh entry from them.
    m_isNew = true;
    m_comp.reset();
    m_uid.clear();
    Define(u"EntryID", Text(""));
  }

  // The component as last loaded, null for a new or deleted item.
  ComponentRef m_comp;
  bool m_occurrence = false;
  double m_loadedStart = 0, m_loadedEnd = 0;
  bool m_loadedAllDay = false;
};

// ---------------------------------------------------------------------------
// A series' recurrence pattern, as Outlook's: its start time and its occurrence on a
// day. The occurrences are the calendar's own expansion of the series (RRULE, RDATE,
// EXDATE and the detached instances that replace single occurrences, RECURRENCE-ID)
// in the series' time zone, so they follow its clock across daylight-saving changes.
// An occurrence is found by the local day of its original start, so an occurrence
// moved to another time or day is still found once, on its own day.

class Pattern : public NamedDispatch {
 public:
  // Takes its own reference to the source and a copy of the master, so it does not depend on the
  // item that made it.
  Pattern(std::shared_ptr<Store> store, ESource* source, ICalComponent* master, double startTime)
      : m_store(std::move(store)),
        m_source(static_cast<ESource*>(g_object_ref(source))),
        m_master(i_cal_component_clone(master)),
        m_startTime(startTime),
        m_floating(IsFloating(master)) {}

 protected:
  bool Has(const std::u16string& name) const override { return name == u"starttime" || name == u"getoccurrence"; }

  _variant_t Get(const std::u16string& name, const std::vector<_variant_t>& args) override {
    if (name == u"starttime") return DateValue(m_startTime);
    if (args.empty()) _com_issue_error(DISP_E_BADPARAMCOUNT);
    const double at = Number(args[0]);
    const double day = std::floor(at + 1e-8);
    // The expansion is kept between calls and made again only for a day outside it. After asking
    // for day 45000 it covers 44999 up to but not including 45092.
    if (!m_expanded || day < m_from || day >= m_to) Expand(day);
    const Instance* best = nullptr;
    // A series may have several occurrences on one day; the one whose original start is nearest to
    // the time asked for wins. With occurrences at 9:00 and 15:00, asking for 14:00 gives the one
    // at 15:00.
    for (const Instance& i : m_instances)
      if (std::floor(i.original + 1e-8) == day && (!best || std::fabs(i.original - at) < std::fabs(best->original - at)))
        best = &i;
    if (!best) Fail(E_INVALIDARG, "the series has no occurrence on that day");
    auto* item = new CalendarItem(m_store, Kind::Appointment, static_cast<ESource*>(g_object_ref(m_source.get())));
    // Takes over the new item's first reference without adding one. It has to be in place before
    // the loading, so that the item is released should that throw.
    DispatchPtr held(item, false);
    item->LoadOccurrence(best->comp ? best->comp.get() : m_master.get(), best->start, best->end, best->allDay,
                         best->detached);
    return Object(held.GetInterfacePtr());
  }

 private:
  struct Instance {
    // original is the start that the series itself gives; start and end are the times that hold,
    // which differ for an occurrence that was moved.
    double original, start, end;
    bool allDay, detached;
    ComponentRef comp;  // a detached instance's own fields; the others are the master's
  };

  // The occurrences from the day before a day to three months after it: a caller
  // walking the days ahead (the appointment scan walks 90) expands the series once.
  void Expand(double day) {
    constexpr double kAhead = 92;
    m_instances.clear();
    m_detached.clear();
    m_from = day - 1;
    m_to = day + kAhead;
    // Set before the calendar is asked. When the expansion fails, the window counts as one without
    // occurrences, and Get says there is none on that day.
    m_expanded = true;
    m_client = m_store->Calendar(m_source.get(), Kind::Appointment);
    // The original starts of the detached instances, to tell them from the others.
    GSList* parts = nullptr;
    GError* error = nullptr;
    const char* uid = i_cal_component_get_uid(m_master.get());
    // Must be complete before the expansion below, because Add compares each occurrence with this
    // list.
    if (uid && e_cal_client_get_objects_for_uid_sync(m_client, uid, &parts, nullptr, &error)) {
      for (GSList* l = parts; l; l = l->next) {
        ICalComponent* c = e_cal_component_get_icalcomponent(static_cast<ECalComponent*>(l->data));
        PropertyRef rid(FirstProperty(c, I_CAL_RECURRENCEID_PROPERTY));
        TimeRef t(rid ? TimeOf(rid.get()) : nullptr);
        if (t) m_detached.push_back(DateIn(m_client, t.get(), rid.get()));
      }
      g_slist_free_full(parts, g_object_unref);
    } else if (error) {
      g_error_free(error);
    }
    // The call returns only after its last call of Add, so passing this as a plain pointer is
    // enough.
    e_cal_client_generate_instances_for_object_sync(m_client, m_master.get(), TimeOfDate(m_from), TimeOfDate(m_to),
                                                   nullptr, &Pattern::Add, this);
  }

  static gboolean Add(ICalComponent* comp, ICalTime* start, ICalTime* end, gpointer self, GCancellable*, GError**) {
    auto* pattern = static_cast<Pattern*>(self);
    ECalClient* client = pattern->m_client;
    Instance i{};
    const bool floating = pattern->m_floating;
    i.start = floating ? LocalClock(start) : DateIn(client, start, nullptr);
    // An occurrence without an end is taken to end when it starts.
    i.end = !end ? i.start : floating ? LocalClock(end) : DateIn(client, end, nullptr);
    i.allDay = i_cal_time_is_date(start);
    i.original = i.start;
    // For an occurrence that was moved, RECURRENCE-ID still names its place in the series. A
    // Monday 10:00 meeting moved to Tuesday 14:00 starts on Tuesday but has its original on
    // Monday, and is found by asking for Monday.
    PropertyRef rid(FirstProperty(comp, I_CAL_RECURRENCEID_PROPERTY));
    if (TimeRef t{rid ? TimeOf(rid.get()) : nullptr})
      i.original = floating ? LocalClock(t.get()) : DateIn(client, t.get(), rid.get());
    constexpr double kSecond = 1.0 / 86400;
    // Compared with a tolerance of one second, since both dates are doubles that came through
    // different conversions.
    for (double d : pattern->m_detached) i.detached = i.detached || std::fabs(d - i.original) < kSecond;
    // Only a detached instance has fields of its own. The others leave comp empty, and Get then
    // uses the master.
    if (i.detached) i.comp.reset(i_cal_component_clone(comp));
    pattern->m_instances.push_back(std::move(i));
    // TRUE asks for the next occurrence; FALSE would end the expansion.
    return TRUE;
  }

  // A series in floating time (no zone: the local clock). The calendar expands it by
  // its default zone, UTC, and hands out its occurrences' times in UTC: their
  // wall-clock time there is the local one.
  static bool IsFloating(ICalComponent* comp) {
    PropertyRef start(FirstProperty(comp, I_CAL_DTSTART_PROPERTY));
    TimeRef t(start ? TimeOf(start.get()) : nullptr);
    if (!t || i_cal_time_is_date(t.get()) || i_cal_time_is_utc(t.get())) return false;
    gchar* tzid = i_cal_property_get_parameter_as_string(start.get(), "TZID");
    // The mere presence of a TZID makes the series zoned, even when the calendar does not know
    // that zone.
    const bool zoned = tzid != nullptr;
    g_free(tzid);
    return !zoned;
  }
  static double LocalClock(ICalTime* t) {
    if (i_cal_time_is_date(t)) return DateIn(nullptr, t, nullptr);
    TimeRef wall(i_cal_time_clone(t));
    if (std::unique_ptr<ICalTimezone, Own> zone{i_cal_time_get_timezone(t)})
      i_cal_time_convert_to_zone_inplace(wall.get(), i_cal_timezone_get_utc_timezone());
    // Without a zone and without a client, DateIn takes the numbers as the local clock: an
    // occurrence handed out as 9:00 UTC becomes 9:00 local time and is not shifted.
    i_cal_time_set_timezone(wall.get(), nullptr);
    return DateIn(nullptr, wall.get(), nullptr);
  }

  std::shared_ptr<Store> m_store;
  SourceRef m_source;
  ComponentRef m_master;
  double m_startTime;
  bool m_floating;
  ECalClient* m_client = nullptr;
  bool m_expanded = false;
  // The expanded days: from m_from up to but not including m_to.
  double m_from = 0, m_to = 0;
  std::vector<Instance> m_instances;
  std::vector<double> m_detached;
};

DispatchPtr NewPattern(const std::shared_ptr<Store>& store, ESource* source, ICalComponent* master, double startTime) {
  return DispatchPtr(new Pattern(store, source, master, startTime), false);
}

// ---------------------------------------------------------------------------
// Contacts.

struct TextField {
  const char16_t* outlook;
  EContactField field;
};
// Only fields whose value is a string belong here: Load reads them as const char* and Save sets
// them from text. A new row is defined, loaded and saved without further code.
const TextField kContactTexts[] = {
    {u"FullName", E_CONTACT_FULL_NAME},
    {u"NickName", E_CONTACT_NICKNAME},
    {u"CompanyName", E_CONTACT_ORG},
    {u"JobTitle", E_CONTACT_TITLE},
    {u"Body", E_CONTACT_NOTE},
    {u"Categories", E_CONTACT_CATEGORIES},
    {u"Email1Address", E_CONTACT_EMAIL_1},
    {u"Email2Address", E_CONTACT_EMAIL_2},
    {u"Email3Address", E_CONTACT_EMAIL_3},
    {u"BusinessTelephoneNumber", E_CONTACT_PHONE_BUSINESS},
    {u"CarTelephoneNumber", E_CONTACT_PHONE_CAR},
    {u"BusinessFaxNumber", E_CONTACT_PHONE_BUSINESS_FAX},
    {u"HomeTelephoneNumber", E_CONTACT_PHONE_HOME},
    {u"ISDNNumber", E_CONTACT_PHONE_ISDN},
    {u"MobileTelephoneNumber", E_CONTACT_PHONE_MOBILE},
    {u"PagerNumber", E_CONTACT_PHONE_PAGER},
};
// The name's parts (EContactName).
const char16_t* const kNameParts[] = {u"LastName", u"FirstName", u"MiddleName", u"Title", u"Suffix"};
// Web pages: URL without a type, of type HOME, of type WORK.
const struct {
  const char16_t* outlook;
  const char* type;
} kUrls[] = {{u"WebPage", nullptr}, {u"PersonalHomePage", "HOME"}, {u"BusinessHomePage", "WORK"}};
const struct {
  const char16_t* prefix;
  EContactField field;
} kAddresses[] = {{u"BusinessAddress", E_CONTACT_ADDRESS_WORK}, {u"HomeAddress", E_CONTACT_ADDRESS_HOME}};
// The order must match the pointers in AddressPart, which is called with an index into this list.
const char16_t* const kAddressParts[] = {u"PostOfficeBox", u"Street", u"City", u"State", u"PostalCode", u"Country"};

// Gives the address of the field itself, so that Save can free the old text and put a new one in
// its place.
gchar** AddressPart(EContactAddress* a, size_t i) {
  gchar** parts[] = {&a->po, &a->street, &a->locality, &a->region, &a->code, &a->country};
  return parts[i];
}

bool IsUrlOf(EVCardAttribute* attr, const char* type) {
  if (Lowered(e_vcard_attribute_get_name(attr)) != "url") return false;
  if (type) return e_vcard_attribute_has_type(attr, type);
  // A web page is whatever URL is neither HOME nor WORK, one of some third type included.
  return !e_vcard_attribute_has_type(attr, "HOME") && !e_vcard_attribute_has_type(attr, "WORK");
}

class ContactItem : public Item {
 public:
  ContactItem(std::shared_ptr<Store> store, ESource* source) : Item(std::move(store), Kind::Contact, source) {
    for (const TextField& t : kContactTexts) Define(t.outlook, Text(""));
    for (const char16_t* n : kNameParts) Define(n, Text(""));
    for (const auto& u : kUrls) Define(u.outlook, Text(""));
    // Joins prefix and part, for instance "BusinessAddressStreet" and "HomeAddressCity": two
    // prefixes with six parts each make twelve properties.
    for (const auto& a : kAddresses)
      for (const char16_t* part : kAddressParts) Define(std::u16string(a.prefix) + part, Text(""));
    Define(u"Birthday", DateValue(kNoDate));
  }

  void Load(EContact* contact) {
    m_contact.reset(e_contact_duplicate(contact));
    m_isNew = false;
    m_dirty.clear();
    const char* uid = static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_UID));
    m_uid = uid ? uid : "";
    SetEntryId();
    for (const TextField& t : kContactTexts)
      Define(t.outlook, Text(static_cast<const char*>(e_contact_get_const(contact, t.field))));
    // Copies the full name, so it must come after the loop that loads it.
    Define(u"Subject", Value(u"FullName"));
    EContactName* name = static_cast<EContactName*>(e_contact_get(contact, E_CONTACT_NAME));
    // In the order of kNameParts. Without a structured name the pointers are null, which Text
    // turns into empty text.
    const char* parts[] = {name ? name->family : nullptr, name ? name->given : nullptr, name ? name->additional : nullptr,
                           name ? name->prefixes : nullptr, name ? name->suffixes : nullptr};
    for (size_t i = 0; i < std::size(kNameParts); ++i) Define(kNameParts[i], Text(parts[i]));
    if (name) e_contact_name_free(name);
    for (const auto& u : kUrls) {
      std::string value;
      // Ends at the first address of the wanted type that is not empty, so further ones of that
      // type are not shown.
      for (GList* a = e_vcard_get_attributes(E_VCARD(contact)); a && value.empty(); a = a->next) {
        EVCardAttribute* attr = static_cast<EVCardAttribute*>(a->data);
        if (!IsUrlOf(attr, u.type)) continue;
        gchar* v = e_vcard_attribute_get_value(attr);
        value = v ? v : "";
        g_free(v);
      }
      Define(u.outlook, Text(value));
    }
    for (const auto& a : kAddresses) {
      EContactAddress* address = static_cast<EContactAddress*>(e_contact_get(contact, a.field));
      for (size_t i = 0; i < std::size(kAddressParts); ++i)
        Define(std::u16string(a.prefix) + kAddressParts[i], Text(address ? *AddressPart(address, i) : nullptr));
      if (address) e_contact_address_free(address);
    }
    EContactDate* birthday = static_cast<EContactDate*>(e_contact_get(contact, E_CONTACT_BIRTH_DATE));
    // A birthday counts only when year, month and day are all there; a card that gives just day
    // and month shows no date.
    Define(u"Birthday", DateValue(birthday && birthday->year > 0 && birthday->month > 0 && birthday->day > 0
                                      ? DateOfDay(static_cast<int>(birthday->year), static_cast<int>(birthday->month),
                                                  static_cast<int>(birthday->day))
                                      : kNoDate));
    if (birthday) e_contact_date_free(birthday);
    const char* rev = static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_REV));
    // A missing or unreadable revision leaves the modification time as it was. UTC applies when
    // the text names no zone of its own.
    if (rev && *rev) {
      GTimeZone* utc = g_time_zone_new_utc();
      GDateTime* when = g_date_time_new_from_iso8601(rev, utc);
      g_time_zone_unref(utc);
      if (when) {
        Define(u"LastModificationTime", DateValue(DateOfTime(static_cast<time_t>(g_date_time_to_unix(when)))));
        g_date_time_unref(when);
      }
    }
  }

 protected:
  // A contact's subject is its full name.
  void Put(const std::u16string& name, const _variant_t& value) override {
    // Sent on under the name "fullname", so the dirty mark lands on the property that Save writes;
    // kContactTexts has no row for "subject".
    Item::Put(name == u"subject" ? std::u16string(u"fullname") : name, value);
    Define(u"Subject", Value(u"FullName"));
  }

  EBookClient* Client() { return m_store->Book(m_source.get()); }

  void Save() override {
    const bool created = m_isNew;
    // Works on a copy, as the calendar items do: m_contact stays as loaded when the store refuses
    // the change.
    std::unique_ptr<EContact, Own> contact(m_contact ? e_contact_duplicate(m_contact.get()) : e_contact_new());
    EContact* c = contact.get();
    for (const TextField& t : kContactTexts) {
      if (!Dirty(t.outlook)) continue;
      const std::string value = Utf8(t.outlook);
      // Null removes the field, so an emptied property leaves no blank entry in the card.
      e_contact_set(c, t.field, value.empty() ? nullptr : value.c_str());
    }
    bool nameDirty = false;
    // The store keeps the name as one structure. A single changed part therefore rewrites the
    // whole of it, with the other parts taken from their current values.
    for (const char16_t* n : kNameParts) nameDirty = nameDirty || Dirty(n);
    if (nameDirty) {
      std::string parts[std::size(kNameParts)];
      bool any = false;
      for (size_t i = 0; i < std::size(kNameParts); ++i) {
        parts[i] = Utf8(kNameParts[i]);
        any = any || !parts[i].empty();
      }
      // The pointers refer to the strings in parts, which must live until e_contact_set has copied
      // them. For that reason name is not released with e_contact_name_free.
      EContactName name{};
      name.family = parts[0].data();
      name.given = parts[1].data();
      name.additional = parts[2].data();
      name.prefixes = parts[3].data();
      name.suffixes = parts[4].data();
      e_contact_set(c, E_CONTACT_NAME, any ? &name : nullptr);
    }
    for (const auto& u : kUrls) {
      if (!Dirty(u.outlook)) continue;
      // Every address of this type is removed, not only the one shown, and at most one is added
      // back. They are gathered first, since a removal changes the list being walked.
      std::vector<EVCardAttribute*> doomed;
      for (GList* a = e_vcard_get_attributes(E_VCARD(c)); a; a = a->next)
        if (IsUrlOf(static_cast<EVCardAttribute*>(a->data), u.type)) doomed.push_back(static_cast<EVCardAttribute*>(a->data));
      for (EVCardAttribute* attr : doomed) e_vcard_remove_attribute(E_VCARD(c), attr);
      const std::string value = Utf8(u.outlook);
      if (value.empty()) continue;
      EVCardAttribute* attr = e_vcard_attribute_new(nullptr, EVC_URL);
      if (u.type) e_vcard_attribute_add_param_with_value(attr, e_vcard_attribute_param_new(EVC_TYPE), u.type);
      e_vcard_attribute_add_value(attr, value.c_str());
      e_vcard_append_attribute(E_VCARD(c), attr);
    }
    for (const auto& a : kAddresses) {
      bool dirty = false;
      for (const char16_t* part : kAddressParts) dirty = dirty || Dirty((std::u16string(a.prefix) + part).c_str());
      if (!dirty) continue;
      // The parts Outlook lacks (the extended address) stay as they were.
      EContactAddress* address = static_cast<EContactAddress*>(e_contact_get(c, a.field));
      if (!address) address = e_contact_address_new();
      // An address with nothing but the extended part still counts as filled, so emptying the six
      // others does not drop it.
      bool any = address->ext && *address->ext;
      for (size_t i = 0; i < std::size(kAddressParts); ++i) {
        const std::string value = Utf8((std::u16string(a.prefix) + kAddressParts[i]).c_str());
        // The address owns its texts and frees them at the end, so the old one is freed here and
        // the new one is a copy of its own.
        g_free(*AddressPart(address, i));
        *AddressPart(address, i) = g_strdup(value.c_str());
        any = any || !value.empty();
      }
      e_contact_set(c, a.field, any ? address : nullptr);
      e_contact_address_free(address);
    }
    if (Dirty(u"Birthday")) {
      const double birthday = Number(Value(u"Birthday"));
      if (IsNoDate(birthday) || birthday < 0) {
        e_contact_set(c, E_CONTACT_BIRTH_DATE, nullptr);
      } else {
        int y = 0, m = 0, d = 0;
        LocalDay(birthday, y, m, d);
        EContactDate date{static_cast<guint>(y), static_cast<guint>(m), static_cast<guint>(d)};
        e_contact_set(c, E_CONTACT_BIRTH_DATE, &date);
      }
    }
    GError* error = nullptr;
    // An existing contact is read back by its own uid, a new one by the uid the store returns.
    std::string uid = m_uid;
    if (created) {
      gchar* given = nullptr;
      if (!e_book_client_add_contact_sync(Client(), c, E_BOOK_OPERATION_FLAG_NONE, &given, nullptr, &error))
        Fail(E_FAIL, "saving \"" + Utf8(u"FullName") + "\" in \"" + Store::NameOf(m_source.get()) + "\"", error);
      uid = given ? given : "";
      g_free(given);
    } else if (!e_book_client_modify_contact_sync(Client(), c, E_BOOK_OPERATION_FLAG_NONE, nullptr, &error)) {
      Fail(E_FAIL, "saving \"" + Utf8(u"FullName") + "\" in \"" + Store::NameOf(m_source.get()) + "\"", error);
    }
    EContact* stored = nullptr;
    if (!e_book_client_get_contact_sync(Client(), uid.c_str(), &stored, nullptr, &error))
      Fail(E_FAIL, "reading back \"" + Utf8(u"FullName") + "\"", error);
    // Releases the contact that was read once Load has made its copy.
    std::unique_ptr<EContact, Own> held(stored);
    Load(stored);
  }

  void Delete() override {
    if (m_isNew) return;
    GError* error = nullptr;
    if (!e_book_client_remove_contact_by_uid_sync(Client(), m_uid.c_str(), E_BOOK_OPERATION_FLAG_NONE, nullptr, &error))
      Fail(E_FAIL, "deleting \"" + Utf8(u"FullName") + "\"", error);
    // As with calendar items, the values stay and the next save adds a new contact from them.
    m_isNew = true;
    m_contact.reset();
    m_uid.clear();
    Define(u"EntryID", Text(""));
  }

  std::unique_ptr<EContact, Own> m_contact;
};

// The master of a stored object (a calendar holding detached instances too).
ICalComponent* MasterOf(ICalComponent* comp) {
  // A stored object comes as a plain component or, when it has detached instances, as a calendar
  // around several. A plain one is returned as the same pointer without a new reference, a part of
  // a calendar with one; ItemById evens out the difference.
  if (i_cal_component_isa(comp) != I_CAL_VCALENDAR_COMPONENT) return comp;
  for (ICalComponent* c = i_cal_component_get_first_component(comp, I_CAL_ANY_COMPONENT); c;
       c = i_cal_component_get_next_component(comp, I_CAL_ANY_COMPONENT)) {
    const ICalComponentKind kind = i_cal_component_isa(c);
    PropertyRef rid(FirstProperty(c, I_CAL_RECURRENCEID_PROPERTY));
    // The kinds are checked because a calendar may also hold time zones, which have no
    // RECURRENCE-ID either.
    if ((kind == I_CAL_VEVENT_COMPONENT || kind == I_CAL_VTODO_COMPONENT || kind == I_CAL_VJOURNAL_COMPONENT) && !rid)
      return c;  // the caller's reference
    g_object_unref(c);
  }
  // Only detached instances were found, so there is nothing to stand for the series.
  return nullptr;
}

}  // namespace

// Reads the OLE date as the local clock and leaves daylight saving to mktime. It is the
// counterpart of DateOfTime and works in whole seconds.
time_t TimeOfDate(double date) {
  SYSTEMTIME st{};
  VariantTimeToSystemTime(date, &st);
  struct tm local {};
  local.tm_year = st.wYear - 1900;
  local.tm_mon = st.wMonth - 1;
  local.tm_mday = st.wDay;
  local.tm_hour = st.wHour;
  local.tm_min = st.wMinute;
  local.tm_sec = st.wSecond;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// Gives the local clock time as days since 30 December 1899. Where local time is UTC, 0 gives
// 25569 and 43200, half a day later, 25569.5.
double DateOfTime(time_t time) {
  struct tm local {};
  localtime_r(&time, &local);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(local.tm_year + 1900);
  st.wMonth = static_cast<WORD>(local.tm_mon + 1);
  st.wDay = static_cast<WORD>(local.tm_mday);
  st.wHour = static_cast<WORD>(local.tm_hour);
  st.wMinute = static_cast<WORD>(local.tm_min);
  st.wSecond = static_cast<WORD>(local.tm_sec);
  DATE date = 0;
  SystemTimeToVariantTime(&st, &date);
  return date;
}

// Nothing is stored until the item's save is called. The item takes over the reference to source
// that the caller passes.
DispatchPtr NewItem(const std::shared_ptr<Store>& store, Kind kind, ESource* source) {
  IDispatch* item = kind == Kind::Contact ? static_cast<IDispatch*>(new ContactItem(store, source))
                                          : static_cast<IDispatch*>(new CalendarItem(store, kind, source));
  return DispatchPtr(item, false);
}

DispatchPtr ItemById(const std::shared_ptr<Store>& store, const std::string& entryId) {
  std::string sourceUid, uid;
  // A malformed id, an unknown source and an entry that cannot be read give a null pointer, where
  // ItemsOf raises an error.
  if (!Store::SplitEntryId(entryId, sourceUid, uid)) return DispatchPtr();
  std::vector<Kind> kinds;
  SourceRef source(store->SourceOf(sourceUid, kinds));
  if (!source) return DispatchPtr();
  // A source may hold several kinds (events and tasks of one calendar): the item is
  // in the one whose client knows its uid.
  for (Kind kind : kinds) {
    GError* error = nullptr;
    if (kind == Kind::Contact) {
      EContact* contact = nullptr;
      if (!e_book_client_get_contact_sync(store->Book(source.get()), uid.c_str(), &contact, nullptr, &error)) {
        // Failing is normal here when the source has several kinds, so the error is dropped and
        // the next kind tried. Any failure counts the same, not just an unknown uid.
        if (error) g_error_free(error);
        continue;
      }
      auto* item = new ContactItem(store, static_cast<ESource*>(g_object_ref(source.get())));
      DispatchPtr held(item, false);
      item->Load(contact);
      g_object_unref(contact);
      return held;
    }
    ICalComponent* comp = nullptr;
    if (!e_cal_client_get_object_sync(store->Calendar(source.get(), kind), uid.c_str(), nullptr, &comp, nullptr,
                                      &error)) {
      if (error) g_error_free(error);
      continue;
    }
    ComponentRef held(comp);
    ICalComponent* found = MasterOf(comp);
    // Takes an extra reference when MasterOf gave back comp itself, so that held and master can
    // each release one.
    ComponentRef master(found == comp ? static_cast<ICalComponent*>(g_object_ref(comp)) : found);
    if (!master) continue;
    auto* item = new CalendarItem(store, kind, static_cast<ESource*>(g_object_ref(source.get())));
    DispatchPtr result(item, false);
    item->Load(master.get());
    return result;
  }
  return DispatchPtr();
}

std::vector<DispatchPtr> ItemsOf(const std::shared_ptr<Store>& store, Kind kind, ESource* source) {
  std::vector<DispatchPtr> items;
  GError* error = nullptr;
  if (kind == Kind::Contact) {
    GSList* contacts = nullptr;
    if (!e_book_client_get_contacts_sync(store->Book(source), "", &contacts, nullptr, &error))
      Fail(E_FAIL, "reading \"" + Store::NameOf(source) + "\"", error);
    for (GSList* l = contacts; l; l = l->next) {
      auto* item = new ContactItem(store, static_cast<ESource*>(g_object_ref(source)));
      // The list owns the item before it is loaded, so nothing is lost when Load throws.
      items.emplace_back(item, false);
      item->Load(static_cast<EContact*>(l->data));
    }
    g_slist_free_full(contacts, g_object_unref);
    return items;
  }
  GSList* comps = nullptr;
  // "#t" is the query expression that is true for each object.
  if (!e_cal_client_get_object_list_sync(store->Calendar(source, kind), "#t", &comps, nullptr, &error))
    Fail(E_FAIL, "reading \"" + Store::NameOf(source) + "\"", error);
  for (GSList* l = comps; l; l = l->next) {
    ICalComponent* comp = static_cast<ICalComponent*>(l->data);
    PropertyRef rid(FirstProperty(comp, I_CAL_RECURRENCEID_PROPERTY));
    if (rid) continue;  // a detached instance: its master stands for the series
    auto* item = new CalendarItem(store, kind, static_cast<ESource*>(g_object_ref(source)));
    items.emplace_back(item, false);
    item->Load(comp);
  }
  // The items made their own copies, so the list can go together with its components.
  g_slist_free_full(comps, g_object_unref);
  return items;
}

}  // namespace kel::desktopstore
