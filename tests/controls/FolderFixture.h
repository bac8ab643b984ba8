// Folders for the tree tests: a stored folder filed below a parent, and one more
// place for an article written straight into the database (a folder filed twice, or
// below its own sub-folder).
#pragma once

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"

namespace kel::test {

// A new folder below the parent (0: the top level); its id.
inline long AddFolder(QelDataMan::MManagerEx& man, const CString& title, long under = 0) {
  QelDataMan::MArticleExPtr f = man.GetArticles(QelDataMan::queryFolders)->New();
  f->SetTitleUser(title);
  f->Update();
  QelDataMan::MArticleCol(&man, QelDataMan::queryFolders, under).Add(*f);
  return f->GetID();
}

// A new comment filed in the folder; its id.
inline long AddComment(QelDataMan::MManagerEx& man, const CString& title, long folder) {
  QelDataMan::MArticleExPtr a = man.GetArticles(QelDataMan::queryComments)->New();
  a->SetTitleUser(title);
  a->Update();
  QelDataMan::MArticleCol(&man, QelDataMan::queryItems, folder).Add(*a);
  return a->GetID();
}

inline void FileAlsoBelow(QelDataMan::MManagerEx& man, long article, long parent) {
  CString sql;
  sql.Format(u"INSERT INTO Relation (ArtID1, ArtID2, RelType) VALUES (%d, %d, 1)", static_cast<int>(parent),
             static_cast<int>(article));
  man.GetDatabase()->GetDatabase()->Execute(sql);
}

}  // namespace kel::test
