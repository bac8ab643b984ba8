/*
 * Lists, finds and files the articles of one collection, described by kinds, parent and code or by
 * a copied query. A listing goes through DoQuery: a query with XML text goes to CFindXML,
 * otherwise a code is tried first, and failing that the list is taken from below the parent or,
 * without one, from the whole theme. Find builds its own conditions from a search text instead.
 * Add and Remove write the relation rows inside a transaction, and Add also passes the parent's
 * permissions down to the article and what hangs on it. The cursor at the end builds an article
 * from the current row on demand.
 */
#include "kelmirshare/datamanager/ArticleCol.h"

#include <vector>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/datamanager/QueryRows.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/datamanager/Transaction.h"
#include "kelmirshare/find/FindXML.h"
#include "kelmirshare/find/QueryCodes.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/sync/SyncEx.h"
#include "platform/dao/JetEscape.h"
#include "platform/dao/JetFunctions.h"

namespace QelDataMan {

namespace {

using ArticleRow = MRecordImpl<MArticleBinderData, 0, 1>;
using RelationRecord = MRecordImpl<MRelationBinder, entRelation, 1>;

// The kind bits without the hidden states asked for.
constexpr long kHiddenStates = 0x00F00000;
// The participant mark of an event's relation.
constexpr const char16_t* kParticipant = u"Participant";
// Text and mail searches list at most this many articles.
constexpr long kFindTop = 100;
// The limit for a fndLotusNotesID search with an empty text, which lists the articles that have
// any such value at all; with a text the search stays at kFindTop.
constexpr long kFindTopLotusNotes = 10000;
// Property ids the queries ask for.
constexpr long kPropMarked = 0x20006;
constexpr long kPropDiscTopic = 56;
constexpr long kPropDiscTopicLocal = 0x10015;
constexpr long kPropOutlookID = 0x10001;
constexpr long kPropLotusNotesID = 0x1001A;
constexpr long kPropReleaseHeld = 0x10024;
constexpr long kPropThemeTop1 = 72;
constexpr long kPropThemeTop2 = 69;
constexpr long kSettingThemeTop = 24;
constexpr long kSettingNewDays = 36;

// The column names of the Article row, for the joins that select them one by one.
const CString& ArticleColumns() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const CString columns = MRecord::GetFields(MArticleBinderData::GetBindMap());
  return columns;
}

// Makes a string literal for SQL. The text is escaped before the quotes go around it; otherwise a
// quotation mark in a title or path would end the literal early.
CString Quoted(const CString& text) { return CString(u"\"") + EscapeSQLQuotes(text) + u"\""; }

}  // namespace

// ---------------------------------------------------------------------------
// Set-up.

MArticleCol::MArticleCol(const MArticleCol& other)
    : MPManHandler(other), m_kinds(other.m_kinds), m_code(other.m_code), m_parent(other.m_parent),
      m_query(other.m_query ? std::make_unique<CVyxQueryData>(*other.m_query) : nullptr),
      m_visited(std::move(other.m_visited)) {}

// The query is copied in depth, but the visited set is moved out of the source although that is
// const. The source stays usable, because InheritPermission creates a new set when it finds none.
MArticleCol& MArticleCol::operator=(const MArticleCol& other) {
  if (this != &other) {
    MPManHandler::operator=(other);
    m_kinds = other.m_kinds;
    m_code = other.m_code;
    m_parent = other.m_parent;
    m_query = other.m_query ? std::make_unique<CVyxQueryData>(*other.m_query) : nullptr;
    m_visited = std::move(other.m_visited);
  }
  return *this;
}

MArticleCol::~MArticleCol() = default;

void MArticleCol::Initialize(const MManager* man, long kinds, long parent, long code) {
  MPManHandler::Initialize(man);
  m_kinds = kinds;
  m_parent = parent;
  m_code = code;
}

// The query is copied, so the caller may drop its own. Code, kinds and parent are also taken out
// of it into the members, so that Add, Remove and the SQL queries work from the same three values
// in both forms of set-up. A null query throws before anything has changed.
void MArticleCol::Initialize(const MManager* man, const CVyxQueryData* query) {
  if (!query) ThrowDataMan(12009);
  MPManHandler::Initialize(man);
  m_query = std::make_unique<CVyxQueryData>(*query);
  m_code = query->Code;
  m_kinds = query->ArtType;
  m_parent = query->ParentID;
}

// ---------------------------------------------------------------------------
// Articles.

void MArticleCol::New(MArticleEx& article) const {
  // The new article takes the collection's kinds and the current theme, but it is not filed under
  // the parent here. That is left to Add, which needs an article with an id above 0.
  const MManager* man = GetPMan();
  article.Initialize(man);
  article.InitLocalNew(m_kinds, man->GetCurrentThemeID());
}

MArticleExPtr MArticleCol::New() const {
  MArticleExPtr p(new MArticleEx(GetPMan()));
  New(*p);
  return p;
}

