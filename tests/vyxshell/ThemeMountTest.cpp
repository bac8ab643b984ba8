// The themes mounted as a file system by the program (VyxShell --mount), used with the
// ordinary tools: ls lists themes, folders and articles, cat reads a document's
// bytes, cp stores files as documents of the folder and asks the background manager
// to index each (found by the search once indexed), rm, mv, mkdir and writes over a
// stored file are refused, and the end of the program leaves no mount and no process
// behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "integrations/vyxshell/Arguments.h"
#include "integrations/vyxshell/MountTree.h"
#include "integrations/vyxshell/ShellCommands.h"
#include "integrations/vyxshell/ShellFolder.h"
#include "integrations/vyxshell/ShellProgram.h"
#include "integrations/vyxshell/ThemeFs.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleZD.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/services/CallChannelRecord.h"
#include "kelmirshare/services/ThemesMount.h"
#include "platform/paths/Folders.h"
#include "platform/paths/PathText.h"
#include "platform/text/Codec.h"
#include "platform/ui/MessageBox.h"
#include "tests/controls/FolderFixture.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/quandel/CallChannelTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ModalSteps.h"
#include "tests/vyxshell/StoreWizard.h"

extern char** environ;

namespace kel::test {
namespace {

namespace fs = std::filesystem;
using namespace VyxShell;

// The mount is served: listed as a mount and answering (a stale one does not).
// (A listing asks the program; a stat may be answered from the kernel's cache.)
bool IsServed(const std::string& folder) {
  struct stat st {}, parent {};
  if (::stat(folder.c_str(), &st) != 0 || ::stat((folder + "/..").c_str(), &parent) != 0 || st.st_dev == parent.st_dev)
    return false;
  std::error_code ec;
  fs::directory_iterator listing(folder, ec);
  return !ec;
}

bool IsMounted(const std::string& folder) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line))
    if (line.find(" " + folder + " ") != std::string::npos) return true;
  return false;
}

