// Report templates, the report object and its output, over the process's real data
// manager and the object model's server loaded by path, as reports run in the programs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/dialogs/ReportSelect.h"
#include "kelmirshare/interchange/ReportContext.h"
#include "platform/paths/Folders.h"
#include "platform/paths/PathText.h"
#include "tests/reports/ReportTestSupport.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using VyxReport::CReportTemplate;
using VyxReport::CVyxReport;

std::string U8(const CString& s) { return s.ToUtf8(); }

// Load and ReadTitle are checked apart because they differ. ReadTitle still gives a title for a
// template that Load refuses for want of a script or style, and it does not find a title that
// stands after the script, which Load does.
TEST_F(ReportFixture, TemplatesAreReadAsTheirFormatSays) {
  struct Case {
    const char* name;
    std::string text;
    bool loads;
    // Only text in a CDATA section becomes the script. Plain text in the element loads without an
    // error and leaves the script empty.
    const char* script;
    const char* description;
    const char* chooserTitle;
  };
  const std::string style = "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/>";
  const Case cases[] = {
      {"script in CDATA", Template("Return 1"), true, "Return 1", "Test report", "Test report"},
      {"script outside CDATA", "<report><title lang=\"en\">T</title><script>Return 1</script><style/></report>", true, "",
       "T", "T"},
      {"the last CDATA section counts",
       "<report><title lang=\"en\">T</title><script><![CDATA[a]]><![CDATA[b]]></script><style/></report>", true, "b", "T",
       "T"},
      {"title after the script", "<report><script><![CDATA[x]]></script><title lang=\"en\">Late</title><style/></report>",
       true, "x", "Late", ""},
      {"lang differing in case", Template("x", "", "<title lang=\"EN\">Upper</title>"), true, "x", "", ""},
      {"title without lang", Template("x", "", "<title>None</title>"), true, "x", "", ""},
      {"the language's title among others",
       Template("x", "", "<title lang=\"de\">Bericht</title><title LANG=\"en\">Report &amp; more</title>"), true, "x",
       "Report & more", "Report & more"},
      {"another document element", "<reports><script><![CDATA[x]]></script><style/></reports>", false, "", "", ""},
      {"no style", "<report><title lang=\"en\">T</title><script><![CDATA[x]]></script></report>", false, "", "", "T"},
      {"no script", "<report><title lang=\"en\">T</title><style/></report>", false, "", "", "T"},
      {"not XML", "<report><title", false, "", "", ""},
  };
  for (const Case& c : cases) {
    const CString path = OwnTemplate("t.xml", c.text);
    CReportTemplate t;
    CString error;
    EXPECT_EQ(t.Load(path, &error), c.loads) << c.name;
    // The error text is set exactly when the load fails, so a caller may go by either.
    EXPECT_EQ(error.IsEmpty(), c.loads) << c.name;
    if (c.loads) {
      EXPECT_EQ(U8(t.script), c.script) << c.name;
      EXPECT_EQ(U8(t.description), c.description) << c.name;
    }
    EXPECT_EQ(U8(CReportTemplate::ReadTitle(path)), c.chooserTitle) << c.name;
  }
  // The style keeps its inner markup unparsed.
  CReportTemplate t;
  ASSERT_TRUE(t.Load(OwnTemplate("s.xml", Template("x", style)), nullptr));
  // The style comes back character for character, so it can be handed to the transformation as a
  // document of its own. The null error pointer shows that a caller may do without the message.
  EXPECT_EQ(U8(t.style), style);
}

