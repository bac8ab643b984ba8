// Change tracking: the rows of table ModInfo. The row of modification type 1 is an
// entity's tracking record (creator, modifier, dates, dirty bits, GUID, server id);
// rows of type 4 and above are per-user marks. Every local change of a synchronised
// entity goes through UpdateModInfo; deletions keep a deletion record only for
// entities the server has seen.
#pragma once

#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "platform/text/CString.h"

namespace XMLWrite {
class CXMLWrite;
}

namespace QelDataMan {

class MRoleEx;
class MRoleExPtr;

// The time-stamp half of a change record.
class MModInfoBinderTStamp : public MBoundRow {
 public:
  MRowLife m_rowLife;  // first: see MBoundRow

 public:
  void SetModifier(long role) {
    ModUpdator = static_cast<LONG>(role);
    if (ModCreator == 0) ModCreator = ModUpdator;
  }
  void SetDateUpdate(double date) {
    ModUpdate = date;
    if (ModCreate <= kEmptyDateLimit) ModCreate = date;
  }
  void SetDateUpdateNow();
  bool IsEmptyDateUpdate() const { return ModUpdate <= kEmptyDateLimit; }
  void SetDateCreate(double date) { ModCreate = date; }
  void SetDateCreateNow();
  void SetDateCreateNowWhenEmpty();
  void CreateGUID();
  void CleanGUID() { GUIDValue = GUID{}; }
  void SetGUID(const GUID& guid) { GUIDValue = guid; }
  bool IsNullGUID() const;
  CString GetGUIDStr() const;
  const GUID& GetGUID() const { return GUIDValue; }
  // Creator, modifier and both dates (not the GUID).
  void ImportSync(const MModInfoBinderTStamp& other) {
    ModCreator = other.ModCreator;
    ModUpdator = other.ModUpdator;
    ModCreate = other.ModCreate;
    ModUpdate = other.ModUpdate;
  }

  long GetCreator() const { return ModCreator; }
  long GetModifier() const { return ModUpdator; }
  double GetDateCreate() const { return ModCreate; }
  double GetDateUpdate() const { return ModUpdate; }

  LONG ModCreator = 0;
  LONG ModUpdator = 0;
  double ModCreate = 0.0;
  double ModUpdate = 0.0;
  GUID GUIDValue{};
};

// The whole row.
class MModInfoBinder : public MModInfoBinderTStamp {
 public:
  static const char16_t* GetTableName() { return u"ModInfo"; }
  static const VYXBIND* GetBindMap();
  MBoundRow* GetBindData() { return this; }
  const MBoundRow* GetBindData() const { return this; }

  void SetDirty(long dirty) { ModDirty = static_cast<LONG>(dirty); }
  void AddDirty(long bits) { ModDirty |= static_cast<LONG>(bits); }
  void CleanDirty() { ModDirty = 0; }
  long GetDirty() const { return ModDirty; }
  double GetDateDelete() const { return ModDelete; }
  void CleanDateDeleted() { ModDelete = 0.0; }
  void SetDeleteNow();
  bool IsSyncDeleted() const { return ModDelete > kEmptyDateLimit; }
  double GetDateSync() const { return ModSync; }
  bool IsSynced() const { return ModSync > kEmptyDateLimit; }
  // Sync date now; an update date after it is lowered to it.
  void SetJustSynced();
  // ModSyncID when above 0; else the entity id of a tracking record, or the row's
  // own id for any other row.
  long GetSyncID() const;

  long GetModID() const { return ModID; }
  long GetThemeID() const { return ModThemeID; }
  long GetEntID() const { return ModEntID; }
  VyxEntityType GetEntType() const { return static_cast<VyxEntityType>(ModEntType); }
  VyxModifyType GetModType() const { return static_cast<VyxModifyType>(ModType); }
  bool IsFromServer() const { return ModDirection == 1; }

