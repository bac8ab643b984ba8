// Backup of a theme: the database copy and the documents folder, the links in the
// copy, a cancel during the document steps, and the space estimate.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/services/Backup.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "kelmirshare/services/ManLight.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using Backup::CBackUp;
using QelDataMan::CDocument;
using QelDataMan::MArticleEx;

// What the notify window received, and a cancel on the begin of one step.
struct Report {
  // The notification code, taken from wParam.
  long code;
  // lParam as a number, for example the step of an ntfBeginStep; 0 when the message carried a
  // text.
  long value;
  // An own copy of the text, so it can be read after the message is over; empty for codes that
  // carry a number.
  std::u16string text;
};
// Reports in order of arrival. Tests rely on that order, both for the last code and for fixed
// indexes.
std::vector<Report> g_reports;
CBackUp* g_cancelTarget = nullptr;
// The step whose begin triggers the cancel. It has no effect while g_cancelTarget is null.
long g_cancelAtStep = 0;

LRESULT CALLBACK NotifyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != CBackUp::kNotifyMessage) return DefWindowProcW(hwnd, msg, wParam, lParam);
  const long code = static_cast<long>(wParam);
  // For these codes lParam is the address of a text, for the others a plain number. The two must
  // be told apart before lParam is used.
  const bool isText = code == CBackUp::ntfError || code == CBackUp::ntfFetching || code == CBackUp::ntfFetchFailed;
  g_reports.push_back({code, isText ? 0 : static_cast<long>(lParam),
                       isText ? std::u16string(reinterpret_cast<const char16_t*>(lParam)) : std::u16string()});
  // The cancel is issued while the begin message of the step is being handled, which ties it to a
  // known point of the run instead of to timing.
  if (code == CBackUp::ntfBeginStep && lParam == g_cancelAtStep && g_cancelTarget) g_cancelTarget->Cancel();
  return 0;
}

// Answers this thread's messages (the worker's notifications) until done or 30 s.
void PumpUntilDone() {
  // 3000 rounds of at most 10 ms each give the 30 s. A message ends a wait early, so a busy run
  // can use up its rounds sooner.
  for (int i = 0; i < 3000; ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // Looks at the last report only, after the queue has been emptied: ntfEnd or ntfCanceled has
    // to be the final notification for the loop to stop here.
    if (!g_reports.empty() && (g_reports.back().code == CBackUp::ntfEnd || g_reports.back().code == CBackUp::ntfCanceled))
      return;
    MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, 0);
  }
}

// Tests the owner's write permission alone; the group's and others' bits play no part.
bool IsReadOnlyFile(const std::string& path) {
  return (std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write) ==
         std::filesystem::perms::none;
}

