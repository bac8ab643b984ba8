// The icon rules of articles: the image by type, the folder images, the sharing
// image with its overlays, and the type tooltips, over a real database.
#include <gtest/gtest.h>

#include "kelmirshare/controls/graphics/ArticleIcon.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/ArticlesToolTip.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

TEST(ArticleIconTable, ImageByType) {
  // Each type is asked twice, with the flag off and on, and must give the same number both times;
  // folders, which react to the flag, are left out here and have their own test. Type 5 and
  // artUndefined both stand for "no image" and give -1.
  const std::pair<long, int> table[] = {
      {artTask, 0},     {artEvent, 1},   {artEmail, 3},   {artURL, 4},          {artNews, 6},
      {artContact, 7},  {artDocument, 8}, {artThemeShortcut, 9}, {artComment, 17}, {artVOX, 26},
      {artMember, 29},  {artBusinessCase, 38}, {artBusinessTicket, 39}, {artUndefined, -1}, {5, -1},
  };
  for (auto [type, image] : table) {
    MArticleEx article;
    article.ArtType = type;
    EXPECT_EQ(CArticleIcon::GetImage(article, false), image) << "type " << type;
    EXPECT_EQ(CArticleIcon::GetImage(article, true), image) << "type " << type;
  }
}

TEST(ArticleIconTable, TypeTipsAreTheToolTipTable) {
  const long types[] = {artTask, artEvent, artURL, artDocument, artEmail, artContact, artComment,
                        artFolder, artVOX, artMember, artThemeShortcut, artBusinessTicket, artBusinessCase, artNews};
  // Comparing the two functions with each other, instead of with fixed strings, catches a tip
  // changed on one side only. News is in the list although its tip is empty, so both sides have to
  // agree on that too.
  for (long type : types) EXPECT_EQ(CArticleIcon::GetArtTypeTip(type), ArticlesToolTip::GetArtTypeTip(type));
  EXPECT_EQ(CArticleIcon::GetArtTypeTip(artNews), CString()) << "news has no tip";
  MArticleEx none;
  none.ArtType = 5;
  EXPECT_TRUE(CArticleIcon::GetImageTip(none).IsEmpty()) << "a type without image gives an empty image";
}

// SetUp has to keep its order: the theme row is written through the database that Open provides,
// and Login needs the id of that row.
struct ArticleIconDb : ::testing::Test {
  std::string path = NewDatabaseFile("icons");
  MManagerEx man;
  long theme = 0;
  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    theme = AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team");
    man.Login(theme, false);
  }
  // The kind picks the collection that creates the article, so the type follows from the query
  // flag and isn't set by hand. The title is set before Update.
  MArticleExPtr Make(long kinds, const char16_t* title) {
    MArticleExPtr a = man.GetArticles(kinds)->New();
    a->SetTitleUser(title);
    a->Update();
    return a;
  }
};

TEST_F(ArticleIconDb, FolderImagesByKind) {
  MArticleExPtr plain = Make(queryFolders, u"Plain");
  MArticleExPtr inbox = Make(queryFolders, u"Inbox");
  // The temporary CFolder works on the article whose pointer it gets, so the inbox mark ends up on
  // the article itself and Update is called there.
  CFolder(inbox.get()).SetInbox(true);
  inbox->Update();
  MArticleExPtr shared = Make(queryFolders, u"Shared");
  shared->SetSharedType(shrGroup);

  struct Case {
    MArticleEx* folder;
    int image, selected;
  };
  for (const Case& c : {Case{plain.get(), 56, 57}, Case{inbox.get(), 85, 86}, Case{shared.get(), 2, 11}}) {
    // Both outputs start at -1, which no case expects, so a value left unwritten fails the
    // comparison.
    int image = -1, selected = -1;
    CArticleIcon::GetFolderIcons(*c.folder, &image, &selected);
    EXPECT_EQ(image, c.image) << c.folder->GetTitle().ToUtf8();
    EXPECT_EQ(selected, c.selected) << c.folder->GetTitle().ToUtf8();
    EXPECT_EQ(CArticleIcon::GetImage(*c.folder, false), c.image);
    EXPECT_EQ(CArticleIcon::GetImage(*c.folder, true), 2) << "simple folders are always 2";
  }
}

TEST_F(ArticleIconDb, PublishImageBySharingLocationAndSwitch) {
  MArticleExPtr doc = Make(queryDocuments, u"Doc");
  MArticleExPtr task = Make(queryTasks, u"Task");
  struct Case {
    MArticleEx* article;
    short shareType;
    long location;
    long onSwitch;
    short state;
    long image;
  };
  // The document has images of its own (58, 66, 63) only with a local master and the switch at 1.
  // With the switch at 0, mobility falls back to 36, and with a server master, group falls back to
  // 35. A task with the same group sharing gives 35 even with the switch on. Overlays are or-ed
  // onto the base image.
  const Case cases[] = {
      {task.get(), shrPrivate, mlcServer, -1, shrNotPublished, 34},
      {task.get(), shrGroup, mlcLocalUser, 1, shrPublished, 35},
      {task.get(), shrGlobal, mlcServer, 1, shrPublished, 37},
      {task.get(), shrMobility, mlcLocalUser, 1, shrPublished, 36},
      {doc.get(), shrGroup, mlcLocalUser, 1, shrPublished, 58},
      {doc.get(), shrGlobal, mlcLocalUser, 1, shrPublished, 66},
      {doc.get(), shrMobility, mlcLocalUser, 1, shrPublished, 63},
      {doc.get(), shrMobility, mlcLocalUser, 0, shrPublished, 36},
      {doc.get(), shrGroup, mlcServer, 1, shrPublished, 35},
      {doc.get(), shrGroup, mlcLocalUser, -1, shrPublished, 35},  // theme setting 34 off, no one else may write
      {task.get(), shrGroup, mlcServer, 0, shrOnHold, 35 | CArticleIcon::OverlayOnHold},
      {task.get(), shrGroup, mlcServer, 0, shrOrphan, 35 | CArticleIcon::OverlayOrphan},
  };
  for (const Case& c : cases) {
    // The cases share two articles, so type, location and state are all set again each time;
    // otherwise a case would depend on the one before it.
    c.article->SetSharedType(c.shareType);
    c.article->SetMasterLoc(c.location);
    c.article->SetSharedState(c.state);
    EXPECT_EQ(CArticleIcon::GetPublishImage(*c.article, c.onSwitch), c.image)
        << c.article->GetTitle().ToUtf8() << " share " << c.shareType << " switch " << c.onSwitch;
  }
}

TEST_F(ArticleIconDb, MasterLocationImage) {
  MArticleExPtr doc = Make(queryDocuments, u"Doc");
  doc->SetMasterLoc(mlcLocalUser);
  CMLImage image = CArticleIcon::GetMasterLocImage(*doc);
  EXPECT_EQ(image.m_image, 21);
  EXPECT_EQ(image.m_text, CString(CStringResource(2057)));
  // The same article is asked again after its location changed, so the answer must follow the
  // current value. -1 means there is no image.
  doc->SetMasterLoc(mlcServer);
  EXPECT_EQ(CArticleIcon::GetMasterLocImage(*doc).m_image, -1);
}

}  // namespace
}  // namespace kel::test
