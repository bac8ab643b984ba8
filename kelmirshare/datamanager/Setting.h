// Theme settings: one row of table Setting per theme and key, the value as text.
#pragma once

#include "kelmirshare/datamanager/RecordImpl.h"
#include "platform/text/CString.h"

namespace QelDataMan {

class MSettingBinder : public MBoundRow {
 public:
  MRowLife m_rowLife;  // first: see MBoundRow

 public:
  static const char16_t* GetTableName() { return u"Setting"; }
  static const VYXBIND* GetBindMap();
  MBoundRow* GetBindData() { return this; }
  const MBoundRow* GetBindData() const { return this; }

  long GetKey() const { return SetKey; }
  long GetTheme() const { return Theme; }
  const CString& GetText() const { return SetData; }
  void Init(long theme, long key, const CString& text) {
    Theme = static_cast<LONG>(theme);
    SetKey = static_cast<LONG>(key);
    SetData = text;
  }

  LONG SetKey = 0;
  LONG Theme = 0;
  CString SetData;
};

// Settings have no change records and are never synchronised as entities.
class MSetting : public MRecordImpl<MSettingBinder, 0, 1> {
 public:
  explicit MSetting(const MManager* man = nullptr) : MPManHandler(man), MRecordImpl<MSettingBinder, 0, 1>(man) {}
  // Statement 132 for the theme and key; fills target (this row when null) only
  // when a row is found.
  bool Read(long theme, long key, MSettingBinder* target = nullptr);
  // The same for the current theme of the data manager.
  bool Read(long key, MSettingBinder* target = nullptr);
};

}  // namespace QelDataMan