// Gives each test a notify window, a fresh target folder set as the theme's backup folder, and
// helpers for the paths the backup is expected to write.
class BackupTest : public kel::test::ManLightTestBase {
 protected:
  void SetUp() override {
    ManLightTestBase::SetUp();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = NotifyProc;
    wc.lpszClassName = u"BackupNotify";
    RegisterClassExW(&wc);
    wnd = CreateWindowExW(0, u"BackupNotify", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // These globals outlive a test, so the reports and the cancel of an earlier one are cleared
    // here. A leftover g_cancelTarget would point to a destroyed backup.
    g_reports.clear();
    g_cancelTarget = nullptr;
    g_cancelAtStep = 0;
    target = kel::test::NewTempDir("backup") + "/Work";
    CThemeOptions(man).SetBackup(CString::FromUtf8(target));
    name = man.GetCurrentTheme()->Name.ToUtf8();
  }
  void TearDown() override {
    // The option is cleared while the manager is still usable, hence before the base class tears
    // down.
    CThemeOptions(man).SetBackup(CString());
    DestroyWindow(wnd);
    ManLightTestBase::TearDown();
  }
  // A document linked to a file (the file's folder inside the theme's data folder).
  long AddDocument(const std::string& relative, const std::string& text) {
    // MakeFile's result for "probe" reveals the data folder. For "sub/a.txt" the folder "sub" is
    // created in it first, so that the file can then be written there.
    if (relative.find('/') != std::string::npos)
      std::filesystem::create_directories(std::filesystem::path(MakeFile("probe", "")).parent_path() /
                                          std::filesystem::path(relative).parent_path());
    const std::string path = MakeFile(relative, text);
    long type = CVyxManLight::aftQuiet | CVyxManLight::aftNoMD5Check;
    return CVyxManLight(man).AddFileArticle(CString::FromUtf8(path), QelDataMan::MArticleExP(), type)->GetID();
  }
  std::vector<long> Codes() const {
    std::vector<long> codes;
    for (const Report& r : g_reports) codes.push_back(r.code);
    return codes;
  }
  std::string DbCopy() const { return target + "/" + name + ".mdb"; }
  std::string DocsFolder() const { return target + "/Data " + name; }

  HWND wnd = nullptr;
  std::string target;
  std::string name;
};

TEST_F(BackupTest, DatabaseAndDocumentsAreCopiedAndLinkedInTheCopy) {
  const long a = AddDocument("a.txt", "first");
  const long same = AddDocument("sub/a.txt", "second, same name");
  const long gone = AddDocument("gone.txt", "x");
  // MakeFile is called again for the path it returns, and the file is then removed. The document
  // stays in the database with a link to nothing.
  std::filesystem::remove(MakeFile("gone.txt", "x"));
  const std::string goneSource = kel::ToPosixPath(CDocument(std::make_unique<MArticleEx>(&man, gone).get()).GetLink());
  // A folder left from an earlier backup is replaced.
  std::filesystem::create_directories(DocsFolder());
  // A file that no document refers to; it can vanish only if the whole old folder is replaced.
  kel::test::WriteFile(DocsFolder() + "/stale.txt", "old");

  // Both document kinds are asked for, so the same documents are reached twice. The file count
  // below shows that this makes no second copies.
  CBackUp backup(CBackUp::bkDataBase | CBackUp::bkPrivateDocs | CBackUp::bkAllDocs, theme);
  backup.SetNotifyWnd(wnd);
  backup.RunProcessFromOtherThread(man);

  EXPECT_EQ(Codes().back(), CBackUp::ntfEnd);
  for (const Report& r : g_reports) EXPECT_NE(r.code, CBackUp::ntfError) << CString(r.text.c_str()).ToUtf8();
  ASSERT_TRUE(std::filesystem::exists(DbCopy()));
  EXPECT_TRUE(IsReadOnlyFile(DbCopy()));
  EXPECT_FALSE(std::filesystem::exists(DocsFolder() + "/stale.txt"));
  EXPECT_EQ(kel::test::ReadFile(DocsFolder() + "/a.txt"), "first");
  // Both files are called a.txt and would collide in the one documents folder, so the second goes
  // to the subfolder Slot1.
  EXPECT_EQ(kel::test::ReadFile(DocsFolder() + "/Slot1/a.txt"), "second, same name");
  EXPECT_TRUE(IsReadOnlyFile(DocsFolder() + "/a.txt"));
  // Each document was copied once although two kinds reach it.
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(DocsFolder()))
    if (entry.is_regular_file()) ++files;
  // The two are a.txt and Slot1/a.txt. The missing document adds no file and stale.txt is gone.
  EXPECT_EQ(files, 2u);
  // The fetch of the missing one was asked and failed.
  bool fetchFailed = false;
  for (const Report& r : g_reports) fetchFailed = fetchFailed || r.code == CBackUp::ntfFetchFailed;
  EXPECT_TRUE(fetchFailed);

  QelDataMan::MManagerEx copy;
  // The copy is opened as a database of its own. Article ids are the same in it, so a, same and
  // gone find their counterparts.
  copy.Open(CString::FromUtf8(DbCopy()));
  MArticleEx copiedA(&copy, a), copiedSame(&copy, same), copiedGone(&copy, gone);
  EXPECT_EQ(kel::ToPosixPath(CDocument(&copiedA).GetLink()), DocsFolder() + "/a.txt");
  EXPECT_EQ(kel::ToPosixPath(CDocument(&copiedSame).GetLink()), DocsFolder() + "/Slot1/a.txt");
  // A document that could not be copied has its link emptied, so the copy does not point to a file
  // outside the backup.
  EXPECT_TRUE(CDocument(&copiedGone).GetLink().IsEmpty());
  // While the link now leads into the backup, this value holds the path of the source file.
  EXPECT_EQ(kel::ToPosixPath(copiedA.GetValue(0x1000F)), MakeFile("a.txt", "first"));
  EXPECT_TRUE(copiedGone.GetValue(0x1000F).IsEmpty());  // its file did not exist
  (void)goneSource;
  copy.Logout(QelDataMan::ltFullClose);
}

