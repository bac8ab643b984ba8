// Printing the manager's item lists (34010): one report section per header row, titled
// by the header's text, over the articles under it in the rows' order, all in one HTML
// page that is stored and opened; articles above the first header and headers without
// articles make no section. Without a template, or with one that cannot be opened,
// nothing is opened and nothing is logged.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "platform/ui/MessageBox.h"
#include "quandel/ManagerListWnd.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

namespace listreport {

using QelDataMan::MArticleEx;

std::vector<std::string> g_logged;
void RecordLogged(const char* line) { g_logged.emplace_back(line); }

// An item list whose rows a case lays out by hand, printed with a template the case
// names.
template <class Base>
class PrintedList : public Base {
 public:
  using Base::Base;
  void SetReportKind(const CString& kind) { this->m_reportName = kind; }
  // A header row of the theme (its count set once all rows are there).
  void Header(long theme) { headers.push_back(this->AddHeader(theme)); }
  void Article(long id) {
    MArticleEx article(this->m_man, id);
    this->AddItem(MListRecord(id, &article), -1);
  }
  void CountHeaders() {
    for (int row : headers) this->SetHeaderCount(row, this->CountGroup(row));
  }
  // A plain title column for the article lists (the tasks list has its own layout).
  CString DefaultColumns() const override {
    const CString own = Base::DefaultColumns();
    return own.IsEmpty() ? CString(u"Img=20,fixed;Title=250;Sharing=20,fixed") : own;
  }
  std::vector<int> headers;
};

class ManagerListReport : public ::testing::Test {
 protected:
  void SetUp() override {
    g_logged.clear();
    previousSink = SetCaughtErrorSink(RecordLogged);
    ASSERT_TRUE(CreateManager());
    QelDataMan::MManagerEx& man = *GetManager();
    // The default database: the reports' object model reads the articles from there.
    man.OpenDefaultIfNeeded();
    kel::dao::Database& db = *man.GetDatabase()->GetDatabase();
    alpha = kel::test::AddThemeRow(db, u"Alpha");
    beta = kel::test::AddThemeRow(db, u"Beta");
    folder = kel::test::NewTempDir("listreport");
    parent = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 700, 400, nullptr, nullptr, nullptr,
                             nullptr);
    for (const char16_t* view : {u"33900", u"33906"}) WriteAppString(u"Views", view, u"");
  }
  void TearDown() override {
    if (IsWindow(parent)) DestroyWindow(parent);
    // The default database stays for the next tests of the process: the case's themes
    // and their articles leave it (a theme named like theirs would hide a server's).
    if (QelDataMan::MManagerEx* man = GetManager()) {
      man->Logout(0);
      kel::test::RemoveThemeRows(*man->GetDatabase()->GetDatabase(), {alpha, beta});
    }
    ReleaseManager();
    SetCaughtErrorSink(previousSink);
  }
  long NewTask(long theme, const char16_t* title) {
    QelDataMan::MManagerEx& man = *GetManager();
    man.Login(theme, false);
    QelDataMan::MArticleExPtr task = man.GetArticles(QelDataMan::queryTasks)->New();
    task->SetTitleUser(title);
    task->Update();
    // The manager runs over all themes, in none: the sections keep the headers' titles.
    man.Logout(0);
    return task->GetID();
  }
  // A template of the case's own folder, by its full path.
  CString OwnTemplate(const std::string& name, const std::string& text) {
    const std::string path = folder + "/" + name;
    kel::test::WriteFile(path, text);
    return CString::FromUtf8(path);
  }
  // Each section: its title, then its articles' titles.
  CString SectionsTemplate() {
    return OwnTemplate(
        "sections.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report><title lang=\"en\">Sections</title><script><![CDATA["
        "s = \"[\" & SourceTitle & \"]\"\nSet e = Articles\nDo While e.MoveNext\n s = s & \"<\" & e.Current.Title & "
        "\">\"\nLoop\nReturnHTML s\n]]></script><style></style></report>\n");
  }
  template <class Base>
  PrintedList<Base>& Make(std::unique_ptr<PrintedList<Base>>& list, UINT viewId) {
    list = std::make_unique<PrintedList<Base>>(GetManager());
    RECT rc{0, 0, 660, 360};
    EXPECT_TRUE(list->Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE, 0, 79U));
    list->Open(MPageParms(viewId));
    return *list;
  }
  // The page opened without the content policy that heads each section.
  std::string OpenedPage() {
    if (launcher.opened.size() != 1) return "<" + std::to_string(launcher.opened.size()) + " pages opened>";
    std::string text = kel::test::ReadFile(launcher.opened[0]);
    for (size_t at; (at = text.find("<meta ")) != std::string::npos;) text.erase(at, text.find('>', at) + 1 - at);
    return text;
  }

  kel::test::RecordingLauncher launcher;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  CaughtErrorSink previousSink = nullptr;
  HWND parent = nullptr;
  std::string folder;
  long alpha = 0, beta = 0;
};

