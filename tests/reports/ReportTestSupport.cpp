/*
 * Prepares the state each report case runs on and offers helpers that write templates, store
 * articles, generate a report and read back its traces. SetUp fills man, theme and folder, which
 * the helpers rely on, so an override must call it first. Generate chains Template and OwnTemplate
 * into a report over man.
 */
#include "tests/reports/ReportTestSupport.h"

#include <dirent.h>
#include <unistd.h>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "platform/paths/Folders.h"
#include "platform/paths/PathText.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {

void ReportFixture::SetUp() {
  previousBoxes = kel::ui::SetMessageBoxService(&boxes);
  man.OpenDefaultIfNeeded();
  folder = NewTempDir("report");
  theme = AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team", CString::FromUtf8(folder));
  CString sql;
  // The cast makes the argument match %d, since theme is a long.
  sql.Format(u"UPDATE Themes SET Title = 'Team Work' WHERE ThemeID = %d", static_cast<int>(theme));
  man.GetDatabase()->GetDatabase()->Execute(sql);
  man.Login(theme, false);
}

void ReportFixture::TearDown() {
  for (const std::string& f : shipped) ::unlink(f.c_str());
  // boxes is a member and dies with the fixture, so the earlier service has to be back before
  // then.
  kel::ui::SetMessageBoxService(previousBoxes);
}

std::string ReportFixture::Template(const std::string& script, const std::string& style, const std::string& titles) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report>" + titles + "<script><![CDATA[" + script +
         "]]></script><style>" + style + "</style></report>\n";
}

CString ReportFixture::WriteFile(const std::string& posixPath, const std::string& bytes) {
  kel::test::WriteFile(posixPath, bytes);
  return CString::FromUtf8(posixPath);
}

CString ReportFixture::OwnTemplate(const std::string& name, const std::string& text) {
  return WriteFile(folder + "/" + name, text);
}

CString ReportFixture::ShippedTemplate(const std::string& name, const std::string& text) {
  const std::string path = kel::ToPosixPath(VyxReport::GetReportsDir()) + name;
  ::mkdir(kel::ToPosixPath(VyxReport::GetReportsDir()).c_str(), 0755);
  // Noted before the write, so TearDown unlinks even a partly written file. Use a name no real
  // template has, because that path is deleted.
  shipped.push_back(path);
  WriteFile(path, text);
  // Returns the bare name, not the path, unlike OwnTemplate.
  return CString::FromUtf8(name);
}

long ReportFixture::NewArticle(const CString& title, long kinds) {
  QelDataMan::MArticleExPtr a = man.GetArticles(kinds)->New();
  a->SetTitleUser(title);
  a->Update();
  return a->GetID();
}

CString ReportFixture::Generate(const std::string& script, const std::string& style) {
  VyxReport::CVyxReport report(OwnTemplate("generate.xml", Template(script, style)));
  // Not fatal: after a failed open the case is marked failed but GenerateReport still runs.
  EXPECT_TRUE(report.IsReportOpened()) << report.GetLastError().ToUtf8();
  return report.GenerateReport(man, false);
}

std::vector<std::u16string> ReportFixture::BoxTexts() const {
  std::vector<std::u16string> texts;
  for (const auto& b : boxes.Boxes()) texts.push_back(b.text);
  return texts;
}

std::vector<std::string> ReportFixture::TempReports() {
  std::vector<std::string> found;
  const std::string dir = kel::TempFolder();
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // rfind at position 0 is a prefix test: "Qel1.html" counts, "MyQel1.html" does not.
      if (name.rfind("Qel", 0) == 0 && (name.find(".html") != std::string::npos || name.find(".xml") != std::string::npos))
        found.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  return found;
}

}  // namespace kel::test
