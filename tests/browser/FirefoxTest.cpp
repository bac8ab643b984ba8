// The extension in the real Firefox ESR: started headless on a profile of its own with the
// extension as the build ships it (tests/browser/firefox_check.py), the background must
// start without an error and make both context-menu entries; then pages served on
// loopback are stored as a user stores them (the page's context menu, the sidebar's store
// form) through the real native host, registered for the user as VyxShell registers it,
// into the fixture's theme. Skipped where Firefox ESR is not installed; CI installs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "integrations/VyxBandObj/BrowserRegistration.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "platform/paths/PathText.h"
#include "platform/paths/Folders.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using nlohmann::json;
using namespace QelDataMan;
using kel::test::Fmt;

struct Page {
  std::string file, title, body, last;  // last: text the stored page must end with
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Firefox : public kel::test::ManLightTestBase {};

TEST_F(Firefox, TheExtensionStartsAndStoresPagesFromTheContextMenuThroughTheHost) {
  if (std::system("command -v firefox-esr >/dev/null") != 0)
    GTEST_SKIP() << "firefox-esr is not installed here: bash scripts/deps.sh installs it";
  std::string error;
  ASSERT_TRUE(BandHost::RegisterBrowserIntegration(kel::ProgramFolder(), {}, &error)) << error;
  const std::string work = kel::test::NewTempDir("firefox");
  std::string big;
  for (int i = 0; big.size() < (3u << 20); ++i) big += "<p>paragraph " + std::to_string(i) + " of the big page</p>\n";
  const std::vector<Page> pages = {
      {"small.html", "Small page", "<p>A small page, \xc3\xa9t\xc3\xa9 \xe2\x82\xac</p>", "\xe2\x82\xac</p>"},
      {"big.html", "Big page", big + "<p>the end</p>", "<p>the end</p>"},
  };
  std::string command = "/usr/bin/python3 '" KEL_SOURCE_DIR "/tests/browser/firefox_check.py' '" +
                        kel::ProgramFolder() + "/browser-extension' '" + work + "' '" + work + "/result.json' '" +
                        kel::UserDataFolder() + "'";
  for (const Page& page : pages) {
    std::ofstream(work + "/" + page.file, std::ios::binary)
        << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" << page.title << "</title></head><body>"
        << page.body << "</body></html>";
    command += " '" + work + "/" + page.file + "'";
  }
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const json result = json::parse(ReadFile(work + "/result.json"), nullptr, false);
  ASSERT_TRUE(result.is_object());
  EXPECT_TRUE(result["running"].get<bool>());
  EXPECT_EQ(result["errors"], json::array()) << "the background script raised errors";
  EXPECT_EQ(result["menus"], json::array({"kelmir-link", "kelmir-page"}));
  EXPECT_EQ(result.value("warnings", json()), json::array()) << "Firefox takes every key of its manifest";
  ASSERT_TRUE(result.contains("stored"));
  ASSERT_EQ(result["stored"].size(), pages.size()) << result["stored"];
  Relog();
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(pages[i].title);
    const json& stored = result["stored"][i];
    EXPECT_FALSE(stored.contains("error")) << stored;
    EXPECT_EQ(stored.value("message", "?"), "");
    // The form showed the page's loopback address.
    const std::string url = stored.value("url", "");
    EXPECT_TRUE(url.starts_with("http://127.0.0.1:") && url.ends_with("/" + pages[i].file)) << url;
    const long id = Count(Fmt(u"SELECT Max(ArtID) FROM Article WHERE ArtTitle='%s'",
                              CString::FromUtf8(pages[i].title).GetString()));
    ASSERT_GT(id, 0) << "no article was made";
    MArticleExPtr article = man.GetArticles(queryAll)->Read(id);
    ASSERT_TRUE(article.get());
    // The page as the browser holds it, whole: its text and its end.
    const std::string content = ReadFile(kel::ToPosixPath(CDocument(article.get()).GetLink()));
    EXPECT_NE(content.find(pages[i].body.substr(0, 200)), std::string::npos) << content.substr(0, 300);
    EXPECT_NE(content.find(pages[i].last + "</body></html>"), std::string::npos);
    EXPECT_GE(content.size(), pages[i].body.size());
  }
}

// A folder of 5,000 links with titles of 255 characters: the sidebar lists it whole,
// although the host's answer for it would be several times what the browser takes.
TEST_F(Firefox, TheSidebarListsAFolderOfFiveThousandLinksWithLongTitles) {
  if (std::system("command -v firefox-esr >/dev/null") != 0)
    GTEST_SKIP() << "firefox-esr is not installed here: bash scripts/deps.sh installs it";
  std::string error;
  ASSERT_TRUE(BandHost::RegisterBrowserIntegration(kel::ProgramFolder(), {}, &error)) << error;
  MArticleExPtr folder = man.GetArticles(queryFolders)->New();
  folder->SetTitleUser(u"Many links");
  folder->Update();
  man.GetArticles(queryFolders)->Add(*folder);
  constexpr int kLinks = 5000;
  {
    MArticleCol filed(&man, queryAll, folder->GetID());
    const std::u16string title(250, u'\u00e9');
    for (int i = 0; i < kLinks; ++i) {
      MArticleExPtr a = man.GetArticles(queryUrls)->New();
      CURL(a.get()).SetURL(Fmt(u"https://example.org/%d", i));
      CString t(title.c_str());
      t.AppendFormat(u"%05d", i);
      a->SetTitleUser(t);
      a->Update();
      filed.Add(*a);
    }
  }
  const std::string work = kel::test::NewTempDir("firefox");
  const std::string command = "/usr/bin/python3 '" KEL_SOURCE_DIR "/tests/browser/firefox_check.py' '" +
                              kel::ProgramFolder() + "/browser-extension' '" + work + "' '" + work + "/result.json' '" +
                              kel::UserDataFolder() + "' 'list:Many links'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const json result = json::parse(ReadFile(work + "/result.json"), nullptr, false);
  ASSERT_TRUE(result.is_object());
  EXPECT_EQ(result["errors"], json::array()) << "the extension raised errors";
  const json& listed = result["listed"];
  EXPECT_FALSE(listed.contains("error")) << listed;
  EXPECT_EQ(listed.value("message", "?"), "");
  EXPECT_EQ(listed.value("count", 0), kLinks);
  EXPECT_NE(listed.value("first", "").find("00000"), std::string::npos) << listed;
  EXPECT_NE(listed.value("last", "").find("04999"), std::string::npos) << listed;
}

}  // namespace
