// Categories: labels users attach to articles. Own categories form a tree per
// theme (table Category, ids above 1000); the built-in document states and task
// priorities (ids below 1000) belong to every theme. Table CatAssign assigns a
// category to an article. The collection lists categories by type, by parent or by
// article, assigns and removes them, deletes whole subtrees and merges the category
// tree of one theme into another by names.
#pragma once

#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/PManHandler.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "kelmirshare/datamanager/Statements.h"
#include "platform/text/CString.h"
#include "vyxman/VyxManagerEnums.h"

namespace QelDataMan {

class MModInfoEx;
class MModInfoExPtr;

// Ids below this are built-in categories of every theme (1000 itself is a
// reserved row that is never listed).
constexpr long kFirstOwnCategory = 1000;

// The per-category value that keeps a category's tree node expanded.
constexpr long kCatPropExpanded = 1;

// Table Category.
class MCategoryBinder : public MBoundRow {
 public:
  MRowLife m_rowLife;  // first: see MBoundRow

 public:
  static const char16_t* GetTableName() { return u"Category"; }
  static const VYXBIND* GetBindMap();
  MBoundRow* GetBindData() { return this; }
  const MBoundRow* GetBindData() const { return this; }

  long GetID() const { return CatID; }
  const CString& GetName() const { return CatName; }
  void SetName(const CString& name) { CatName = name; }
  QelDataMan::CatType GetType() const { return static_cast<QelDataMan::CatType>(CatType); }
  void SetType(long type) { CatType = static_cast<SHORT>(type); }
  void SetTheme(long theme) { CatTheme = static_cast<LONG>(theme); }
  long GetParentID() const { return CatParent; }
  void SetParentID(long parent) { CatParent = static_cast<LONG>(parent); }
  long GetSynonim() const { return CatSynonym; }
  void SetSynonim(long synonym) { CatSynonym = static_cast<LONG>(synonym); }
  // A Windows colour value: red in the low byte, then green, then blue.
  long GetColor() const { return CatColor; }
  void SetColor(long color) { CatColor = static_cast<LONG>(color); }
  Shape GetShape() const { return static_cast<Shape>(CatShape); }
  void SetShape(Shape shape) { CatShape = shape; }

  // The colour as "#rrggbb" (lower case); a text that is not "#" and three pairs of
  // hexadecimal digits sets the colour 0.
  CString GetColorHtml() const;
  void SetColorHtml(const CString& html);

  // Takes the source's type, colour, shape and name into the theme under the parent;
  // id and synonym stay.
  void Import(long themeId, const MCategoryBinder& source, long parentId);

  LONG CatID = 0;
  SHORT CatType = ctyGeneric;
  LONG CatTheme = 0;     // Null for the built-in rows
  LONG CatParent = 0;    // Null for a top-level category
  LONG CatSynonym = 0;   // kept, not interpreted
  LONG CatColor = 0;
  SHORT CatShape = shpEmpty;
  CString CatName;
};

// Table CatAssign: a category assigned to an article.
class MCatAssignBinder : public MBoundRow {
 public:
  MRowLife m_rowLife;  // first: see MBoundRow

 public:
  static const char16_t* GetTableName() { return u"CatAssign"; }
  static const VYXBIND* GetBindMap();
  MBoundRow* GetBindData() { return this; }
  const MBoundRow* GetBindData() const { return this; }

  LONG CatAssID = 0;
  LONG ArtID = 0;
  LONG CatID = 0;
};

using MCategoryRecord = MRecordImpl<MCategoryBinder, entCategory, 1>;
using MCatAssignRecord = MRecordImpl<MCatAssignBinder, entCatAssignment, 1>;

class MCategoryCol;
class MCategoryColPtr;

// A category of a data manager.
class MCategoryEx : public MCategoryBinder, public MPManHandler {
 public:
  using BinderType = MCategoryBinder;

