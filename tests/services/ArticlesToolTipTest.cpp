// Tool tips of articles: events, documents whose file is gone, comments, folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/ArticlesToolTip.h"
#include "kelmirshare/services/ManLight.h"
#include "tests/datamanager/ManLightTestUtil.h"

namespace {

using kel::test::Fmt;
using QelDataMan::MArticleEx;

// Checks the texts that ArticlesToolTip builds for different kinds of article. The tests create
// articles in the fixture's database, wrap them by id in an MArticleEx on the shared manager, and
// compare the tip with literal text or with captions loaded from the string resources. Where the
// full text is not spelled out, the number of lines and a few searched parts pin the layout.
class ArticlesToolTipTest : public kel::test::ManLightTestBase {};

// Counts line feeds plus one, so "a\nb" gives 2 and a trailing line feed counts as a further,
// empty line. An empty text gives 0, not 1.
int Lines(const CString& text) {
  int n = text.IsEmpty() ? 0 : 1;
  for (int i = 0; i < text.GetLength(); ++i) n += text[i] == u'\n';
  return n;
}

TEST_F(ArticlesToolTipTest, ABareEventGivesFourLinesWhateverTheType) {
  MArticleEx event(&man, MakeArticle(QelDataMan::artEvent, u"Meeting").GetID());
  const CString tip = ArticlesToolTip::GetEventTip(event);
  EXPECT_EQ(Lines(tip), 4) << tip.ToUtf8();
  EXPECT_EQ(tip.Left(CString(CStringResource(2025)).GetLength()), CString(CStringResource(2025)));
  // The last line is a caption without a value: the extra 2 characters are the colon and blank
  // that still follow it.
  EXPECT_EQ(tip.Right(CString(CStringResource(2194)).GetLength() + 2), CString(CStringResource(2194)) + u": ");
  EXPECT_EQ(ArticlesToolTip::GetGeneralTip(event, ArticlesToolTip::ttWithTitle), tip);
  EXPECT_EQ(ArticlesToolTip::GetGeneralTip(event, ArticlesToolTip::ttDefault), tip);
}

TEST_F(ArticlesToolTipTest, ADocumentWhoseFileIsGoneShowsItsStoredSize) {
  const std::string path = MakeFile("report.txt", "twelve bytes");
  long type = CVyxManLight::aftQuiet | CVyxManLight::aftNoMD5Check;
  const long id = CVyxManLight(man).AddFileArticle(CString::FromUtf8(path), QelDataMan::MArticleExP(), type)->GetID();
  // The stored size is made to differ from the 12 bytes on disk, so the size in a tip tells which
  // of the two it came from.
  Sql(Fmt(u"UPDATE DocInfo SET DocSize=5000000 WHERE ArtID=%d", static_cast<int>(id)));
  MArticleEx present(&man, id);
  const CString presentTip = ArticlesToolTip::GetDocGenTip(present);
  EXPECT_NE(presentTip.Find(CFile(CString::FromUtf8(path)).GetFileSizeCaption()), -1) << presentTip.ToUtf8();
  std::filesystem::remove(path);
  // A new article object is built after the file is removed, so nothing the first one read can
  // answer for it.
  MArticleEx gone(&man, id);
  const CString tip = ArticlesToolTip::GetDocGenTip(gone);
  EXPECT_NE(tip.Find(CFile::GetFileSizeCaption(5000000)), -1) << tip.ToUtf8();
  EXPECT_NE(tip.Find(CStringResArray(2107)[4]), -1);
  EXPECT_EQ(Lines(tip), 2);
}

TEST_F(ArticlesToolTipTest, ACommentShowsItsTextAloneAndATitleWithoutTextItsTitle) {
  MArticleEx comment(&man, MakeArticle(QelDataMan::artComment, u"Title", 0, u"<p>Body</p>").GetID());
  EXPECT_EQ(ArticlesToolTip::GetToolTip(comment), CString(u"Body"));
  MArticleEx url(&man, MakeArticle(QelDataMan::artURL, u"Site").GetID());
  EXPECT_EQ(ArticlesToolTip::GetToolTip(url), CString(u"Site"));
}

}  // namespace