bool MArticleCol::Read(long id, MArticleEx& article) const {
  const MManager* man = GetPMan();
  article.Initialize(man);
  // Another article's document record must not stay with the object.
  article.CleanDocInfo();
  // Ids below 1 are not looked up at all. When no row is found the id is set to 0, so an object
  // used for an earlier article cannot be mistaken for it.
  if (id >= 1 && ArticleRow(man).Read(id, &article)) return true;
  article.ArtID = 0;
  return false;
}

// Gives back an emptied pointer when the row does not exist, so the result has to be tested before
// use.
MArticleExPtr MArticleCol::Read(long id) const {
  MArticleExPtr p(new MArticleEx(GetPMan()));
  if (!Read(id, *p)) p.Free();
  return p;
}

// All checks run before the transaction opens: the article must be stored (12009), a folder list
// takes folders only (12016), parent and article must share a theme (12048), and only a folder
// list may file without a parent (12015). Adding folder 40 below folder 12 writes the relation
// (12, 40, relParentOf); without a parent it is (40, 0, relRoot).
void MArticleCol::Add(MArticleEx& article, AddType type) const {
  const MManager* man = GetPMan();
  if (article.ArtID <= 0) ThrowDataMan(12009);
  if (m_kinds == queryFolders && article.ArtType != artFolder)
    throw QelErrDataMan(12016, static_cast<const _com_error*>(nullptr), static_cast<int>(article.ArtType),
                        static_cast<int>(queryFolders));
  MRelationBinder relation;
  MArticleRecord parent(man);
  if (m_parent > 0) {
    if (!parent.Read(m_parent)) ThrowDataMan(12009);
    if (parent.ArtTheme != article.ArtTheme) ThrowDataMan(12048);
    const short relType = m_kinds == queryFolders || m_kinds == queryRelParentOf ? relParentOf : relReferedBy;
    // The participant mark goes into the relation's data. The qcdEventParticips list later selects
    // by that data being non-empty, so a contact added without this code would not show up there.
    relation.Set(m_parent, article.ArtID, relType, m_code == qcdEventParticips ? CString(kParticipant) : CString());
  } else {
    if (m_kinds != queryFolders)
      throw QelErrDataMan(12015, static_cast<const _com_error*>(nullptr), static_cast<int>(m_kinds));
    relation.Set(article.ArtID, 0, relRoot, CString());
  }

  MTransaction transaction(man);
  // An article already filed here gets neither a second relation nor a new round of permissions.
  // The commit is still needed, since the check may have rewritten the data of the relation it
  // found.
  if (CheckExistingRelation(relation)) {
    transaction.Commit();
    return;
  }
  // A folder has exactly one place.
  if (article.ArtType == artFolder && relation.RelType != relReferedBy) DeleteAllExistingRelation(article.ArtID);
  MArticleBase::CreateRelation(man, relation.ArtID1, relation.ArtID2, relation.RelType, relation.RelData);
  // With addRelationOnly the rights stay as they are. Otherwise a top-level article gets the
  // automatic sharing for unfiled ones, while a filed one inherits from its parent and then loses
  // the unfiled mark.
  if (type != addRelationOnly) {
    if (m_parent <= 0) {
      article.ApplyAutoShareNewUnfiled();
    } else {
      InheritPermission(parent, article);
      article.SetAutoShareNewUnfiled(false);
    }
  }
  transaction.Commit();
}

// True when the relation exists, also when its data had to be changed. Adding a plain reference
// again as an event participant, for example, turns the empty data into the participant mark
// instead of creating a second row.
bool MArticleCol::CheckExistingRelation(const MRelationBinder& relation) const {
  const MManager* man = GetPMan();
  RelationRecord existing(man);
  MRecord& rec = existing.GetRecord();
  // A top-level relation has no second article: it is looked up as such.
  const bool found = relation.RelType == relRoot
                         ? rec.ExecQuery(109, static_cast<long>(relation.ArtID1), static_cast<long>(relRoot))
                         : rec.ExecQuery(108, static_cast<long>(relation.ArtID1), static_cast<long>(relation.ArtID2),
                                         static_cast<long>(relation.RelType));
  if (!found) return false;
  existing.BindGet();
  // Written only when the data differ, so adding the same thing twice causes no update.
  if (existing.RelData != relation.RelData) {
    existing.RelData = relation.RelData;
    RelationRecord(man).Update(mdArticle, &existing);
  }
  return true;
}

// Removes the places of a folder, both the top-level one and those below other folders, before Add
// gives it a new one. References of type relReferedBy are left alone.
void MArticleCol::DeleteAllExistingRelation(long id) const {
  const MManager* man = GetPMan();
  for (const BoundSql& sql : {BindStatement(109, {id, static_cast<long>(relRoot)}),
                              BindStatement(114, {id, static_cast<long>(relParentOf)})})
    for (long relId : ColumnOf(man, sql, u"RelID")) RelationRecord(man).Delete(relId, true);
}

// Takes away the relations between the parent and the article without naming a relation type.
// Remove calls it only when there is a parent.
void MArticleCol::DeleteRelation(long id) const {
  const MManager* man = GetPMan();
  for (long relId : ColumnOf(man, BindStatement(111, {m_parent, id}), u"RelID")) RelationRecord(man).Delete(relId, true);
}

