/*
 * Checks CVyxManLight against a real database: which manager instance it works on, when it logs
 * in, and how it reuses or creates folders and URL articles. A test either lends it the fixture's
 * `man`, already logged into `theme`, or passes a theme id and lets it make an instance of its
 * own, which opens the default database set up by the base class. Message boxes go to a recorder,
 * so tests can check what comes back to the caller together with what the user would have been
 * shown. Database rows are then read to confirm where an article was filed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/ManLight.h"
#include "platform/text/Codec.h"
#include "platform/ui/MessageBox.h"
#include "tests/datamanager/ManLightTestUtil.h"

namespace {

using namespace QelDataMan;
using kel::test::Fmt;

class ManLightTest : public kel::test::ManLightTestBase {
 protected:
  // Returns the texts in the order shown, so comparing the whole list also proves that no further
  // box appeared.
  std::vector<std::u16string> BoxTexts() const {
    std::vector<std::u16string> texts;
    for (const auto& box : recorder.Boxes()) texts.push_back(box.text);
    return texts;
  }
  // Builds the expected message from the string resource, so the tests don't depend on its
  // wording.
  static std::u16string LoginFailedText(long themeId, const CString& error) {
    CString text;
    text.Format(CStringResource(CVyxManLight::kLoginFailed), static_cast<int>(themeId), error.GetString());
    return text.Str();
  }

  kel::ui::RecordingMessageBoxService recorder;
  // Declared after the recorder because it takes its address; members are destroyed in reverse, so
  // it goes first.
  kel::ui::ScopedMessageBoxService useRecorder{&recorder};
};

// ---- The instance in use ----------------------------------------------------------------

TEST_F(ManLightTest, BorrowsAnInstanceOrMakesItsOwnLoggedIntoTheTheme) {
  CVyxManLight borrowing(man);
  EXPECT_FALSE(borrowing.IsNull());
  // The id records a login made through the front end, so it is 0 although the borrowed manager is
  // already in a theme.
  EXPECT_EQ(borrowing.GetLastLogThemeID(), 0);
  EXPECT_EQ(&borrowing.GetVyxManager(), &man);

  CVyxManLight own(theme);
  // Must come before the first `->`, which creates the instance.
  EXPECT_TRUE(own.IsNull());
  EXPECT_EQ(own->GetCurrentThemeID(), theme);  // the first use logs in
  EXPECT_FALSE(own.IsNull());
  EXPECT_NE(&own.GetVyxManager(), &man);

  CVyxManLight none;  // -1: never logs in by itself
  EXPECT_EQ(none.GetLastLogThemeID(), -1);
  // With -1, `->` still yields a usable manager, but one without a theme.
  EXPECT_FALSE(none->IsLoggedToTheme());
  none.Login(theme);
  EXPECT_EQ(none->GetCurrentThemeID(), theme);
  EXPECT_EQ(none.GetLastLogThemeID(), theme);
  none.LogOut();
  // Logging out leaves 0, not the -1 it was constructed with.
  EXPECT_EQ(none.GetLastLogThemeID(), 0);
  EXPECT_FALSE(none->IsLoggedToTheme());
  EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(ManLightTest, FailedLoginIsReportedAndLeavesTheInstanceWithoutTheme) {
  CVyxManLight light(9999);
  light.LoadManager();
  EXPECT_FALSE(light.IsNull());
  EXPECT_FALSE(light->IsLoggedToTheme());
  ASSERT_EQ(recorder.Boxes().size(), 1u);
  const std::u16string text = recorder.Boxes()[0].text;
  // A prefix test: rfind from position 0 matches only at the start. Just the first 30 characters
  // are compared, as the error text that the real message carries is not predicted here.
  EXPECT_EQ(text.rfind(LoginFailedText(9999, u"").substr(0, 30), 0), 0u) << kel::Utf16ToUtf8(text);
  EXPECT_NE(text.find(u"9999"), std::u16string::npos);
  // A later use does not try again by itself.
  light.LoadManager();
  EXPECT_EQ(recorder.Boxes().size(), 1u);
  // Only the automatic login is given up after a failure; an explicit one still works.
  light.Login(theme);
  EXPECT_EQ(light->GetCurrentThemeID(), theme);
}

TEST_F(ManLightTest, CopiesMoveTheOwnInstanceAndAssignmentEmptiesTheSource) {
  CVyxManLight first(theme);
  first.LoadManager();
  // Kept for comparing addresses, which shows that the same instance is handed on instead of a new
  // one being made.
  MManagerEx* instance = &first.GetVyxManager();
  {
    CVyxManLight copy(first);
    EXPECT_EQ(&copy.GetVyxManager(), instance);
    EXPECT_EQ(copy.GetLastLogThemeID(), theme);
    CVyxManLight target(-1L);
    target = copy;
    // Checked before anything uses `copy` again, since a use would give it a new instance.
    EXPECT_TRUE(copy.IsNull());
    EXPECT_EQ(&target.GetVyxManager(), instance);
    EXPECT_EQ(target->GetCurrentThemeID(), theme);
  }
  // Copy takes a theme id from an instance with a current theme only.
  CVyxManLight light(-1L);
  light.Copy(man);
  EXPECT_EQ(light.GetLastLogThemeID(), theme);
  MManagerEx loggedOut;
  loggedOut.Open(CString::FromUtf8(m.path));
  light.Copy(loggedOut);
  EXPECT_EQ(light.GetLastLogThemeID(), theme);
}

TEST_F(ManLightTest, ErrorReportsFormatTheirStringInAnInformationBox) {
  CVyxManLight light(man);
  // The string id comes first, followed by the values for its placeholders.
  light.CommErrorLog(CVyxManLight::kLoginFailed, 5, u"boom");
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{LoginFailedText(5, u"boom")});
}

// ---- Folders ----------------------------------------------------------------------------

TEST_F(ManLightTest, FoldersAreReusedByExactTitleUnderTheSameParentOnly) {
  CVyxManLight light(man);
  MArticleExPtr links = light.AddFolder(u"Links");
  ASSERT_NE(links, 0);
  EXPECT_TRUE(IsRootFolder(links->ArtID));
  EXPECT_EQ(links->GetTitle(), CString(u"Links"));
  // The second call finds the folder and returns the same article id.
  EXPECT_EQ(light.AddFolder(u"Links")->ArtID, links->ArtID);

  MArticleExPtr news = light.AddFolder(u"News", MArticleExP(links.get()));
  ASSERT_NE(news, 0);
  EXPECT_EQ(ParentFolder(news->ArtID), links->ArtID);
  EXPECT_FALSE(IsRootFolder(news->ArtID));
  EXPECT_EQ(light.AddFolder(u"News", MArticleExP(links.get()))->ArtID, news->ArtID);

  // A subfolder is no top-level folder: without a parent a new one is made.
  MArticleExPtr topNews = light.AddFolder(u"News");
  ASSERT_NE(topNews, 0);
  EXPECT_NE(topNews->ArtID, news->ArtID);
  EXPECT_TRUE(IsRootFolder(topNews->ArtID));
  // And a top-level folder is no subfolder.
  MArticleExPtr inNews = light.AddFolder(u"Links", MArticleExP(news.get()));
  EXPECT_NE(inNews->ArtID, links->ArtID);
  EXPECT_EQ(ParentFolder(inNews->ArtID), news->ArtID);
  EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(ManLightTest, FolderThatCannotBeAddedIsReportedAndGivesNothing) {
  CVyxManLight light(man);
  // `light` works on this very instance, so logging it out leaves the front end without a theme
  // too.
  man.Logout(false);  // no current theme
  EXPECT_EQ(light.AddFolder(u"Links"), 0);
  EXPECT_EQ(recorder.Boxes().size(), 1u);
}

// ---- URL articles -----------------------------------------------------------------------

TEST_F(ManLightTest, UrlArticlesAreReusedByUrlWithoutRegardToCaseInTheirFolder) {
  CVyxManLight light(man);
  MArticleExPtr folder = light.AddFolder(u"Links");
  MArticleExPtr site = light.AddURL(u"Example", u"https://example.org/Page", MArticleExP(folder.get()), true);
  ASSERT_NE(site, 0);
  EXPECT_EQ(site->ArtType, artURL);
  EXPECT_EQ(site->GetTitle(), CString(u"Example"));
  EXPECT_EQ(CURL(site.get()).GetURL(), CString(u"https://example.org/Page"));
  EXPECT_TRUE(IsFiledIn(site->ArtID, folder->ArtID));
  // Baseline with the first URL article already counted.
  const long urls = Articles(artURL);

  // URL and title both differ from the stored ones, the URL in case only. The title plays no part
  // in the match.
  MArticleExPtr again = light.AddURL(u"Other title", u"HTTPS://EXAMPLE.ORG/page", MArticleExP(folder.get()), true);
  ASSERT_NE(again, 0);
  EXPECT_EQ(again->ArtID, site->ArtID);
  EXPECT_EQ(Articles(artURL), urls);

  // Unfiled URL articles are a set of their own.
  MArticleExPtr unfiled = light.AddURL(u"Example", u"https://example.org/page", false);
  // This overload takes no folder, so the article filed above under the same URL is not picked up.
  ASSERT_NE(unfiled, 0);
  EXPECT_NE(unfiled->ArtID, site->ArtID);
  EXPECT_FALSE(IsFiledIn(unfiled->ArtID, folder->ArtID));
  EXPECT_EQ(light.AddURL(u"Again", u"https://EXAMPLE.org/page", true)->ArtID, unfiled->ArtID);
  // Another folder gets its own article for the same URL.
  MArticleExPtr second = light.AddFolder(u"More");
  MArticleExPtr there = light.AddURL(u"Example", u"https://example.org/page", MArticleExP(second.get()), true);
  EXPECT_NE(there->ArtID, site->ArtID);
  // One for the unfiled article and one for the second folder; the two repeated calls added
  // nothing.
  EXPECT_EQ(Articles(artURL), urls + 2);
  EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(ManLightTest, UrlThatCannotBeAddedIsShownAndGivesNothing) {
  CVyxManLight light(man);
  man.Logout(false);
  // As with folders, the caller gets a null pointer and the user one box.
  EXPECT_EQ(light.AddURL(u"Example", u"https://example.org/", true), 0);
  EXPECT_EQ(recorder.Boxes().size(), 1u);
}

}  // namespace
