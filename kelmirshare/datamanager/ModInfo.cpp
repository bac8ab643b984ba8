/*
 * Tracks who created, changed or deleted an entity and when, one ModInfo row per entity, theme and
 * modification type. A write takes two steps on the same object: Read with write set finds the row
 * and opens it for editing, or presets a new one; the caller then fills the fields and Store
 * writes them. The flag m_prepared carries the outcome of Read to Store. UpdateModInfo and
 * RecordDeletion are built on this pair, and RecordChange only picks the theme before calling
 * UpdateModInfo.
 */
#include "kelmirshare/datamanager/ModInfo.h"

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/XMLWrite.h"

// The row's map counts offsets in a class with a base (the time stamp half): the
// compiler lays it out plainly (no virtual functions or bases), so offsetof holds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace QelDataMan {

namespace {

// The property of an article that holds the GUID of the source of a smart copy.
constexpr long kPropSourceGuid = 90;

// The current time as a double, the form the date fields hold; each "now" stamp below comes from
// here.
double Now() { return CDateTime(); }

long CurrentTheme(const MManager* man) { return man->GetCurrentThemeID(); }

}  // namespace

// ---------------------------------------------------------------------------
// Rows.

void MModInfoBinderTStamp::SetDateUpdateNow() { SetDateUpdate(Now()); }

void MModInfoBinderTStamp::SetDateCreateNow() { ModCreate = Now(); }

// Any date up to kEmptyDateLimit counts as empty, not just 0.
void MModInfoBinderTStamp::SetDateCreateNowWhenEmpty() {
  if (ModCreate <= kEmptyDateLimit) ModCreate = Now();
}

void MModInfoBinderTStamp::CreateGUID() { GUIDValue = NewGuid(); }

bool MModInfoBinderTStamp::IsNullGUID() const { return GUIDValue == GUID{}; }

CString MModInfoBinderTStamp::GetGUIDStr() const { return StringFromGuid(GUIDValue); }

// Ties each column to the offset of a member, for reading and writing alike. A member without an
// entry is neither loaded nor stored, and the bind type has to fit the member's width: ModEntType
// is a SHORT and bound as vbtShort, ModEntID a LONG and bound as vbtLong.
const VYXBIND* MModInfoBinder::GetBindMap() {
  static const VYXBIND map[] = {
      KEL_BIND(0x30007, u"ModID", vbtLong, MModInfoBinder, ModID),
      KEL_BIND(0x30010, u"ModThemeID", vbtLong, MModInfoBinder, ModThemeID),
      KEL_BIND(0x30000, u"ModEntType", vbtShort, MModInfoBinder, ModEntType),
      KEL_BIND(0x30000, u"ModEntID", vbtLong, MModInfoBinder, ModEntID),
      KEL_BIND(0x30000, u"ModUpdator", vbtLong, MModInfoBinder, ModUpdator),
      KEL_BIND(0x30000, u"ModType", vbtShort, MModInfoBinder, ModType),
      KEL_BIND(0x30000, u"ModUpdate", vbtDate, MModInfoBinder, ModUpdate),
      KEL_BIND(0x30010, u"ModCreator", vbtLong, MModInfoBinder, ModCreator),
      KEL_BIND(0x30010, u"ModDirty", vbtLong, MModInfoBinder, ModDirty),
      KEL_BIND(0x30010, u"ModCreate", vbtDate, MModInfoBinder, ModCreate),
      KEL_BIND(0x30010, u"ModDelete", vbtDate, MModInfoBinder, ModDelete),
      KEL_BIND(0x30010, u"ModSync", vbtDate, MModInfoBinder, ModSync),
      KEL_BIND(0x30010, u"ModDirection", vbtShort, MModInfoBinder, ModDirection),
      KEL_BIND(0x30018, u"ModSyncID", vbtLong, MModInfoBinder, ModSyncID),
      KEL_BIND(0x30010, u"GUID", vbtGuid, MModInfoBinder, GUIDValue),
      KEL_BIND_END};
  return map;
}

void MModInfoBinder::SetDeleteNow() { ModDelete = Now(); }

void MModInfoBinder::SetJustSynced() {
  ModSync = Now();
  // Keeps the change date from lying after the sync date: with a sync at 100.0, an update at 100.2
  // becomes 100.0, while one at 99.5 stays.
  if (ModUpdate > ModSync) ModUpdate = ModSync;
}

