/*
 * Stores an article as a user's action does and settles who may see a new one. Update2 writes the
 * article, then lets AutoShareNewItem share a new one at once or leave a pending flag, and last
 * consults the change records to mark the current theme for synchronisation. The flag travels with
 * copies and moves of the object until ApplyAutoShareNewUnfiled acts on it, which the destructor
 * tries as a last chance. The user setters change the object in memory, so Update2 has to follow
 * them. Readers and collections work through the article's own data manager and id.
 */
#include "kelmirshare/datamanager/ArticleEx.h"

#include <utility>

#include "kelmirshare/controls/TextConvert.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/SmartCopy.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/interchange/TextEscape.h"

namespace QelDataMan {

namespace {

using ArticleRow = MRecordImpl<MArticleBinderData, 0, 1>;

// The role whose permission rows a business theme never copies over.
constexpr const char16_t* kSupervisorRole = u"Supervisor";

}  // namespace

// ---------------------------------------------------------------------------
// Construction.

MArticleEx::MArticleEx(const MManager* man) : MPManHandler(man), MArticleBase(man) {}

MArticleEx::MArticleEx(const MManager* man, long id) : MPManHandler(man), MArticleBase(man) {
  // An id of 0 or below reads nothing; a positive id without a row ends as ArtID 0, so callers can
  // test ArtID to see whether the read worked.
  if (id > 0 && !ArticleRow(man).Read(id, this)) ArtID = 0;
}

MArticleEx::MArticleEx(const MManager* man, const MArticleBase& source)
    : MPManHandler(man), MArticleBase(man, source) {
  // A source bound to no data manager gives its row only, without its property values.
  if (source.IsPManSet()) CopyValuesFrom(source);
}

MArticleEx::MArticleEx(const MArticleBinder& row, const MManager* man) : MPManHandler(man), MArticleBase(man, row) {}

MArticleEx::MArticleEx(const MArticleRecord& record)
    : MPManHandler(record.GetPMan()), MArticleBase(record.GetPMan(), record) {}

MArticleEx::MArticleEx(const MArticleEx& other)
    : MPManHandler(other), MArticleBase(other), m_autoShareNewUnfiled(other.m_autoShareNewUnfiled) {}

MArticleEx& MArticleEx::operator=(const MArticleEx& other) {
  if (this != &other) {
    MArticleBase::operator=(other);
    m_autoShareNewUnfiled = other.m_autoShareNewUnfiled;
  }
  return *this;
}

MArticleEx::MArticleEx(MArticleEx&& other) noexcept
    : MPManHandler(other), MArticleBase(std::move(other)),
      m_autoShareNewUnfiled(std::exchange(other.m_autoShareNewUnfiled, false)) {}

MArticleEx& MArticleEx::operator=(MArticleEx&& other) noexcept {
  if (this != &other) {
    MArticleBase::operator=(std::move(other));
    m_autoShareNewUnfiled = std::exchange(other.m_autoShareNewUnfiled, false);
  }
  return *this;
}

MArticleEx::~MArticleEx() {
  if (!m_autoShareNewUnfiled) return;
  // Destructors are noexcept by default, so an exception leaving this one would end the program. A
  // failure is logged instead, and the sharing is then not applied.
  try {
    ApplyAutoShareNewUnfiled();
  } catch (...) {
    LogCaughtError("article: applying the automatic sharing as it goes");
    // An article object must always be destroyable.
  }
}

// ---------------------------------------------------------------------------
// Storing.

const MDocInfoBase* MArticleEx::ExistingDocInfo() const {
  // The document record is asked for only when it is set already or the type calls for one. An
  // empty record counts as none, so callers need just a null test.
  if (!IsSetDocInfo() && ArtType != artDocument) return nullptr;
  const MDocInfoBase* doc = GetDocInfo();
  return doc->IsEmpty() ? nullptr : doc;
}

void MArticleEx::Update2(ArticleUpdateType type) {
  // Decided before the store, because a stored article has an id above 0 and would no longer look
  // new. For the same reason the Update2 call inside AutoShareNewItem(type) does not start the
  // sharing again.
  const bool isNew = ArtID <= 0 && !(type & autNoAutoSharing);
  UpdateModDirtyRules();
  if (isNew) AutoShareNewItem();
  // Comes last, so that it sees the change records and share state left by the store and the
  // sharing.
  MarkThemeSyncNeed();
}

void MArticleEx::MarkThemeSyncNeed() {
  const MManager* man = GetPMan();
  if (ArtShareState == shrNotPublished || !man->IsLoggedToTheme()) return;
  MTheme* theme = man->GetCurrentTheme();
  // A theme that is marked already needs no further look, which saves reading the change records
  // on each later store.
  if (theme->IsDirty(tdySyncNeed)) return;
  const MDocInfoBase* doc = ExistingDocInfo();
  bool mark = doc && doc->IsOrdered();
  if (!mark) {
    // A change beyond the mobility values waits to be sent.
    MModInfo record(man);
    // The dirty value is compared whole: exactly mdMobilProps does not mark the theme, while any
    // other value except mdEmpty does.
    mark = record.Read(ArtID, ArtTheme, entArticle, modifyCreated, false) && record.GetDirty() != mdEmpty &&
           record.GetDirty() != mdMobilProps;
  }
  // For the document's own record every value other than mdEmpty counts, mdMobilProps included,
  // unlike the article's record above.
  if (!mark && doc) {
    MModInfo record(man);
    mark = record.Read(ArtID, ArtTheme, entDocument, modifyCreated, false) && record.GetDirty() != mdEmpty;
  }
  if (!mark) return;
  theme->MarkDirty(tdySyncNeed);
  theme->StoreDirty();
}

void MArticleEx::AutoShareNewItem() {
  const MManager* man = GetPMan();
  if (!man->IsLoggedToTheme() || ArtType == artVOX) return;
  MTheme* theme = man->GetCurrentTheme();
  const long flags = theme->GetFlags();
  // A theme with both the mobility and the business flag skips this branch and goes on to the
  // gfInherit test. A purely mobility theme always returns here, so it never leaves a pending
  // decision even when it cannot share.
  if ((flags & gfMobilityThemeType) && !(flags & gfBusinessThemeType)) {
    if (theme->IsPossibleShare()) AutoShareNewItem(shrMobility);
    return;
  }
  if ((flags & gfInherit) && theme->IsPossibleShare()) m_autoShareNewUnfiled = true;
}

void MArticleEx::ApplyAutoShareNewUnfiled() {
  // The early returns here leave the flag set, so the decision stays pending and a later call, or
  // the destructor, tries again.
  if (!m_autoShareNewUnfiled || IsNotAutoSharingUnfiled()) return;
  const MManager* man = GetPMan();
  if (!man->IsLoggedToTheme()) return;
  MTheme* theme = man->GetCurrentTheme();
  if (ArtType == artFolder && !theme->IsPossibleShareFolder()) return;
  // An article that is shared by now, for instance through its filing, keeps its sharing and only
  // has the current theme role's read and reference rights made sure of. A private one is shared
  // with the default group.
  if (GetSharedType() != shrPrivate) {
    const long role = theme->GetCurrentThemeRoleID();
    const VyxPermissionType readRef = prmRead | prmReference;
    // Both bits must be there: a role holding only prmRead fails the comparison and is granted the
    // pair. The base method is called directly since the check of this class's GrantPermission has
    // just been made.
    if ((GetPermission(role) & readRef) != readRef) MArticleBase::GrantPermission(role, readRef);
    RecalcShareState();
    UpdateModDirtyRules();
  } else {
    AutoShareNewItem(shrGroup);
  }
  // Cleared only after the work is done; an exception above leaves the decision pending.
  m_autoShareNewUnfiled = false;
}

void MArticleEx::AutoShareNewItem(VyxSharedType type) {
  const MManager* man = GetPMan();
  MTheme* theme = man->GetCurrentTheme();
  const bool shortcut = IsShortCut();
  if (shortcut) WritePermission(ROLE_AUTOGROOM, prmAll);
  // The rows need the article's id, so the article must be stored before this method runs. With
  // shrMobility neither branch below applies, and no group or everyone row is added.
  WritePermission(theme->GetCurrentRoleID(), shortcut ? prmAllShortCut : prmAll);
  if (type == shrGroup) {
    MRoleEx group(man);
    group.InitDefGroupRole();
    // Without a default group role there is nobody to share with, and the method ends before
    // publishing.
    if (group.GetRoleID() < 1) return;
    WritePermission(group.GetRoleID(), prmRead | prmReference);
  } else if (type == shrGlobal) {
    WritePermission(ROLE_EVERYONE, prmRead | prmReference);
  }
  if (SetSharedState(shrPublished)) SetShareRecalcPending();
  Update2(autDefault);
}

// ---------------------------------------------------------------------------
// User setters.

void MArticleEx::SetTitleUser(const CString& title) {
  ArtTitle.Set(title);
  NormalizeTitle();
}

void MArticleEx::SetTextUser(const CString& text) {
  SetText(text);
  NormalizeText();
}

void MArticleEx::SetLinkUser(const CString& link) {
  SetDocLink(link);
  // Only clearing the link goes further; a new link just waits for the store.
  if (!link.IsEmpty()) return;
  if (ArtShareState == shrOnHold && SetSharedState(shrPublished)) SetShareRecalcPending();
  if (ArtID <= 0) return;
  MModInfo record(GetPMan());
  if (record.Read(ArtID, ArtTheme, entDocument, modifyCreated, true) && record.GetDirty() != mdEmpty) {
    record.CleanDirty();
    record.Store();
  }
}

void MArticleEx::SetUsedNow() { PutValue(propLastUsed, static_cast<double>(CDateTime())); }

void MArticleEx::SetSharedStateUser(VyxSharedState state) {
  if (SetSharedState(state)) SetShareRecalcPending();
}

void MArticleEx::MoveLink(const CString& link) {
  // An unchanged link returns before the document record is touched, so nothing is written.
  if (link == GetDocLink()) return;
  MDocInfoBase* doc = GetDocInfo();
  doc->SetDocLink(link);
  // Ties the record to this article before it is written, as it may not have carried the id yet.
  doc->SetArtID(ArtID);
  doc->Update(0, nullptr, false);
}

// ---------------------------------------------------------------------------
// Readers.

CString MArticleEx::GetNamedProps() const {
  CString text = GetValue(propNamedProps);
  if (text.IsEmpty()) return text;
  // The first gap ends the text: with 26 = "ab", 35 = "cd", 36 empty and 37 = "ef" the result is
  // "abcd".
  for (long id = propNamedPropsMore; id <= propNamedPropsLast; ++id) {
    const CString more = GetValue(id);
    if (more.IsEmpty()) break;
    text += more;
  }
  return text;
}

void MArticleEx::SetNamedProps(const CString& text) {
  PutValue(propNamedProps, text);
  for (long id = propNamedPropsMore; id <= propNamedPropsLast; ++id) {
    // Stopping at the first empty value is enough, because GetNamedProps stops there too. With 35
    // and 36 filled and 37 empty, 35 and 36 are cleared, and a reader then ends at 35.
    if (GetValue(id).IsEmpty()) break;
    PutValue(id, CString());
  }
}

MManagerEx* MArticleEx::GetPManEx() {
  // The pointer cast gives null both for a manager of another class and for no manager at all, so
  // one test covers both.
  MManagerEx* man = dynamic_cast<MManagerEx*>(GetPManNC());
  if (!man) ThrowDataMan(12046);
  return man;
}

const MManagerEx* MArticleEx::GetPManEx() const {
  const MManagerEx* man = dynamic_cast<const MManagerEx*>(GetPMan());
  if (!man) ThrowDataMan(12046);
  return man;
}

CString MArticleEx::GetTextTransformed(TextTransforming form) const {
  // The article may come from a list read without its text column; the text has to be fetched
  // before ArtText is used.
  ReadUnreadText();
  switch (form) {
    case tetPlainText:
      return CHTMLToText(ArtText, false);
    case tetListPreview: {
      // An e-mail's head (style, meta) says nothing for a preview.
      const int body = ArtType == artEmail ? XmlTags::FindBodyTag(ArtText) : -1;
      // A body tag at position 120 drops the first 120 characters. At 0 the whole text is the same
      // as the cut one, and -1 stands for no cut.
      return CHTMLToText(body > 0 ? ArtText.Mid(body) : ArtText, true);
    }
  }
  return CString();
}

// The default of -1 makes a missing property fail the test just as a stored 0 does; either
// property alone is enough.
bool MArticleEx::IsDiscTopic() const { return GetValueL(56, -1) > 0 || GetValueL(0x10015, -1) > 0; }

VyxPermissionType MArticleEx::GetUserPermission(long roleId) const {
  // Answered without looking at the role's row, so even a role without one gets prmRead here.
  if (GetPMan()->IsReadOnly()) return prmRead;
  return GetPermission(roleId == 0 ? GetCurrentRoleArtTheme() : roleId);
}

void MArticleEx::GetTheme(MThemeEx& theme) const {
  theme.MPManHandler::Initialize(GetPMan());
  theme.Read(ArtTheme);
}

MThemeExPtr MArticleEx::GetThemeEx() const {
  MThemeExPtr p;
  p.Renew();
  GetTheme(*p);
  return p;
}

bool MArticleEx::GetModifyInfo(MModInfoEx& info) const {
  return info.Initialize(GetPMan(), ArtTheme, ArtID, entArticle);
}

MModInfoExPtr MArticleEx::GetModifyInfo() const {
  MModInfoExPtr p;
  p.Renew();
  // A failed lookup empties the holder, so the caller tests the holder instead of a separate
  // result.
  if (!GetModifyInfo(*p)) p.Free();
  return p;
}

bool MArticleEx::GetCategoryAssMI(long categoryId, MModInfoEx& info) const {
  MRecord rec(DatabaseOf(GetPMan()));
  if (!rec.ExecQuery(138, static_cast<long>(ArtID), categoryId)) return false;
  // The change record belongs to the assignment, not the article, hence the CatAssID of the row
  // found by article and category.
  return info.Initialize(GetPMan(), rec.GetLong(u"CatAssID"), entCatAssignment);
}

// ---------------------------------------------------------------------------
// Collections.

void MArticleEx::GetCategories(long catType, MCategoryCol& categories) const {
  categories.Initialize(GetPMan(), ArtID);
  categories.SetCatType(catType);
}

MCategoryColPtr MArticleEx::GetCategories(long catType) const {
  MCategoryColPtr p;
  p.Renew();
  GetCategories(catType, *p);
  return p;
}

void MArticleEx::GetRelations(long kinds, CQuery& query) const { query.Initialize(GetPMan(), ArtID, kinds); }

CQueryPtr MArticleEx::GetRelations(long kinds) const {
  CQueryPtr p;
  p.Renew();
  GetRelations(kinds, *p);
  return p;
}

void MArticleEx::GetPermissions(MPermissionCol& permissions) {
  permissions.Initialize(GetPMan(), ArtID);
  // Requested as soon as the collection is handed out, whether or not the caller then changes a
  // row.
  SetShareRecalcPending();
}

MPermissionColPtr MArticleEx::GetPermissions() {
  MPermissionColPtr p;
  p.Renew();
  GetPermissions(*p);
  return p;
}

void MArticleEx::GetShortcuts(CSmartCopyCol& shortcuts) const { shortcuts.Initialize(*this); }

CSmartCopyColPtr MArticleEx::GetShortcuts() const {
  CSmartCopyColPtr p;
  p.Renew();
  GetShortcuts(*p);
  return p;
}

// ---------------------------------------------------------------------------
// Permissions.

void MArticleEx::GrantPermission(long roleId, VyxPermissionType permission) {
  // A role that has all the bits causes no write; if even one is missing, the whole mask is passed
  // on.
  if ((GetPermission(roleId) & permission) != permission) MArticleBase::GrantPermission(roleId, permission);
}

void MArticleEx::RemovePermission(long roleId, VyxPermissionType permission) {
  MPermissionRecord row(GetPMan());
  if (!row.GetRecord().ExecQuery(100, static_cast<long>(ArtID), roleId)) return;
  row.BindGet();
  const VyxPermissionType left =
      static_cast<VyxPermissionType>(row.MPermissionBinder::GetPermission() & ~static_cast<long>(permission));
  row.SetPermission(left);
  // Taking prmReference from a row with prmRead and prmReference leaves prmRead and updates the
  // row; taking both leaves prmEmpty and deletes it.
  if (row.MPermissionBinder::GetPermission() != prmEmpty)
    row.UpdateTracked();
  else
    MPermissionRecord(GetPMan()).Delete(row.PermID, true);
}

void MArticleEx::RemoveFullPermission(long roleId) {
  MRecord rec(DatabaseOf(GetPMan()));
  if (rec.ExecQuery(100, static_cast<long>(ArtID), roleId)) MPermissionRecord(GetPMan()).Delete(rec.GetLong(u"PermID"), true);
}

bool MArticleEx::CopyPermissions(long sourceId, VyxArticleCopyPermType type, VyxPermissionType permission,
                                 VyxFlowControlType flow) {
  const MManager* man = GetPMan();
  MTheme* theme = man->GetCurrentTheme();
  if (theme->GetType() & stLocal) return false;
  // Stays -1, which matches no role found here, unless a business theme has a supervisor role of
  // its own.
  long keep = -1;
  if (theme->GetFlags() & gfBusinessThemeType) {
    MRecord rec(DatabaseOf(man));
    if (rec.ExecQuery(126, kSupervisorRole)) {
      do {
        // The query goes by role name and can return rows of several themes; only the current
        // theme's role is spared.
        if (rec.GetLong(u"RoleTheme") == theme->GetThemeID()) {
          keep = rec.GetLong(u"RoleID");
          break;
        }
      } while (rec.MoveNext());
    }
  }
  if (type == acpMerge)
    CopyPermissionsMerge(sourceId, permission, flow, keep);
  else
    MArticleBase::CopyPermissions(sourceId, permission, flow, keep);
  return true;
}

// ---------------------------------------------------------------------------
// Enumerators.

void MArticleEnum::FillFromSQLExtra(const BoundSql& sql, const std::vector<CString>& longColumns) {
  // Count mode leaves the items untouched and reads no article.
  if (m_type == typeCount) {
    m_count = CountRows(m_man.GetPMan(), sql);
    return;
  }
  const MManager* man = m_man.GetPMan();
  MRecord rec(DatabaseOf(man));
  if (!rec.ExecQuery(sql)) return;
  // ExecQuery already stands on the first row when it succeeds, so the row is read before
  // MoveNext.
  do {
    // A fresh binder for each row keeps values of the previous one from carrying over.
    MArticleBinder row;
    rec.BindGet(row.GetBindData(), MArticleBinderData::GetBindMap());
    // Each name must be a column of the statement; its value is stored as a long beside an empty
    // text.
    for (const CString& column : longColumns)
      row.GetArtQueryValuesRef()[column] = {rec.GetLong(column.GetString()), CString()};
    m_items.push_back(MArticleEx(row, man));
  } while (rec.MoveNext());
}

}  // namespace QelDataMan
