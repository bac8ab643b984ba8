// The doorway to Outlook through its object model, bound by member name: the
// application registered as "Outlook.Application" (a running one from the running
// object table, or a new one through the class table), its "MAPI" namespace, top
// and default folders, new items, items by entry id, and the calendar's work period
// and working days as Outlook keeps them in the registry.
//
// There is no Outlook on this system. What is registered as "Outlook.Application"
// answers first (the tests register a fake); where nothing is, the desktop's store of
// events, tasks and contacts stands in (DesktopStore.h) where it can be reached; else
// IsAppCreate is false and every lookup is empty. Items are plain automation objects;
// their kind is their "Class" (48 task, 26 appointment, 43 mail, 40 contact, 44
// note), not the interface they answer.
//
// A work day that starts at midnight ("CalDefStart" 0) is a known value: the cache
// keeps a "known" flag instead of taking 0 for "not yet read".
#pragma once

#include "kelmirshare/interchange/outlook/Automation.h"
#include "kelmirshare/interchange/outlook/OutlookNames.h"
#include "platform/text/CString.h"


class COutlook {
 public:
  // onlyRunning: attach to a running Outlook only; otherwise a new one may be made.
  explicit COutlook(bool onlyRunning = false);
  COutlook(const COutlook& other) = default;
  COutlook& operator=(const COutlook& other) = default;
  virtual ~COutlook();

  bool IsAppCreate() const { return static_cast<bool>(m_app); }
  // Whether something is registered as "Outlook.Application" that an Outlook link
  // could reach, without reaching it (nothing is started). The commands that only
  // work with Outlook are offered exactly while this holds.
  static bool IsProviderPresent();
  // Whether the application is the desktop's store.
  bool IsDesktopStore() const { return m_desktopStore; }
  // The application; E_POINTER when there is none.
  IDispatch* operator->() const;
  IDispatchPtr NameSpace() const { return m_namespace; }
  IDispatchPtr GetFolders() const;
  IDispatchPtr GetDefFolder(OlDefaultFolders folder) const;
  // A new item; E_POINTER without an application, Outlook's error when it refuses.
  IDispatchPtr CreateItem(OlItemType type) const;
  // The item of an entry id; empty when none has it (never throws).
  IDispatchPtr GetItemByID(const CString& entryId) const;

  // The work period as fractions of a day; left unchanged when the key is missing.
  void GetDefCalWorkPeriod(double& start, double& end) const;
  // The same through the process's cache; 1/3 and 17/24 when Outlook cannot tell.
  static void GetDefCalWorkPeriodSt(double& start, double& end);
  // VyxWeekDays bits (Monday 1 ... Sunday 64); 31 when Outlook keeps none.
  long GetCalWorkingDays() const;

  // Forgets the cached work period (tests).
  static void ResetWorkPeriodCache();

 protected:
  CString GetCalRegKey() const;
  void Open();
  void GetActiveObject();

  IDispatchPtr m_app;
  IDispatchPtr m_namespace;
  bool m_desktopStore = false;
};

// The items of an Outlook item collection, walked with GetFirst and GetNext.
class COutLookItems {
 public:
  COutLookItems() = default;
  explicit COutLookItems(IDispatchPtr items) : m_items(std::move(items)) {}
  IDispatchPtr GetFirst();
  IDispatchPtr GetNext();
  IDispatchPtr& Items() { return m_items; }

 private:
  IDispatchPtr m_items;
};