TEST_F(ManagerListReport, EachHeaderMakesASectionOfTheArticlesUnderIt) {
  const long a1 = NewTask(alpha, u"A one"), a2 = NewTask(alpha, u"A two"), b1 = NewTask(beta, u"B one");
  const long loose = NewTask(alpha, u"Loose");
  // A row: a header of the theme (header true) or the article.
  struct Row {
    bool header;
    long id;
  };
  struct Case {
    const char* what;
    bool tasksList;  // else the query result list
    std::vector<Row> rows;
    const char* page;  // null: nothing is opened
  };
  const Case cases[] = {
      {"the tasks list, grouped by theme",
       true,
       {{true, alpha}, {false, a1}, {false, a2}, {true, beta}, {false, b1}},
       "[Alpha (2)]<A one><A two>[Beta (1)]<B one>"},
      {"an article list without headers prints nothing", false, {{false, a1}, {false, b1}}, nullptr},
      {"an empty list", false, {}, nullptr},
      {"articles before the first header and a header without articles make no section",
       false,
       {{false, loose}, {true, alpha}, {true, beta}, {false, b1}, {false, a2}},
       "[Beta (2)]<B one><A two>"},
      {"two headers, the rows' order kept", false,
       {{true, beta}, {false, b1}, {true, alpha}, {false, a2}, {false, loose}, {false, a1}},
       "[Beta (1)]<B one>[Alpha (3)]<A two><Loose><A one>"},
  };
  const CString report = SectionsTemplate();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    launcher.opened.clear();
    std::unique_ptr<PrintedList<CTasksWnd>> tasks;
    std::unique_ptr<PrintedList<CQueryResultWnd>> articles;
    CManagerListWnd* list = nullptr;
    auto lay = [&](auto& l) {
      l.SetReportKind(report);
      for (const Row& r : c.rows) {
        if (r.header)
          l.Header(r.id);
        else
          l.Article(r.id);
      }
      l.CountHeaders();
      list = &l;
    };
    if (c.tasksList)
      lay(Make(tasks, CTasksWnd::kViewId));
    else
      lay(Make(articles, CQueryResultWnd::kViewId));
    ASSERT_EQ(list->GetItemCount(), static_cast<int>(c.rows.size()));
    EXPECT_TRUE(list->CanPrint());
    SendMessageW(list->m_hWnd, WM_COMMAND, CManagerListWnd::kCmdPrint, 0);
    if (c.page) {
      EXPECT_EQ(OpenedPage(), c.page);
      if (!launcher.opened.empty()) {
        EXPECT_NE(launcher.opened[0].find(".html"), std::string::npos) << launcher.opened[0];
      }
    } else {
      EXPECT_TRUE(launcher.opened.empty());
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(g_logged.empty());
  }
}

TEST_F(ManagerListReport, WithoutAUsableTemplateNothingIsOpenedOrLogged) {
  const long a1 = NewTask(alpha, u"A one");
  struct Case {
    const char* what;
    CString kind;
    bool canPrint;
    size_t boxesShown;  // the report engine shows a failing script's error itself
  };
  const Case cases[] = {
      {"a kind without templates", u"zqnokind", false, 0},
      {"a template that is no XML", OwnTemplate("broken.xml", "<report><title lang=\"en\">Broken"), true, 0},
      {"a template whose script fails", OwnTemplate("failing.xml",
                                                    "<report><title lang=\"en\">F</title><script><![CDATA["
                                                    "Err.Raise 5]]></script><style></style></report>"),
       true, 1},
      {"no kind at all", CString(), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.Clear();
    std::unique_ptr<PrintedList<CQueryResultWnd>> holder;
    PrintedList<CQueryResultWnd>& list = Make(holder, CQueryResultWnd::kViewId);
    list.SetReportKind(c.kind);
    list.Header(alpha);
    list.Article(a1);
    list.CountHeaders();
    EXPECT_EQ(list.CanPrint(), c.canPrint);
    list.PrintReport();
    EXPECT_TRUE(launcher.opened.empty());
    EXPECT_EQ(boxes.Boxes().size(), c.boxesShown);
    for (const auto& box : boxes.Boxes()) {
      EXPECT_NE(box.text.find(u"The report script stopped with an error."), std::u16string::npos);
    }
    EXPECT_TRUE(g_logged.empty());
  }
}

TEST_F(ManagerListReport, TheListsPrintWithTheirOwnKindsShippedTemplates) {
  const long a1 = NewTask(alpha, u"A one");
  std::unique_ptr<PrintedList<CTasksWnd>> tasks;
  std::unique_ptr<PrintedList<CQueryResultWnd>> articles;
  EXPECT_EQ(Make(tasks, CTasksWnd::kViewId).GetReportName(), CString(u"tasks"));
  EXPECT_EQ(Make(articles, CQueryResultWnd::kViewId).GetReportName(), CString(u"articles"));
  EXPECT_TRUE(tasks->CanPrint());
  EXPECT_TRUE(articles->CanPrint());
  tasks->Header(alpha);
  tasks->Article(a1);
  tasks->CountHeaders();
  tasks->PrintReport();
  ASSERT_EQ(launcher.opened.size(), 1u);
  const std::string page = kel::test::ReadFile(launcher.opened[0]);
  EXPECT_NE(page.find("A one"), std::string::npos);
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_TRUE(g_logged.empty());
}

}  // namespace listreport
