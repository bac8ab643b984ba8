/*
 * Reaches the application object by one of three routes: a running object, a newly created one, or
 * the desktop's store when no class is registered. The constructor then asks that object for its
 * namespace, which the folder and id lookups go through, while CreateItem and the registry readers
 * need only the application. Lookups turn COM errors into empty pointers; operator-> and
 * CreateItem let them out. The work period is shared by the whole process and is worked out once,
 * then kept until ResetWorkPeriodCache.
 */
#include "kelmirshare/interchange/outlook/Outlook.h"

#include <mutex>

#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/interchange/outlook/ComTool.h"
#include "kelmirshare/interchange/outlook/DesktopStore.h"
#include "platform/com/ComBase.h"
#include "platform/registry/Registry.h"

using namespace kel::automation;

namespace {

constexpr char16_t kApplicationProgID[] = u"Outlook.Application";

// Guards the three values below; g_periodStart and g_periodEnd mean nothing until g_periodKnown is
// true.
std::mutex g_periodLock;
bool g_periodKnown = false;
double g_periodStart = 0;
double g_periodEnd = 0;

bool ReadDword(HKEY key, const char16_t* name, DWORD& value) {
  DWORD type = 0;
  DWORD size = sizeof value;
  // A short value of another type can still have put its bytes in value, so callers may use it
  // only when this returns true.
  return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD;
}

// Whether an application is registered as Outlook's (the desktop's store stands in
// only where none is).
bool IsClassRegistered() {
  CLSID clsid{};
  return SUCCEEDED(CLSIDFromProgID(kApplicationProgID, &clsid));
}

}  // namespace

COutlook::COutlook(bool onlyRunning) {
  try {
    if (onlyRunning) {
      GetActiveObject();
    } else {
      Open();
    }
    // m_app is set before this call can throw, so a failed GetNamespace leaves an application
    // without a namespace: IsAppCreate is true, yet lookups come back empty.
    if (m_app) m_namespace = AsDispatch(Call(m_app.GetInterfacePtr(), u"GetNamespace", {_variant_t(u"MAPI")}));
  } catch (const _com_error&) {
    LogCaughtError("outlook: reaching the application");
    // what was reached stays
  }
}

COutlook::~COutlook() {
  if (!m_namespace) return;
  // An exception leaving a destructor would end the process, so a COM error is logged and goes no
  // further.
  try {
    Call(m_namespace.GetInterfacePtr(), u"Logoff");
  } catch (const _com_error&) {
    LogCaughtError("outlook: logging off");
  }
}

bool COutlook::IsProviderPresent() {
  return IsClassRegistered() || DesktopStore::IsAvailable();
}

// Starts nothing: a registered class that is not running leaves m_app empty.
void COutlook::GetActiveObject() {
  _com_ptr_t<IUnknown> running = ComTool::GetActiveObject(kApplicationProgID);
  if (!running) {
    // The desktop's store runs whenever it can be reached.
    if (!IsClassRegistered()) {
      m_app = DesktopStore::Application();
      m_desktopStore = static_cast<bool>(m_app);
    }
    return;
  }
  IDispatch* app = nullptr;
  // Attach takes over the reference QueryInterface has already counted; an assignment would count
  // a second one and leave the first unreleased.
  if (SUCCEEDED(running->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&app)))) m_app.Attach(app);
}

void COutlook::Open() {
  if (m_app) return;
  CLSID clsid{};
  // Only a missing registration leads to the store; a registered class that cannot be created
  // leaves m_app empty.
  if (FAILED(CLSIDFromProgID(kApplicationProgID, &clsid))) {
    m_app = DesktopStore::Application();
    m_desktopStore = static_cast<bool>(m_app);
    return;
  }
  IDispatch* app = nullptr;
  if (SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&app))))
    m_app.Attach(app);
}

IDispatch* COutlook::operator->() const {
  if (!m_app) _com_issue_error(E_POINTER);
  return m_app.GetInterfacePtr();
}

IDispatchPtr COutlook::GetFolders() const {
  if (!m_namespace) return IDispatchPtr();
  try {
    return AsDispatch(Get(m_namespace.GetInterfacePtr(), u"Folders"));
  } catch (const _com_error&) {
    return IDispatchPtr();
  }
}