  LONG ModID = 0;
  LONG ModSyncID = 0;
  LONG ModThemeID = 0;
  double ModDelete = 0.0;
  LONG ModDirty = -1;
  double ModSync = 0.0;
  SHORT ModType = 0;
  LONG ModEntID = 0;
  SHORT ModEntType = 0;
  SHORT ModDirection = 0;
};

// The row as a record of a data manager.
class MModInfo : public MRecordImpl<MModInfoBinder, 0, 1> {
 public:
  explicit MModInfo(const MManager* man = nullptr) : MPManHandler(man), MRecordImpl<MModInfoBinder, 0, 1>(man) {}
  MModInfo(const MModInfo& other) = default;
  MModInfo& operator=(const MModInfo& other) = default;

  // Statement 67. With write the record is left ready to store: editing the found
  // row, or adding one with theme, type, entity and a new GUID preset.
  bool Read(long entityId, long themeId, VyxEntityType entType, VyxModifyType modType, bool write);
  // The same in the entity itself for entTheme, else in the current theme.
  bool Read(long entityId, VyxEntityType entType, VyxModifyType modType, bool write);
  // Statement 83 in the current theme (the GUID bound as a value).
  bool Read(const CString& guid, VyxEntityType entType, VyxModifyType modType);
  bool Read(const GUID& guid, VyxEntityType entType, VyxModifyType modType);
  // Statement 84: the first such row of any theme.
  bool ReadOverAllThemes(const CString& guid, VyxEntityType entType, VyxModifyType modType);
  bool ReadOverAllThemes(const GUID& guid, VyxEntityType entType, VyxModifyType modType);
  bool ReadByModID(long modId);
  // The row's own entity and modification types (the record template's static ones,
  // 0 and 1, would hide them).
  VyxEntityType GetEntType() const { return MModInfoBinder::GetEntType(); }
  VyxModifyType GetModType() const { return MModInfoBinder::GetModType(); }
  // Stores the row as Read prepared it (or as a new row); an empty update date
  // becomes now, a modifier of 0 the current role, a theme of 0 the current one.
  void Store();

  static void DeleteModinfo(const MManager* man, long entityId, VyxEntityType entType, VyxModifyType modType);
  static void DeleteModinfo(const MManager* man, const CString& guid, VyxEntityType entType, VyxModifyType modType);
  static void DeleteModinfo(const MManager* man, const GUID& guid, VyxEntityType entType, VyxModifyType modType);
  static void SetModinfoDirty(const MManager* man, long entityId, long dirty, VyxEntityType entType,
                              VyxModifyType modType);

  // The element "ModifyInfo" with the dates and the creator's and modifier's names.
  void WriteXML(XMLWrite::CXMLWrite& writer) const;

 private:
  bool m_prepared = false;  // Read with write left the record editing the row it found
};

XMLWrite::CXMLWrite& operator>>(const MModInfo& info, XMLWrite::CXMLWrite& writer);

class MModInfoEx : public MModInfo {
 public:
  explicit MModInfoEx(const MManager* man = nullptr) : MPManHandler(man), MModInfo(man) {}
  // Reads the tracking record of the entity in the current theme (the theme itself
  // for entTheme).
  bool Initialize(const MManager* man, long entityId, VyxEntityType entType);
  bool Initialize(const MManager* man, long themeId, long entityId, VyxEntityType entType);
  void GetCreatorRole(MRoleEx& role) const;
  void GetModifierRole(MRoleEx& role) const;
  MRoleExPtr GetCreatorRole() const;
  MRoleExPtr GetModifierRole() const;
};

KEL_DECLARE_HOLDER(MModInfoExPtr, MModInfoEx, 1);

// Records a change of an entity in theme T (12045 for theme 0): see UpdateModInfo.
void UpdateModInfo(const MManager* man, long entityId, long themeId, VyxEntityType entType, long dirty,
                   VyxModifyType modType);

}  // namespace QelDataMan