TEST_F(ReportFixture, AFailedLoadKeepsThePreviousTemplateWhole) {
  CVyxReport report(OwnTemplate("good.xml", Template("Return \"good\"", "", "<title lang=\"en\">Good</title>")));
  ASSERT_TRUE(report.IsReportOpened());
  // A template whose style is missing: its script must not join the old style and name.
  report.OpenReport(OwnTemplate("bad.xml", "<report><title lang=\"en\">Bad</title><script><![CDATA[Return \"bad\"]]></script></report>"));
  EXPECT_NE(U8(report.GetReportName()).find("good.xml"), std::string::npos);
  // Name, script and description are compared together: a load that filled the fields as it went
  // would leave a mixture of both files.
  EXPECT_EQ(U8(report.GetTemplate().script), "Return \"good\"");
  EXPECT_EQ(U8(report.GetTemplate().description), "Good");
  // The error tells of the failed load although a usable template is still in place, so an error
  // text alone does not mean that the report is closed.
  EXPECT_FALSE(report.GetLastError().IsEmpty());
  EXPECT_EQ(U8(report.GenerateReport(man, false)), "good");
  // A template never loaded leaves the object without one.
  CVyxReport none(CString::FromUtf8(folder + "/missing.xml"));
  EXPECT_FALSE(none.IsReportOpened());
  EXPECT_TRUE(none.GenerateReport(man, false).IsEmpty());
}

TEST_F(ReportFixture, OpeningTheLoadedNameAgainDoesNotReadTheFileAgain) {
  const CString path = OwnTemplate("same.xml", Template("Return \"first\""));
  CVyxReport report(path);
  // The file now holds other text under the same name. The answer "first" proves that the object
  // still works from what it read at construction.
  OwnTemplate("same.xml", Template("Return \"second\""));
  report.OpenReport(path);
  EXPECT_EQ(U8(report.GenerateReport(man, false)), "first");
}

TEST(ReportNames, DefaultTemplatesOfArticleTypes) {
  // Types 2 and 1 both give article.xml, the general template; the others in the table have one of
  // their own, with 13 and 14 sharing contacts2.xml.
  const std::pair<long, const char*> cases[] = {
      {7, "comment.xml"}, {9, "emails.xml"},  {12, "events.xml"},          {13, "contacts2.xml"},
      {14, "contacts2.xml"}, {19, "tasks.xml"}, {26, "business ticket.xml"}, {2, "article.xml"}, {1, "article.xml"}};
  for (const auto& [type, file] : cases)
    EXPECT_EQ(U8(VyxReport::GetDefReport(static_cast<VyxArticleType>(type))), file) << type;
}

TEST_F(ReportFixture, TemplateNamesStayInsideTheReportsFolder) {
  const CString dir = VyxReport::GetReportsDir();
  EXPECT_NE(U8(dir).find("/Data/Reports/"), std::string::npos) << U8(dir);
  EXPECT_EQ(U8(VyxReport::GetReportsFName(u"a.xml")), U8(dir) + "a.xml");
  // An absolute path passes through unchanged; the check on leaving the folder concerns relative
  // names, with either kind of slash.
  EXPECT_EQ(U8(VyxReport::GetReportsFName(u"/elsewhere/a.xml")), "/elsewhere/a.xml");
  EXPECT_TRUE(VyxReport::GetReportsFName(u"../a.xml").IsEmpty());
  EXPECT_TRUE(VyxReport::GetReportsFName(u"..\\..\\a.xml").IsEmpty());
  CVyxReport report(u"../../outside.xml");
  EXPECT_FALSE(report.IsReportOpened());
}