// Takes the article out of its parent, and in mode 1 deletes it as well, keeping deletion records
// and leaving the document's file out of the trash. Both steps share one transaction. Without a
// parent, a mode other than 1 changes nothing.
void MArticleCol::Remove(long id, short mode) const {
  const MManager* man = GetPMan();
  MTransaction transaction(man);
  if (m_parent > 0) DeleteRelation(id);
  if (mode == 1) MArticleBase::DeleteArticle(id, man, true, false);
  transaction.Commit();
}

// ---------------------------------------------------------------------------
// Permissions passed on to filed articles.

bool MArticleCol::IsInhWritePermRole(long roleId) const {
  // A role whose id is not positive after Initialize counts as one that does not share writing
  // automatically, so the callers strip prmWrite for it.
  MRoleEx role(GetPMan());
  role.Initialize(roleId);
  return role.GetRoleID() > 0 && role.IsAutoSharingWrite();
}

// Passes rights on only when the user is logged in to a theme that has gfInherit set and can be
// shared, and when the parent is stored and not private. In all other cases the article keeps its
// rights and no error is raised.
void MArticleCol::InheritPermission(const MArticleRecord& parent, MArticleBase& article) const {
  const MManager* man = GetPMan();
  if (!man->IsLoggedToTheme()) return;
  MTheme* theme = man->GetCurrentTheme();
  if (!(theme->GetFlags() & gfInherit) || !theme->IsPossibleShare()) return;
  if (parent.ArtID <= 0 || parent.ArtShareType == shrPrivate) return;
  // The set lives for one call from outside. Without clearing it, an article handled by an earlier
  // Add on the same collection would be skipped the next time.
  if (m_visited)
    m_visited->clear();
  else
    m_visited = std::make_unique<std::set<long>>();
  InheritPermissionImpl(parent, article);
}

// Grants one role the part of the wanted rights that the parent's row also has, never prmChild,
// and prmWrite only to a role that shares writing automatically. If read and write are wanted and
// the parent's row has both, a role without automatic writing gets read alone. A role without a
// row on the parent gets nothing.
VyxPermissionType MArticleCol::InheritPermission(MArticleBase& article, MPermissionEnum& parentPermissions,
                                                 long roleId, VyxPermissionType permission) const {
  const MPermissionEx* row = parentPermissions.FindByRoleID(roleId);
  if (!row) return prmEmpty;
  long rights = permission;
  if (!IsInhWritePermRole(roleId)) rights &= ~static_cast<long>(prmWrite);
  rights &= row->MPermissionBinder::GetPermission() & ~static_cast<long>(prmChild);
  const VyxPermissionType granted = static_cast<VyxPermissionType>(rights);
  article.MArticleBase::GrantPermission(roleId, granted);
  // Returns the rights computed here, not the result of GrantPermission, which is 0 when the role
  // had them already; the caller would then take the role as not served.
  return granted;
}

void MArticleCol::InheritPermissionImpl(const MArticleRecord& parent, MArticleBase& article) const {
  const MManager* man = GetPMan();
  MTheme* theme = man->GetCurrentTheme();
  // The id is entered before any work is done, which ends the recursion when articles refer to
  // each other in a circle and handles an article reached by two ways once.
  if (article.ArtType == artVOX || !m_visited->insert(article.ArtID).second) return;
  if (article.ArtType == artFolder && !theme->IsPossibleShareFolder()) return;

  // Role 0 is the current user, whose own rights are the upper bound: nobody can pass on what they
  // do not hold. Without read and reference the branch stops here, its related articles included.
  const VyxPermissionType mine = article.GetPermission(0);
  long wanted = mine & (prmRead | prmReference);
  if (wanted == prmEmpty) return;
  // Writing is passed on only from a folder, only to kinds that share it automatically, and only
  // by a user who may write. An article filed below a contact therefore gets read and reference at
  // most.
  if (parent.ArtType == artFolder && article.IsAutoSharingWriteType() && (mine & prmWrite)) wanted |= prmWrite;
  const VyxPermissionType p = static_cast<VyxPermissionType>(wanted);

  MPermissionEnum parentPermissions(man);
  parentPermissions.FillFromSQL(BindStatement(98, {static_cast<long>(parent.ArtID)}));

  // A private article is published first, and InitShared gives the current role its rights, before
  // other roles are added to it.
  if (article.ArtShareType == shrPrivate) {
    article.SetSharedState(shrPublished);
    article.InitShared();
  }
  // Collects what has been granted so far, to stop early. A publisher tries everyone first,
  // without writing; if p is read and reference and the parent gives everyone both, granted equals
  // p and neither the theme role nor single roles are looked at.
  long granted = prmEmpty;
  const long themeRole = theme->GetCurrentThemeRoleID();
  if (MRoleBinder::IsPublisher(man))
    granted = InheritPermission(article, parentPermissions, ROLE_EVERYONE,
                                static_cast<VyxPermissionType>(p & ~static_cast<long>(prmWrite)));
  if (granted != p && themeRole > 0) granted |= InheritPermission(article, parentPermissions, themeRole, p);
  if (granted != p) {
    for (const MPermissionEx& row : parentPermissions.GetItems()) {
      const long role = row.GetRoleID();
      if (role == ROLE_EVERYONE || role == themeRole) continue;
      long e = p;
      if (!IsInhWritePermRole(role)) e &= ~static_cast<long>(prmWrite);
      if (e != granted) granted |= article.MArticleBase::GrantPermission(role, static_cast<VyxPermissionType>(e));
      if (granted == p) break;
    }
  }
  // Must follow the grants, because the share state is worked out from the rights the other roles
  // have by now.
  article.RecalcShareState();
  if (auto* user = dynamic_cast<MArticleEx*>(&article)) {
    user->Update();
  } else {
    // Stored as a user-level article over it.
    MArticleEx stored(man, article);
    stored.SetShareRecalcPending();
    stored.Update();
    // The storing ran on a second object, so the share state and type it arrived at are copied
    // back; the caller's article would otherwise still show the values from before.
    article.ArtShareState = stored.ArtShareState;
    article.ArtShareType = stored.ArtShareType;
  }

  // Attachments, comments and SMS recipients follow; sub-folders do not.
  MArticleEnum related(man);
  related.FillFromSQL(
      BindStatement(0, {u"Article.*", static_cast<long>(article.ArtID), static_cast<long>(relReferedBy),
                        static_cast<long>(relSMS), QueryArtTypeToSQL(queryAll)}));
  // The related articles inherit from the same parent as the article itself, not from the article.
  // The kind of that parent therefore still decides about writing further down.
  for (MArticleEx& child : related.GetItems()) InheritPermissionImpl(parent, child);
}