IDispatchPtr COutlook::GetDefFolder(OlDefaultFolders folder) const {
  if (!m_namespace) return IDispatchPtr();
  try {
    return AsDispatch(Call(m_namespace.GetInterfacePtr(), u"GetDefaultFolder", {_variant_t(static_cast<int>(folder))}));
  } catch (const _com_error&) {
    return IDispatchPtr();
  }
}

IDispatchPtr COutlook::CreateItem(OlItemType type) const {
  return AsDispatch(Call((*this).operator->(), u"CreateItem", {_variant_t(static_cast<int>(type))}));
}

IDispatchPtr COutlook::GetItemByID(const CString& entryId) const {
  if (!m_namespace) return IDispatchPtr();
  try {
    return AsDispatch(Call(m_namespace.GetInterfacePtr(), u"GetItemFromID", {_variant_t(entryId.GetString())}));
  } catch (const _com_error&) {
    return IDispatchPtr();
  }
}

CString COutlook::GetCalRegKey() const {
  // Only the major number counts: "16.0.0.1234" is cut after its first dot to "16." and becomes
  // "16.0", and "11.8" becomes "11.0".
  const CString version = Text(Get((*this).operator->(), u"Version"));
  const int dot = version.Find(u'.');
  CString key = dot >= 0 ? version.Left(dot + 1) : CString();
  key += u"0";
  CString path;
  path.Format(u"Software\\Microsoft\\Office\\%s\\Outlook\\Options\\Calendar", key.GetString());
  return path;
}

void COutlook::GetDefCalWorkPeriod(double& start, double& end) const {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, GetCalRegKey(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD value = 0;
  // The registry holds minutes from midnight: 480 / 1440 is 1/3 (08:00) and 1020 / 1440 is 17/24
  // (17:00), the same as the defaults for a missing value.
  start = ReadDword(key, u"CalDefStart", value) ? value / 1440.0 : 1.0 / 3.0;
  end = ReadDword(key, u"CalDefEnd", value) ? value / 1440.0 : 17.0 / 24.0;
  RegCloseKey(key);
}

void COutlook::GetDefCalWorkPeriodSt(double& start, double& end) {
  std::lock_guard<std::mutex> lock(g_periodLock);
  if (!g_periodKnown) {
    try {
      COutlook outlook(false);
      if (outlook.IsAppCreate()) {
        // A DWORD never gives a negative fraction, so a -1 that survives the call means the key
        // did not open.
        double s = -1;
        double e = -1;
        outlook.GetDefCalWorkPeriod(s, e);
        if (s >= 0 && e >= 0) {
          g_periodStart = s;
          g_periodEnd = e;
          g_periodKnown = true;
        }
      }
    } catch (...) {
      LogCaughtError("outlook: reading the calendar's work hours");
    }
    // The defaults are cached too, so later calls do not try Outlook again.
    if (!g_periodKnown) {
      g_periodStart = 1.0 / 3.0;
      g_periodEnd = 17.0 / 24.0;
      g_periodKnown = true;
    }
  }
  start = g_periodStart;
  end = g_periodEnd;
}

void COutlook::ResetWorkPeriodCache() {
  std::lock_guard<std::mutex> lock(g_periodLock);
  g_periodKnown = false;
}

long COutlook::GetCalWorkingDays() const {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, GetCalRegKey(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 31;
  DWORD value = 0;
  const bool found = ReadDword(key, u"WorkDay", value);
  RegCloseKey(key);
  if (!found) return 31;
  // The two masks run in opposite directions: 0x7C holds 0x40, 0x20, 0x10, 0x08 and 0x04, which
  // give 1 + 2 + 4 + 8 + 16 = 31, Monday to Friday. A stored 0 gives 0, not the default.
  static const struct {
    DWORD outlook;
    long days;
  } kBits[] = {{0x40, 1}, {0x20, 2}, {0x10, 4}, {0x08, 8}, {0x04, 16}, {0x02, 32}, {0x80, 64}};
  long days = 0;
  for (const auto& b : kBits)
    if (value & b.outlook) days |= b.days;
  return days;
}

IDispatchPtr COutLookItems::GetFirst() {
  if (!m_items) _com_issue_error(E_POINTER);
  return AsDispatch(Call(m_items.GetInterfacePtr(), u"GetFirst"));
}

// Goes on from the position the collection itself keeps, so GetFirst comes first, on this same
// object.
IDispatchPtr COutLookItems::GetNext() {
  if (!m_items) _com_issue_error(E_POINTER);
  return AsDispatch(Call(m_items.GetInterfacePtr(), u"GetNext"));
}