TEST_F(ReportFixture, TheTemplateOfAKindComesFromTheCallerTheDefaultOrTheOnlyFile) {
  ShippedTemplate("zqone-a.xml", Template("x"));
  // The argument is a kind, matched against the beginning of the file names: "zqone" finds
  // zqone-a.xml.
  EXPECT_EQ(U8(VyxReport::GetReport(u"zqone")), "zqone-a.xml");  // one file: no dialog
  const CString own = OwnTemplate("own.xml", Template("x"));
  EXPECT_EQ(VyxReport::GetReport(own), own);  // a path of an existing file as it is

  ShippedTemplate("zqtwo-a.xml", Template("x"));
  ShippedTemplate("zqtwo-b.xml", Template("x"));
  // Two files fit the kind, and the remembered name settles the choice without a dialog.
  // CReportSelect still lists both.
  WriteAppString(u"Reports\\Default", u"zqtwo", u"zqtwo-b.xml");
  EXPECT_EQ(U8(VyxReport::GetReport(u"zqtwo")), "zqtwo-b.xml");
  EXPECT_EQ(VyxReport::CReportSelect(u"zqtwo").GetFiles().size(), 2u);

  // A remembered name leading out of the reports folder is not used; with no template
  // of the kind the answer is empty.
  shipped.push_back(kel::ToPosixPath(VyxReport::GetReportsDir()) + "../zqout.xml");
  // The file really exists, so the empty answer comes from where the name leads and not from a
  // missing file.
  WriteFile(shipped.back(), Template("x"));
  WriteAppString(u"Reports\\Default", u"zqnone", u"../zqout.xml");
  EXPECT_TRUE(VyxReport::GetReport(u"zqnone").IsEmpty());
  DeleteAppKey(u"Reports\\Default", u"zqtwo");
  DeleteAppKey(u"Reports\\Default", u"zqnone");
}

// SetArticleEnum exchanges the caller's list with the report's, while assigning an enumerator adds
// to what is there. articleId is filled only when the list holds a single article: 42 for {42}, 0
// for {5, 6}.
TEST_F(ReportFixture, SubjectListsAreSwappedOrAppended) {
  CVyxReport report;
  std::vector<long> one{42};
  report.SetArticleEnum(one);
  // The report had no list yet, so the swap hands back an empty one.
  EXPECT_TRUE(one.empty());
  EXPECT_EQ(report.GetContext()->articleId, 42);
  EXPECT_EQ(report.GetContext()->subjectKind, 1);
  std::vector<long> two{5, 6};
  report.SetArticleEnum(two);
  EXPECT_EQ(two, std::vector<long>{42});  // the caller gets the previous list
  EXPECT_EQ(report.GetContext()->articleId, 0);

  const long a = NewArticle(u"A");
  const long b = NewArticle(u"B");
  CVyxReport appended;
  QelDataMan::MArticleEnumPtr first = man.GetArticles(queryTasks)->GetEnumerator();
  QelDataMan::MArticleEnumPtr second = man.GetArticles(queryTasks)->GetEnumerator();
  appended = *first;
  appended = *second;
  std::vector<long> ids = appended.GetContext()->ids;
  // The enumerators promise no order here, so each half is sorted by itself. Sorting the whole
  // list would give {a, a, b, b} and hide whether the second was appended after the first.
  std::sort(ids.begin(), ids.begin() + 2);
  std::sort(ids.begin() + 2, ids.end());
  EXPECT_EQ(ids, (std::vector<long>{a, b, a, b}));
  EXPECT_EQ(appended.GetContext()->articleId, 0);
}