TEST_F(BackupTest, CancelDuringTheDocumentStepsKeepsTheCopiesAndSkipsTheLastPasses) {
  const long a = AddDocument("a.txt", "first");
  const long b = AddDocument("b.txt", "second");
  CBackUp backup(CBackUp::bkDataBase | CBackUp::bkPrivateDocs | CBackUp::bkAllDocs, theme);
  backup.SetNotifyWnd(wnd);
  g_cancelTarget = &backup;
  // The cancel comes when the bkAllDocs step begins. The checks below expect both files and the
  // rewritten link all the same: a cancel does not undo them.
  g_cancelAtStep = CBackUp::bkAllDocs;
  backup.RunProcessFromOtherThread(man);

  EXPECT_EQ(Codes().back(), CBackUp::ntfCanceled);
  EXPECT_EQ(kel::test::ReadFile(DocsFolder() + "/a.txt"), "first");
  EXPECT_EQ(kel::test::ReadFile(DocsFolder() + "/b.txt"), "second");
  EXPECT_FALSE(IsReadOnlyFile(DbCopy()));  // no read-only mark
  QelDataMan::MManagerEx copy;
  copy.Open(CString::FromUtf8(DbCopy()));
  EXPECT_EQ(kel::ToPosixPath(CDocument(std::make_unique<MArticleEx>(&copy, a).get()).GetLink()),
            DocsFolder() + "/a.txt");
  (void)b;
  copy.Logout(QelDataMan::ltFullClose);
}

TEST_F(BackupTest, TheWorkerThreadReportsItsStepsInOrder) {
  AddDocument("a.txt", "first");
  CBackUp backup(CBackUp::kSetDocuments, theme);
  backup.SetNotifyWnd(wnd);
  // The blanks at the end must be trimmed, or the files would land beside the folder that
  // DocsFolder names.
  backup.SetTargetDir(CString::FromUtf8(target) + u"  ");
  // The window belongs to this thread, so the worker's notifications are handled only while
  // PumpUntilDone runs. Stop follows once the final report is in.
  ASSERT_TRUE(backup.CreateThread());
  PumpUntilDone();
  backup.Stop();
  for (const Report& r : g_reports) EXPECT_NE(r.code, CBackUp::ntfError) << CString(r.text.c_str()).ToUtf8();
  // The full sequence is compared, so an extra, missing or swapped report fails. Code 1 stands at
  // indexes 0 and 4, whose values 1 and 128 are checked next.
  EXPECT_EQ(Codes(), (std::vector<long>{1, 8, 9, 2, 1, 2, 0}));
  EXPECT_EQ(g_reports[0].value, 1);
  EXPECT_EQ(g_reports[4].value, 128);
  EXPECT_TRUE(std::filesystem::exists(DocsFolder() + "/a.txt"));
}

TEST_F(BackupTest, RequiredSpacePassesFourGibibytes) {
  for (int i = 0; i < 3; ++i) {
    const long id = AddDocument("big" + std::to_string(i) + ".bin", "x");
    std::filesystem::remove(MakeFile("big" + std::to_string(i) + ".bin", "x"));
    // Each stored size fits a signed 32-bit number, but the sum of three, 6000000000, exceeds
    // 4294967296 and needs 64 bits. The files are gone, so the sizes must come from the database.
    Sql(kel::test::Fmt(u"UPDATE DocInfo SET DocSize=2000000000 WHERE ArtID=%d", static_cast<int>(id)));
  }
  // Both kinds reach each document; counting per kind would give 12000000000.
  CBackUp backup(CBackUp::bkAllDocs | CBackUp::bkPrivateDocs, theme);
  EXPECT_EQ(backup.GetReqSpace(), 6000000000ULL);  // each document counted once
}

TEST_F(BackupTest, TargetFolderIsTrimmedAndEndsWithASeparator) {
  CBackUp backup(CBackUp::kSetAll, theme);
  backup.SetTargetDir(u"/b/Work  ");
  EXPECT_EQ(backup.GetDBLocation(), CString(u"/b/Work/") + man.GetCurrentTheme()->Name + u".mdb");
  // The separator added follows the style of the path, a backslash here and a slash above. A tab
  // is trimmed like a blank.
  backup.SetTargetDir(u"C:\\Backup\t");
  EXPECT_EQ(backup.GetDBLocation(), CString(u"C:\\Backup\\") + man.GetCurrentTheme()->Name + u".mdb");
}

}  // namespace

// A backup owns its front ends' data manager instances: it moves, it is never copied.
static_assert(!std::is_copy_constructible_v<Backup::CBackUp> && !std::is_copy_assignable_v<Backup::CBackUp>);
// Moving must stay possible although copying is ruled out.
static_assert(std::is_move_constructible_v<Backup::CBackUp>);
