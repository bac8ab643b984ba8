/*
 * Binds the rows of table Setting and reads one value by theme and key, with the manager's current
 * theme as the default.
 */
#include "kelmirshare/datamanager/Setting.h"

#include "kelmirshare/datamanager/MManager.h"

namespace QelDataMan {

const VYXBIND* MSettingBinder::GetBindMap() {
  static const VYXBIND map[] = {KEL_BIND(0x30001, u"Theme", vbtLong, MSettingBinder, Theme),
                                KEL_BIND(0x30001, u"SetKey", vbtLong, MSettingBinder, SetKey),
                                KEL_BIND(0x30000, u"SetData", vbtText, MSettingBinder, SetData), KEL_BIND_END};
  return map;
}

bool MSetting::Read(long theme, long key, MSettingBinder* target) {
  if (!target) target = this;
  // The statement takes the key before the theme, the reverse of this method's parameters. Both
  // are long, so a swap would compile unnoticed.
  if (!m_rec.ExecQuery(132, key, theme)) return false;
  m_rec.BindGet(target->GetBindData(), GetBindMap());
  return true;
}

bool MSetting::Read(long key, MSettingBinder* target) { return Read(GetPMan()->GetCurrentThemeID(), key, target); }

}  // namespace QelDataMan