// With ModSyncID 0, ModID 12 and ModEntID 40, a row of type modifyCreated gives 40 and a row of
// another type gives 12.
long MModInfoBinder::GetSyncID() const {
  if (ModSyncID > 0) return ModSyncID;
  return ModType == modifyCreated ? ModEntID : ModID;
}

// ---------------------------------------------------------------------------
// The record.

bool MModInfo::Read(long entityId, long themeId, VyxEntityType entType, VyxModifyType modType, bool write) {
  // Cleared first, so that an object used again cannot carry the edit state of an earlier row into
  // Store.
  m_prepared = false;
  bool found = m_rec.ExecQuery(67, themeId, static_cast<long>(modType), entityId, static_cast<long>(entType));
  if (found) m_rec.BindGet(GetBindData(), GetBindMap());
  if (!write) return found;
  if (found) {
    // The recordset stays open on the found row until Store puts the fields back through it.
    m_rec.Edit();
    m_prepared = true;
    return true;
  }
  // A new row is appended by Store on its own, not added through the query that
  // found none (which would read the whole row back after writing it).
  m_rec.CloseRecordset();
  // Only the key fields are preset here. Dates, roles and dirty bits keep what the object already
  // held, and so does a GUID set beforehand. With write set, the false returned below means "new
  // row", not failure: UpdateModInfo goes on to Store, while RecordDeletion stops.
  ModID = 0;
  ModThemeID = static_cast<LONG>(themeId);
  ModType = static_cast<SHORT>(modType);
  ModEntID = static_cast<LONG>(entityId);
  ModEntType = static_cast<SHORT>(entType);
  if (IsNullGUID()) CreateGUID();
  return false;
}

bool MModInfo::Read(long entityId, VyxEntityType entType, VyxModifyType modType, bool write) {
  // A theme is tracked within itself: entity 5 of type entTheme is looked up in theme 5, whatever
  // the current theme is.
  long theme = entType == entTheme ? entityId : CurrentTheme(GetPMan());
  return Read(entityId, theme, entType, modType, write);
}

// The lookups by GUID only load the row; they never open it for editing.
bool MModInfo::Read(const CString& guid, VyxEntityType entType, VyxModifyType modType) {
  m_prepared = false;
  bool found = m_rec.ExecQuery(83, CurrentTheme(GetPMan()), static_cast<long>(modType), static_cast<long>(entType), guid);
  if (found) m_rec.BindGet(GetBindData(), GetBindMap());
  return found;
}

bool MModInfo::Read(const GUID& guid, VyxEntityType entType, VyxModifyType modType) {
  return Read(StringFromGuid(guid), entType, modType);
}

bool MModInfo::ReadOverAllThemes(const CString& guid, VyxEntityType entType, VyxModifyType modType) {
  m_prepared = false;
  bool found = m_rec.ExecQuery(84, static_cast<long>(modType), static_cast<long>(entType), guid);
  if (found) m_rec.BindGet(GetBindData(), GetBindMap());
  return found;
}

bool MModInfo::ReadOverAllThemes(const GUID& guid, VyxEntityType entType, VyxModifyType modType) {
  return ReadOverAllThemes(StringFromGuid(guid), entType, modType);
}

bool MModInfo::ReadByModID(long modId) {
  m_prepared = false;
  if (modId < 1) return false;
  // The base class is named because the Read overloads of this class hide its Read.
  return MRecordImpl<MModInfoBinder, 0, 1>::Read(modId);
}

// Fills the gaps, then writes. The theme is settled first because the role lookup depends on it.
// SetModifier and SetDateUpdateNow also fill an empty creator and creation date.
void MModInfo::Store() {
  const MManager* man = GetPMan();
  if (ModThemeID == 0) ModThemeID = static_cast<LONG>(CurrentTheme(man));
  if (ModUpdator == 0) SetModifier(CurrentRoleOfTheme(man, ModThemeID));
  if (IsEmptyDateUpdate()) SetDateUpdateNow();
  // The row Read opened is updated in place, and clearing the flag afterwards sends a second Store
  // down the other branch, since this edit is finished by then.
  if (m_prepared) {
    m_rec.BindPut(GetBindData(), GetBindMap());
    m_rec.Update();
    ModID = static_cast<LONG>(m_rec.GetLong(u"ModID"));
    m_prepared = false;
  } else {
    m_rec.Update(GetBindData(), GetBindMap(), GetTableName());
  }
}