// ---------------------------------------------------------------------------
// Queries.

CString MArticleCol::GetArtTypeThemeIDSubQuery(long kinds) const { return QueryArtTypeThemeToSQL(GetPMan(), kinds); }

// The theme named in the query wins over the current one: a query for theme 5 run while theme 2 is
// open filters on 5. The text continues a condition, so it is put behind an existing one such as
// 1=1.
CString MArticleCol::GetCodeFilter() const {
  if (m_query && m_query->Theme > 0) return QueryArtTypeThemeToSQL(m_query->Theme, m_kinds);
  return GetArtTypeThemeIDSubQuery(m_kinds);
}

void MArticleCol::GetEnumerator(MArticleEnum& result) const { DoQuery(result); }

MArticleEnumPtr MArticleCol::GetEnumerator() const {
  MArticleEnumPtr p(new MArticleEnum(GetPMan()));
  GetEnumerator(*p);
  return p;
}

void MArticleCol::GetEnumerator(MArticleEnum& result, const MManager* man, long kinds, long parent) {
  MArticleCol(man, kinds, parent).GetEnumerator(result);
}

// Runs the same path as a listing with the cursor set to counting, so count and list follow the
// same conditions.
long MArticleCol::GetEnumeratorCount() const {
  MArticleEnum counter(GetPMan());
  counter.SetType(MArticleEnum::typeCount);
  DoQuery(counter);
  return counter.GetCount();
}

void MArticleCol::DoQuery(MArticleEnum& result) const {
  result.Initialize(GetPMan());
  if (m_query)
    DoUserQuery(result);
  else
    DoQuerySQL(result);
}

void MArticleCol::DoUserQuery(MArticleEnum& result) const {
  // A query without XML text is an ordinary one whose code, kinds and parent were already taken
  // over in Initialize. For an XML query, a theme of 0 means the current theme.
  if (m_query->XMLQuery.IsEmpty()) {
    DoQuerySQL(result);
    return;
  }
  const MManager* man = GetPMan();
  const long theme = m_query->Theme > 0 ? m_query->Theme : man->GetCurrentThemeID();
  CFindXML(man, &result, theme).Find(m_query->XMLQuery);
}

void MArticleCol::DoQuerySQL(MArticleEnum& result) const {
  // The code has priority. Only when it is undefined or yields no statement do the kinds and the
  // parent decide, so a code that is meant to give an empty list must still report true.
  if (DoCodeQuery(result)) return;
  if (m_parent <= 0)
    DoManagerQuery(result);
  else
    DoArticleQuery(result);
}

