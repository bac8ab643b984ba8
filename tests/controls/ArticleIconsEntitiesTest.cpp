// The icons of the article lists that use the system image list: a document shows
// its file type's icon (enabled only while its file exists), a shortcut document the
// shortcut overlay, and other articles show their own image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kelmirshare/controls/graphics/ArticleIcon.h"
#include "kelmirshare/datamanager/ArticleBase.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Members are built in the order they are declared, so listIndex must stand before icons, which
// takes it in its constructor. KELMIR_ROOT must be set before the fixture is built, since dir is
// made straight from it.
struct ArticleIconsEntities : ::testing::Test {
  std::string path = NewDatabaseFile("iconsentities");
  MManagerEx man;
  long listIndex = 3;
  CArticleIconsEntitiesWnd icons{listIndex};
  std::filesystem::path dir = std::filesystem::path(std::getenv("KELMIR_ROOT")) / "icon-files";

  void SetUp() override {
    std::filesystem::create_directories(dir);
    man.Open(CString::FromUtf8(path));
    man.Login(AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team"), false);
  }
  CString File(const char* name) {
    const auto file = dir / name;
    // The stream is a temporary and closes at the end of the statement, so the file is complete on
    // disk before its path is returned.
    std::ofstream(file) << "text";
    return CString::FromUtf8(file.string());
  }
  MArticleExPtr Document(const CString& link) {
    MArticleExPtr doc = man.GetArticles(queryDocuments)->New();
    doc->SetTitleUser(u"doc");
    doc->SetLinkUser(link);
    doc->Update();
    return doc;
  }
};

TEST_F(ArticleIconsEntities, ADocumentShowsItsFileTypeIconEnabledWhileItsFileExists) {
  const CString link = File("notes.txt");
  MArticleExPtr doc = Document(link);
  // The icon's index depends on the machine, so the expected value is asked from the same shell
  // list and not written down. A bare name is enough, as the icon goes by file type.
  const int expected = icons.GetShellIml().GetAssociatedICO(u"notes.txt");
  if (expected < 0) GTEST_SKIP() << "the shell knows no icon for .txt here";
  CMLImage image = icons.GetArtImage(*doc);
  EXPECT_EQ(image.m_image, expected);
  EXPECT_EQ(image.m_imageList, 3) << "the list the list box registered";
  EXPECT_EQ(image.m_text, CString(CStringResource(2027)));
  EXPECT_TRUE(image.m_enabled);

  // Only the disk changes here, not the article. The second call must therefore look for the file
  // again, while the icon, which goes by type, stays the same.
  std::filesystem::remove(dir / "notes.txt");
  image = icons.GetArtImage(*doc);
  EXPECT_EQ(image.m_image, expected);
  EXPECT_FALSE(image.m_enabled) << "the file is gone";
}

TEST_F(ArticleIconsEntities, AShortcutDocumentCarriesTheShortcutOverlay) {
  MArticleExPtr doc = Document(File("plan.txt"));
  if (icons.GetShellIml().GetAssociatedICO(u"plan.txt") < 0) GTEST_SKIP() << "no icon for .txt here";
  doc->PutValue(propShortcutGuid, CString(u"{00000000-0000-0000-0000-0000000000AA}"));
  doc->UpdateProps();
  // Only the overlay bit is tested, because the icon index below it differs between machines.
  EXPECT_TRUE(icons.GetArtImage(*doc).m_image & CArticleIcon::OverlayShortcut);
}

TEST_F(ArticleIconsEntities, OtherArticlesUseTheArticlesOwnImage) {
  MArticleExPtr task = man.GetArticles(queryTasks)->New();
  task->SetTitleUser(u"task");
  task->Update();
  // The article's own image serves as the reference, so this test holds even if the number for
  // tasks changes.
  const CMLImage own = CArticleIcon::GetImageTip(*task);
  const CMLImage shown = icons.GetArtImage(*task);
  EXPECT_EQ(shown.m_image, own.m_image);
  EXPECT_EQ(shown.m_text, own.m_text);
  EXPECT_EQ(shown.m_imageList, own.m_imageList);

}

}  // namespace
}  // namespace kel::test
