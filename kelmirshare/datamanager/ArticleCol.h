// The article collection: a small value that describes a set of articles (by kinds,
// by a parent article, by a stored query code or by stored query data), turns the
// description into SQL and runs it into an article enumerator. It also makes new
// articles of its kinds, reads single articles, files articles into its parent (the
// Relation row with its change record, and the parent's permissions passed on),
// unfiles them, and runs the text searches (title, text, id, document path, file
// identity, e-mail address, mobile number, SMS recipient, the theme server).
#pragma once

#include <memory>
#include <set>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/datamanager/PManHandler.h"
#include "kelmirshare/find/StoredQuery.h"
#include "platform/text/CString.h"

namespace QelDataMan {

class MPermissionEnum;

class MArticleCol : public MPManHandler {
 public:
  // How Add files an article.
  enum AddType : long {
    addShare = 0,         // the Relation row, then the sharing step
    addRelationOnly = 1,  // the Relation row only
  };

  explicit MArticleCol(const MManager* man = nullptr) : MPManHandler(man) {}
  MArticleCol(const MManager* man, long kinds, long parent) : MPManHandler(man), m_kinds(kinds), m_parent(parent) {}
  MArticleCol(const MManager* man, const CVyxQueryData* query) { Initialize(man, query); }
  // Copies take the visited list of the permission inheritance over.
  MArticleCol(const MArticleCol& other);
  MArticleCol& operator=(const MArticleCol& other);
  virtual ~MArticleCol();

  void Initialize(const MManager* man, long kinds, long parent, long code);
  // 12009 without query data; takes a copy of it and its code, kinds and parent.
  void Initialize(const MManager* man, const CVyxQueryData* query);

  long GetKinds() const { return m_kinds; }
  long GetCode() const { return m_code; }
  long GetParent() const { return m_parent; }

  // ---- articles.
  // A new local article of the collection's kinds in the current theme; nothing is
  // written (Update, then Add).
  void New(MArticleEx& article) const;
  MArticleExPtr New() const;
  // False (and id 0) for an id below 1 or without a row.
  bool Read(long id, MArticleEx& article) const;
  MArticleExPtr Read(long id) const;
  // Files the stored article: under the parent, or at the top level for a folder
  // collection; one transaction with the sharing step.
  void Add(MArticleEx& article, AddType type = addShare) const;
  // Unfiles the article from the parent and, for mode 1, deletes it; one
  // transaction.
  void Remove(long id, short mode) const;

  // ---- queries.
  void GetEnumerator(MArticleEnum& result) const;
  MArticleEnumPtr GetEnumerator() const;
  static void GetEnumerator(MArticleEnum& result, const MManager* man, long kinds, long parent);
  // The number of articles, counted without reading them.
  long GetEnumeratorCount() const;
  void Find(const CString& text, long findType, MArticleEnum& result) const;
  MArticleEnumPtr Find(const CString& text, long findType) const;

  // The ".\" link under which a file inside the data folder is stored; empty when it
  // lies outside.
  static CString DoFindDocumPathConvParam(const CString& path, const CString& dataFolder);

 private:
  void DoQuery(MArticleEnum& result) const;
  void DoUserQuery(MArticleEnum& result) const;
  void DoQuerySQL(MArticleEnum& result) const;
  bool DoCodeQuery(MArticleEnum& result) const;
  void DoManagerQuery(MArticleEnum& result) const;
  void DoArticleQuery(MArticleEnum& result) const;
  void DoParentsQuery(MArticleEnum& result) const;
  void DoFind(long kinds, MArticleEnum& result, const CString& text, long findType) const;
  void DoFindDocumPath(MArticleEnum& result, const CString& path) const;
  void DoFindDocIdentity(MArticleEnum& result, const CString& path) const;
  void DoFindSmsRecips(MArticleEnum& result, const CString& text) const;
  void DoFindEMail(long findType, MArticleEnum& result, const CString& text) const;
  void DoFindHandy(long findType, MArticleEnum& result, const CString& text) const;
  void DoFindZDServer(MArticleEnum& result, const CString& text, long findType) const;
  void DoFindContactValue(long propId, long findType, MArticleEnum& result, const CString& text) const;
  // The condition on a column for the find type: the whole text equal, or every word
  // of it contained (LIKE, its wildcards taken literally); empty without words.
  static CString GetFindStr(long findType, const CString& text, const CString& column);
  // The kinds filter followed by the current theme.
  CString GetArtTypeThemeIDSubQuery(long kinds) const;
  // The kinds filter followed by the query data's theme, else the current theme.
  CString GetCodeFilter() const;

  // Filing.
  bool CheckExistingRelation(const MRelationBinder& relation) const;
  void DeleteRelation(long id) const;
  void DeleteAllExistingRelation(long id) const;
  bool IsInhWritePermRole(long roleId) const;
  void InheritPermission(const MArticleRecord& parent, MArticleBase& article) const;
  void InheritPermissionImpl(const MArticleRecord& parent, MArticleBase& article) const;
  VyxPermissionType InheritPermission(MArticleBase& article, MPermissionEnum& parentPermissions, long roleId,
                                      VyxPermissionType permission) const;

  long m_kinds = 0;  // VyxQueryArtType bits
  long m_code = 0;   // VyxQueryCode
  long m_parent = 0;
  std::unique_ptr<CVyxQueryData> m_query;
  mutable std::unique_ptr<std::set<long>> m_visited;
};

KEL_DECLARE_HOLDER(MArticleColPtr, MArticleCol, 1);

// The article cursor of a query whose rows carry extra columns: the current article
// is made from the current row on first request; the record stays reachable for the
// extra columns.
class MArticleEnumExtraData : public CSQLQueryEnum {
 public:
  explicit MArticleEnumExtraData(const MManager* man = nullptr) : CSQLQueryEnum(man) {}
  MArticleEnumExtraData(const MArticleEnumExtraData& other) : CSQLQueryEnum(other) {}
  ~MArticleEnumExtraData() override;

  bool MoveNext() override;
  void Reset() override;
  // 12003 without an open record.
  MArticleEx* GetCurrent();
  void* GetCurrentPure() override { return GetCurrent(); }
  const MRecord* GetRecord() const { return m_rec.get(); }

 private:
  std::unique_ptr<MArticleEx> m_current;
};

KEL_DECLARE_HOLDER(MArticleEnumExtraDataPtr, MArticleEnumExtraData, 1);

}  // namespace QelDataMan