std::string Sh(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class ThemeMountTest : public ManLightTestBase {
 protected:
  void SetUp() override {
    std::string reason;
    if (!KelmirShare::CanMountThemes(&reason)) GTEST_SKIP() << "no mount here: " << reason;
    ManLightTestBase::SetUp();
    launcher.answer = false;
  }
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    // A test that failed half way leaves no mount behind.
    if (IsMounted(mount)) RunCommand("fusermount3 -u -z " + Sh(mount) + " 2>/dev/null");
    if (managerWnd) DestroyWindow(managerWnd);
    if (!IsSkipped()) ManLightTestBase::TearDown();
  }

  // Starts the program on the mount folder and waits until the themes are there.
  void Mount() {
    const std::string program = ProgramFolder() + "/VyxShell";
    const std::string log = disk + "/mount.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--mount"),
                               const_cast<char*>(mount.c_str()), nullptr};
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 200 && !(IsMounted(mount) && IsServed(mount)); ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = 0;
        FAIL() << "the program ended: " << ReadFile(log);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(IsMounted(mount)) << ReadFile(log);
  }

  // Ends the program with a signal; its exit code.
  int Unmount() {
    ::kill(pid, SIGTERM);
    return WaitForEnd();
  }
  // The exit code of the program once it ended.
  int WaitForEnd() {
    int status = -1;
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

  std::string Ls(const std::string& path) {
    std::string out;
    EXPECT_EQ(RunCommand("ls -1 " + Sh(path), &out), 0) << path;
    return out;
  }
  std::string Put(const std::string& name, const std::string& bytes) {
    const std::string path = disk + "/" + name;
    WriteFile(path, bytes);
    return path;
  }
  // The documents filed in the folder, by their stored files' contents.
  std::vector<long> DocumentsIn(long folder) {
    Relog();
    std::vector<long> ids;
    for (QelDataMan::MArticleEnumPtr e = man.GetArticles(QelDataMan::queryDocuments)->GetEnumerator(); e->MoveNext();)
      if (IsFiledIn(e->GetCurrent()->GetID(), folder)) ids.push_back(e->GetCurrent()->GetID());
    return ids;
  }

  // The documents the background manager was asked to index in the theme, in order.
  std::vector<long> IndexRequests() {
    std::vector<long> ids;
    for (const std::vector<BYTE>& block : manager.Blocks()) {
      if (Quandel::DecodeHeader(block.data()).code != Quandel::ccAutogroom) continue;
      const Quandel::CallAutogroomInitParam r = Quandel::DecodeAutogroom(&block[8]);
      if (r.operation == Quandel::agoExecute && r.taskType == Quandel::ttRebuildZD && r.themeId == theme)
        ids.push_back(r.itemId);
    }
    return ids;
  }

  // Lists every folder of the mount (names, sizes, dates) and reads every file in it,
  // as a file manager or a shell does; false when that did not end within a second.
  bool EveryFolderAnswersWithinASecond() {
    const std::string walk = "ls -lRa " + Sh(mount) + " >/dev/null 2>&1; find " + Sh(mount) +
                             " -type f -exec sh -c 'for f; do cat \"$f\" >/dev/null 2>&1; done' sh {} +; true";
    std::string out;
    const int code = RunCommand("timeout -s KILL 1 sh -c " + Sh(walk) + " 2>&1", &out);
    return code == 0;
  }
  // A document of the theme (in no folder) whose stored link is the path, as given.
  long DocumentLinkedTo(const std::u16string& title, const std::string& path) {
    QelDataMan::MArticleExPtr doc = man.GetArticles(QelDataMan::queryDocuments)->New();
    doc->SetTitleUser(title);
    doc->SetLinkUser(FromPosixPath(path));
    doc->Update();
    return doc->GetID();
  }

  RecordingLauncher launcher;  // no manager program is started
  // The background manager as the mount program finds it: a window of its class (so
  // that the program starts none) and its call channel, which keeps the requests.
  HWND managerWnd = RecordingWindows::Get().Create(Quandel::kManagerFrameClass);
  CaptureServer manager;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  StoreWizard wizard;
  std::string disk = NewTempDir("disk");
  std::string mount = NewTempDir("mnt");
  pid_t pid = 0;
};

// The staging folders in the temporary folder. One that a killed mount left stays there
// (no other mount can tell it is not its own), so a check counts only new ones.
std::set<std::string> StagingFolders() {
  std::set<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(TempFolder(), ec))
    if (e.path().filename().string().rfind("mount-", 0) == 0) found.insert(e.path().string());
  return found;
}