// Works on the table by statement, so an MModInfo object that has already read the row keeps its
// old fields.
void MModInfo::DeleteModinfo(const MManager* man, long entityId, VyxEntityType entType, VyxModifyType modType) {
  MRecord rec(DatabaseOf(man));
  rec.ExecuteStat(68, CurrentTheme(man), static_cast<long>(modType), entityId, static_cast<long>(entType));
}

void MModInfo::DeleteModinfo(const MManager* man, const CString& guid, VyxEntityType entType, VyxModifyType modType) {
  MRecord rec(DatabaseOf(man));
  rec.ExecuteStat(69, CurrentTheme(man), static_cast<long>(modType), static_cast<long>(entType), guid);
}

void MModInfo::DeleteModinfo(const MManager* man, const GUID& guid, VyxEntityType entType, VyxModifyType modType) {
  DeleteModinfo(man, StringFromGuid(guid), entType, modType);
}

void MModInfo::SetModinfoDirty(const MManager* man, long entityId, long dirty, VyxEntityType entType,
                               VyxModifyType modType) {
  MRecord rec(DatabaseOf(man));
  rec.ExecuteStat(75, dirty, CurrentTheme(man), static_cast<long>(modType), entityId, static_cast<long>(entType));
}

namespace {

// A date as the user's regional settings write it.
CString DateText(double date) {
  _variant_t in(date, VT_DATE);
  VARIANT out;
  // VariantChangeType clears its target before writing to it, so the target must be initialised. A
  // failed conversion gives an empty text.
  VariantInit(&out);
  CString text;
  if (SUCCEEDED(VariantChangeType(&out, &in, 0, VT_BSTR)) && out.bstrVal) text = CString(out.bstrVal);
  VariantClear(&out);
  return text;
}

CString RoleName(const MManager* man, long roleId) {
  if (roleId <= 0) return CString();
  MRoleEx role(man);
  role.Initialize(roleId);
  // The id is checked again after Initialize: a role that did not load gives an empty name.
  return role.GetRoleID() > 0 ? role.GetName() : CString();
}

}  // namespace

void MModInfo::WriteXML(XMLWrite::CXMLWrite& writer) const {
  const MManager* man = GetPMan();
  CString creator = RoleName(man, ModCreator);
  CString modifier = RoleName(man, ModUpdator);
  // An entity whose modifier is 0 or yields no name is shown as modified by its creator.
  if (modifier.IsEmpty()) modifier = creator;
  writer.OpenTag(u"ModifyInfo");
  writer.WriteElement(u"createdate", DateText(ModCreate).GetString());
  writer.WriteElement(u"lastsyncdate", DateText(ModSync).GetString());
  writer.WriteElement(u"modifydate", DateText(ModUpdate).GetString());
  writer.WriteElement(u"creator", creator.GetString());
  writer.WriteElement(u"modifier", modifier.GetString());
  writer.CloseTag(u"ModifyInfo");
}

XMLWrite::CXMLWrite& operator>>(const MModInfo& info, XMLWrite::CXMLWrite& writer) {
  info.WriteXML(writer);
  return writer;
}

// ---------------------------------------------------------------------------
// The user-level object.

bool MModInfoEx::Initialize(const MManager* man, long entityId, VyxEntityType entType) {
  // A null manager keeps the one the object already has. The result is false when the entity has
  // no tracking row.
  if (man) MRecordImpl<MModInfoBinder, 0, 1>::Initialize(man);
  return Read(entityId, entType, modifyCreated, false);
}

bool MModInfoEx::Initialize(const MManager* man, long themeId, long entityId, VyxEntityType entType) {
  if (man) MRecordImpl<MModInfoBinder, 0, 1>::Initialize(man);
  return Read(entityId, themeId, entType, modifyCreated, false);
}

void MModInfoEx::GetCreatorRole(MRoleEx& role) const { role.Initialize(GetPMan(), ModCreator); }

void MModInfoEx::GetModifierRole(MRoleEx& role) const { role.Initialize(GetPMan(), ModUpdator); }

MRoleExPtr MModInfoEx::GetCreatorRole() const {
  MRoleExPtr p;
  p.Renew();
  GetCreatorRole(*p.CheckInitialized());
  return p;
}

MRoleExPtr MModInfoEx::GetModifierRole() const {
  MRoleExPtr p;
  p.Renew();
  GetModifierRole(*p.CheckInitialized());
  return p;
}

// ---------------------------------------------------------------------------
// Recording changes.

