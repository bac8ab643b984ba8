/*
 * Reads, edits, lists, imports and deletes categories and assigns them to articles, keeping change
 * records beside the rows. What an MCategoryCol was set up with steers it: with an article id, Add
 * and Remove work on assignments, while without one Remove deletes a category with its whole
 * subtree; GetEnum picks its statement from the same fields. New and Read give an MCategoryEx its
 * data manager, which its other methods then need. Update, Add and Remove ask for the current
 * theme before they write. Deletion and import first collect the rows they work from in vectors,
 * so no query is still being walked while rows change.
 */
#include "kelmirshare/datamanager/Category.h"

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/find/EntPropValue.h"
#include "kelmirshare/find/QuerySql.h"

namespace QelDataMan {

namespace {

// Gives -1 for a character that is no hex digit, which SetColorHtml takes as a reason to stop.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// CatID is left out: Update calls this with the row read by that very id. Names are compared with
// ==, not CompareNoCase as in the import.
bool SameRow(const MCategoryBinder& a, const MCategoryBinder& b) {
  return a.CatType == b.CatType && a.CatTheme == b.CatTheme && a.CatParent == b.CatParent &&
         a.CatSynonym == b.CatSynonym && a.CatColor == b.CatColor && a.CatShape == b.CatShape &&
         a.CatName == b.CatName;
}

// The rows of a category statement.
std::vector<MCategoryBinder> CategoryRows(const MManager* man, const BoundSql& sql) {
  std::vector<MCategoryBinder> rows;
  MRecord rec(DatabaseOf(man));
  if (!rec.ExecQuery(sql)) return rows;
  // The query already stands on its first row, so the move comes last. A fresh row object each
  // time keeps values of one record out of the next.
  do {
    MCategoryBinder row;
    rec.BindGet(row.GetBindData(), MCategoryBinder::GetBindMap());
    rows.push_back(row);
  } while (rec.MoveNext());
  return rows;
}

// The ids in column CatAssID of the assignments a statement lists.
std::vector<long> AssignmentIds(const MManager* man, const BoundSql& sql) {
  std::vector<long> ids;
  MRecord rec(DatabaseOf(man));
  if (!rec.ExecQuery(sql)) return ids;
  do ids.push_back(rec.GetLong(u"CatAssID"));
  while (rec.MoveNext());
  return ids;
}

// Deletes assignments with their change records: a synchronised assignment keeps a
// deletion record when record is set.
void DeleteAssignments(const MManager* man, const std::vector<long>& ids, bool record) {
  MRecord rec(DatabaseOf(man));
  for (long id : ids) {
    rec.ExecuteStat(148, id);
    RecordDeletion(man, id, entCatAssignment, record);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Rows.

const VYXBIND* MCategoryBinder::GetBindMap() {
  static const VYXBIND map[] = {
      KEL_BIND(0x30007, u"CatID", vbtLong, MCategoryBinder, CatID),
      KEL_BIND(0x30010, u"CatTheme", vbtLong, MCategoryBinder, CatTheme),
      KEL_BIND(0x30000, u"CatType", vbtShort, MCategoryBinder, CatType),
      KEL_BIND(0x30088, u"CatParent", vbtLong, MCategoryBinder, CatParent),
      KEL_BIND(0x30000, u"CatName", vbtText, MCategoryBinder, CatName),
      KEL_BIND(0x30088, u"CatSynonym", vbtLong, MCategoryBinder, CatSynonym),
      KEL_BIND(0x30010, u"CatColor", vbtLong, MCategoryBinder, CatColor),
      KEL_BIND(0x30010, u"CatShape", vbtShort, MCategoryBinder, CatShape),
      KEL_BIND_END};
  return map;
}

const VYXBIND* MCatAssignBinder::GetBindMap() {
  static const VYXBIND map[] = {KEL_BIND(0x30007, u"CatAssID", vbtLong, MCatAssignBinder, CatAssID),
                                KEL_BIND(0x30020, u"ArtID", vbtLong, MCatAssignBinder, ArtID),
                                KEL_BIND(0x30080, u"CatID", vbtLong, MCatAssignBinder, CatID), KEL_BIND_END};
  return map;
}

// Red is the lowest byte of CatColor and blue the third: 0xFF8040 gives "#4080ff".
CString MCategoryBinder::GetColorHtml() const {
  CString html;
  html.Format(u"#%02x%02x%02x", static_cast<int>(CatColor & 0xFF), static_cast<int>((CatColor >> 8) & 0xFF),
              static_cast<int>((CatColor >> 16) & 0xFF));
  return html;
}

void MCategoryBinder::SetColorHtml(const CString& html) {
  // Text that cannot be read leaves the colour 0, not the old one. Characters after the seventh
  // are ignored.
  CatColor = 0;
  if (html.GetLength() < 7 || html[0] != u'#') return;
  // Built apart from CatColor, so a bad digit in a later pair leaves no half-read colour. For
  // "#4080ff" the pairs give 0x40, 0x80 shifted by 8 and 0xFF shifted by 16, together 0xFF8040.
  LONG color = 0;
  for (int i = 0; i < 3; ++i) {
    const int high = HexDigit(html[1 + 2 * i]), low = HexDigit(html[2 + 2 * i]);
    if (high < 0 || low < 0) return;
    color |= static_cast<LONG>(high * 16 + low) << (8 * i);
  }
  CatColor = color;
}

// CatID and CatSynonym are not taken over; on a fresh object the id stays 0, so the row is written
// as a new one.
void MCategoryBinder::Import(long themeId, const MCategoryBinder& source, long parentId) {
  CatTheme = static_cast<LONG>(themeId);
  CatParent = static_cast<LONG>(parentId);
  CatType = source.CatType;
  CatColor = source.CatColor;
  CatShape = source.CatShape;
  CatName = source.CatName;
}

// ---------------------------------------------------------------------------
// The category.

bool MCategoryEx::IsHasChildren() const {
  MRecord rec(DatabaseOf(GetPMan()));
  // The same statement that lists the children in GetEnum, with the column text cut to one row, as
  // only its existence matters.
  return rec.ExecQuery(136, CString(u"TOP 1 *"), static_cast<long>(CatID));
}

void MCategoryEx::GetChildren(MCategoryCol& children) const { children.InitializeParent(GetPMan(), CatID); }

MCategoryColPtr MCategoryEx::GetChildren() const {
  MCategoryColPtr children(new MCategoryCol());
  GetChildren(*children);
  return children;
}

BoundSql MCategoryEx::GetArticlesSQL(long kinds) const {
  // Only binds the statement; running it is left to the caller.
  return BindStatement(142, {static_cast<long>(CatID), QueryArtTypeToSQL(kinds)});
}

long MCategoryEx::GetValueL(long propId) const { return GetEntPropValueL(GetPMan(), entCategory, CatID, propId, 0); }

void MCategoryEx::SetValueL(long propId, long value) {
  // A value of 0 is stored as no property at all, which GetValueL reads back as its default 0.
  // SetValueB(false) removes the property by this way too.
  if (value == 0)
    DeleteEntPropValue(GetPMan(), entCategory, CatID, propId);
  else
    PutEntPropValue(GetPMan(), entCategory, CatID, propId, value);
}

bool MCategoryEx::GetValueB(long propId) const { return IsEntPropValueSet(GetPMan(), entCategory, CatID, propId); }

void MCategoryEx::SetValueB(long propId, bool value) { SetValueL(propId, value ? 1 : 0); }

void MCategoryEx::GetModifyInfo(MModInfoEx& info) const { info.Initialize(GetPMan(), CatID, entCategory); }

MModInfoExPtr MCategoryEx::GetModifyInfo() const {
  MModInfoExPtr info(new MModInfoEx());
  GetModifyInfo(*info);
  return info;
}

void MCategoryEx::Update() {
  const MManager* man = GetPMan();
  MCategoryRecord rec(man);
  if (CatID > 0) {
    MCategoryBinder stored;
    // An unchanged category gets neither a write nor a change record. When the row of a positive
    // id cannot be read, the write goes on.
    if (rec.Read(CatID, &stored) && SameRow(stored, *this)) return;
  }
  // The change record needs the current theme: without one nothing is written.
  const long theme = man->GetCurrentThemeID();
  const bool isNew = CatID <= 0;
  if (isNew) {
    // A negative id also means new and is brought to 0 before the record sees it. The theme set by
    // the caller is replaced by the current one, for new categories only.
    CatID = 0;
    CatTheme = static_cast<LONG>(theme);
  }
  rec.Update(isNew ? mdSyncAll : mdArticle, this);
}

// ---------------------------------------------------------------------------
// The collection.

void MCategoryCol::New(MCategoryEx& category) const {
  category.Initialize(GetPMan());
  // Only the low byte is the category's type; the bits above it in m_type tell the collection what
  // to list.
  category.CatType = static_cast<SHORT>(m_type & 0xFF);
}

MCategoryExPtr MCategoryCol::New() const {
  MCategoryExPtr category(new MCategoryEx());
  New(*category);
  return category;
}

bool MCategoryCol::Read(long categoryId, MCategoryEx& category) const {
  const MManager* man = GetPMan();
  category.Initialize(man);
  MCategoryRecord rec(man);
  if (categoryId >= 1 && rec.Read(categoryId, &category)) return true;
  // The object has its data manager even after a failed read, and with id 0 a later Update would
  // store it as a new category.
  category.CatID = 0;
  return false;
}

MCategoryExPtr MCategoryCol::Read(long categoryId) const {
  MCategoryExPtr category(new MCategoryEx());
  // A missing category gives an empty holder, and access through that throws.
  if (!Read(categoryId, *category)) category.Free();
  return category;
}

void MCategoryCol::GetEnum(MCategoryEnum& categories) const {
  const MManager* man = GetPMan();
  categories.Initialize(man);
  const long type = m_type & 0xFF;
  // The theme a type value names in its bits 20-30, else the current theme.
  auto theme = [&]() -> long {
    // With 0x00500000 set in m_type the theme is 5; with bit 31 set these bits are not used. Being
    // a lambda, this asks for the current theme only in the branches that use it, so listing by
    // article or parent works without one.
    const uint32_t bits = static_cast<uint32_t>(m_type);
    if ((bits & 0x7FF00000u) != 0 && (bits & 0x80000000u) == 0) return static_cast<long>(bits >> ctyThemeShift);
    return man->GetCurrentThemeID();
  };
  // The first match wins: all levels, then the article's categories, then the children of a
  // parent. An article or parent id is therefore ignored when ctyAllLevels is set.
  if (m_type & ctyAllLevels)
    categories.FillFromSQL(BindStatement(134, {type, type, theme()}));
  else if (m_articleID != 0)
    categories.FillFromSQL(BindStatement(137, {CString(u"Category.*"), m_articleID, type, type}));
  else if (m_parentID != 0)
    categories.FillFromSQL(BindStatement(136, {CString(u"*"), m_parentID}));
  else  // the top level; other types than generic list the built-in rows only
    categories.FillFromSQL(BindStatement(135, {type, type, type == ctyGeneric ? theme() : -1L}));
}

MCategoryEnumPtr MCategoryCol::GetEnum() const {
  MCategoryEnumPtr categories(new MCategoryEnum());
  GetEnum(*categories);
  return categories;
}

void MCategoryCol::Add(long categoryId) {
  // Assigning makes sense only for a collection set up with an article.
  if (m_articleID == 0)
    throw QelErrDataMan(12015, static_cast<const _com_error*>(nullptr), static_cast<int>(m_type));
  if (categoryId <= 0) ThrowDataMan(12009);
  MManager* man = GetPManNC();
  MRecord rec(DatabaseOf(man));
  // A category already assigned is left as it is, without a second row or a new change record.
  if (rec.ExecQuery(138, m_articleID, categoryId)) return;
  man->GetCurrentThemeID();  // the change record needs the current theme
  MCatAssignRecord assign(man);
  assign.ArtID = static_cast<LONG>(m_articleID);
  assign.CatID = static_cast<LONG>(categoryId);
  const long id = assign.Update(mdArticle);
  // Comes after the write because it needs the id that Update returns for the assignment.
  man->UpdateThemeDirty(id, entCatAssignment);
}

void MCategoryCol::Remove(long categoryId) {
  GetPMan()->GetCurrentThemeID();  // deletion records need the current theme
  // With an article the category itself stays and only its link to that article goes.
  if (m_articleID != 0)
    RemoveAssign(categoryId);
  else
    Delete(categoryId);
}

void MCategoryCol::RemoveAssign(long categoryId) {
  const MManager* man = GetPMan();
  // Every row found for the pair is deleted, should there be more than one.
  DeleteAssignments(man, AssignmentIds(man, BindStatement(138, {m_articleID, categoryId})), true);
}

void MCategoryCol::RemoveAllAssign(const MManager* man, long categoryId, bool record) {
  DeleteAssignments(man, AssignmentIds(man, BindStatement(139, {categoryId})), record);
}

void MCategoryCol::Delete(long categoryId) {
  const MManager* man = GetPMan();
  // Depth first; a category met again (a parent chain that loops) is deleted once.
  std::set<long> seen;
  std::function<void(long)> remove = [&](long id) {
    // The id is noted before its children are visited; otherwise a loop such as 3 under 7 under 3
    // would recurse without end.
    if (!seen.insert(id).second) return;
    for (const MCategoryBinder& child : CategoryRows(man, BindStatement(136, {CString(u"*"), id})))
      remove(child.CatID);
    MCategoryRecord rec(man);
    // The category goes last, after its children and its assignments. An id without a row is
    // skipped, but its children have been dealt with by then.
    if (id > 0 && rec.Read(id)) {
      RemoveAllAssign(id);
      rec.Delete(id, true);
    }
  };
  remove(categoryId);
}

void MCategoryCol::ImportCategories(const MManager* man, long sourceTheme, long destTheme) {
  // Both themes are read whole once, and the matching below works on these lists alone.
  const std::vector<MCategoryBinder> source =
      CategoryRows(man, BindStatement(134, {static_cast<long>(ctyGeneric), static_cast<long>(ctyGeneric), sourceTheme}));
  std::vector<MCategoryBinder> dest =
      CategoryRows(man, BindStatement(134, {static_cast<long>(ctyGeneric), static_cast<long>(ctyGeneric), destTheme}));
  MRecord rec(DatabaseOf(man));
  // Level by level: the source's children of one parent into the destination's
  // children of the matching parent, by name ignoring case.
  std::function<void(long, long)> merge = [&](long sourceParent, long destParent) {
    // Say the source has "Work" (id 5, parent 0) with a child "Plans", and the destination has
    // "work" (id 40). The first level matches 5 to 40 without writing, and the call for 5 and 40
    // then creates "Plans" under 40. A matched category keeps its own colour, shape and spelling.
    for (const MCategoryBinder& category : source) {
      if (category.CatParent != sourceParent) continue;
      long match = 0;
      for (const MCategoryBinder& existing : dest) {
        if (existing.CatParent == destParent && existing.CatName.CompareNoCase(category.CatName) == 0) {
          match = existing.CatID;
          break;
        }
      }
      if (match == 0) {
        MCategoryBinder created;
        created.Import(destTheme, category, destParent);
        match = rec.Update(created.GetBindData(), MCategoryBinder::GetBindMap(), MCategoryBinder::GetTableName());
        // The row was written through a plain MRecord, so its change record is made here, under
        // destTheme and not the current theme.
        UpdateModInfo(man, match, destTheme, entCategory, mdArticle, modifyCreated);
        // Lets later name searches see the new category. The search loop over dest has ended by
        // now, so growing the vector disturbs no iteration.
        dest.push_back(created);
      }
      // Must follow the creation, as the children need the destination id of their parent.
      merge(category.CatID, match);
    }
  };
  // Parent 0 is the top level on both sides; source rows whose parent chain does not lead there
  // are never reached.
  merge(0, 0);
}

}  // namespace QelDataMan