TEST_F(ThemeMountTest, ToolsListReadAndCopyInButChangeNothingStored) {
  const std::set<std::string> stagedBefore = StagingFolders();
  const long reports = AddFolder(man, u"Reports");
  const long y2026 = AddFolder(man, u"2026", reports);
  const long comment = AddComment(man, u"Call the printer", reports);
  const std::string reportBytes = std::string("quarterly\n") + std::string(70000, 'r') + "\nend\n";
  std::vector<long> stored;
  ASSERT_TRUE(ImportDropped(theme, reports, {FromPosixPath(Put("report.txt", reportBytes))}, &stored));
  {
    QelDataMan::MThemeExPtr row = man.GetThemes()->Read(theme);
    row->SetTitle(u"Projects/2026");
    row->Update();
  }
  const std::string themeName = "Projects_2026";  // no "/" in a name

  ASSERT_NO_FATAL_FAILURE(Mount());
  const std::string top = mount + "/" + themeName, folder = top + "/Reports";
  EXPECT_NE(Ls(mount).find(themeName + "\n"), std::string::npos);
  EXPECT_NE(Ls(top).find("Reports\n"), std::string::npos);
  EXPECT_EQ(Ls(folder), "2026\nCall the printer.kelmir\nreport.txt\n");
  std::string bytes;
  EXPECT_EQ(RunCommand("cat " + Sh(folder + "/report.txt"), &bytes), 0);
  EXPECT_EQ(bytes, reportBytes);
  // Any other article is an entry naming it, which the desktop opens with its sheet.
  std::string entry;
  EXPECT_EQ(RunCommand("cat " + Sh(folder + "/Call the printer.kelmir"), &entry), 0);
  long namedTheme = 0, namedArticle = 0;
  EXPECT_TRUE(ReadEntryText(entry, &namedTheme, &namedArticle)) << entry;
  EXPECT_EQ(namedTheme, theme);
  EXPECT_EQ(namedArticle, comment);

  // Two files copied into the subfolder become two documents there.
  const std::string a = Put("aardvark notes.txt", "the aardvark digs at night\n");
  const std::string b = Put("zebu.txt", "a zebu grazes\n");
  std::string out;
  ASSERT_EQ(RunCommand("cp " + Sh(a) + " " + Sh(b) + " " + Sh(folder + "/2026/") + " 2>&1", &out), 0) << out;
  EXPECT_EQ(Ls(folder + "/2026"), "aardvark notes.txt\nzebu.txt\n");
  EXPECT_EQ(RunCommand("cat " + Sh(folder + "/2026/zebu.txt"), &bytes), 0);
  EXPECT_EQ(bytes, "a zebu grazes\n");
  const std::vector<long> copied = DocumentsIn(y2026);
  ASSERT_EQ(copied.size(), 2u);
  // Each holds the bytes copied, in a file of the theme's own.
  std::set<std::string> contents;
  for (long id : copied) {
    const std::string link = ToPosixPath(man.GetArticles(QelDataMan::queryAll)->Read(id)->GetDocLink());
    EXPECT_EQ(link.find(disk), std::string::npos) << link;
    contents.insert(ReadFile(link));
  }
  EXPECT_EQ(contents, (std::set<std::string>{"the aardvark digs at night\n", "a zebu grazes\n"}));
  // The manager is asked to index each, and indexed as its index task does it, a word
  // inside finds its document.
  std::vector<long> requested = IndexRequests();
  std::vector<long> copiedIds = copied;
  std::sort(requested.begin(), requested.end());
  std::sort(copiedIds.begin(), copiedIds.end());
  EXPECT_EQ(requested, copiedIds);
  for (long id : requested) QelDataMan::MArticleEx(m.get(), id).BuildSearchIndex();
  m->GetCurrentTheme()->CloseZDIndexer();
  std::vector<long> found;
  for (QelDataMan::MArticleEnumZDPtr e = QelDataMan::MArticleColZD(m.get()).Find(u"digs", QelDataMan::VyxFindType(0));
       e->MoveNext();)
    found.push_back(e->GetCurrent()->ArtID);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(man.GetArticles(QelDataMan::queryAll)->Read(found[0])->GetTitleUser().Str(), u"aardvark notes.txt");

  // What is stored is not removed, renamed, overwritten or added to by the tools.
  struct Refused {
    const char* what;
    std::string command;
  };
  const Refused refused[] = {
      {"rm of a document", "rm -f " + Sh(folder + "/report.txt")},
      {"rm of an entry", "rm -f " + Sh(folder + "/Call the printer.kelmir")},
      {"mv inside a folder", "mv " + Sh(folder + "/report.txt") + " " + Sh(folder + "/renamed.txt")},
      {"mv of a folder", "mv " + Sh(folder + "/2026") + " " + Sh(folder + "/2027")},
      {"rm -r of a folder", "rm -rf " + Sh(folder + "/2026")},
      {"mkdir", "mkdir " + Sh(folder + "/new")},
      {"a write over a document", "echo x > " + Sh(folder + "/report.txt")},
      {"an append to a document", "echo x >> " + Sh(folder + "/report.txt")},
      {"cp over a document", "cp " + Sh(b) + " " + Sh(folder + "/report.txt")},
      {"cp into the themes' root", "cp " + Sh(b) + " " + Sh(mount + "/")},
      {"mv out of the mount", "mv " + Sh(folder + "/report.txt") + " " + Sh(disk + "/out.txt")},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_NE(RunCommand(r.command + " 2>&1", &out), 0);
  }
  EXPECT_EQ(Ls(folder), "2026\nCall the printer.kelmir\nreport.txt\n");
  EXPECT_EQ(Ls(folder + "/2026"), "aardvark notes.txt\nzebu.txt\n");
  EXPECT_EQ(RunCommand("cat " + Sh(folder + "/report.txt"), &bytes), 0);
  EXPECT_EQ(bytes, reportBytes);
  EXPECT_FALSE(fs::exists(mount + "/zebu.txt"));
  EXPECT_EQ(DocumentsIn(y2026).size(), 2u);
  EXPECT_EQ(IndexRequests().size(), 2u) << "nothing more to index";

  // The end: no mount, no process, no staged files.
  EXPECT_EQ(Unmount(), 0) << ReadFile(disk + "/mount.log");
  EXPECT_FALSE(IsMounted(mount));
  EXPECT_TRUE(fs::is_empty(mount));
  EXPECT_EQ(StagingFolders(), stagedBefore);
}

