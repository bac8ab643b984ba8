// The user's busy plan and working time, kept for publication to theme servers as
// free/busy information.
//
// The busy plan (table BusyPlan) is the user's list of busy periods, each with the
// identity of its source (an Outlook item id, or the braced GUID of one of the user's
// own event articles), its start and end, the start and end last sent to the server,
// and a changed flag. A removed period stays as a row with no start and end until the
// synchronisation has sent its deletion.
//
// The working days and hours are database properties (table Properties): 1 the start
// of the working day and 2 its end (times of day as fractions of a day, 0.375 =
// 09:00), 3 the working days (VyxWeekDays bits). A row's PropFlag is 1 while its
// value waits to be sent.
//
// Both belong to the database as a whole, not to a theme, and have no change records.
// Dates and times are written as values, never as text.
#pragma once

#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/PManHandler.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "platform/text/CString.h"
#include "vyxman/VyxManagerEnums.h"

namespace QelDataMan {

// One row of table BusyPlan. Dates are OLE dates; 0 is stored as Null and Null
// reads as 0.
class MBusyPlanBinder : public MBoundRow {
 public:
  MRowLife m_rowLife;  // first: see MBoundRow

 public:
  static const char16_t* GetTableName() { return u"BusyPlan"; }
  static const VYXBIND* GetBindMap();
  MBoundRow* GetBindData() { return this; }
  const MBoundRow* GetBindData() const { return this; }

  const CString& GetGUID() const { return BPlanOutlookID; }
  void SetGUID(const CString& id) { BPlanOutlookID = id; }
  double GetFrom() const { return BPlanFrom; }
  double GetUntill() const { return BPlanUntil; }
  // A value within 1e-8 of the current one is ignored; any other is stored and marks
  // the period changed.
  void SetFrom(double date);
  void SetUntill(double date);
  // The period was sent at least once: its sent start lies strictly between
  // 1970-01-01 and 2038-01-01.
  bool IsSynced() const;
  // The period stands for one of the user's own event articles (a braced GUID).
  bool IsKelmirEvent() const;

  LONG BPlanID = 0;
  double BPlanFromSync = 0.0;
  double BPlanUntilSync = 0.0;
  CString BPlanOutlookID;
  double BPlanFrom = 0.0;
  double BPlanUntil = 0.0;
  SHORT BPlanChanged = 0;
};

// The record template over the row: no change tracking.
using MBusyPlan = MRecordImpl<MBusyPlanBinder, entUndefined, 1>;

class MBusyPlanEx : public MBusyPlanBinder, public MPManHandler {
 public:
  using BinderType = MBusyPlanBinder;

  explicit MBusyPlanEx(const MManager* man = nullptr) : MPManHandler(man) {}
  MBusyPlanEx(const MBusyPlanBinder& row, const MManager* man) : MBusyPlanBinder(row), MPManHandler(man) {}
  explicit MBusyPlanEx(const MBusyPlan& record)
      : MBusyPlanBinder(record), MPManHandler(record.IsPManSet() ? record.GetPMan() : nullptr) {}
  MBusyPlanEx(const MBusyPlanEx&) = default;
  MBusyPlanEx& operator=(const MBusyPlanEx&) = default;
  virtual ~MBusyPlanEx() = default;

  // Reads the first period with exactly this source id; false (object unchanged)
  // when there is none.
  bool Read(const CString& sourceId);
  // Writes a changed period (a new one gets its id); an unchanged one is not written.
  // The changed flag stays as it is.
  void Update();
  // Marks the stored period deleted (no start, no end, changed) and writes it; 12009
  // for a period that was never stored.
  void Delete();
};

class MBusyPlanEnum : public IEnumeratorImpl<MBusyPlanEx> {
 public:
  explicit MBusyPlanEnum(const MManager* man = nullptr) : IEnumeratorImpl<MBusyPlanEx>(man) {}
};

KEL_DECLARE_HOLDER(MBusyPlanEnumPtr, MBusyPlanEnum, 1);

class MBusyPlanCol : public MPManHandler {
 public:
  explicit MBusyPlanCol(const MManager* man = nullptr) : MPManHandler(man) {}

  // Every period, deleted ones included.
  void GetEnumerator(MBusyPlanEnum& periods) const;
  MBusyPlanEnumPtr GetEnumerator() const;
};

// Working time. The setters write only a change, and mark what they write as waiting
// to be sent.

// Stores the working days unless they equal the stored ones.
void SetWorkingDays(const MManager* man, VyxWeekDays days);
bool IsSetWorkingDays(const MManager* man);
// The stored days, 0 when none are stored. *waiting (when given) becomes true when
// the stored value waits to be sent, false when none is stored, and stays as it was
// otherwise.
VyxWeekDays GetWorkingDays(const MManager* man, bool* waiting = nullptr);

// Stores the start and end of the working day (times of day as fractions of a day)
// unless each lies within 1e-8 of the stored one (0 when none is stored).
void SetWorkingTime(const MManager* man, double start, double end);
// Whether a start of the working day is stored (also a start of 00:00).
bool IsSetWorkingTime(const MManager* man);
// start and end receive the stored values; a value not stored leaves its output as
// it was. *waiting (when given) becomes true when either stored value waits to be
// sent, and stays as it was otherwise.
void GetWorkingTime(const MManager* man, double& start, double& end, bool* waiting = nullptr);

}  // namespace QelDataMan