void MArticleCol::DoManagerQuery(MArticleEnum& result) const {
  if (m_kinds == 0) throw QelErrDataMan(12014, static_cast<const _com_error*>(nullptr), 0);
  const CString theme = GetArtTypeThemeIDSubQuery(m_kinds);
  // The hidden-state bits are masked out for choosing the statement only. They remain in the
  // filter, so a list of business cases with hidden ones takes the same branch as one without.
  switch (m_kinds & ~kHiddenStates) {
    case queryAll:
    case queryItems:
      result.FillFromSQL(BindStatement(5, {CString(u"1=1") + theme}));
      break;
    case queryVOX:
      result.FillFromSQL(BindStatement(173, {static_cast<long>(entArticle), theme}));
      break;
    case queryBusinessCases: {
      // Listed by title, ties by id. The kind is marked rare to SQLite, and the
      // title kept from ordering, so it reads the kind's rows through their index
      // and sorts them rather than walking the whole title index (statistics
      // average the kinds: a rare kind looks as common as the others). A count
      // needs no order.
      CString filter;
      filter.Format(u" AND likelihood(ArtType=%d, 0.001)", static_cast<int>(artBusinessCase));
      filter += GetArtTypeThemeIDSubQuery(queryAll | (m_kinds & kHiddenStates));
      if (result.GetType() != MArticleEnum::typeCount) filter += u" ORDER BY +ArtTitle, ArtID";
      result.FillFromSQL(BindStatement(3, {filter}));
      break;
    }
    default:
      result.FillFromSQL(BindStatement(3, {theme}));
      break;
  }
}

void MArticleCol::DoArticleQuery(MArticleEnum& result) const {
  const CString kinds = QueryArtTypeToSQL(m_kinds);
  const long k = m_kinds & ~kHiddenStates;
  if (k == queryAll) {
    // Folders first.
    result.FillFromSQL(BindStatement(0, {u"Article.*", m_parent, static_cast<long>(relReferedBy),
                                         static_cast<long>(relParentOf), kinds + u" ORDER BY iif(ArtType=11, 1, 2)"}));
    return;
  }
  // Sub-folders hang on relParentOf and other articles on relReferedBy, unless queryRelParentOf
  // asks for the folder relation. SMS recipients are let in by the second type in both cases.
  const long relType = k == queryFolders || (m_kinds & queryRelParentOf) ? relParentOf : relReferedBy;
  result.FillFromSQL(BindStatement(0, {ArticleColumns(), m_parent, relType, static_cast<long>(relSMS), kinds}));
}

// Here the member m_parent is the article whose parents are wanted, the reverse of its use
// elsewhere. Its kind picks the relation: a folder is looked up by relParentOf, anything else by
// relReferedBy. Kinds of 0 mean no restriction, whereas DoManagerQuery rejects them.
void MArticleCol::DoParentsQuery(MArticleEnum& result) const {
  MArticleBinderData parent;
  if (m_parent <= 0 || !ArticleRow(GetPMan()).Read(m_parent, &parent)) ThrowDataMan(12009);
  const long relType = parent.ArtType == artFolder ? relParentOf : relReferedBy;
  result.FillFromSQL(BindStatement(19, {m_parent, relType, m_kinds == 0 ? CString() : QueryArtTypeToSQL(m_kinds)}));
}