TEST_F(ThemeMountTest, AFileCopiedIntoAThemeItselfIsListedAtItsTopBesideItsFolders) {
  const long reports = AddFolder(man, u"Reports");
  std::vector<long> stored;
  ASSERT_TRUE(ImportDropped(theme, reports, {FromPosixPath(Put("filed.txt", "in a folder\n"))}, &stored));
  ASSERT_TRUE(ImportDropped(theme, 0, {FromPosixPath(Put("dropped.txt", "dropped on the theme\n"))}, &stored));
  {
    // A note in no folder is not a document: the theme's top does not list it.
    QelDataMan::MArticleExPtr note = man.GetArticles(QelDataMan::queryComments)->New();
    note->SetTitleUser(u"Loose note");
    note->Update();
    QelDataMan::MThemeExPtr row = man.GetThemes()->Read(theme);
    row->SetTitle(u"New theme");
    row->Update();
  }
  ASSERT_NO_FATAL_FAILURE(Mount());
  const std::string top = mount + "/New theme";
  const std::string copied = Put("copied.txt", "copied into the theme\n");
  std::string out;
  ASSERT_EQ(RunCommand("cp " + Sh(copied) + " " + Sh(top + "/") + " 2>&1", &out), 0) << out;
  EXPECT_EQ(Ls(top), "Reports\ncopied.txt\ndropped.txt\n");
  std::string bytes;
  EXPECT_EQ(RunCommand("cat " + Sh(top + "/copied.txt"), &bytes), 0);
  EXPECT_EQ(bytes, "copied into the theme\n");
  EXPECT_EQ(Ls(top + "/Reports"), "filed.txt\n");
  EXPECT_NE(RunCommand("rm -f " + Sh(top + "/copied.txt") + " 2>&1", &out), 0) << "kept as in a folder";
  EXPECT_EQ(Ls(top), "Reports\ncopied.txt\ndropped.txt\n");
  EXPECT_EQ(Unmount(), 0) << ReadFile(disk + "/mount.log");
}

