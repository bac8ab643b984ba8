// Every report template the program ships, run over a theme with one item of each kind:
// the HTML parses without errors (libxml2's HTML parser) and shows the item's fields.
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xmlerror.h>

#include <functional>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/dialogs/ReportSelect.h"
#include "kelmirshare/interchange/ThemesReport.h"
#include "tests/reports/ReportTestSupport.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using QelDataMan::MArticleExPtr;

// Globals carry the result because the handler is registered with a null context. ParseHtml resets
// both, so they describe the latest parse only.
int g_htmlErrors = 0;
std::string g_firstError;
void CountError(void*, const xmlError* error) {
  // Warnings rank below XML_ERR_ERROR and are not counted.
  if (error->level < XML_ERR_ERROR) return;
  // The post-increment yields 0 only for the first error, so its message is the one kept.
  if (g_htmlErrors++ == 0) g_firstError = error->message ? error->message : "?";
}

// The body's text content of an HTML document, and the number of parse errors.
std::string ParseHtml(const std::string& html, int* errors) {
  g_htmlErrors = 0;
  g_firstError.clear();
  // The cast is there because the handler takes a const xmlError*, which the callback type of some
  // libxml2 releases does not.
  xmlSetStructuredErrorFunc(nullptr, reinterpret_cast<xmlStructuredErrorFunc>(CountError));
  // The parser recovers from bad markup, so a document can come back along with errors.
  // HTML_PARSE_NONET keeps it off the network.
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), "report.html", "UTF-8", HTML_PARSE_NONET);
  // Unhooked at once, so that libxml2 errors raised after this parse do not reach the counters.
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  *errors = g_htmlErrors + (doc ? 0 : 1);
  std::string text;
  if (doc) {
    // Taken from the root, so text in the head counts too. Entities arrive decoded: "Ann &amp;
    // Bob" in the HTML reads "Ann & Bob" here. The string is a new allocation that the caller must
    // xmlFree.
    xmlChar* content = xmlNodeGetContent(xmlDocGetRootElement(doc));
    if (content) text = reinterpret_cast<const char*>(content);
    xmlFree(content);
    xmlFreeDoc(doc);
  }
  return text;
}

class ShippedTemplates : public ReportFixture {
 protected:
  // Creates and stores an article, returning its ID. fill runs between the title and Update, so
  // the fields it sets go in with the same save; without it only the title is set.
  long Make(long kinds, const CString& title, const std::function<void(QelDataMan::MArticleEx&)>& fill = nullptr) {
    MArticleExPtr a = man.GetArticles(kinds)->New();
    a->SetTitleUser(title);
    if (fill) fill(*a);
    a->Update();
    return a->GetID();
  }
};