// True means that the code has been dealt with, even if the result is empty; false sends
// DoQuerySQL on to the general list.
bool MArticleCol::DoCodeQuery(MArticleEnum& result) const {
  if (m_code == qcdUndefined) return false;
  const MManager* man = GetPMan();
  // Called only in the branches that need a role, since it goes through the current theme.
  auto role = [&] { return man->GetCurrentTheme()->GetCurrentRoleID(); };
  auto run = [&](const BoundSql& sql) {
    result.FillFromSQL(sql);
    return true;
  };
  switch (m_code) {
    case qcdEveryThing:
      return run(BindStatement(5, {CString(u"1=1") + GetCodeFilter()}));
    case qcdOnHold:
      return run(BindStatement(13, {GetCodeFilter()}));
    case qcdMasterLocation: {
      CString condition;
      condition.Format(u"ArtMasterLocation=%d AND ArtShareState in (%d,%d) AND ArtShareType<>%d %s",
                       static_cast<int>(mlcLocalUser), static_cast<int>(shrPublished), static_cast<int>(shrOnHold),
                       static_cast<int>(shrMobility), GetCodeFilter().GetString());
      return run(BindStatement(5, {condition}));
    }
    // The result is left unfilled on purpose: returning true keeps the general list from being run
    // in its place.
    case qcdEmpty:
    case qcdMindMap:
      return true;
    case qcdCreatedByMe:
      return run(BindStatement(20, {role(), GetCodeFilter()}));
    case qcdMyShares: {
      const long r = role();
      return run(BindStatement(22, {r, r, GetCodeFilter()}));
    }
    case qcdParents:
      DoParentsQuery(result);
      return true;
    case qcdFolder:
      if (m_parent <= 0) return run(BindStatement(2, {GetCodeFilter()}));
      return run(BindStatement(0, {ArticleColumns(), m_parent, static_cast<long>(relParentOf),
                                   static_cast<long>(relSMS), GetCodeFilter()}));
    case qcdPrivate:
      return run(BindStatement(26, {GetCodeFilter()}));
    case qcdShWYourself:
      return run(BindStatement(27, {role(), GetCodeFilter()}));
    case qcdShByMe: {
      const long r = role();
      return run(BindStatement(28, {r, r, GetCodeFilter()}));
    }
    case qcdShWithMe:
      return run(BindStatement(29, {role(), GetCodeFilter()}));
    case qcdMarked:
      return run(BindStatement(14, {kPropMarked, CString(u"PropValueL<>0") + GetCodeFilter()}));
    case qcdDiscTopics:
      return run(BindStatement(169, {kPropDiscTopic, kPropDiscTopicLocal, GetCodeFilter()}));
    case qcdNewModiDuringLast: {
      // Changed on one of the last days, counted as DateDiff('d', ModUpdate, Now()) < days
      // counts them (the midnights passed), written as a range of ModUpdate from the
      // first day's start: its index then gives the changes newest first and the list
      // stops at the 999th, where DateDiff on every record needs them all read and
      // sorted. A date stored as text (another program's; SQLite sorts texts after
      // every number, so the range keeps them) is still counted by DateDiff. Among
      // equal dates the later record comes first, as the index gives them (the
      // statement adds DESC to the last key).
      const long days = man->IsLoggedToTheme() ? man->GetThemeSettingL(kSettingNewDays, 7) : 7;
      // Today counts as one of the days. With 7 days and today as day 100, the range begins at the
      // start of day 94: day 94 is 6 midnights back and belongs to it, day 93 is 7 back and does
      // not.
      const double from = kel::dao::JetDayStart(kel::dao::JetDayNumber(kel::dao::JetNow()) - days + 1);
      // The last days' changes are few among a theme's records; said so, the planner
      // keeps to the index even with statistics taken when the theme was smaller
      // (otherwise it reads every article first).
      CString recent;
      recent.Format(
          u"likelihood(ModUpdate >= ?, 0.05) AND (TypeOf(ModUpdate) IN ('integer', 'real') OR "
          u"DateDiff('d', ModUpdate, Now()) < %d)",
          static_cast<int>(days));
      BoundSql sql = BindStatement(6, {999L, recent + GetCodeFilter(), u"ModUpdate DESC, ModInfo.ModID"});
      sql.params.insert(sql.params.begin(), kel::dao::Value::Date(from));  // the statement binds nothing before it
      return run(sql);
    }
    case qcdPublished:
      return run(BindStatement(30, {static_cast<long>(ROLE_EVERYONE), GetCodeFilter()}));
    case qcdOnHoldSyncNeed: {
      const long theme = m_query ? m_query->Theme : 0;
      // UNION drops identical rows, so an article that is on hold and also waiting for
      // synchronisation is listed once. The second half is formatted as text because the joined
      // statement is run without parameters.
      const CString sql =
          QueryCodeToSQL(man, qcdSynchronize, m_kinds, theme) + u" UNION " + FormatStatement(13, {GetCodeFilter()});
      return run(BoundSql{sql, {}});
    }
    case qcdEventParticips:
      if (m_parent <= 0) throw QelErrDataMan(12014, static_cast<const _com_error*>(nullptr), 37);
      // References without data are left out, so a document attached to the event does not appear
      // among its participants.
      return run(BindStatement(0, {ArticleColumns(), m_parent, static_cast<long>(relReferedBy),
                                   static_cast<long>(relSMS), GetCodeFilter() + u" AND Len(RelDATA)>0"}));
    case qcdNeedZDRebuild:
      return run(BindStatement(32, {static_cast<long>(propLastIndexed), GetCodeFilter()}));
    case qcdThemeTops: {
      const CString t = GetArtTypeThemeIDSubQuery(queryFolders | queryHidden);
      return run(BindStatement(21, {kSettingThemeTop, man->GetCurrentThemeID(), t, kPropThemeTop1, kPropThemeTop2, t}));
    }
    case qcdFoldersWithParent:
      // The folder kind goes apart (see the statement), the filter keeps the hidden
      // states and theme a folder list has.
      result.FillFromSQLExtra(BindStatement(38, {static_cast<long>(artFolder), GetArtTypeThemeIDSubQuery(queryAll)}),
                              {CString(u"Parent")});
      return true;
    case qcdXMLQueryFolders:
      return run(BindStatement(14, {static_cast<long>(propQueryXML),
                                    CString(u"PropValueS<>\"\"") + GetArtTypeThemeIDSubQuery(queryFolders)}));
    // Master copies others may write, waiting for release: in a theme of the usual
    // kind those another role may write (the theme names the user's role), in a
    // mobility theme every one, as the counter of the same code counts them.
    case qcdMasterNeedRelease: {
      MTheme theme(man);
      if (!m_query || !theme.Read(m_query->Theme))
        throw QelErrDataMan(12014, static_cast<const _com_error*>(nullptr), static_cast<int>(qcdMasterNeedRelease));
      return run(BindStatement(44, {0L, theme.GetCurrentRoleID(), propOrigTransfer, kPropReleaseHeld, GetCodeFilter()}));
    }
    case qcdMasterNeedReleaseMobTheme:
      return run(BindStatement(44, {-1L, -1L, propOrigTransfer, kPropReleaseHeld, GetCodeFilter()}));
    case qcdNotEmptyDocFileName:
      return run(BindStatement(66, {GetCodeFilter()}));
    default: {
      // Two different results mean no list: the special empty query is a valid answer with no
      // articles, while an empty text says that the code has no statement, and the general list
      // follows.
      const CString sql = QueryCodeToSQL(man, m_code, m_kinds, m_query ? m_query->Theme : 0);
      if (sql == EmptyQueryText()) return true;
      if (sql.IsEmpty()) return false;
      return run(BoundSql{sql, {}});
    }
  }
}