// While the manager is slow to take a copied document for indexing, the mount answers;
// every document is still handed over, those copied just before the end too.
TEST_F(ThemeMountTest, TheMountAnswersWhileTheManagerIsSlowToTakeADocumentAndHandsOverAllBeforeItEnds) {
  const long inbox = AddFolder(man, u"Inbox");
  {
    QelDataMan::MThemeExPtr row = man.GetThemes()->Read(theme);
    row->SetTitle(u"T");
    row->Update();
  }
  ASSERT_NO_FATAL_FAILURE(Mount());
  const std::string folder = mount + "/T/Inbox";
  // Less than a caller waits for its answer, so that the old way (the loop waiting
  // for the call) would have had its answer too.
  const auto kHold = std::chrono::milliseconds(2500);
  auto waitUntil = [](const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return done();
  };

  manager.HoldNext(kHold);
  std::string out;
  ASSERT_EQ(RunCommand("cp " + Sh(Put("a.txt", "first\n")) + " " + Sh(Put("b.txt", "second\n")) + " " +
                           Sh(folder + "/") + " 2>&1",
                       &out),
            0)
      << out;
  ASSERT_TRUE(waitUntil([&] { return manager.Held() == 1; })) << "the first document was handed over";
  EXPECT_EQ(Ls(folder), "a.txt\nb.txt\n");
  std::string bytes;
  EXPECT_EQ(RunCommand("cat " + Sh(folder + "/a.txt"), &bytes), 0);
  EXPECT_EQ(bytes, "first\n");
  EXPECT_TRUE(manager.Holding()) << "the listing and the read answered while the manager had not";
  manager.Release();
  EXPECT_TRUE(waitUntil([&] { return IndexRequests().size() == 2; }));

  // Copied just before the end: handed over before the program ends.
  manager.HoldNext(kHold);
  ASSERT_EQ(RunCommand("cp " + Sh(Put("c.txt", "third\n")) + " " + Sh(Put("d.txt", "fourth\n")) + " " +
                           Sh(folder + "/") + " 2>&1",
                       &out),
            0)
      << out;
  ASSERT_TRUE(waitUntil([&] { return manager.Held() == 2; }));
  ::kill(pid, SIGTERM);
  waitUntil([&] { return !IsMounted(mount); });
  manager.Release();
  EXPECT_EQ(WaitForEnd(), 0) << ReadFile(disk + "/mount.log");
  std::vector<long> requested = IndexRequests(), copied = DocumentsIn(inbox);
  std::sort(requested.begin(), requested.end());
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied.size(), 4u);
  EXPECT_EQ(requested, copied);
  EXPECT_EQ(ReadFile(disk + "/mount.log").find("for indexing"), std::string::npos) << ReadFile(disk + "/mount.log");
}

TEST_F(ThemeMountTest, AnUnmountFromOutsideEndsTheProgramAStaleMountIsClearedAFolderWithFilesRefused) {
  ASSERT_NO_FATAL_FAILURE(Mount());
  // Unmounted from outside: the program ends by itself.
  ASSERT_EQ(RunCommand("fusermount3 -u " + Sh(mount)), 0);
  int status = -1;
  for (int i = 0; i < 200 && pid > 0; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) pid = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(pid, 0) << "the program still runs";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(IsMounted(mount));

  // A program that was killed leaves a stale mount; the next one clears it and mounts.
  ASSERT_NO_FATAL_FAILURE(Mount());
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = 0;
  ASSERT_TRUE(IsMounted(mount));
  ASSERT_FALSE(IsServed(mount));
  ASSERT_NO_FATAL_FAILURE(Mount());
  EXPECT_EQ(Unmount(), 0) << ReadFile(disk + "/mount.log");
  EXPECT_FALSE(IsMounted(mount));

  // Never on a folder that holds files.
  WriteFile(mount + "/own.txt", "mine");
  std::string out;
  EXPECT_NE(RunCommand(Sh(ProgramFolder() + "/VyxShell") + " --mount " + Sh(mount) + " 2>&1", &out), 0);
  EXPECT_NE(out.find("not empty"), std::string::npos) << out;
  EXPECT_FALSE(IsMounted(mount));
}

