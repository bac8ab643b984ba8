/*
 * Stores and looks up one long value per entity and property id through statements 188 and 189.
 * Because a 0 is stored by deleting the row, a reader that passes 0 as the default sees a missing
 * and a zero value alike. The functions that reach the table open their own MRecord on the
 * manager's database, so nothing is carried from one call to the next.
 */
#include "kelmirshare/find/EntPropValue.h"

#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/MRecord.h"

namespace QelDataMan {

// The map is static, so the returned pointer stays valid after the call; KEL_BIND_END closes the
// list.
const VYXBIND* MEntPropValueBinder::GetBindMap() {
  static const VYXBIND map[] = {KEL_BIND(0x30001, u"EntType", vbtShort, MEntPropValueBinder, EntType),
                                KEL_BIND(0x30001, u"EntID", vbtLong, MEntPropValueBinder, EntID),
                                KEL_BIND(0x30001, u"PropID", vbtLong, MEntPropValueBinder, PropID),
                                KEL_BIND(0x30000, u"PropValueL", vbtLong, MEntPropValueBinder, PropValueL),
                                KEL_BIND_END};
  return map;
}

long GetEntPropValueL(const MManager* man, long entType, long entId, long propId, long def) {
  MRecord rec(DatabaseOf(man));
  if (!rec.ExecQuery(188, entType, entId, propId)) return def;
  return rec.GetLong(u"PropValueL");
}

bool IsEntPropValueSet(const MManager* man, long entType, long entId, long propId) {
  return GetEntPropValueL(man, entType, entId, propId, 0) != 0;
}

void PutEntPropValue(const MManager* man, short entType, long entId, long propId, long value) {
  if (value == 0) {
    DeleteEntPropValue(man, entType, entId, propId);
    return;
  }
  MRecord rec(DatabaseOf(man));
  // A successful lookup leaves rec on the row that Edit then changes. Without it, a second write
  // for the same key would try to add another row.
  if (rec.ExecQuery(188, static_cast<long>(entType), entId, propId))
    rec.Edit();
  else
    rec.AddNew();
  MEntPropValueBinder row;
  row.EntType = entType;
  row.EntID = static_cast<LONG>(entId);
  row.PropID = static_cast<LONG>(propId);
  row.PropValueL = static_cast<LONG>(value);
  rec.BindPut(row.GetBindData(), MEntPropValueBinder::GetBindMap());
  rec.Update();
}

void DeleteEntPropValue(const MManager* man, long entType, long entId, long propId) {
  MRecord rec(DatabaseOf(man));
  rec.ExecuteStat(189, entType, entId, propId);
}

}  // namespace QelDataMan