TEST_F(ReportFixture, TheResultIsTheHtmlTheTransformedXmlOrTheXml) {
  const std::string xsl =
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output method=\"html\"/>"
      "<xsl:template match=\"/r\"><html><head><title>t</title></head><body><b><xsl:value-of select=\".\"/></b></body></html>"
      "</xsl:template></xsl:stylesheet>";
  struct Case {
    const char* name;
    std::string script, style;
    // A null stands for a run without a result: the path is empty and the number of temporary
    // reports stays the same.
    const char* contains;  // null: no result
    const char* extension;
  };
  const Case cases[] = {
      {"no result", "x = 1", "", nullptr, nullptr},
      {"HTML wins over XML", "Return \"<r>x</r>\"\nReturnHTML \"<html><head></head><body>h</body></html>\"", xsl,
       "<body>h</body>", ".html"},
      {"XML without a style", "Return \"<r>x</r>\"", "", "<r>x</r>", ".xml"},
      {"XML through the style", "Return \"<r>x</r>\"", xsl, "<b>x</b>", ".html"},
      {"a stylesheet that fails", "Return \"<r>x</r>\"", "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:template match=\"/\"><xsl:bogus/></xsl:template></xsl:stylesheet>",
       nullptr, nullptr},
      {"XML that is no XML", "Return \"<r>\"", xsl, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Counted for each case because files of earlier cases are still in the folder.
    const size_t before = TempReports().size();
    CVyxReport report(OwnTemplate(std::string(c.name) + ".xml", Template(c.script, c.style)));
    ASSERT_TRUE(report.IsReportOpened()) << c.name;
    // With true the report is stored and its path returned; with false, as in most other tests
    // here, the text itself comes back.
    const CString path = report.GenerateReport(man, true);
    if (!c.contains) {
      EXPECT_TRUE(path.IsEmpty()) << c.name;
      EXPECT_EQ(TempReports().size(), before) << c.name << ": no file is made";
      continue;
    }
    ASSERT_FALSE(path.IsEmpty()) << c.name;
    const std::string file = kel::ToPosixPath(path);
    // The extension follows the kind of result, not the script: the same XML is stored as .xml
    // without a style and as .html once it has gone through one.
    EXPECT_EQ(file.substr(file.size() - std::string(c.extension).size()), c.extension) << c.name;
    const std::string text = ReadFile(file);
    EXPECT_NE(text.find(c.contains), std::string::npos) << c.name << ": " << text;
    // HTML keeps no script, object or remote load: a policy stands in its head.
    EXPECT_EQ(text.find("Content-Security-Policy") != std::string::npos, std::string(c.extension) == ".html") << c.name;
  }
}

TEST_F(ReportFixture, StoredReportsArePrivateFilesOfTheTextsBytes) {
  const CString path = CVyxReport::StoreReportToFile(u".html", u"abc");
  ASSERT_FALSE(path.IsEmpty());
  const std::string file = kel::ToPosixPath(path);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Three characters make three bytes, so the text is stored as UTF-8 without a mark and without a
  // terminator.
  EXPECT_EQ(st.st_size, 3);
  // Read and write for the owner and nothing for others, since a report may show private articles
  // in a shared temporary folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nine characters: ".tmp" followed by the extension that was passed in.
  EXPECT_EQ(file.substr(file.size() - 9), ".tmp.html");
  // A character beyond the basic plane takes four bytes, no byte-order mark.
  const CString wide = CVyxReport::StoreReportToFile(u".xml", u"\U0001F600");
  // In UTF-16 the character is a surrogate pair. The two halves have to be joined before encoding,
  // or they would come out as two invalid three-byte sequences.
  EXPECT_EQ(ReadFile(kel::ToPosixPath(wide)), "\xF0\x9F\x98\x80");
}

// The script sets a result for article 1 only, so on the second run anything but an empty answer
// would be left over from the first.
TEST_F(ReportFixture, AGenerationNeverRepeatsAnEarlierResult) {
  CVyxReport report(OwnTemplate("once.xml", Template("If Context.ArticleID = 1 Then Return \"first\"")));
  report.SetArtID(1);
  EXPECT_EQ(U8(report.GenerateReport(man, false)), "first");
  report.SetArtID(2);
  EXPECT_TRUE(report.GenerateReport(man, false).IsEmpty());
}

TEST_F(ReportFixture, TheContextAnswersTheScript) {
  const CString text = Generate(
      "Return StringResource(2058) & \"|\" & SourceTitle & \"|\" & ReportDescription & \"|\" & ArticleID & \"|\" & "
      "Left(CSSResource, 10) & \"|\" & Right(IconResource(\"Task\"), 13) & \"|\" & StrToXMLStr(\"<a&b>\") & \"|\" & "
      "User & \"|\" & Type & \"|\" & StringResourceArr(2058, 0) & \"|\" & StringDocumentSize(799)");
  // The parts stand in the order of the script. CSSResource is already escaped, so its first ten
  // characters are "&lt;LINK h" and not "<LINK".
  EXPECT_EQ(U8(text), "en|Team Work (Team)|Test report|0|&lt;LINK h|/ICO/Task.ICO|&lt;a&amp;b&gt;|Kelmir|0|en|799 bytes");
  // The style sheet address is a file of the reports folder.
  const CString css = Generate("Return CSSResource(\"Blue\")");
  EXPECT_NE(U8(css).find("file://"), std::string::npos) << U8(css);
  EXPECT_NE(U8(css).find("/Data/Reports/CSS/Blue.CSS"), std::string::npos) << U8(css);
  // A style sheet name that leads out of the reports folder gives an empty address, not an error.
  EXPECT_TRUE(Generate("Return CSSResource(\"../../x\")").IsEmpty());
}

TEST_F(ReportFixture, TheTitleNamesTheFolderAndTheThemeElseTheCallersTitle) {
  QelDataMan::MArticleExPtr f = man.GetArticles(queryFolders)->New();
  f->SetTitleUser(u"Plans");
  f->Update();
  CVyxReport report(OwnTemplate("title.xml", Template("Return SourceTitle")));
  report.SetTitle(u"Mine");
  report.SetFolderID(f->GetID());
  // With a folder and a theme known, the title set by the caller does not appear. It is used
  // below, where the manager has no theme, and there its ampersand is escaped for the output.
  EXPECT_EQ(U8(report.GenerateReport(man, false)), "Plans - Team Work (Team)");

  QelDataMan::MManagerEx noTheme;
  CVyxReport plain(OwnTemplate("title2.xml", Template("Return SourceTitle")));
  plain.SetTitle(u"Mine & yours");
  EXPECT_EQ(U8(plain.GenerateReport(noTheme, false)), "Mine &amp; yours");

  // A folder id that names no article fails before the script runs.
  CVyxReport missing(OwnTemplate("title3.xml", Template("Return \"ran\"")));
  missing.SetFolderID(987654);
  EXPECT_TRUE(missing.GenerateReport(man, false).IsEmpty());
}

TEST_F(ReportFixture, ArticlesHandsTheSubjectInOrderWithoutDeletedOnes) {
  const long a = NewArticle(u"First");
  const long b = NewArticle(u"Gone");
  const long c = NewArticle(u"Third");
  CString sql;
  sql.Format(u"DELETE FROM Article WHERE ArtID = %d", static_cast<int>(b));
  // Deleted straight in the database, so the report's list still holds an id whose article is
  // gone.
  man.GetDatabase()->GetDatabase()->Execute(sql);
  const std::string walk =
      "Set e = Articles\nDo While e.MoveNext\n s = s & e.Current.Title & \",\"\nLoop\nReturn s & e.Count";
  CVyxReport report(OwnTemplate("walk.xml", Template(walk)));
  std::vector<long> ids{c, b, a};
  report.SetArticleEnum(ids);
  // The list was {c, b, a}: the order is the caller's and not that of the ids. The missing article
  // is left out of the walk and also of Count, which is 2 and not 3.
  EXPECT_EQ(U8(report.GenerateReport(man, false)), "Third,First,2");

  // One article set alone is no list: Articles fails, ArticleRep works.
  CVyxReport single(OwnTemplate("single.xml",
                                Template("On Error Resume Next\nSet e = Articles\nReturn Hex(Err.Number) & \"|\" & ArticleRep.Title")));
  single.SetArtID(a);
  // 80004005 is the general failure code E_FAIL in hexadecimal. The script goes on after it
  // because of On Error Resume Next, which also keeps the message box away.
  EXPECT_EQ(U8(single.GenerateReport(man, false)), "80004005|First");
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(ReportFixture, ThemeListsGiveThemeObjects) {
  CVyxReport report(OwnTemplate("themes.xml",
                                Template("Set e = Articles\nDo While e.MoveNext\n s = s & e.Current.Name & \",\"\nLoop\nReturn s")));
  std::vector<long> ids{theme};
  report.SetThemeEnum(ids);
  // The same Articles member serves both kinds of list. Here Current is a theme, so the script
  // reads Name and not Title.
  EXPECT_EQ(U8(report.GenerateReport(man, false)), "Team,");
}

TEST_F(ReportFixture, CastsAnswerNothingOrRaiseAScriptError) {
  const long task = NewArticle(u"Job");
  CVyxReport report(OwnTemplate("cast.xml",
                                Template("Return (Contact(ArticleRep) Is Nothing) & \"|\" & (Task(ArticleRep) Is Nothing)")));
  report.SetArtID(task);
  // A cast to the wrong kind of article gives Nothing, which a script can test for, and raises no
  // error.
  EXPECT_EQ(U8(report.GenerateReport(man, false)), "True|False");
  EXPECT_TRUE(BoxTexts().empty());

  CVyxReport raising(OwnTemplate("raise.xml", Template("Return \"before\"\nSet a = Article(VyxManager)\nReturn \"after\"")));
  // The error ends the script at its second line, and what it had returned until then stays the
  // result. This differs from a report over its budget, which ends with no output.
  EXPECT_EQ(U8(raising.GenerateReport(man, false)), "before");
  const auto texts = BoxTexts();
  ASSERT_EQ(texts.size(), 1u);
  const std::u16string shown = texts[0];
  const std::u16string format(CStringResource(1065).View());
  // The message begins with string 1065 up to its first placeholder. Comparing only that part
  // keeps the test independent of the text filled in.
  EXPECT_EQ(shown.rfind(format.substr(0, format.find(u"%s")), 0), 0u) << CString(shown).ToUtf8();
  EXPECT_NE(shown.find(u"Error: "), std::u16string::npos);
  // The message quotes the failing source line, and GetLastError gives its number, so a template's
  // author can find the place.
  EXPECT_NE(shown.find(u"\nSet a = Article(VyxManager)"), std::u16string::npos) << CString(shown).ToUtf8();
  EXPECT_NE(U8(raising.GetLastError()).find("(line 2)"), std::string::npos) << U8(raising.GetLastError());
}

// A kind that does not fit has two outcomes. Task of a mail is Nothing, while Article of a role is
// an error. Contact of a role is again Nothing, so the outcome depends on the cast as well as on
// the object.
TEST_F(ReportFixture, EachCastAnswersItsKindNothingOrAScriptError) {
  const long task = NewArticle(u"Job");
  const long mail = NewArticle(u"Note", queryEmails);
  const char* const role = "VyxManager.CurrentTheme.CurrentRole";
  struct Case {
    const char* cast;
    long article;        // ArticleRep's article (0: the role)
    const char* answer;  // "object", "Nothing" or "error"
  };
  const Case cases[] = {
      {"Contact", mail, "Nothing"}, {"Email", mail, "object"},   {"Event", task, "Nothing"},
      {"Task", task, "object"},     {"Task", mail, "Nothing"},
      {"Document", task, "object"},  // the document view takes an article of any type
      {"Article", task, "object"},  {"Article", 0, "error"},     {"Role", 0, "object"},
      {"Role", task, "error"},      {"Contact", 0, "Nothing"},
  };
  for (const Case& c : cases) {
    const std::string source = c.article ? "ArticleRep" : role;
    // The subject is tested before the cast. Without that, a missing subject could pass for a cast
    // that answered Nothing.
    const std::string script = "Set o = " + source + "\nIf o Is Nothing Then Return \"no subject\"\nSet c = " + c.cast +
                               "(o)\nIf c Is Nothing Then Return \"Nothing\" Else Return \"object\"";
    CVyxReport report(OwnTemplate(std::string("cast-") + c.cast + ".xml", Template(script)));
    report.SetArtID(c.article);
    // Boxes add up over the loop, so a new one is recognised by the growing count.
    const size_t before = boxes.Boxes().size();
    const std::string answer = U8(report.GenerateReport(man, false));
    const bool shown = boxes.Boxes().size() > before;
    const std::string what = std::string(c.cast) + (c.article ? "(article)" : "(role)");
    if (std::string(c.answer) == "error") {
      // The cast fails before any Return has run, so an error case leaves no text.
      EXPECT_TRUE(answer.empty()) << what << ": " << answer;
      EXPECT_TRUE(shown) << what;
    } else {
      EXPECT_EQ(answer, c.answer) << what;
      EXPECT_FALSE(shown) << what << ": " << (shown ? CString(BoxTexts().back()).ToUtf8() : "");
    }
  }
}

TEST_F(ReportFixture, EachVyxManagerIsANewManagerInTheCurrentTheme) {
  const CString text = Generate(
      "Set a = VyxManager\nSet b = VyxManager\nReturn (a Is b) & \"|\" & a.CurrentTheme.ID & \"|\" & b.CurrentTheme.ID");
  // Two reads give two objects, so the script must keep one in a variable if it wants to go on
  // with the same manager.
  EXPECT_EQ(U8(text), "False|" + std::to_string(theme) + "|" + std::to_string(theme));
}

TEST_F(ReportFixture, FileContentReadsOnlyReportAndThemeFilesWhole) {
  // "é" sits across the 5120-byte block boundary; the whole file is decoded at once.
  std::string body(5119, 'a');
  body += "\xC3\xA9<b>";
  const std::string inTheme = folder + "/notes.txt";
  WriteFile(inTheme, body);
  const std::string outside = NewTempDir("outside") + "/secret.txt";
  WriteFile(outside, "secret");
  const std::string large = folder + "/large.txt";
  // One byte more than 4 MiB, which is over the limit: the answer is empty and not the first part
  // of the file.
  WriteFile(large, std::string(4 * 1024 * 1024 + 1, 'x'));
  auto content = [&](const std::string& path) {
    // The brackets show that the script ran to its end, since a failed one would give no "[]". The
    // last twelve characters are enough: two a's, the accented letter and the nine of "&lt;b&gt;".
    return Generate("Return \"[\" & Right(FileContent(\"" + path + "\"), 12) & \"]\"");
  };
  EXPECT_EQ(U8(content(inTheme)), "[aa\xC3\xA9&lt;b&gt;]");
  EXPECT_EQ(U8(content(outside)), "[]");
  EXPECT_EQ(U8(content(folder + "/missing.txt")), "[]");
  EXPECT_EQ(U8(content(large)), "[]");
  // A link inside the theme's folder to a file outside it is outside.
  ASSERT_EQ(::symlink(outside.c_str(), (folder + "/link.txt").c_str()), 0);
  // The link's target decides, not the place where the link lies, so the path has to be resolved
  // before it is compared with the folder.
  EXPECT_EQ(U8(content(folder + "/link.txt")), "[]");
}

TEST_F(ReportFixture, FileContentDecodesTheWholeFileByItsMarkElseAsUtf8Else1252) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;  // escaped, UTF-8
  };
  // Texts with zero bytes are given a length, or they would end at the first zero. The literals
  // are split after the marks because c, a and f would be read as further hex digits. In the ansi
  // case, E9 followed by a space is not valid UTF-8, so the file is taken as 1252, where 80 is the
  // euro sign.
  const Case cases[] = {
      {"utf8", "caf\xC3\xA9 & tea", "caf\xC3\xA9 &amp; tea"},
      {"utf8-mark", "\xEF\xBB\xBF" "caf\xC3\xA9", "caf\xC3\xA9"},
      {"utf16le-mark", std::string("\xFF\xFE" "c\0a\0f\0\xE9\0<\0", 12), "caf\xC3\xA9&lt;"},
      {"utf16be-mark", std::string("\xFE\xFF\0c\0a\0f\0\xE9", 10), "caf\xC3\xA9"},
      {"ansi", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"zero byte inside", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    const std::string path = folder + "/" + c.name + ".txt";
    WriteFile(path, c.bytes);
    EXPECT_EQ(U8(Generate("Return \"[\" & FileContent(\"" + path + "\") & \"]\"")), "[" + c.text + "]") << c.name;
  }
  // A file of the reports folder is read as well.
  ShippedTemplate("zqcontent.txt", "in the reports folder");
  // Lies outside the theme's folder, so it can be read only because the reports folder is allowed
  // as well.
  const std::string inReports = kel::ToPosixPath(VyxReport::GetReportsDir()) + "zqcontent.txt";
  EXPECT_EQ(U8(Generate("Return FileContent(\"" + inReports + "\")")), "in the reports folder");
}

TEST_F(ReportFixture, AReportThatCannotBeStoredSaysSoAndOpensNothing) {
  // The temporary folder cannot be made: a file stands where it would be.
  const std::string tmp = kel::TempFolder();
  ASSERT_FALSE(tmp.empty());
  // Renamed and not deleted, so that the folder comes back with its content for the tests that
  // follow.
  ASSERT_EQ(::rename(tmp.c_str(), (tmp + ".away").c_str()), 0);
  WriteFile(tmp, "not a folder");
  RecordingLauncher launcher;
  CVyxReport report(OwnTemplate("unstored.xml", Template("ReturnHTML \"<p>x</p>\"")));
  const bool shown = report.Show(man);
  const CString stored = CVyxReport::StoreReportToFile(u".html", u"abc");
  ::unlink(tmp.c_str());
  // Put back before the results are checked: a failing check must not leave the temporary folder
  // missing for other tests.
  ASSERT_EQ(::rename((tmp + ".away").c_str(), tmp.c_str()), 0);
  EXPECT_FALSE(shown);
  EXPECT_TRUE(stored.IsEmpty());
  EXPECT_TRUE(launcher.opened.empty());
  // One box from Show and one from the direct call: storing reports its own failure, and Show adds
  // no second message.
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  for (const auto& box : boxes.Boxes()) EXPECT_EQ(CString(box.text).ToUtf8(), CStringResource(1541).ToUtf8());
}

TEST_F(ReportFixture, ShowOpensTheStoredReportThroughTheLauncher) {
  RecordingLauncher launcher;
  CVyxReport report(OwnTemplate("show.xml", Template("ReturnHTML \"<p>shown</p>\"")));
  EXPECT_TRUE(report.Show(man));
  ASSERT_EQ(launcher.opened.size(), 1u);
  EXPECT_NE(ReadFile(launcher.opened[0]).find("<p>shown</p>"), std::string::npos);

  CVyxReport empty(OwnTemplate("empty.xml", Template("x = 1")));
  EXPECT_FALSE(empty.Show(man));
  // Still the one from the first report. A script without a result makes Show answer false before
  // the launcher is reached.
  EXPECT_EQ(launcher.opened.size(), 1u);
}

// Without a head the policy goes to the front, but behind a DOCTYPE, which has to stay first in
// the document. An existing head is found in any case and with attributes, and "<header>" must not
// be mistaken for it.
TEST(ReportOutput, TheContentPolicyStandsAtTheStartOfTheHead) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"<html><head><title>x</title></head></html>", u"<html><head><meta"},
      {u"<HTML><HEAD lang=\"en\"></HEAD></HTML>", u"<HTML><HEAD lang=\"en\"><meta"},
      {u"<!DOCTYPE html><p>x</p>", u"<!DOCTYPE html><meta"},
      {u"<p>x</p>", u"<meta"},
      {u"<header>x</header>", u"<meta"},
  };
  for (const auto& [html, start] : cases) {
    const CString out = VyxReport::WithContentPolicy(html);
    // Only the beginning is compared, which fixes the place of the policy; that it contains the
    // blocking rule is checked separately.
    EXPECT_EQ(out.View().substr(0, std::u16string_view(start).size()), start) << out.ToUtf8();
    EXPECT_NE(out.Find(u"default-src 'none'"), -1);
  }
}

}  // namespace
}  // namespace kel::test