TEST_F(ShippedTemplates, EveryTemplateRendersTheFieldsOfItsKind) {
  // Day count from 1899-12-30, with the time of day as the fraction.
  const double day = 46097.0;  // 2026-03-16
  const long task = Make(queryTasks, u"Write the plan", [&](QelDataMan::MArticleEx& a) {
    QelDataMan::CTask t(&a);
    t.SetStatus(tskInProgress);
    t.SetPriority(tskHigh);
    // The ampersand here and the angle brackets below test escaping: left raw, <line> would be
    // parsed as a tag and be missing from the text.
    t.SetAssigned(u"Ann & Bob");
    t.SetDueDate(day);
    a.SetTextUser(u"First line\nsecond <line>");
  });
  const long event = Make(queryEvents, u"Team meeting", [&](QelDataMan::MArticleEx& a) {
    QelDataMan::CEvent e(&a);
    e.SetStartTime(day + 0.5);
    // 0.5625 of a day is 13.5 hours, so the event runs from 12:00 PM to 1:30 PM, as the events.xml
    // row expects.
    e.SetEndTime(day + 0.5625);
    e.SetLocation(u"Room 4");
  });
  const long contact = Make(queryContacts, u"Ann Smith", [](QelDataMan::MArticleEx& a) {
    QelDataMan::CContact c(&a);
    c.SetValue(QelDataMan::propContactCompany, u"Acme Ltd");
    c.SetValue(QelDataMan::propContactEMail, u"ann@example.com");
    c.SetValue(QelDataMan::propContactMobile, u"+44 7700 900123");
  });
  const long mail = Make(queryEmails, u"Budget", [](QelDataMan::MArticleEx& a) {
    QelDataMan::CEmail m(&a);
    m.SetSubject(u"Budget for May");
    m.SetSender(u"bob@example.com");
    m.SetRecipient(u"ann@example.com");
    m.SetBody(u"The numbers are in.");
  });
  const long comment = Make(queryComments, u"Looks good", [](QelDataMan::MArticleEx& a) { a.SetTextUser(u"Agreed."); });
  const long ticket = Make(queryBusinessTickets, u"Broken printer", [](QelDataMan::MArticleEx& a) {
    QelDataMan::CTask t(&a);
    t.SetTicketNum(u"T-1042");
  });
  const long url = Make(queryUrls, u"Project site", [](QelDataMan::MArticleEx& a) {
    QelDataMan::CURL(&a).SetURL(u"https://example.com/project");
    a.SetTextUser(u"Where the plans live.");
  });

  // One template, the items to run it over and the strings its text must contain. The strings are
  // matched against the parsed text, so they are written as a reader sees them, not as HTML; their
  // order is not checked.
  struct Case {
    const char* file;
    std::vector<long> ids;  // empty: the themes
    std::vector<std::string> shows;
  };
  const Case cases[] = {
      {"tasks.xml", {task}, {"Write the plan", "In progress", "High", "Ann & Bob", "second <line>"}},
      {"events.xml", {event}, {"Team meeting", "Room 4", "3/16/2026 12:00:00 PM", "3/16/2026 1:30:00 PM"}},
      {"contacts2.xml", {contact}, {"Ann Smith", "Acme Ltd", "ann@example.com", "+44 7700 900123"}},
      {"emails.xml", {mail}, {"Budget for May", "bob@example.com", "The numbers are in."}},
      {"comment.xml", {comment}, {"Looks good", "Agreed."}},
      {"discuss.xml", {comment}, {"Looks good", "Contribution"}},
      {"business ticket.xml", {ticket}, {"Broken printer", "T-1042"}},
      {"article.xml", {url}, {"Project site", "Where the plans live."}},
      {"articles.xml", {task, event, contact}, {"Write the plan", "Team meeting", "Ann Smith", "Task", "Event", "Contact"}},
      {"themes.xml", {}, {"Team Work", "Team", "Local"}},
  };
  // An ASSERT ends the whole test at that template, while a failed EXPECT lets the remaining ones
  // run.
  for (const Case& c : cases) {
    VyxReport::CVyxReport report(CString::FromUtf8(c.file));
    ASSERT_TRUE(report.IsReportOpened()) << c.file << ": " << report.GetLastError().ToUtf8();
    EXPECT_FALSE(VyxReport::CReportSelect::GetReportTitle(CString::FromUtf8(c.file)).IsEmpty()) << c.file;
    // A copy, because c is const and the themes row needs an ID added.
    std::vector<long> ids = c.ids;
    if (ids.empty()) {
      ids.push_back(theme);
      report.SetThemeEnum(ids);
    } else {
      report.SetArticleEnum(ids);
    }
    const std::string html = report.GenerateReport(man, false).ToUtf8();
    // Nothing in the loop clears the recorded boxes, so a box shown for one template also fails
    // this check for those after it.
    EXPECT_TRUE(BoxTexts().empty()) << c.file << ": " << (BoxTexts().empty() ? "" : CString(BoxTexts()[0]).ToUtf8());
    ASSERT_FALSE(html.empty()) << c.file;
    // Looked for in the raw HTML, since ParseHtml keeps only text and drops tags and attributes.
    EXPECT_NE(html.find("REPORT.CSS"), std::string::npos) << c.file;
    int errors = 0;
    const std::string text = ParseHtml(html, &errors);
    // Zero also means a document was built, as ParseHtml adds one when there is none.
    EXPECT_EQ(errors, 0) << c.file << ": " << g_firstError << "\n" << html;
    for (const std::string& s : c.shows) EXPECT_NE(text.find(s), std::string::npos) << c.file << " lacks " << s << "\n" << text;
  }
}

// Covers the route through SetArtID, with the template chosen by GetDefReport, where the test
// above passes a list and names the file.
TEST_F(ShippedTemplates, ASingleArticleReportsThroughItsArticle) {
  const long task = Make(queryTasks, u"Alone");
  VyxReport::CVyxReport report(VyxReport::GetDefReport(static_cast<VyxArticleType>(19)));
  report.SetArtID(task);
  const std::string html = report.GenerateReport(man, false).ToUtf8();
  EXPECT_NE(html.find("Alone"), std::string::npos) << html;
  EXPECT_EQ(VyxReport::CReportSelect(u"contacts").GetFiles(), std::vector<CString>{CString(u"contacts2.xml")});
}

// A kind that matched two shipped files would ask the user at every report of it.
TEST(ShippedTemplateKinds, EachKindCallersUseHasItsOneTemplate) {
  const std::pair<const char16_t*, const char16_t*> kinds[] = {
      {u"themes", u"themes.xml"}, {u"contacts", u"contacts2.xml"}, {u"comment", u"comment.xml"},
      {u"articles", u"articles.xml"}, {u"tasks", u"tasks.xml"},     {u"discuss", u"discuss.xml"},
  };
  // Comparing the whole list fails on a second match as well as on a missing one, and GetReport
  // must then settle on that same file.
  for (const auto& [kind, file] : kinds) {
    EXPECT_EQ(VyxReport::CReportSelect(kind).GetFiles(), std::vector<CString>{CString(file)}) << CString(kind).ToUtf8();
    EXPECT_EQ(VyxReport::GetReport(kind), CString(file)) << CString(kind).ToUtf8();
  }
}

TEST_F(ShippedTemplates, TheThemesListPrintsThroughTheThemesReport) {
  // Not passed to Show, so it has to exist before that call to record what is opened.
  RecordingLauncher launcher;
  IThemesReport& printing = VyxReport::ThemesReport();
  ASSERT_TRUE(printing.HasTemplate());
  printing.Show({theme}, man);
  // Fatal, because opened[0] is read next.
  ASSERT_EQ(launcher.opened.size(), 1u);
  const std::string html = kel::test::ReadFile(launcher.opened[0]);
  EXPECT_NE(html.find("Team Work"), std::string::npos) << html;
}

}  // namespace
}  // namespace kel::test
