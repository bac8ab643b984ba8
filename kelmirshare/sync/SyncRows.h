// The rows that travel in Modify elements: per entity type its table, its column
// map and a row of its binder class, for the send round and the appliers.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/datamanager/Role.h"

namespace QelDataMan {

class MManager;

// Marks the article's change record as holding nothing to send (what is stored is
// the server's). The id is bound, so that one prepared statement serves every article.
void ClearArticleChanges(const MManager* man, long articleId);
// The same for many articles, a bounded number of ids to a statement. When one of
// them fails, its articles are cleared one by one, so that one failing clear leaves
// the others (the failure is logged).
void ClearArticleChanges(const MManager* man, const std::vector<long>& articleIds);

// The rows of the articles of the ids given (none for an id without one), read a
// block of ids at a time.
std::map<long, MArticleBinder> ReadArticleRows(const MManager* man, const std::vector<long>& ids);

// Whether a change may wait to go up: a change record marked as changed, a record of
// a later kind (a read mark, ...) not synchronised or deleted, or a document ordered
// for download. The lists of what to send and of the articles to synchronise take
// their rows from these alone, so without any they are empty, and their walks over
// the records of every kind (one for each part of them) are spared. One read that
// stops at the first such row.
bool AnyChangeWaiting(const MManager* man);

// The entity type a column map entry refers to (0: none).
inline VyxEntityType ReferenceType(DWORD flags) {
  if (flags & vbfArtID) return entArticle;
  if (flags & vbfRoleID) return entRole;
  if (flags & vbfCatID) return entCategory;
  return static_cast<VyxEntityType>(0);
}

// One row of an entity type that travels as a table row.
class SyncRow {
 public:
  // False for entity types that do not travel as rows of one table.
  bool Make(long type, const MManager* man) {
    switch (type) {
      case entArticle: article = std::make_unique<MArticleEx>(man); Set(article->GetBindData(), MArticleBinderData::GetBindMap(), MArticleBinderData::GetTableName(), u"ArtTheme"); break;
      case entRelation: relation = std::make_unique<MRelationBinder>(); Set(relation->GetBindData(), MRelationBinder::GetBindMap(), MRelationBinder::GetTableName(), nullptr); break;
      case entCategory: category = std::make_unique<MCategoryBinder>(); Set(category->GetBindData(), MCategoryBinder::GetBindMap(), MCategoryBinder::GetTableName(), u"CatTheme"); break;
      case entCatAssignment: assign = std::make_unique<MCatAssignBinder>(); Set(assign->GetBindData(), MCatAssignBinder::GetBindMap(), MCatAssignBinder::GetTableName(), nullptr); break;
      case entPermission: permission = std::make_unique<MPermissionBinder>(); Set(permission->GetBindData(), MPermissionBinder::GetBindMap(), MPermissionBinder::GetTableName(), nullptr); break;
      case entRole: role = std::make_unique<MRoleBinder>(); Set(role->GetBindData(), MRoleBinder::GetBindMap(), MRoleBinder::GetTableName(), u"RoleTheme"); break;
      case entGroupRole: groupRole = std::make_unique<MGroupRoleBinder>(); Set(groupRole->GetBindData(), MGroupRoleBinder::GetBindMap(), MGroupRoleBinder::GetTableName(), nullptr); break;
      default: return false;
    }
    this->type = type;
    return true;
  }
  long Key() const {
    LONG key;
    std::memcpy(&key, data->Bytes() + map[0].offset, sizeof key);
    return key;
  }
  void SetKey(long id) {
    const LONG key = static_cast<LONG>(id);
    std::memcpy(data->Bytes() + map[0].offset, &key, sizeof key);
  }
  LONG LongAt(const VYXBIND& e) const {
    if (e.type == vbtShort) {
      SHORT v;
      std::memcpy(&v, data->Bytes() + e.offset, sizeof v);
      return v;
    }
    LONG v;
    std::memcpy(&v, data->Bytes() + e.offset, sizeof v);
    return v;
  }
  void SetLongAt(const VYXBIND& e, long value) {
    if (e.type == vbtShort) {
      const SHORT v = static_cast<SHORT>(value);
      std::memcpy(data->Bytes() + e.offset, &v, sizeof v);
    } else {
      const LONG v = static_cast<LONG>(value);
      std::memcpy(data->Bytes() + e.offset, &v, sizeof v);
    }
  }
  const VYXBIND* Column(const char16_t* name) const {
    for (const VYXBIND* e = map; e->column; ++e)
      if (std::u16string_view(e->column) == name) return e;
    return nullptr;
  }

  long type = 0;
  MBoundRow* data = nullptr;
  const VYXBIND* map = nullptr;
  const char16_t* table = nullptr;
  const char16_t* themeColumn = nullptr;
  std::unique_ptr<MArticleEx> article;
  std::unique_ptr<MRelationBinder> relation;
  std::unique_ptr<MCategoryBinder> category;
  std::unique_ptr<MCatAssignBinder> assign;
  std::unique_ptr<MPermissionBinder> permission;
  std::unique_ptr<MRoleBinder> role;
  std::unique_ptr<MGroupRoleBinder> groupRole;

 private:
  void Set(MBoundRow* d, const VYXBIND* m, const char16_t* t, const char16_t* theme) {
    data = d;
    map = m;
    table = t;
    themeColumn = theme;
  }
};

}  // namespace QelDataMan