// Files whose stored link leads back into the mount (by its name, through a symbolic
// link, or to the document's own name) never make the mount look at itself: a file
// shown in the mount and stored through the file manager's command is the document it
// is, and the mount and its next start answer every listing and read at once.
TEST_F(ThemeMountTest, NothingStoredLeadsTheMountBackIntoItselfAndEveryFolderAnswers) {
  const long inbox = AddFolder(man, u"Inbox");
  {
    QelDataMan::MThemeExPtr row = man.GetThemes()->Read(theme);
    row->SetTitle(u"T");
    row->Update();
  }
  const std::string reportBytes = "the quarterly report\n";
  std::vector<long> stored;
  ASSERT_TRUE(ImportDropped(theme, inbox, {FromPosixPath(Put("report.txt", reportBytes))}, &stored));
  ASSERT_EQ(stored.size(), 1u);
  const long report = stored[0];
  const std::string shown = mount + "/T/Inbox/report.txt";
  // Documents as earlier stores made them: linked to a file shown in the mount, to a
  // symbolic link that leads into it, and to their own name there.
  const long again = DocumentLinkedTo(u"again", shown);
  ASSERT_EQ(::symlink((mount + "/T").c_str(), (disk + "/into").c_str()), 0);
  const long linked = DocumentLinkedTo(u"linked", disk + "/into/Inbox/report.txt");
  const long self = DocumentLinkedTo(u"self", mount + "/T/self.txt");
  Relog();

  ASSERT_NO_FATAL_FAILURE(Mount());
  EXPECT_TRUE(EveryFolderAnswersWithinASecond()) << ReadFile(disk + "/mount.log");
  EXPECT_EQ(Ls(mount + "/T"), "Inbox\nagain.txt\nlinked.txt\nself.txt\n");
  // Each reads as the file it stands for; the one that names itself reads as none.
  std::string bytes;
  EXPECT_EQ(RunCommand("cat " + Sh(mount + "/T/again.txt"), &bytes), 0);
  EXPECT_EQ(bytes, reportBytes);
  EXPECT_EQ(RunCommand("cat " + Sh(mount + "/T/linked.txt"), &bytes), 0);
  EXPECT_EQ(bytes, reportBytes);
  EXPECT_NE(RunCommand("cat " + Sh(mount + "/T/self.txt") + " 2>/dev/null", &bytes), 0);

  // "Store into theme" on the file shown in the mount: it is the document it shows.
  const long documentsBefore = Articles(QelDataMan::artDocument);
  wizard.FinishInTheme(theme);
  StartModule();
  EXPECT_EQ(VyxShell::RunCommand(ParseArguments({"--store", shown}, "/"), nullptr), 0);
  // A folder shown there is no file of its own: refused, with the reason.
  const size_t boxesBefore = boxes.Boxes().size();
  EXPECT_EQ(VyxShell::RunCommand(ParseArguments({"--store", mount + "/T/Inbox"}, "/"), nullptr), 1);
  EndModule();
  ASSERT_EQ(boxes.Boxes().size(), boxesBefore + 1);
  EXPECT_NE(boxes.Boxes().back().text.find(u"is kept in its theme already"), std::u16string::npos);
  EXPECT_EQ(Articles(QelDataMan::artDocument), documentsBefore) << "no second document";
  Relog();
  for (QelDataMan::MArticleEnumPtr e = man.GetArticles(QelDataMan::queryDocuments)->GetEnumerator(); e->MoveNext();) {
    const long id = e->GetCurrent()->GetID();
    if (id == again || id == linked || id == self) continue;
    EXPECT_EQ(ToPosixPath(e->GetCurrent()->GetDocLink()).rfind(mount, 0), std::string::npos)
        << "document " << id << " is linked into the mount";
  }
  EXPECT_EQ(ToPosixPath(man.GetArticles(QelDataMan::queryAll)->Read(report)->GetDocLink()), disk + "/report.txt");
  EXPECT_TRUE(EveryFolderAnswersWithinASecond()) << ReadFile(disk + "/mount.log");

  // The next start of the mount answers as well.
  EXPECT_EQ(Unmount(), 0) << ReadFile(disk + "/mount.log");
  ASSERT_NO_FATAL_FAILURE(Mount());
  EXPECT_TRUE(EveryFolderAnswersWithinASecond()) << ReadFile(disk + "/mount.log");
  EXPECT_EQ(RunCommand("cat " + Sh(mount + "/T/Inbox/report.txt"), &bytes), 0);
  EXPECT_EQ(bytes, reportBytes);
  EXPECT_EQ(Unmount(), 0) << ReadFile(disk + "/mount.log");
}