namespace {

// The source GUID of a smart copy or shortcut article; empty for other articles.
CString SourceGuidOf(const MManager* man, long articleId) {
  // Bound values: one prepared statement for every article.
  MRecord rec(DatabaseOf(man));
  return rec.ExecQuery(BoundSql{u"SELECT PropValueS FROM ArtPropertyValue WHERE ArtID=? AND PropID=?",
                                {kel::dao::Value::Long(static_cast<int32_t>(articleId)),
                                 kel::dao::Value::Long(static_cast<int32_t>(kPropSourceGuid))}})
             ? rec.GetString(u"PropValueS")
             : CString();
}

}  // namespace

void UpdateModInfo(const MManager* man, long entityId, long themeId, VyxEntityType entType, long dirty,
                   VyxModifyType modType) {
  // Raised before any row is read, so a call without a theme changes nothing.
  if (themeId == 0) ThrowDataMan(12045);
  MModInfo info(man);
  // The time of change follows a change of the entity's row or of its global values.
  // A change of the mobility values alone (the time of last use, the read mark) keeps
  // it, also while earlier changes wait to be sent (an article never synchronised
  // waits with every mark): opening an article does not make it changed.
  bool changed = (dirty & (mdArticle | mdGlobalProps)) != 0;
  if (info.Read(entityId, themeId, entType, modType, true)) {
    // Marks add up until they are cleared: waiting bits 1 and a new bit 4 are stored as 5. The
    // test for a change above looks at the new bits alone.
    dirty |= info.GetDirty();
  } else {
    // The creator is set here only for a new row. The caller's bits give way to mdSyncAll, so a
    // first record marks the entity as a whole.
    info.ModCreator = static_cast<LONG>(CurrentRoleOfTheme(man, themeId));
    dirty = mdSyncAll;
    changed = true;
  }
  info.SetDirty(dirty);
  if (changed) {
    CString source;
    // Other entity types skip the query, as their source stays empty.
    if (entType == entArticle || entType == entDocument) source = SourceGuidOf(man, entityId);
    if (!source.IsEmpty()) {
      // A copy follows its source: the automatic role changed it, at the source's time.
      info.ModUpdator = ROLE_AUTOGROOM;
      if (info.ModCreator == 0) info.ModCreator = ROLE_AUTOGROOM;
      MModInfo src(man);
      // The source may lie in another theme, so the search covers all of them. For an article the
      // source's tracking row is read whatever modType is; for a document, the row of the same
      // modType.
      bool found = entType == entArticle ? src.ReadOverAllThemes(source, entArticle, modifyCreated)
                                         : src.ReadOverAllThemes(source, entType, modType);
      if (found) {
        // Assigned directly, since SetDateUpdate would also copy the source's time into an empty
        // creation date. The copy was created now, even if its source last changed a week ago.
        info.ModUpdate = src.ModUpdate;
        info.SetDateCreateNowWhenEmpty();
      } else {
        info.SetDateUpdateNow();
      }
    } else {
      info.SetModifier(CurrentRoleOfTheme(man, themeId));
      info.SetDateUpdateNow();
    }
  }
  // Reached without a change too: the new dirty bits are then stored while the row's modifier and
  // update date stay, unless they are empty.
  info.Store();
}

void RecordChange(const MManager* man, long entityId, VyxEntityType type, long dirty, VyxModifyType modType) {
  long theme = type == entTheme ? entityId : CurrentTheme(man);
  UpdateModInfo(man, entityId, theme, type, dirty, modType);
}

void RecordDeletion(const MManager* man, long entityId, VyxEntityType type, bool keepDeletionRecord) {
  MModInfo info(man);
  // Without a tracking row there is nothing to mark; the new row that Read has preset is dropped
  // unsaved.
  if (!info.Read(entityId, type, modifyCreated, true)) return;
  // An entity that was never synchronised is unknown to the server, so its row goes away
  // altogether. With a sync date and keepDeletionRecord set, the row stays and carries the
  // deletion date.
  if (!keepDeletionRecord || !info.IsSynced()) {
    info.GetRecord().Delete();
    return;
  }
  // The role is looked up in the row's own theme, which for a deleted theme is that theme and not
  // necessarily the current one.
  info.ModUpdator = static_cast<LONG>(CurrentRoleOfTheme(man, info.ModThemeID));
  info.SetDirty(mdSyncAll);
  info.SetDeleteNow();
  // Read left the row in editing, so this updates it in place. ModUpdate keeps its date unless it
  // was empty; the time of deletion is in ModDelete.
  info.Store();
}

}  // namespace QelDataMan

// Only this source: a unity batch compiles the sources after it in the same unit.
#pragma GCC diagnostic pop
