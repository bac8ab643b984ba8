/*
 * Stores busy periods and the working days and hours, and marks what changed as still to be sent.
 * A period is loaded by Read or the enumerator, its setters raise BPlanChanged, and Update writes
 * the row only when that flag is up; Delete clears the dates and goes through Update too. The
 * working-time setters first compare with the stored property rows and write through
 * PutWaitingProperty, which sets PropFlag, and the getters report that flag through waiting. No
 * function here takes a stored mark back.
 */
#include "kelmirshare/datamanager/BusyPlan.h"

#include <cmath>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/MManager.h"

namespace QelDataMan {

namespace {

const char16_t kBusyPlanTable[] = u"BusyPlan";

// Two dates or times of day are the same when they differ by less than this.
constexpr double kSameDate = 1e-8;
// Sent starts lie strictly between 1970-01-01 and 2038-01-01.
constexpr double kSyncedAfter = 25569.0;
constexpr double kSyncedBefore = 50406.0;

// The limit of 1e-8 day is just under a millisecond, so rounding noise is no change, while one
// second (about 1.16e-5) is.
bool SameDate(double a, double b) { return std::fabs(a - b) < kSameDate; }

}  // namespace

// ---------------------------------------------------------------------------
// The row.

const VYXBIND* MBusyPlanBinder::GetBindMap() {
  // BPlanChanged is bound like the dates, so the mark is stored with the row and comes back when
  // the row is read.
  static const VYXBIND map[] = {
      KEL_BIND(0x30007, u"BPlanID", vbtLong, MBusyPlanBinder, BPlanID),
      KEL_BIND(0x30000, u"BPlanOutlookID", vbtText, MBusyPlanBinder, BPlanOutlookID),
      KEL_BIND(0x30000, u"BPlanFrom", vbtDate, MBusyPlanBinder, BPlanFrom),
      KEL_BIND(0x30000, u"BPlanUntil", vbtDate, MBusyPlanBinder, BPlanUntil),
      KEL_BIND(0x30000, u"BPlanFromSync", vbtDate, MBusyPlanBinder, BPlanFromSync),
      KEL_BIND(0x30000, u"BPlanUntilSync", vbtDate, MBusyPlanBinder, BPlanUntilSync),
      KEL_BIND(0x30000, u"BPlanChanged", vbtShort, MBusyPlanBinder, BPlanChanged),
      KEL_BIND_END};
  return map;
}

void MBusyPlanBinder::SetFrom(double date) {
  if (SameDate(date, BPlanFrom)) return;
  BPlanFrom = date;
  BPlanChanged = 1;
}

void MBusyPlanBinder::SetUntill(double date) {
  if (SameDate(date, BPlanUntil)) return;
  BPlanUntil = date;
  BPlanChanged = 1;
}

// A period never sent has 0 here and fails the lower bound; 45000.375 passes both.
bool MBusyPlanBinder::IsSynced() const { return BPlanFromSync > kSyncedAfter && BPlanFromSync < kSyncedBefore; }

// The empty test comes first because the id's first character is read after it.
bool MBusyPlanBinder::IsKelmirEvent() const { return !BPlanOutlookID.IsEmpty() && BPlanOutlookID[0] == u'{'; }

// ---------------------------------------------------------------------------
// The period object.

bool MBusyPlanEx::Read(const CString& sourceId) {
  MRecord rec(DatabaseOf(GetPMan()));
  // The id reaches the database as a value.
  if (!rec.ExecQuery(158, sourceId)) return false;
  // Overwrites every bound field, BPlanChanged included, so edits not yet written are lost.
  rec.BindGet(GetBindData(), GetBindMap());
  return true;
}

void MBusyPlanEx::Update() {
  // The flag stays up after a write, so a second call writes the row again.
  if (BPlanChanged == 0) return;
  MRecord rec(DatabaseOf(GetPMan()));
  rec.Update(GetBindData(), GetBindMap(), kBusyPlanTable);
}

void MBusyPlanEx::Delete() {
  // Without a stored id, Update would add an empty period instead of marking one.
  if (BPlanID <= 0) ThrowDataMan(12009);
  // The fields are set directly because SetFrom and SetUntill would not raise the flag for dates
  // that are already 0. The sent dates and the source id stay, so the row still tells what was
  // sent.
  BPlanFrom = 0.0;
  BPlanUntil = 0.0;
  BPlanChanged = 1;
  Update();
}

// ---------------------------------------------------------------------------
// The collection.

void MBusyPlanCol::GetEnumerator(MBusyPlanEnum& periods) const {
  periods.Initialize(GetPMan());
  periods.FillFromSQL(GetStatement(157));
}

MBusyPlanEnumPtr MBusyPlanCol::GetEnumerator() const {
  MBusyPlanEnumPtr p;
  // Renew makes an enumerator without a data manager; the overload called next supplies it.
  p.Renew();
  GetEnumerator(*p.CheckInitialized());
  return p;
}

// ---------------------------------------------------------------------------
// Working time.

namespace {

// The working-time rows are written whole: the value columns they do not use hold
// Null, and a time of 00:00 (0.0) is written Null as every date 0 is.
const VYXBIND* WorkingTimeMap() {
  static const VYXBIND map[] = {KEL_BIND(0x30001, u"PropID", vbtLong, MPropertyBinder, PropID),
                                KEL_BIND(0x30008, u"PropValueS", vbtText, MPropertyBinder, PropValueS),
                                KEL_BIND(0x30008, u"PropValueL", vbtLong, MPropertyBinder, PropValueL),
                                KEL_BIND(0x30000, u"PropValueD", vbtDate, MPropertyBinder, PropValueD),
                                KEL_BIND(0x30000, u"PropFlag", vbtLong, MPropertyBinder, PropFlag),
                                KEL_BIND_END};
  return map;
}

// Writes the property row (edited when it exists, else added), marked as waiting to
// be sent.
void PutWaitingProperty(const MManager* man, long id, long number, double value) {
  MPropertyBinder row;
  row.PropID = static_cast<LONG>(id);
  row.PropValueL = static_cast<LONG>(number);
  row.PropValueD = value;
  row.PropFlag = 1;
  MRecord rec(DatabaseOf(man));
  // The query stands on the row when it exists. BindPut must come between Edit or AddNew and
  // Update; the map includes PropID, so an added row gets its id there.
  if (rec.ExecQuery(151, id))
    rec.Edit();
  else
    rec.AddNew();
  rec.BindPut(row.GetBindData(), WorkingTimeMap());
  rec.Update();
}

bool ReadProperty(const MManager* man, long id, MPropertyBinder& row) {
  MRecordImpl<MPropertyBinder, entUndefined, 1> prop(man);
  return prop.Read(id, &row);
}

}  // namespace

VyxWeekDays GetWorkingDays(const MManager* man, bool* waiting) {
  MPropertyBinder row;
  if (!ReadProperty(man, propWorkDays, row)) {
    if (waiting) *waiting = false;
    return wdEmpty;
  }
  if (waiting && row.PropFlag != 0) *waiting = true;
  return static_cast<VyxWeekDays>(row.PropValueL);
}

// A stored value of 0 counts as not set, unlike in IsSetWorkingTime, which asks only whether the
// row exists.
bool IsSetWorkingDays(const MManager* man) { return GetWorkingDays(man) != wdEmpty; }

void SetWorkingDays(const MManager* man, VyxWeekDays days) {
  if (days == GetWorkingDays(man)) return;
  PutWaitingProperty(man, propWorkDays, days, 0.0);
}

void GetWorkingTime(const MManager* man, double& start, double& end, bool* waiting) {
  MPropertyBinder startRow, endRow;
  bool anyWaiting = false;
  if (ReadProperty(man, propWorkDayStart, startRow)) {
    start = startRow.PropValueD;
    anyWaiting = startRow.PropFlag != 0;
  }
  if (ReadProperty(man, propWorkDayEnd, endRow)) {
    end = endRow.PropValueD;
    anyWaiting = anyWaiting || endRow.PropFlag != 0;
  }
  // Written only to become true, so a true left by an earlier call survives.
  if (waiting && anyWaiting) *waiting = true;
}

bool IsSetWorkingTime(const MManager* man) {
  MPropertyBinder row;
  // The value cannot answer this: a start of 00:00 is stored as Null and reads as 0.0, like a
  // missing one.
  return ReadProperty(man, propWorkDayStart, row);
}

void SetWorkingTime(const MManager* man, double start, double end) {
  // Preset to 0 because GetWorkingTime leaves the output of a missing row alone.
  double storedStart = 0.0, storedEnd = 0.0;
  GetWorkingTime(man, storedStart, storedEnd);
  if (SameDate(start, storedStart) && SameDate(end, storedEnd)) return;
  // Both rows are written and marked even when one time changed: with 0.375 and 0.75 stored, a new
  // end of 0.5 writes the start again as well.
  PutWaitingProperty(man, propWorkDayStart, 0, start);
  PutWaitingProperty(man, propWorkDayEnd, 0, end);
}

}  // namespace QelDataMan