// "Show in theme" on what the mount shows finds it: a document's themes, an article
// or a folder in the client.
TEST_F(ThemeMountTest, ShowInThemeOnAPathInTheMountFindsItsArticle) {
  const long inbox = AddFolder(man, u"Inbox");
  const long note = AddComment(man, u"Call back", inbox);
  {
    QelDataMan::MThemeExPtr row = man.GetThemes()->Read(theme);
    row->SetTitle(u"T");
    row->Update();
  }
  std::vector<long> stored;
  ASSERT_TRUE(ImportDropped(theme, inbox, {FromPosixPath(Put("report.txt", "words\n"))}, &stored));
  RecordingWindows::Get().theme = theme;
  HWND client = RecordingWindows::Get().Create(KelmirWnds::kMainFrameClass);
  RecordingWindows::Get().Clear();
  ASSERT_NO_FATAL_FAILURE(Mount());

  bool listed = false;
  ModalSteps closeThemes([&](HWND dialog) {
    listed = true;
    ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_TRUE(Show(FromPosixPath(mount + "/T/Inbox/report.txt"), nullptr));
  EXPECT_TRUE(listed) << "the themes that hold the document are shown";
  EXPECT_TRUE(boxes.Boxes().empty()) << CString(boxes.Boxes().front().text.c_str()).ToUtf8();

  EXPECT_TRUE(Show(FromPosixPath(mount + "/T/Inbox/Call back.kelmir"), nullptr));
  std::vector<Received> copies = RecordingWindows::Get().Of(client, WM_COPYDATA);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].text, Fmt(u"<KelmirViewInit><ShowFolder>%d</ShowFolder><ShowItem>%d</ShowItem></KelmirViewInit>",
                                static_cast<int>(inbox), static_cast<int>(note))
                                .Str());
  EXPECT_FALSE(Show(FromPosixPath(mount + "/T/Inbox/none.txt"), nullptr));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find(u"none.txt"), std::u16string::npos);
  DestroyWindow(client);
  RecordingWindows::Get().theme = 0;
  EXPECT_EQ(Unmount(), 0) << ReadFile(disk + "/mount.log");
}

// A file copied into the mount: the open client of its theme is told of the new
// article, and the manager gets the change notice, as of any other program's change.
TEST_F(ThemeMountTest, AFileCopiedInIsToldToTheOpenClientAndTheManager) {
  const long inbox = AddFolder(man, u"Inbox");
  {
    QelDataMan::MThemeExPtr row = man.GetThemes()->Read(theme);
    row->SetTitle(u"T");
    row->Update();
  }
  KelmirWnds::RegisterRemoteMessages();
  RecordingWindows::Get().theme = theme;
  HWND client = RecordingWindows::Get().Create(KelmirWnds::kMainFrameClass);
  RecordingWindows::Get().Clear();
  ASSERT_NO_FATAL_FAILURE(Mount());
  std::string out;
  int code = -1;
  RunPumping([&] { code = RunCommand("cp " + Sh(Put("new.txt", "new words\n")) + " " + Sh(mount + "/T/Inbox/") + " 2>&1", &out); });
  ASSERT_EQ(code, 0) << out;
  const std::vector<long> copied = DocumentsIn(inbox);
  ASSERT_EQ(copied.size(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return !RecordingWindows::Get().Of(client, VyxShell::kMsgArticleAdded).empty(); }, 10000))
      << ReadFile(disk + "/mount.log");
  const std::vector<Received> told = RecordingWindows::Get().Of(client, VyxShell::kMsgArticleAdded);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(static_cast<long>(told[0].wParam), copied[0]);
  EXPECT_EQ(told[0].lParam, 1) << "as a new article";
  // The change notice: an update of the article in its theme.
  bool noticed = false;
  for (int i = 0; i < 200 && !noticed; ++i) {
    for (const std::vector<BYTE>& block : manager.Blocks()) {
      if (Quandel::DecodeHeader(block.data()).code != Quandel::ccNotifyChanged) continue;
      const Quandel::CallNotifyChangedItemInitParam n = Quandel::DecodeNotify(&block[8]);
      noticed = noticed || (n.kind == Quandel::citUpdate && n.themeId == theme && n.itemId == copied[0]);
    }
    if (!noticed) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(noticed);
  DestroyWindow(client);
  RecordingWindows::Get().theme = 0;
  EXPECT_EQ(Unmount(), 0) << ReadFile(disk + "/mount.log");
}

