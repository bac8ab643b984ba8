// Templates arrive from other members, so a report can do no harm: its script reaches
// the object model read-only (every change it tries answers an error, and nothing
// changes), and the script and the style sheet run under one budget, a report over it
// ending with an error in place of its output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/interchange/Report.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/reports/ReportTestSupport.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using VyxReport::CVyxReport;

// The report's text after the content policy put before it.
std::string Body(const CString& html) {
  const std::string text = html.ToUtf8();
  const size_t meta = text.find("<meta");
  return meta == 0 ? text.substr(text.find('>') + 1) : text;
}

struct ChangeCase {
  const char* name;
  std::string step;  // VBScript; m is the manager, a the article, d its document view
};

TEST_F(ReportFixture, EveryChangeAScriptTriesAnswersAnErrorAndNothingChanges) {
  const long task = NewArticle(u"Job");
  // A document with its file in the theme's data folder, and a file outside any.
  const std::string own = folder + "/own.txt";
  WriteFile(own, "own");
  const std::string victim = NewTempDir("victim") + "/victim.txt";
  WriteFile(victim, "victim");
  long document = 0;
  {
    QelDataMan::MArticleExPtr doc = man.GetArticles(queryDocuments)->New();
    doc->SetTitleUser(u"Document");
    doc->SetLinkUser(CString::FromUtf8(own));
    doc->Update();
    document = doc->GetID();
  }
  const std::string id = std::to_string(task), docId = std::to_string(document);
  const auto count = [&](const char16_t* sql) { return QueryValue(*man.GetDatabase()->GetDatabase(), sql).Long(); };
  const long themes = count(u"SELECT Count(*) FROM Themes");
  const long articles = count(u"SELECT Count(*) FROM Article");

  // The refusal names the member: 12054 up to its argument.
  const std::string format = CStringResource(12054).ToUtf8();
  const std::string refusal = format.substr(0, format.find("%s"));
  const ChangeCase cases[] = {
      {"a put", "a.Title = \"changed\""},
      {"an article's Update", "a.Title = \"changed\"\na.Update"},
      {"Update2", "a.Title = \"changed\"\na.Update2 0"},
      {"New", "Set n = m.Articles(32).New"},
      {"a removal", "m.Articles(64).Remove " + id + ", 1"},
      {"a document's Delete", "d.Delete True"},
      {"a link put", "d.Link = \"" + victim + "\""},
      {"a new theme", "Set t = m.Themes.New"},
      {"a theme's Update", "m.CurrentTheme.Update"},
      {"a method that writes", "n = m.ImportArticle(" + id + ", 0)"},
      {"a setting put", "m.SettingL(3) = 7"},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = "Set m = VyxManager\nSet a = m.Articles(64).Read(" + id +
                               ")\nSet d = Document(m.Articles(32).Read(" + docId + "))\nOn Error Resume Next\n" + c.step +
                               "\nn = Err.Number\nd = Err.Description\nOn Error GoTo 0\nReturnHTML n & \"|\" & d & \"|\" & "
                               "m.Articles(64).Read(" +
                               id + ").Title";
    const std::string out = Body(Generate(script));
    EXPECT_NE(out.rfind("0|", 0), 0u) << "refused: " << out;
    EXPECT_NE(out.find(refusal), std::string::npos) << out;
    EXPECT_NE(out.find("|Job"), std::string::npos) << "reading goes on: " << out;
  }
  EXPECT_TRUE(std::filesystem::exists(own)) << "the document's file";
  EXPECT_TRUE(std::filesystem::exists(victim));
  EXPECT_EQ(count(u"SELECT Count(*) FROM Themes"), themes);
  EXPECT_EQ(count(u"SELECT Count(*) FROM Article"), articles);
  QelDataMan::MArticleEx stored(&man, task);
  EXPECT_EQ(stored.ArtTitle.Get(), CString(u"Job"));
  EXPECT_EQ(stored.ArtHidden, 0);

  // After the report the process's own data manager writes as before.
  stored.SetTitleUser(u"Job 2");
  stored.Update();
  EXPECT_EQ(QelDataMan::MArticleEx(&man, task).ArtTitle.Get(), CString(u"Job 2"));
}

// An XML of ten items and a style sheet that nests a for-each over them eight deep:
// 10^8 output nodes.
std::string ExplodingStyle() {
  std::string open, close;
  for (int i = 0; i < 8; ++i) {
    open += "<xsl:for-each select=\"/r/i\">";
    close += "</xsl:for-each>";
  }
  return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
         "<xsl:template match=\"/\"><html><body>" +
         open + "<b>x</b>" + close + "</body></html></xsl:template></xsl:stylesheet>";
}

TEST_F(ReportFixture, AReportOverItsBudgetEndsWithAnErrorInPlaceOfItsOutput) {
  VyxReport::ReportBudget small;
  small.milliseconds = 2000;
  small.scriptBytes = 64ull << 20;
  small.styleBytes = 32ull << 20;
  struct BudgetCase {
    const char* name;
    std::string script, style;
    const char* error;  // a piece of the error text
  };
  const BudgetCase cases[] = {
      {"values kept together", "ReturnHTML \"partial\"\nDim a(4)\nFor i = 0 To 4\n ReDim b(1600000)\n a(i) = b\nNext",
       "", "memory budget"},
      {"a doubling text under On Error Resume Next",
       "ReturnHTML \"partial\"\ns = \"x\"\nOn Error Resume Next\nDo\n s = s & s\nLoop", "", "budget"},
      {"a style sheet that explodes", "Return \"<r>\" & Replace(String(10, \"x\"), \"x\", \"<i/>\") & \"</r>\"",
       ExplodingStyle(), "style sheet ran past its"},
  };
  for (const BudgetCase& c : cases) {
    SCOPED_TRACE(c.name);
    CVyxReport report(OwnTemplate("budget.xml", Template(c.script, c.style)));
    report.SetBudget(small);
    const size_t before = boxes.Boxes().size();
    EXPECT_EQ(report.GenerateReport(man, false), CString()) << "no output, not even what came before";
    EXPECT_NE(report.GetLastError().ToUtf8().find(c.error), std::string::npos) << report.GetLastError().ToUtf8();
    EXPECT_GT(boxes.Boxes().size(), before) << "the error is shown";
  }
}

}  // namespace
}  // namespace kel::test