  explicit MCategoryEx(const MManager* man = nullptr) : MPManHandler(man) {}
  MCategoryEx(const MCategoryBinder& row, const MManager* man) : MCategoryBinder(row), MPManHandler(man) {}
  explicit MCategoryEx(const MCategoryRecord& record) : MCategoryBinder(record), MPManHandler(record.GetPMan()) {}
  MCategoryEx(const MCategoryEx&) = default;
  MCategoryEx& operator=(const MCategoryEx&) = default;
  virtual ~MCategoryEx() = default;

  bool IsHasChildren() const;
  // A collection of this category's children.
  void GetChildren(MCategoryCol& children) const;
  MCategoryColPtr GetChildren() const;

  // The articles this category is assigned to, of the given kinds: into an article
  // enumerator (anything with Initialize and FillFromSQL over the Article rows).
  template <class ArticleEnum>
  void GetArticles(long kinds, ArticleEnum& articles) const {
    articles.Initialize(GetPMan());
    articles.FillFromSQL(GetArticlesSQL(kinds));
  }
  // The statement GetArticles runs (statement 142 with the kind filter).
  BoundSql GetArticlesSQL(long kinds) const;

  // Per-category long values (table EntPropertyValue); 0 or false removes the value.
  long GetValueL(long propId) const;
  void SetValueL(long propId, long value);
  bool GetValueB(long propId) const;
  void SetValueB(long propId, bool value);

  // The change record of this category.
  void GetModifyInfo(MModInfoEx& info) const;
  MModInfoExPtr GetModifyInfo() const;

  // Stores the category when it is new or differs from its stored row, and records
  // the change; a new category goes into the current theme.
  void Update();
};

using MCategoryEnum = IEnumeratorImpl<MCategoryEx>;

KEL_DECLARE_HOLDER(MCategoryExPtr, MCategoryEx, 1);
KEL_DECLARE_HOLDER(MCategoryEnumPtr, MCategoryEnum, 1);

// The categories of a type, of an article or under a parent.
class MCategoryCol : public MPManHandler {
 public:
  explicit MCategoryCol(const MManager* man = nullptr) : MPManHandler(man) {}

  using MPManHandler::Initialize;
  // The categories of that article.
  void Initialize(const MManager* man, long articleId) {
    MPManHandler::Initialize(man);
    m_articleID = articleId;
  }
  // The children of that category.
  void InitializeParent(const MManager* man, long parentId) {
    MPManHandler::Initialize(man);
    m_parentID = parentId;
  }
  void SetCatType(long type) { m_type = type; }
  long GetCatType() const { return m_type; }
  // The article when one is set, else the parent category.
  long GetParentID() const { return m_articleID != 0 ? m_articleID : m_parentID; }

  // A new category of the collection's type (its low byte).
  void New(MCategoryEx& category) const;
  MCategoryExPtr New() const;
  // False (CatID 0), or an empty holder, when the id is below 1 or has no row.
  bool Read(long categoryId, MCategoryEx& category) const;
  MCategoryExPtr Read(long categoryId) const;

  // The categories the collection lists.
  void GetEnum(MCategoryEnum& categories) const;
  MCategoryEnumPtr GetEnum() const;

  // Assigns the category to the collection's article (12015 without one, 12009 for
  // an id below 1); an existing assignment stays as it is.
  void Add(long categoryId);
  void Add(const MCategoryEx& category) { Add(category.CatID); }
  // With an article: removes the assignment. Without: deletes the category with its
  // whole subtree and all their assignments.
  void Remove(long categoryId);

  // Removes every assignment of the category; with record, synchronised assignments
  // keep a deletion record.
  static void RemoveAllAssign(const MManager* man, long categoryId, bool record);
  // Merges the generic category tree of one theme into another by names (ignoring
  // case): missing categories are created, existing ones stay as they are.
  static void ImportCategories(const MManager* man, long sourceTheme, long destTheme);

 protected:
  void Delete(long categoryId);
  void RemoveAssign(long categoryId);
  void RemoveAllAssign(long categoryId) { RemoveAllAssign(GetPMan(), categoryId, true); }

 private:
  long m_type = 0;
  long m_articleID = 0;
  long m_parentID = 0;
};

KEL_DECLARE_HOLDER(MCategoryColPtr, MCategoryCol, 1);

}  // namespace QelDataMan