TEST_F(ThemeMountTest, TheManagersMountLivesFromItsStartToItsStop) {
  KelmirShare::CThemesMount mounted;
  std::string reason;
  ASSERT_TRUE(mounted.Start(ProgramFolder() + "/VyxShell", mount, &reason)) << reason;
  for (int i = 0; i < 200 && !IsServed(mount); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(IsServed(mount));
  mounted.Stop();
  EXPECT_FALSE(mounted.IsRunning());
  EXPECT_FALSE(IsMounted(mount)) << "unmounted when the manager ends";

  EXPECT_FALSE(mounted.Start(ProgramFolder() + "/NoSuchProgram", mount, &reason));
  EXPECT_NE(reason.find("missing"), std::string::npos) << reason;
  EXPECT_FALSE(mounted.IsRunning());
}

// The manager's mount is made again when its program is killed (a stale mount left) and
// when it is unmounted from outside (the file manager's eject); where it cannot be made,
// the log says why and the user is told once.
TEST_F(ThemeMountTest, ALostMountIsMadeAgainAndOneThatCannotBeMadeIsLoggedAndToldOnce) {
  std::vector<std::string> logged, told;
  KelmirShare::CThemesMount::Hooks hooks;
  hooks.log = [&](const std::string& line) { logged.push_back(line); };
  hooks.tell = [&](const std::string& reason) { told.push_back(reason); };
  KelmirShare::CThemesMount mounted(hooks);
  std::string reason;
  ASSERT_TRUE(mounted.Start(ProgramFolder() + "/VyxShell", mount, &reason)) << reason;
  const auto servedAgain = [&](pid_t previous) {
    return PumpUntil([&] { return mounted.Pid() > 0 && mounted.Pid() != previous && IsMounted(mount) && IsServed(mount); },
                     5000);
  };
  ASSERT_TRUE(servedAgain(0));

  // Killed: the stale mount is cleared and the mount made again within seconds.
  const pid_t first = mounted.Pid();
  ::kill(first, SIGKILL);
  EXPECT_TRUE(servedAgain(first)) << "no mount after the program was killed";
  // Unmounted from outside.
  const pid_t second = mounted.Pid();
  ASSERT_EQ(RunCommand("fusermount3 -u " + Sh(mount)), 0);
  EXPECT_TRUE(servedAgain(second)) << "no mount after it was unmounted from outside";
  EXPECT_TRUE(told.empty());
  mounted.Stop();
  EXPECT_FALSE(IsMounted(mount));

  // Something copied into the plain folder meanwhile: it cannot be mounted there.
  WriteFile(mount + "/own.txt", "mine");
  logged.clear();
  ASSERT_TRUE(mounted.Start(ProgramFolder() + "/VyxShell", mount, &reason)) << reason;
  ASSERT_TRUE(PumpUntil([&] { return !told.empty(); }, 5000));
  EXPECT_NE(told[0].find("not empty"), std::string::npos) << told[0];
  // Tried again (after a pause), told no second time, logged once.
  PumpUntil([] { return false; }, 2500);
  EXPECT_EQ(told.size(), 1u);
  size_t reasons = 0;
  for (const std::string& line : logged) reasons += line.find("not empty") != std::string::npos ? 1 : 0;
  EXPECT_GE(reasons, 1u);
  EXPECT_FALSE(IsMounted(mount));
  // Once the folder is empty again, the mount comes back by itself.
  fs::remove(mount + "/own.txt");
  EXPECT_TRUE(PumpUntil([&] { return IsMounted(mount) && IsServed(mount); }, 10000));
  mounted.Stop();
  EXPECT_FALSE(IsMounted(mount));
}

}  // namespace
}  // namespace kel::test