// ---------------------------------------------------------------------------
// Finding.

void MArticleCol::Find(const CString& text, long findType, MArticleEnum& result) const {
  result.Initialize(GetPMan());
  DoFind(m_kinds, result, text, findType);
}

MArticleEnumPtr MArticleCol::Find(const CString& text, long findType) const {
  MArticleEnumPtr p(new MArticleEnum(GetPMan()));
  Find(text, findType, *p);
  return p;
}

// Each word must occur somewhere in the column, in any order. The text red car on ArtTitle gives
// ArtTitle LIKE "*red*" AND ArtTitle LIKE "*car*" in brackets, while fndEqualExactly compares the
// whole text. A text of blanks alone gives an empty result, which the callers have to handle.
CString MArticleCol::GetFindStr(long findType, const CString& text, const CString& column) {
  if (findType & fndEqualExactly) return CString(u" ") + column + u"=" + Quoted(text) + u" ";
  std::vector<CString> words;
  CComaSepStr::ComaSepToVStrings(text, words, CString(u" "));
  CString pieces;
  for (const CString& word : words) {
    if (word.IsEmpty()) continue;
    if (!pieces.IsEmpty()) pieces += u" AND ";
    // The word is matched as written: its wildcards are taken literally.
    pieces += CString(u" ") + column + u" LIKE " + Quoted(CString(u"*") + kel::dao::EscapeLikePattern(word) + u"*") +
              u" ";
  }
  return pieces.IsEmpty() ? CString() : CString(u"(") + pieces + u")";
}

void MArticleCol::DoFind(long kinds, MArticleEnum& result, const CString& text, long findType) const {
  // The low byte is compared as a whole, so these searches exclude each other. Every other value
  // falls through and is read as single bits that can be combined.
  switch (findType & 0xFF) {
    case fndDocumPath:
      DoFindDocumPath(result, text);
      return;
    case fndDocIdentity:
      DoFindDocIdentity(result, text);
      return;
    case fndSmsRecipient:
      DoFindSmsRecips(result, text);
      return;
    case fndEMail:
      DoFindEMail(findType, result, text);
      return;
    case fndHandy:
      DoFindHandy(findType, result, text);
      return;
    case fndZDServer:
    case fndZDServerWithContext:
      DoFindZDServer(result, text, findType & 0xFF);
      return;
    default:
      break;
  }
  CString where = CString(u" 1=1 ") + GetArtTypeThemeIDSubQuery(kinds);
  long top = kFindTop;
  if (!text.IsEmpty()) {
    // Starts from a condition that is never true, so each piece can be added with OR. Searching 42
    // by title and id gives 1<>1 OR ( ArtTitle LIKE "*42*" )OR ArtID=42. If no piece comes about,
    // as for blanks in a title search, nothing is found rather than everything.
    CString any = u"1<>1 ";
    auto orPiece = [&](const CString& piece) {
      if (!piece.IsEmpty()) any += CString(u"OR ") + piece;
    };
    if (findType & fndTitle) orPiece(GetFindStr(findType, text, u"ArtTitle"));
    if (findType & fndText) orPiece(GetFindStr(findType, text, u"ArtText"));
    if (findType & fndID) orPiece(CString(u"ArtID=") + sitoa(static_cast<int>(MManager::TextToLong(text))) + u" ");
    if (findType & (fndOutlookID | fndLotusNotesID)) orPiece(CString(u"PropValueS=") + Quoted(text) + u" ");
    where += CString(u" AND (") + any + u")";
  } else if (findType & fndLotusNotesID) {
    where += u" AND PropValueS<>\"\"";
    top = kFindTopLotusNotes;
  }
  if (findType & fndOuside) where += u" AND ModDirection=1 ";

  // The order of the branches is a priority: the 25 latest articles come before the searches by
  // foreign id, and creation before change when both are asked for. Only the last branch restricts
  // the result to the parent.
  if (findType & (fndLast | fndLastModify)) {
    result.FillFromSQL(BindStatement(6, {25L, where, (findType & fndLast) ? u"ModCreate" : u"ModUpdate"}));
  } else if (findType & (fndOutlookID | fndLotusNotesID)) {
    const long prop = (findType & fndOutlookID) ? kPropOutlookID : kPropLotusNotesID;
    result.FillFromSQL(BindStatement(17, {top, prop, where}));
  } else if (m_parent <= 0) {
    result.FillFromSQL(BindStatement(5, {where}));
  } else {
    const long relType = kinds == queryFolders ? relParentOf : relReferedBy;
    result.FillFromSQL(BindStatement(8, {where, m_parent, relType}));
  }
}

// Searches contacts and members whatever kinds the collection has. Without words to match, 1=1
// takes their place, and every such article with the property is listed.
void MArticleCol::DoFindContactValue(long propId, long findType, MArticleEnum& result, const CString& text) const {
  CString match = GetFindStr(findType, text, u"PropValueS");
  if (match.IsEmpty()) match = u"1=1";
  result.FillFromSQL(BindStatement(14, {propId, match + GetArtTypeThemeIDSubQuery(queryContacts | queryMembers)}));
}

