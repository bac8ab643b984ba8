// Applying what a fetch round receives: Modify of every entity type (the server's
// row replaces the local one, its change record is stamped synchronised and the local
// id goes back in the Map), Delete, the theme's own record, change records and
// mobility properties.
//
// Columns taken from the server: never the key, the owner-theme column or
// ArtMasterLocation (the editing right moves only through its own exchange); ids in
// reference columns become local ids. A file is deleted for a server's deletion only
// when it lies inside the theme's data folder.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/DocInfo.h"

#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/QueryRows.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/Base64.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/sync/SyncRows.h"
#include "kelmirshare/sync/SyncSession.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/sync/SyncText.h"
#include "platform/text/Codec.h"

namespace QelDataMan {

namespace {

constexpr long kPropMobilHidden = 0x2000D;
constexpr long kPropStartPage = 69;

CString FromBase64Utf8(const std::string& text) {
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  const int n = Base64Decode(text.c_str(), reinterpret_cast<BYTE*>(bytes.data()));
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return SyncWide(bytes);
}

bool IsNullGuid(const GUID& guid) { return guid == GUID{}; }

// The stamp of a received entity.
struct Stamp {
  long creator = 0, modifier = 0;
  double created = 0, updated = 0;
  // The role last looked up for the stamp, as the server and this database know it:
  // the creator and the modifier are mostly one role, looked up once.
  long serverRole = 0, localRole = 0;
  bool haveRole = false;
};

// Takes element n into the stamp when it is one of the stamp's four; false otherwise.
bool TakeStampElement(MSyncSession& session, long themeId, int n, const std::string& text, Stamp& stamp) {
  const auto date = [&] { return session.LocalDate(text); };
  const auto role = [&] {
    const long server = std::strtol(text.c_str(), nullptr, 10);
    if (!stamp.haveRole || stamp.serverRole != server) {
      stamp.localRole = session.LocalId(themeId, server, entRole);
      stamp.serverRole = server;
      stamp.haveRole = true;
    }
    return stamp.localRole;
  };
  switch (n) {
    case seCreationDate: stamp.created = date(); return true;
    case seLastMod: stamp.updated = date(); return true;
    case seCreator: stamp.creator = role(); return true;
    case seModifier: stamp.modifier = role(); return true;
    default: return false;
  }
}

// (The id is bound: one prepared statement serves every row of a batch.)
bool ArticleExists(const MManager* man, long id) {
  if (id <= 0) return false;
  return MRecord(DatabaseOf(man))
      .ExecQuery(BoundSql{u"SELECT ArtID FROM Article WHERE ArtID=?", {kel::dao::Value::Long(static_cast<int32_t>(id))}});
}

bool CategoryExists(const MManager* man, long id) {
  if (id <= 0) return false;
  return MRecord(DatabaseOf(man))
      .ExecQuery(BoundSql{u"SELECT CatID FROM Category WHERE CatID=?", {kel::dao::Value::Long(static_cast<int32_t>(id))}});
}

// A local row of the table that says what a row new from the server says (the
// columns of where, with the values bound to its markers): it goes, with its change
// record, so the server's row takes its place rather than standing beside it. (The
// values are bound: each received row would otherwise be a statement of its own to
// translate and prepare.)
void DropLocalTwin(const MManager* man, MRecord& rec, const char16_t* table, const char16_t* key, const char16_t* where,
                   std::vector<kel::dao::Value> values, VyxEntityType entType) {
  MRecord same(DatabaseOf(man));
  CString sql;
  sql.Format(u"SELECT %s FROM %s WHERE %s", key, table, where);
  if (!same.ExecQuery(BoundSql{sql, std::move(values)})) return;
  const long old = same.GetLong(0);
  same.CloseRecordset();
  MModInfo::DeleteModinfo(man, old, entType, modifyCreated);
  sql.Format(u"DELETE FROM %s WHERE %s=?", table, key);
  rec.Execute(BoundSql{sql, {kel::dao::Value::Long(static_cast<int32_t>(old))}});
}

}  // namespace

// ---- Modify ----------------------------------------------------------------------------------

void MSyncSession::ApplyModify() {
  Notify(syncShowRecdEnt, CString(), 1);
  const long type = ReadLong(seEntityType);
  if (type == entTheme) return ApplyTheme();
  if (type == entModInfo) return ApplyChangeRecord();
  if (type == entLocalInfo) return ApplyMobilityProps();
  if (type == entDocument) return ApplyDocument();
  const MManager* man = m_man.GetPMan();
  const long themeId = man->GetCurrentThemeID();
  SyncRow row;
  if (!row.Make(type, man)) {
    // Unknown here: a temporary id is answered with itself, the rest skipped.
    const MSyncOpenElement* next = ReadTag(seAny);
    if (next->number == seEnd) return;
    if (next->number == seTmpID) {
      const long tmp = std::strtol(ReadCurrentText().c_str(), nullptr, 10);
      AddMapEntry(type, true, tmp, tmp);
    } else {
      ReadTag(seEnd);
    }
    ReadTag(seEnd);
    return;
  }
  MRecord rec(DatabaseOf(man));
  const bool noSyncIds = (man->GetCurrentTheme()->GetType() & stNoSyncID) != 0;
  // Reads the row of a local id; an article must lie in the current theme.
  auto readById = [&](long id) {
    if (id < 1) return false;
    row.SetKey(id);
    if (!rec.Read(row.data, row.map, row.table)) {
      row.SetKey(0);
      return false;
    }
    rec.BindGet(row.data, row.map);
    if (row.article && row.article->GetData().GetTheme() != themeId) {
      row.SetKey(0);
      return false;
    }
    return true;
  };
  Stamp stamp;
  GUID guid{};
  long tmpId = 0, receivedId = 0;
  bool createNew = false;
  // The GUID was looked up in this theme's change records of the type and none holds
  // it: no other record is left to take it from below.
  bool guidFree = false;
  CString extension;
  bool haveExtension = false;
  for (;;) {
    const MSyncOpenElement* child = ReadTag(seAny);
    if (child->number == seEnd) break;
    const int n = child->number;
    const std::string name = n == seAny ? child->attributes : std::string(ElementName(n));
    const std::string text = ReadCurrentText();
    const long number = std::strtol(text.c_str(), nullptr, 10);
    if (TakeStampElement(*this, themeId, n, text, stamp)) continue;
    switch (n) {
      case seID: {
        receivedId = number;
        bool found = false;
        if (number > 0 && !noSyncIds && ServerIdsHeld()) {
          MRecord look(DatabaseOf(man));
          if (look.ExecQuery(96, themeId, number, static_cast<long>(modifyCreated), type))
            found = readById(look.GetLong(u"ModEntID"));
        }
        if (!found) found = readById(number);
        createNew = !found;
        continue;
      }
      case seGUID: {
        guid = GuidFromBase64(text);
        if (tmpId > 0 && !IsNullGuid(guid)) {
          // Only the record's entity is wanted (of the first such record, as the
          // record's own look-up by GUID finds it).
          using kel::dao::Value;
          MRecord known(DatabaseOf(man));
          guidFree = !known.ExecQuery(BoundSql{
              u"SELECT ModEntID FROM ModInfo WHERE ModThemeID=? AND ModType=1 AND ModEntType=? AND GUID=?",
              {Value::Long(static_cast<int32_t>(themeId)), Value::Long(static_cast<int32_t>(type)),
               Value::Text(StringFromGuid(guid))}});
          if (!guidFree) {
            const long id = known.GetLong(0);
            known.CloseRecordset();
            if (!readById(id)) {
              // (A role's record may go here: the role looked up for the stamp is looked up again.)
              stamp.haveRole = false;
              MModInfo::DeleteModinfo(man, id, static_cast<VyxEntityType>(type), modifyCreated);
              if (type == entArticle) MModInfo::DeleteModinfo(man, id, entDocument, modifyCreated);
              row.Make(type, man);
            }
          }
        }
        continue;
      }
      case seTmpID: tmpId = number; continue;
      default: break;
    }
    if (row.article && n == seArtType) {
      row.article->SetType(number == 20 ? 7 : number);
      continue;
    }
    if (row.article && n == seArtExtension) {
      extension = FromBase64Utf8(text);
      haveExtension = true;
      continue;
    }
    if (row.permission && n == sePrivilege) {
      row.permission->SetPermission(static_cast<VyxPermissionType>(number));
      continue;
    }
    if (row.permission && n == seFlowControl) {
      row.permission->SetFlowControl(static_cast<VyxFlowControlType>(number));
      continue;
    }
    if (row.role && (n == seIsCatAdmin || n == seIsPublisher || n == seIsRoleAdmin)) {
      const long bit = n == seIsCatAdmin ? 2 : n == seIsPublisher ? 4 : 1;
      if (number)
        row.role->RoleFlags |= bit;
      else
        row.role->RoleFlags &= ~bit;
      if (n == seIsRoleAdmin && row.role->RoleParent == 0) {
        MTheme* theme = man->GetCurrentTheme();
        const long t = theme->GetType();
        theme->SetType(number ? (t | stIsRoleAdmin) : (t & ~stIsRoleAdmin));
        theme->Update();
      }
      continue;
    }
    SetColumnFromElement(row, name, text);
  }
  if (createNew) row.SetKey(0);
  const bool existed = row.Key() != 0;
  if (!existed && row.themeColumn) row.SetLongAt(*row.Column(row.themeColumn), themeId);
  MModInfo probe(man);
  const bool hadRecord = existed && probe.Read(row.Key(), static_cast<VyxEntityType>(type), modifyCreated, false);
  const long rowId = StoreReceivedRow(row, existed, extension, haveExtension);
  m_lastAppliedId = rowId;
  if (rowId == 0) return;  // waits for the entities it refers to
  // The change record: stamped as synchronised, nothing left to send. A new entity
  // takes the server's GUID, which no other record of its type may keep.
  if (!hadRecord && !IsNullGuid(guid) && !guidFree) {
    // Bound values: one prepared statement for every entity of the batch.
    using kel::dao::Value;
    rec.Execute(BoundSql{u"DELETE FROM ModInfo WHERE ModThemeID=? AND ModType=1 AND ModEntType=? AND GUID=? AND "
                         u"ModEntID<>?",
                         {Value::Long(static_cast<int32_t>(themeId)), Value::Long(static_cast<int32_t>(type)),
                          Value::Text(StringFromGuid(guid)), Value::Long(static_cast<int32_t>(rowId))}});
  }
  MModInfo record(man);
  record.Read(rowId, static_cast<VyxEntityType>(type), modifyCreated, true);
  if (!hadRecord && !IsNullGuid(guid)) record.SetGUID(guid);
  record.ModCreator = static_cast<LONG>(stamp.creator);
  record.ModUpdator = static_cast<LONG>(stamp.modifier);
  record.ModCreate = stamp.created;
  record.ModUpdate = stamp.updated;
  record.ModDirty = 0;
  record.ModDirection = 1;
  record.ModDelete = 0;
  record.SetJustSynced();
  record.Store();
  if (tmpId > 0)
    AddMapEntry(type, true, tmpId, rowId);
  else if (createNew)
    AddMapEntry(type, false, receivedId, rowId);
  AfterReceivedRow(row, existed, record.ModUpdator);
}

void MSyncSession::SetColumnFromElement(SyncRow& row, const std::string& name, const std::string& text) {
  const CString column = SyncWide(name);
  const VYXBIND* e = row.Column(column.GetString());
  // The key, the owner theme and the editing right never come from the server.
  if (!e || (e->flags & vbfKey) || (row.themeColumn && column == row.themeColumn) || column == u"ArtMasterLocation")
    return;
  char* field = row.data->Bytes() + e->offset;
  switch (e->type) {
    case vbtShort:
    case vbtLong: {
      long value = std::strtol(text.c_str(), nullptr, 10);
      const VyxEntityType ref = ReferenceType(e->flags);
      if (ref && row.type != entGroupRole) value = LocalId(m_man.GetPMan()->GetCurrentThemeID(), value, ref);
      row.SetLongAt(*e, value);
      break;
    }
    case vbtDate:
      *reinterpret_cast<double*>(field) = LocalDate(text);
      break;
    case vbtText: *reinterpret_cast<CString*>(field) = SyncWide(text); break;
    case vbtMaxLen: reinterpret_cast<CMaxLenString*>(field)->Set(SyncWide(text)); break;
    case vbtMemo: *reinterpret_cast<CString*>(field) = FromBase64Utf8(text); break;
    default: break;
  }
}

long MSyncSession::StoreReceivedRow(SyncRow& row, bool existed, const CString& extension, bool haveExtension) {
  const MManager* man = m_man.GetPMan();
  MRecord rec(DatabaseOf(man));
  if (MArticleEx* a = row.article.get()) {
    if (haveExtension) a->XMLToProps(extension, mdGlobalProps);
    if (!existed && a->GetHidden() == hdnNon) a->SetHidden(hdnDownloading);
    if (a->GetSharedState() != shrOnHold) a->SetSharedState(shrPublished);
    if (a->GetTitle() == u"~~~" && a->GetHidden() != hdnDelNoPerm) {
      a->SetHidden(hdnDeleted);
    } else if (a->GetHidden() == hdnDeleted) {
      a->SetHidden(existed && a->GetPermission(0) != 0 ? hdnNon : hdnDelNoPerm);
    }
    bool startPage = false;
    if (a->GetHidden() == hdnNon && a->GetValueL(kPropStartPage, 0) != 0) {
      a->SetHidden(hdnHidden);
      startPage = true;
    }
    // The change record is the server's, written stamped by the caller.
    a->SetFromServer();
    a->UpdateModDirtyRules();
    const long id = a->GetID();
    if (a->GetTitle() == u"~~~") AddFixUp(14, id, 1);
    if (startPage) man->PutThemeSetting(24, id);
    return id;
  }
  if (MRelationBinder* r = row.relation.get()) {
    if (!ArticleExists(man, r->ArtID1)) {
      AddEntityOrder(entArticle, r->ArtID1);
      return 0;
    }
    if (r->ArtID2 != 0 && !ArticleExists(man, r->ArtID2)) {
      AddEntityOrder(entArticle, r->ArtID2);
      return 0;
    }
    if (!existed) {
      using kel::dao::Value;
      DropLocalTwin(man, rec, u"Relation", u"RelID", u"ArtID1=? AND ArtID2=? AND RelType=?",
                    {Value::Long(r->ArtID1), Value::Long(r->ArtID2), Value::Long(r->RelType)}, entRelation);
    }
  } else if (MCatAssignBinder* c = row.assign.get()) {
    if (!CategoryExists(man, c->CatID)) {
      AddEntityOrder(entCategory, c->CatID);
      AddEntityOrder(entArticle, c->ArtID);
      return 0;
    }
    if (!ArticleExists(man, c->ArtID)) {
      AddEntityOrder(entArticle, c->ArtID);
      return 0;
    }
    if (!existed) {
      using kel::dao::Value;
      DropLocalTwin(man, rec, u"CatAssign", u"CatAssID", u"ArtID=? AND CatID=?",
                    {Value::Long(c->ArtID), Value::Long(c->CatID)}, entCatAssignment);
    }
  } else if (MPermissionBinder* p = row.permission.get()) {
    if (!ArticleExists(man, p->ArtID)) {
      AddEntityOrder(entArticle, p->ArtID);
      return 0;
    }
  }
  return rec.Update(row.data, row.map, row.table);
}

void MSyncSession::AfterReceivedRow(SyncRow& row, bool existed, long modifier) {
  const MManager* man = m_man.GetPMan();
  const long id = row.Key();
  if (MArticleEx* a = row.article.get()) {
    if (m_unreadSetting < 0) m_unreadSetting = man->GetThemeSettingL(74, 0);
    if (!(existed && m_fullResend) && m_unreadSetting == 0 &&
        modifier != man->GetCurrentTheme()->GetCurrentRoleID() &&
        (a->GetHidden() == hdnNon || a->GetHidden() == hdnDownloading)) {
      // The article as just stored holds the row and the values the database holds:
      // the mark goes on it rather than on a copy read again.
      a->PutValue(propUnread, 1L);
      a->UpdateProps();
      m_clearChanges.push_back(id);
      AddChangeFlags(2);
    }
  } else if (MRelationBinder* r = row.relation.get()) {
    if (r->RelType == 4 && r->ArtID2 > 0) {
      MRecord(DatabaseOf(man))
          .Execute(BoundSql{u"UPDATE Article Set ArtHidden=3 WHERE ArtID=?",
                            {kel::dao::Value::Long(static_cast<int32_t>(r->ArtID2))}});
    }
  } else if (MPermissionBinder* p = row.permission.get()) {
    AddFixUp(7, p->ArtID, 0);
  } else if (MRoleBinder* role = row.role.get()) {
    if (role->IsYoursFlag && (role->PersonalFlags & 1)) man->GetCurrentTheme()->CleanCurrentRoles();
  }
}

void ClearArticleChanges(const MManager* man, long articleId) {
  // Mostly nothing is left to clear (the record was just stamped): a row that holds 0
  // already is not written again.
  MRecord(DatabaseOf(man))
      .Execute(BoundSql{u"UPDATE ModInfo SET ModDirty=0 WHERE ModType=1 AND ModEntType=1 AND ModEntID=? AND "
                        u"(ModDirty<>0 OR ModDirty IS NULL)",
                        {kel::dao::Value::Long(static_cast<int32_t>(articleId))}});
}

void ClearArticleChanges(const MManager* man, const std::vector<long>& articleIds) {
  ForIdBlocks(articleIds, u"UPDATE ModInfo SET ModDirty=0 WHERE ModType=1 AND ModEntType=1 AND ModEntID IN",
              u" AND (ModDirty<>0 OR ModDirty IS NULL)", [man](const BoundSql& sql, const std::vector<long>& block) {
                try {
                  MRecord(DatabaseOf(man)).Execute(sql);
                } catch (const KelmirShare::QelErrDataMan&) {
                  LogCaughtError("sync: clearing the change marks of received articles");
                  for (const long id : block) {
                    try {
                      ClearArticleChanges(man, id);
                    } catch (const KelmirShare::QelErrDataMan&) {
                      LogCaughtError("sync: clearing the change marks of a received article");
                    }
                  }
                }
              });
}

std::map<long, MArticleBinder> ReadArticleRows(const MManager* man, const std::vector<long>& ids) {
  std::map<long, MArticleBinder> rows;
  ForIdBlocks(ids, u"SELECT * FROM Article WHERE ArtID IN", u"", [&](const BoundSql& sql, const std::vector<long>&) {
    MRecord rec(DatabaseOf(man));
    if (!rec.ExecQueryForward(sql)) return;
    do {
      // The row is copied into the article that is fixed up, which writes its columns
      // itself: no image of it as read is kept.
      MArticleBinder row;
      rec.BindGetWithoutImage(row.GetBindData(), MArticleBinder::GetBindMap());
      const long id = row.ArtID;
      rows.emplace(id, std::move(row));
    } while (rec.MoveNext());
  });
  return rows;
}

// ---- Delete ----------------------------------------------------------------------------------

void MSyncSession::ApplyDelete() {
  if (m_cancel) {
    ReadTag(seEnd);
    return;
  }
  Notify(syncShowRecdEnt, CString(), 1);
  const long type = ReadLong(seEntityType);
  const long id = ReadLong(seID);
  ReadTag(seEnd);
  const MManager* man = m_man.GetPMan();
  const long themeId = man->GetCurrentThemeID();
  MRecord rec(DatabaseOf(man));
  // (Values bound throughout: a statement prepared once serves every item.)
  using kel::dao::Value;
  const auto number = [](long value) { return Value::Long(static_cast<int32_t>(value)); };
  if (type == entModInfo) {
    rec.Execute(BoundSql{u"DELETE FROM ModInfo WHERE ModID=? AND ModThemeID=?",
                         {number(LocalChangeRecordId(themeId, id)), number(themeId)}});
    return;
  }
  SyncRow row;
  if (!row.Make(type, man)) return;
  long local = 0;
  if (!(man->GetCurrentTheme()->GetType() & stNoSyncID) && ServerIdsHeld() &&
      rec.ExecQuery(96, themeId, id, static_cast<long>(modifyCreated), type))
    local = rec.GetLong(u"ModEntID");
  rec.CloseRecordset();
  auto exists = [&](long candidate) {
    if (candidate < 1) return false;
    row.SetKey(candidate);
    MRecord read(DatabaseOf(man));
    if (!read.Read(row.data, row.map, row.table)) return false;
    read.BindGet(row.data, row.map);
    return !row.article || row.article->GetData().GetTheme() == themeId;
  };
  if (!exists(local) && !exists(id)) return;
  const long key = row.Key();
  if (row.article) {
    std::erase_if(m_fixUps, [&](const FixUp& f) { return f.articleId == key; });
    // Its change records are cleared before it goes, not after.
    if (std::erase(m_clearChanges, key) != 0) ClearArticleChanges(man, key);
    MArticleEx article(man);
    if (!MArticleCol(man).Read(key, article)) return;
    // Only a file inside the theme's data folder is the theme's to delete.
    const CString link = article.GetDocLink();
    CString inside;
    const bool ownFile = !link.IsEmpty() && DocLinkInsideFolder(man->GetCurrentTheme()->GetDataDir(), link, &inside);
    article.DeleteArt(false, true, false);
    if (ownFile) {
      DeleteFileAfterCommit(key, link);
      DeleteCommittedFiles();  // at once when no reply's batch holds the deletion
    }
    return;
  }
  long permissionArticle = 0;
  if (MCategoryBinder* c = row.category.get()) {
    rec.Execute(BoundSql{u"DELETE FROM ModInfo WHERE ModType=1 AND ModEntType=5 AND ModEntID IN (SELECT CatAssID FROM "
                         u"CatAssign WHERE CatID=?)",
                         {number(c->CatID)}});
    rec.Execute(BoundSql{u"DELETE FROM CatAssign WHERE CatID=?", {number(c->CatID)}});
  } else if (MPermissionBinder* p = row.permission.get()) {
    permissionArticle = p->ArtID;
  }
  MRecord(DatabaseOf(man)).Delete(row.data, row.map, row.table);
  MModInfo::DeleteModinfo(man, key, static_cast<VyxEntityType>(type), modifyCreated);
  if (permissionArticle) {
    MArticleEx article(man);
    if (MArticleCol(man).Read(permissionArticle, article) && article.GetPermission(0) == 0) {
      rec.Execute(BoundSql{u"UPDATE Article Set ArtHidden=4 WHERE ArtID=?", {number(permissionArticle)}});
      AddFixUp(14, permissionArticle, 1);
    }
    AddFixUp(7, permissionArticle, 0);
  }
}

// ---- The theme's own record --------------------------------------------------------------------

void MSyncSession::ApplyTheme() {
  const MManager* man = m_man.GetPMan();
  MTheme* theme = man->GetCurrentTheme();
  Stamp stamp;
  GUID guid{};
  long tmpId = 0;
  CString groupName, groupTitle;
  long invitationOnly = 0, flags = 0;
  const long themeId = theme->GetThemeID();
  for (;;) {
    const MSyncOpenElement* child = ReadTag(seAny);
    if (child->number == seEnd) break;
    const int n = child->number;
    const std::string text = ReadCurrentText();
    const long number = std::strtol(text.c_str(), nullptr, 10);
    if (TakeStampElement(*this, themeId, n, text, stamp)) continue;
    switch (n) {
      case seGUID: guid = GuidFromBase64(text); break;
      case seTmpID: tmpId = number; break;
      case seGroupName: groupName = SyncWide(text); break;
      case seGroupTitle: groupTitle = SyncWide(text); break;
      case seInvitationOnly: invitationOnly = number; break;
      case seGroupFlags: flags = number; break;
      default: break;
    }
  }
  if (groupName.CompareNoCase(theme->GetName()) != 0)
    throw KelmirShare::QelErrDataMan(12525, CString(u"The server sent the record of another theme."));
  MModInfo probe(man);
  const bool hadRecord = probe.Read(themeId, entTheme, modifyCreated, false);
  if (hadRecord && !IsNullGuid(probe.GetGUID()) && !IsNullGuid(guid) && !(probe.GetGUID() == guid))
    throw KelmirShare::QelErrDataMan(12525, CString(u"The server's theme record belongs to another theme."));
  theme->SetTitle(groupTitle);
  theme->SetFlags(flags);
  theme->SetInvitationOnly(invitationOnly == 1);
  theme->Update();
  MModInfo record(man);
  record.Read(themeId, entTheme, modifyCreated, true);
  if (!hadRecord && !IsNullGuid(guid)) record.SetGUID(guid);
  record.ModCreator = static_cast<LONG>(stamp.creator);
  record.ModUpdator = static_cast<LONG>(stamp.modifier);
  record.ModCreate = stamp.created;
  record.ModUpdate = stamp.updated;
  record.ModDirty = 0;
  record.ModDirection = 1;
  record.SetJustSynced();
  record.Store();
  if (tmpId > 0) AddMapEntry(entTheme, true, tmpId, themeId);
}

// ---- Change records and mobility properties -------------------------------------------------------

void MSyncSession::ApplyChangeRecord() {
  const MManager* man = m_man.GetPMan();
  const long themeId = man->GetCurrentThemeID();
  MModInfo record(man);
  bool found = false;
  long tmpId = 0, entId = 0, entType = 0, modType = 0, modifier = 0;
  double date = 0;
  GUID guid{};
  for (;;) {
    const MSyncOpenElement* child = ReadTag(seAny);
    if (child->number == seEnd) break;
    const int n = child->number;
    const std::string text = ReadCurrentText();
    const long number = std::strtol(text.c_str(), nullptr, 10);
    switch (n) {
      case seID: {
        const long modId = LocalChangeRecordId(themeId, number);
        found = record.ReadByModID(modId) && record.ModThemeID == themeId && record.ModType > 1;
        break;
      }
      case seGUID: guid = GuidFromBase64(text); break;
      case seModifier: modifier = LocalId(themeId, number, entRole); break;
      case seTmpID: tmpId = number; break;
      case seModEntityID: entId = number; break;
      case seModType: modType = number; break;
      case seModEntityType: entType = number; break;
      case seModDate: date = LocalDate(text); break;
      default: break;
    }
  }
  if (modType <= 1) return;  // entity rows never come as change records
  if (!found && tmpId > 0 && !IsNullGuid(guid))
    found = record.Read(guid, static_cast<VyxEntityType>(entType), static_cast<VyxModifyType>(modType));
  if (!found)
    record.Read(entId, themeId, static_cast<VyxEntityType>(entType), static_cast<VyxModifyType>(modType), true);
  if (!IsNullGuid(guid)) record.SetGUID(guid);
  record.ModEntID = static_cast<LONG>(entId);
  record.ModEntType = static_cast<SHORT>(entType);
  record.ModType = static_cast<SHORT>(modType);
  record.ModCreator = record.ModUpdator = static_cast<LONG>(modifier);
  record.ModCreate = record.ModUpdate = date;
  record.ModDirty = 0;
  record.ModDirection = 1;
  record.SetJustSynced();
  record.Store();
  if (tmpId > 0) AddMapEntry(entModInfo, true, tmpId, record.ModID);
}

void MSyncSession::ApplyMobilityProps() {
  const MManager* man = m_man.GetPMan();
  const long themeId = man->GetCurrentThemeID();
  MArticleEx article(man);
  bool found = false;
  for (;;) {
    const MSyncOpenElement* child = ReadTag(seAny);
    if (child->number == seEnd) break;
    const int n = child->number;
    const std::string text = ReadCurrentText();
    if (n == seID) {
      const long id = LocalId(themeId, std::strtol(text.c_str(), nullptr, 10), entArticle);
      found = MArticleCol(man).Read(id, article) && article.GetData().GetTheme() == themeId;
    } else if (n == seLocalExtension && found) {
      article.XMLToProps(FromBase64Utf8(text), mdMobilProps);
      article.UpdateProps();
      const long hiddenProp = article.GetValueL(kPropMobilHidden, -1);
      if (hiddenProp == 1 && article.GetHidden() == hdnNon) {
        article.SetHidden(hdnHidden);
        article.UpdateModDirtyRules();
      } else if (hiddenProp == 0 && article.GetHidden() == hdnHidden) {
        article.SetHidden(hdnNon);
        article.UpdateModDirtyRules();
      }
      ClearArticleChanges(man, article.GetID());
      AddFixUp(11, 0, 0);
      AddChangeFlags(4);
    }
  }
}

}  // namespace QelDataMan
