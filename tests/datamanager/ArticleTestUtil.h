// A data manager logged into a theme of the user's, for the tests of the article
// objects: the theme's data folder, the user's own role, another member and a group,
// and small readers of the rows the tests check.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/DataManDefs.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {

class ArticleTestBase : public ::testing::Test {
 protected:
  void SetUp() override;

  // A theme row with its data folder, its group and the user's own role in the group;
  // the id.
  long AddTheme(const CString& name, long type, long flags, long* myRole = nullptr, long* team = nullptr);
  // A role row of a theme.
  long AddRole(long themeId, const CString& name, bool mine, long parentRole = 0);
  void AddMember(long groupId, long member);
  // Logs into the theme (the manager forgets its cached roles).
  void LoginTo(long themeId);

  // A stored article of the current theme, not shared automatically.
  QelDataMan::MArticleEx MakeArticle(long type, const CString& title, short shareState = 0,
                                     const CString& text = CString()) const;

  // One number of a query.
  long Count(const CString& sql) const;
  // The dirty bits of the tracking record (modify type 1) of an entity; -99 without one.
  long Dirty(long entityId, int entType = QelDataMan::entArticle) const;
  long TrackingRows(long entityId, int entType) const;
  void SetDirty(long entityId, int entType, long dirty) const;
  // The entity's tracking record as synchronised on 2007-06-06.
  void MarkSynced(long entityId, int entType) const;
  // The creator (and last modifier) recorded for an article.
  void SetCreator(long articleId, long role) const;
  void Sql(const CString& sql) const;
  // A statement run straight on the database file (triggers that make a step fail).
  void Trigger(const char* sql) const;
  // The Relation rows of a type from id1 to id2 (0: a row without a second article).
  long Relations(long id1, long id2, int type) const;
  // The article made another member's, the user keeping only the right to read it.
  void MakeReadOnlyForMe(long articleId) const;
  // The rights of the role's own row on the article; -1 without one.
  long PermissionOf(long articleId, long role) const;
  // A file in the theme's data folder with the text; its full path.
  std::string MakeFile(const std::string& name, const std::string& text) const;

  bool facade_ = false;  // set before SetUp: m is an MManagerEx
  Manager m;
  long theme = 0;
  long me = 0;     // the user's own role in the theme
  long other = 0;  // another member
  long group = 0;  // the theme's group: the parent of the user's role, which is a member
  std::string dataDir;
};

// printf-style text for SQL in tests (numbers only: %d takes int).
CString Fmt(const char16_t* format, ...);

}  // namespace kel::test