void MArticleCol::DoFindEMail(long findType, MArticleEnum& result, const CString& text) const {
  DoFindContactValue(propEMail, findType, result, text);
}

void MArticleCol::DoFindHandy(long findType, MArticleEnum& result, const CString& text) const {
  DoFindContactValue(propHandy, findType, result, text);
}

void MArticleCol::DoFindSmsRecips(MArticleEnum& result, const CString& text) const {
  result.FillFromSQL(BindStatement(176, {GetPMan()->GetCurrentThemeID(), text, static_cast<long>(propHandy)}));
}

void MArticleCol::DoFindZDServer(MArticleEnum& result, const CString& text, long findType) const {
  SyncEx(GetPMan()).FindZD(text, result, findType);
}

void MArticleCol::DoFindDocIdentity(MArticleEnum& result, const CString& path) const {
  const MManager* man = GetPMan();
  const CString digest = CMD5::CalcMD5Identity(path.GetString());
  // Without a digest the search ends here, so that records with an empty identity are not taken as
  // matches.
  if (digest.IsEmpty()) return;
  const CString q = Quoted(digest);
  // The release identity decides when there is one; the server's identity counts only for a
  // document without it.
  CString where = CString(u"(DocIDRelease=") + q + u" OR (DocIDServer=" + q + u" AND DocIDRelease IS NULL))";
  if (man->IsLoggedToTheme()) where += CString(u" AND ArtTheme=") + sitoa(static_cast<int>(man->GetCurrentThemeID()));
  result.FillFromSQL(BindStatement(57, {where}));
}

// Turns a full path into the link form used for files inside a data folder. A path outside the
// folder, or no folder at all, gives an empty text, and the callers then search by the full path
// or skip the theme.
CString MArticleCol::DoFindDocumPathConvParam(const CString& path, const CString& dataFolder) {
  CString link;
  if (dataFolder.IsEmpty() || !DocLinkInsideFolder(dataFolder, MakeFullPathName(path), &link)) return CString();
  return link;
}

void MArticleCol::DoFindDocumPath(MArticleEnum& result, const CString& path) const {
  const MManager* man = GetPMan();
  const CString unc = GetUNCFromLocalPath(path);
  if (man->IsLoggedToTheme()) {
    CString link = DoFindDocumPathConvParam(unc, man->GetCurrentTheme()->GetDataDir());
    if (link.IsEmpty()) link = unc;
    result.FillFromSQL(BindStatement(57, {CString(u"DocFileName=") + Quoted(link) + u"  AND ArtTheme=" +
                                              sitoa(static_cast<int>(man->GetCurrentThemeID()))}));
    return;
  }
  // Without a current theme, the full path is looked for in all themes, and the link form once per
  // theme. Each link is tied to its theme's id, because the same link below another data folder is
  // a different file.
  CString where = CString(u"DocFileName=") + Quoted(unc);
  MThemeEnum themes(man);
  man->EnumThemes(BindStatement(149, {}), themes);
  for (const MThemeEx& theme : themes.GetItems()) {
    const CString folder = theme.GetDataDir();
    CString link = DoFindDocumPathConvParam(unc, folder);
    const CString uncFolder = GetUNCFromLocalPath(folder);
    // The path was already converted to its network form, so a data folder given by a local path
    // may not match it; the folder is then tried in its network form too.
    if (link.IsEmpty() && uncFolder != folder) link = DoFindDocumPathConvParam(unc, uncFolder);
    if (!link.IsEmpty())
      where += CString(u" OR (ArtTheme=") + sitoa(static_cast<int>(theme.GetThemeID())) + u" AND DocFileName=" +
               Quoted(link) + u")";
  }
  result.FillFromSQL(BindStatement(57, {where}));
}

// ---------------------------------------------------------------------------
// The article cursor with extra columns.

MArticleEnumExtraData::~MArticleEnumExtraData() = default;

// The article built by GetCurrent belongs to the row being left, so it is dropped before the
// cursor moves. A pointer obtained earlier is invalid from then on.
bool MArticleEnumExtraData::MoveNext() {
  m_current.reset();
  return CSQLQueryEnum::MoveNext();
}

void MArticleEnumExtraData::Reset() {
  m_current.reset();
  CSQLQueryEnum::Reset();
}

// Builds the article on the first call for a row and hands out the same object until the cursor
// moves, so changes made to it are kept between calls. The cursor owns it and the caller must not
// delete it. Without an open record it throws 12003.
MArticleEx* MArticleEnumExtraData::GetCurrent() {
  if (!m_rec) ThrowDataMan(12003);
  if (!m_current) {
    MArticleBinder row;
    m_rec->BindGet(row.GetBindData(), MArticleBinderData::GetBindMap());
    m_current = std::make_unique<MArticleEx>(row, m_man.GetPMan());
  }
  return m_current.get();
}

}  // namespace QelDataMan
