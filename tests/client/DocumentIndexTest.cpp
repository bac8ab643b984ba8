// Documents that enter a theme through the client reach its full-text index: files
// added through New -> Document (the new-item dialog, driven through its widgets) are
// handed to the background manager's index task, which the test runs as the manager
// does, and the client's search box then finds each by a word only inside its file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <set>

#include "client/ArticleListWnd.h"
#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "client/views/QueryViews.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/NewItemDlg.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "platform/qtui/Presenter.h"
#include "platform/ui/MessageBox.h"
#include "quandel/tasks/TasksManager.h"
#include "stilmon/StilmonSource.h"
#include "Zendex/zddll/IndexCore.h"
#include "Zendex/zddll/zddll.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/win/controls/BarCtrls.h"
#include "platform/ui/CommonDialogs.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/dialogs/ImportFolderDlg.h"
#include "platform/paths/PathText.h"
#include "tests/quandel/CallChannelTestSupport.h"
#include "tests/quandel/TaskTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ModalSteps.h"

namespace {

using namespace QelDataMan;

class DocumentIndexTest : public kel::test::ManagerFrameTest {
 protected:
  void SetUp() override {
    kel::test::ManagerFrameTest::SetUp();
    StartServer();
    KelmirWnds::RegisterRemoteMessages();
    // The frame's start-up work (a second after the theme opens, later than that
    // under load) must show no dialog of its own in the middle of a case.
    QuietClientStart();
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
    man = std::make_unique<MManagerEx>();
    Kelmir::SetManager(man.get());
    frame = std::make_unique<CMainFrame>();
    Kelmir::SetMainFrame(frame.get());
    RECT rc{0, 0, 900, 600};
    ASSERT_TRUE(frame->CreateFrame(rc));
    KelmirShare::InitKelmirShareMainWnd(&frame->m_hWnd);
    ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    MThemeExPtr theme = man->GetThemes()->New();
    theme->SetName(u"Papers");
    theme->Update();
    themeId = theme->GetThemeID();
    ASSERT_EQ(frame->OpenTheme(themeId, false), 1);
    Pump();
  }
  void TearDown() override {
    KelmirShare::InitKelmirShareMainWnd(nullptr);
    frame.reset();
    Kelmir::SetMainFrame(nullptr);
    Kelmir::SetManager(nullptr);
    man->Logout(ltFullClose);
    man.reset();
    kel::ui::SetMessageBoxService(oldBoxes);
    kel::test::ManagerFrameTest::TearDown();
  }
  void Pump() {
    QApplication::processEvents();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (frame->PreTranslateMessage(&msg)) continue;
      if (IsDialogMessageW(GetActiveWindow(), &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    QApplication::processEvents();
  }
  bool PumpUntil(const std::function<bool()>& done) {
    for (int waited = 0; waited < 10000 && !done(); waited += 10) {
      Pump();
      Sleep(10);
    }
    return done();
  }
  UINT CurrentView() {
    IViewContainerItem* view = frame->GetMainView().GetCurrentViewPage();
    return view ? view->GetViewID() : 0;
  }
  // New -> Document from the frame: the path put into the dialog's field for an
  // existing file, then a click on OK.
  void AddThroughNewDocument(const std::string& path) {
    bool typed = false;
    kel::test::ModalSteps steps([&](HWND dialog) {
      HWND page = nullptr;
      for (HWND c = GetWindow(dialog, GW_CHILD); c && !page; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgItem(c, 1021)) page = c;
      QWidget* field = page ? kel::qtui::WidgetOf(GetDlgItem(page, 1021)) : nullptr;
      QWidget* ok = kel::qtui::WidgetOf(GetDlgItem(dialog, IDOK));
      if (!field || !ok) {
        SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return;
      }
      // (Keys typed here arrive without Shift, and the test's folder has capitals: the
      // path goes in as a paste would put it.)
      SetFocus(GetDlgItem(page, 1021));
      SetDlgItemTextW(page, 1021, CString::FromUtf8(path));
      typed = PumpUntil([&] { return IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE; });
      QTest::mouseClick(ok, Qt::LeftButton);
      // A dialog that stays open names what it shows and is cancelled.
      if (!PumpUntil([&] { return !IsWindowVisible(dialog); })) {
        ADD_FAILURE() << "the dialog stayed open; boxes: " << boxes.Boxes().size();
        SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      }
    });
    SendMessageW(frame->m_hWnd, WM_COMMAND, 32787, 0);
    EXPECT_TRUE(steps.Ran() && typed) << path;
  }
  // What the background manager was asked to index in the theme.
  std::vector<long> IndexRequests() {
    std::vector<long> ids;
    for (const kel::test::TaskCall& call : tasks.Calls())
      if (call.name == "Exec" && call.b == Quandel::ttRebuildZD && call.a == themeId) ids.push_back(call.d);
    return ids;
  }
  // The manager's task kinds run each request as the manager's queue does.
  void RunManagerTasks(const std::vector<long>& items) {
    stilmon::SetSourceFactory(stilmon::MakeSilentSource);
    kel::test::RecordingTaskHost host;
    {
      CTasksManager manager(host);
      for (long item : items) manager.ExecTask(themeId, Quandel::ttRebuildZD, Quandel::tpNormal, item, 0);
      // Requests of one theme and kind run one after the other, a pass each.
      for (size_t pass = 0; pass < items.size(); ++pass) EXPECT_TRUE(kel::test::RunDueTasks(manager));
      EXPECT_TRUE(manager.StopWithin(5000));
    }
    stilmon::SetSourceFactory(nullptr);
  }
  // The articles the client's search box shows for the word.
  std::set<long> Search(const char* word) {
    HWND box = GetDlgItem(frame->GetSearchBox().m_hWnd, 1001);
    QWidget* search = kel::qtui::WidgetOf(box);
    if (!search) return {};
    // From the theme's top page, so the results shown are this search's.
    SendMessageW(frame->m_hWnd, WM_COMMAND, 33000, 0);
    if (!PumpUntil([&] { return CurrentView() == 33000; })) return {};
    SetWindowTextW(box, u"");
    search->setFocus();
    SetFocus(box);
    QTest::keyClicks(search, QString::fromLatin1(word));
    Pump();
    // Enter, as the program's loop hands it to the frame's filter.
    MSG enter{box, WM_KEYDOWN, VK_RETURN, 1, GetTickCount(), {}};
    EXPECT_TRUE(frame->PreTranslateMessage(&enter));
    if (!PumpUntil([&] { return CurrentView() == 32782; })) return {};
    auto* found = dynamic_cast<CFolderContentsWnd*>(frame->GetMainView().GetCurrentViewPage());
    if (!found) return {};
    while (SendMessageW(found->m_hWnd, kMsgListPump, 0, 0) != 0) {
    }
    Pump();
    std::set<long> ids;
    for (int row = 0; row < found->GetItemCount(); ++row) ids.insert(static_cast<long>(found->GetItemData(row)));
    return ids;
  }

  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
  std::unique_ptr<MManagerEx> man;
  std::unique_ptr<CMainFrame> frame;
  long themeId = 0;
};

TEST_F(DocumentIndexTest, DocumentsAddedThroughNewDocumentAreFoundByTheWordsOfTheirFiles) {
  const std::string folder = kel::test::NewTempDir("outside");
  struct Case {
    const char* file;     // the name carries none of the words
    std::string bytes;
    const char* word;     // a word only inside the file
  } cases[] = {
      {"notes.txt", "Field trip: we saw a quokka and its quokkaword friends.\n", "quokkaword"},
      {"paper.pdf", kel::test::ReadFile(kel::test::FixturesFolder("zddll/pdf") + "/groff.pdf"), "inventories"},
      {"minutes.docx", kel::test::ReadFile(kel::test::FixturesFolder("zddll/officexml") + "/minutes.docx"),
       "zephyrine"},
      // Saved by LibreOffice: a text, a spreadsheet and a presentation.
      {"letter.odt", kel::test::ReadFile(kel::test::FixturesFolder("zddll/opendoc") + "/brief.odt"), "zymurgy"},
      {"sheet.ods", kel::test::ReadFile(kel::test::FixturesFolder("zddll/opendoc") + "/stock.ods"), "quillback"},
      {"talk.odp", kel::test::ReadFile(kel::test::FixturesFolder("zddll/opendoc") + "/slides.odp"), "marmoset"},
  };
  std::map<std::string, long> documentOf;
  for (const Case& c : cases) {
    const std::string path = folder + "/" + c.file;
    kel::test::WriteFile(path, c.bytes);
    const size_t before = IndexRequests().size();
    AddThroughNewDocument(path);
    // The manager takes the request on its worker thread.
    PumpUntil([&] { return IndexRequests().size() > before; });
    const std::vector<long> requests = IndexRequests();
    ASSERT_EQ(requests.size(), before + 1) << c.file << ": the manager is asked to index the new document";
    documentOf[c.file] = requests.back();
    MArticleEx document;
    ASSERT_TRUE(man->GetArticles(-1)->Read(requests.back(), document)) << c.file;
    EXPECT_EQ(document.GetType(), artDocument) << c.file;
  }
  EXPECT_TRUE(boxes.Boxes().empty());

  RunManagerTasks(IndexRequests());
  for (const Case& c : cases) {
    MArticleEx document;
    ASSERT_TRUE(man->GetArticles(-1)->Read(documentOf[c.file], document));
    EXPECT_GT(document.GetValueD(propLastIndexed), 25570.0) << c.file << ": stamped as indexed";
    EXPECT_EQ(Search(c.word), std::set<long>{documentOf[c.file]}) << c.file << " by \"" << c.word << "\"";
  }
}

TEST_F(DocumentIndexTest, ASearchOverAnIndexBeingRebuiltSaysSoAndTheManagerRefillsIt) {
  MArticleEx task(man.get());
  man->GetArticles(queryTasks)->New(task);
  task.SetTitleUser(u"Night watch");
  task.SetTextUser(u"Light the lantern at dusk.");
  task.Update();
  RunManagerTasks({task.GetID()});
  auto statusText = [&] {
    char16_t text[300] = {};
    SendMessageW(frame->GetStatusBar(), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
    return CString(text);
  };
  EXPECT_EQ(Search("lantern"), std::set<long>{task.GetID()});
  EXPECT_NE(statusText(), CStringResource(2299));

  // A process ended while it changed the index: searches find nothing in it.
  ASSERT_TRUE(zendex::PutDirtyMarker(man->MManager::GetCurrentTheme()->GetThemeSysDir().ToUtf8()));
  tasks.Clear();
  EXPECT_EQ(Search("lantern"), std::set<long>{});
  EXPECT_EQ(statusText(), CStringResource(2299)) << "the user is told why";
  PumpUntil([&] { return !IndexRequests().empty(); });
  ASSERT_EQ(IndexRequests(), std::vector<long>{-1}) << "and the manager is asked to rebuild the theme's index";

  RunManagerTasks(IndexRequests());
  EXPECT_EQ(Search("lantern"), std::set<long>{task.GetID()});
  EXPECT_NE(statusText(), CStringResource(2299));
}

// While another process writes the theme's index (the manager indexing: its index
// object holds the folder with changes not yet written), a search reads the index
// as it was last completed: it finds what was there, fails nothing and asks nothing.
TEST_F(DocumentIndexTest, ASearchWhileTheIndexIsBeingWrittenReadsTheLastCompleteIndex) {
  MArticleEx task(man.get());
  man->GetArticles(queryTasks)->New(task);
  task.SetTitleUser(u"Night watch");
  task.SetTextUser(u"Light the lantern at dusk.");
  task.Update();
  RunManagerTasks({task.GetID()});
  EXPECT_EQ(Search("lantern"), std::set<long>{task.GetID()});
  auto statusText = [&] {
    char16_t text[300] = {};
    SendMessageW(frame->GetStatusBar(), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
    return CString(text);
  };
  const CString folder = man->MManager::GetCurrentTheme()->GetThemeSysDir();
  {
    ZendexIndex writer(folder.GetString(), folder.GetString());
    writer.Index(DOCTYPE_TEXTSTRING, SEARCHTYPE_BOTH, u"999999,1", u"lantern harbour");
    boxes.Clear();
    EXPECT_EQ(Search("lantern"), std::set<long>{task.GetID()});
    EXPECT_TRUE(boxes.Boxes().empty()) << "the search does not fail";
    EXPECT_NE(statusText(), CStringResource(2299));
  }
  EXPECT_EQ(Search("lantern"), std::set<long>{task.GetID()});
}

TEST_F(DocumentIndexTest, TheFramesFileMenuImportsAFolderAndRebuildsTheIndex) {
  // Offered while a theme is shown.
  for (int id : {32843, 34031, 34255, 34192}) EXPECT_EQ(frame->UIGetState(id) & UPDUI_DISABLED, 0u) << id;
  // Import: the folder browser's choice, the folder question, then the new folder
  // shown in the tree.
  const std::string disk = kel::test::NewTempDir("disk");
  std::filesystem::create_directories(disk + "/Letters");
  kel::test::WriteFile(disk + "/Letters/first.txt", "a pelican letter");
  kel::ui::RecordingCommonDialogService dialogs;
  kel::ui::ScopedCommonDialogService useDialogs(&dialogs);
  dialogs.QueueFolder({true, kel::FromPosixPath(disk + "/Letters").Str()});
  kel::test::ModalSteps question([](HWND dialog) { SendMessageW(dialog, WM_COMMAND, IDOK, 0); });
  SendMessageW(frame->m_hWnd, WM_COMMAND, 32843, 0);
  EXPECT_TRUE(question.Ran());
  const long selected = frame->GetMainView().GetFolderTree().GetSelectedFolder();
  MArticleEx folder;
  ASSERT_TRUE(man->GetArticles(-1)->Read(selected, folder));
  EXPECT_EQ(folder.GetTitle(), CString(u"Letters"));

  // Re-index: the index is filled again at once, the log ends completed.
  SendMessageW(frame->m_hWnd, WM_COMMAND, 34031, 0);
  const std::string log = kel::test::ReadFile(MakeMyKelmirPath(u"ReIndex.log").ToUtf8());
  EXPECT_NE(log.find("Re-Indexing completed"), std::string::npos) << log;
  EXPECT_EQ(Search("pelican").size(), 1u);
}

}  // namespace
