// The program's command line and its two commands under the offscreen window layer:
// the arguments taken whole (hostile names stay one path), storing files and a folder
// through the new-item wizard and the import (the client window of the theme is told
// of every article), a cancelled wizard storing nothing, and the show command on a
// file no theme holds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "integrations/vyxshell/Arguments.h"
#include "integrations/vyxshell/ShellCommands.h"
#include "integrations/vyxshell/ShellProgram.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/dialogs/ImportFolderDlg.h"
#include "kelmirshare/dialogs/NewItemWizard.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "platform/paths/PathText.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/PropSheet.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "tests/controls/FolderFixture.h"
#include "tests/client/RecordingManager.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/RunningWizard.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ModalSteps.h"
#include "tests/vyxshell/StoreWizard.h"

namespace kel::test {
namespace {

using namespace VyxShell;

// ParseArguments gets the words after the program's name and the folder that relative paths start
// from. One table checks mode, paths and error together; the values that just one command carries
// are checked below it.
TEST(ShellArguments, TheArgumentVectorIsTakenAsItStands) {
  // A space, a semicolon and a command substitution: if the name passed through a shell or were
  // split at blanks, it would become several words or run something. It has to come out byte for
  // byte as one path.
  const std::string hostile = "/tmp/a b;$(touch x).txt";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Mode mode;
    std::vector<std::string> paths;
  };
  // The command is read from the first word alone, so the "--show" that follows "--store" is a
  // file name and becomes "/work/--show". A refused line gives no paths at all: in the "an empty
  // path" row the good "/d/a" is dropped along with the empty one. The view, mount and register
  // rows expect empty paths too, because their values go into other fields.
  const Case cases[] = {
      {"store several", {"--store", "/d/a.txt", "/d/b c.txt"}, Mode::Store, {"/d/a.txt", "/d/b c.txt"}},
      {"a hostile name is one path", {"--store", hostile}, Mode::Store, {hostile}},
      {"quotes and a leading dash stay", {"--store", "/d/\"q\" 'x'", "--show"}, Mode::Store,
       {"/d/\"q\" 'x'", "/work/--show"}},
      {"relative paths from the current folder", {"--show", "notes.txt"}, Mode::Show, {"/work/notes.txt"}},
      {"register", {"--register"}, Mode::Register, {}},
      {"view a theme", {"--view", "7"}, Mode::View, {}},
      {"view a folder", {"--view", "7", "42"}, Mode::View, {}},
      {"view needs a theme", {"--view"}, Mode::None, {}},
      {"view ids are decimal", {"--view", "7", "4x"}, Mode::None, {}},
      {"view a folder's article", {"--view", "7", "42", "1"}, Mode::View, {}},
      {"view takes no fourth", {"--view", "7", "42", "1", "2"}, Mode::None, {}},
      {"an article id is decimal", {"--view", "7", "0", "-1"}, Mode::None, {}},
      {"mount on the default folder", {"--mount"}, Mode::Mount, {}},
      {"mount on one folder", {"--mount", "themes"}, Mode::Mount, {}},
      {"mount on two folders", {"--mount", "a", "b"}, Mode::None, {}},
      {"a mount folder with a backslash", {"--mount", "a\\b"}, Mode::None, {}},
      {"unregister", {"--unregister"}, Mode::Unregister, {}},
      {"show takes one path", {"--show", "/a", "/b"}, Mode::None, {}},
      {"store needs a path", {"--store"}, Mode::None, {}},
      {"register takes nothing else", {"--register", "/a"}, Mode::None, {}},
      {"register for the package", {"--register", "--data-home", "/s/usr/share", "--program", "/usr/lib/k/VyxShell"},
       Mode::Register, {}},
      {"a relative data home", {"--register", "--data-home", "share"}, Mode::None, {}},
      {"an option without its value", {"--unregister", "--data-home"}, Mode::None, {}},
      {"unregister names no program", {"--unregister", "--program", "/p"}, Mode::None, {}},
      {"no command", {}, Mode::None, {}},
      {"unknown command", {"/d/a.txt"}, Mode::None, {}},
      {"an empty path", {"--store", "/d/a", ""}, Mode::None, {}},
      {"a path that is no text", {"--store", "/d/\xff\xfe.txt"}, Mode::None, {}},
      {"a backslash would name another file", {"--store", "/d/a\\b.txt"}, Mode::None, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Arguments a = ParseArguments(c.args, "/work");
    EXPECT_EQ(a.mode, c.mode);
    EXPECT_EQ(a.paths, c.paths);
    // Checked in both directions: a refused line has to carry a reason, and an accepted one must
    // leave the error empty. RunCommand's message box for a refused line depends on that text.
    EXPECT_EQ(a.error.empty(), c.mode != Mode::None) << a.error;
  }
  // The same two options as in the table, in the other order, so neither depends on its position.
  const Arguments package =
      ParseArguments({"--register", "--program", "/usr/lib/k/VyxShell", "--data-home", "/s/usr/share"}, "/");
  EXPECT_EQ(package.dataHome, "/s/usr/share");
  EXPECT_EQ(package.program, "/usr/lib/k/VyxShell");
  EXPECT_EQ(ParseArguments({"--mount", "themes"}, "/work").mountFolder, "/work/themes");
  // Without a folder the field stays empty and is not resolved to "/work", so an empty mountFolder
  // means that none was named.
  EXPECT_EQ(ParseArguments({"--mount"}, "/work").mountFolder, "");
  // Folder 0 is accepted and stands for no folder, which lets an article be named without one: 7
  // is the theme, 0 the folder, 9 the article.
  EXPECT_EQ(ParseArguments({"--view", "7", "0", "9"}, "/work").articleId, 9);
  // For 1 both commands come back and their order counts; for 2 Show drops out, in line with the
  // table row that refuses "--show" with two paths.
  EXPECT_EQ(CommandsFor(1), (std::vector<Command>{Command::Show, Command::Store})) << "show above store";
  EXPECT_EQ(CommandsFor(2), std::vector<Command>{Command::Store});
  EXPECT_TRUE(CommandsFor(0).empty());
}

// Paths made canonical as the user named them: a link the path passes through or ends in
// stays, a ".." after a link goes to the parent of where it leads, as the system goes.
TEST(ShellArguments, PathsAreMadeCanonicalAsTheUserNamedThem) {
  // Real folders and links are needed, since what ".." means depends on what is on the disk. Here
  // link leads to real/sub, and up inside it leads to other.
  const std::string root = NewTempDir("canon");
  std::filesystem::create_directories(root + "/real/sub");
  std::filesystem::create_directories(root + "/other");
  ASSERT_EQ(::symlink((root + "/real/sub").c_str(), (root + "/link").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/other").c_str(), (root + "/real/sub/up").c_str()), 0);
  struct Case {
    std::string given, canonical;
  };
  // Names that don't exist, such as a, are cancelled by their "..". After a link the target
  // counts: link leads to real/sub, whose parent is real, so "link/../f.txt" is real/f.txt and not
  // f.txt under root. In "link/up/../f.txt", up leads to other, whose parent is root. The parent
  // of "/" is "/" itself.
  const Case cases[] = {
      {root + "/a/../b.txt", root + "/b.txt"},
      {root + "/./a//b.txt", root + "/a/b.txt"},
      {root + "/a/b/../../c.txt", root + "/c.txt"},
      {root + "/link/f.txt", root + "/link/f.txt"},
      {root + "/link", root + "/link"},
      {root + "/link/../f.txt", root + "/real/f.txt"},
      {root + "/link/up/../f.txt", root + "/f.txt"},
      {"/../x", "/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(ParseArguments({"--store", c.given}, "/").paths, std::vector<std::string>{c.canonical});
  }
  // The table's paths are absolute, so their base folder plays no part; this one is relative and
  // has to be joined to root before "sub/.." is cancelled.
  EXPECT_EQ(ParseArguments({"--show", "sub/../n.txt"}, root).paths, std::vector<std::string>{root + "/n.txt"});
}

// Runs the store and show commands against a real theme, with a recording window standing in for
// the open client and recorded message boxes, so that no box waits for a user. A test arms the
// wizard first, then calls Store or RunCommand, and reads the results from the database and from
// the client's messages.
class ShellStoreTest : public ManLightTestBase {
 protected:
  void SetUp() override {
    ManLightTestBase::SetUp();
    manager.Up();
    launcher.answer = false;
    RecordingWindows::Get().theme = theme;
    client = RecordingWindows::Get().Create(KelmirWnds::kMainFrameClass);
    // Forgets what creating the window recorded, so Told counts just the messages of the test. The
    // window itself stays and is still found as the theme's client.
    RecordingWindows::Get().Clear();
  }
  void TearDown() override {
    if (client) DestroyWindow(client);
    // The recording windows are one shared object that outlives the fixture; a theme left set
    // would show the next test a client for it.
    RecordingWindows::Get().theme = 0;
    manager.Down();
    ManLightTestBase::TearDown();
  }
  // Creates the folders in between, so "Tree/inner.txt" works at once, and returns the absolute
  // path, which is also the form DocumentPaths gives back.
  std::string Put(const std::string& relative, const std::string& bytes = "some words") {
    const std::string path = disk + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFile(path, bytes);
    return path;
  }
  // The next wizard gets the fixture's theme and Finish; the folder question that
  // follows, when one comes, is answered with OK.
  void FinishWizardInTheme(long folder = 0, const std::u16string& title = std::u16string()) {
    // Call this before the command: the wizard runs a modal loop inside it, and the timer set here
    // fires in that loop. One call serves one wizard. Folder 0 leaves the tree's selection alone,
    // and an empty title keeps the proposed one.
    wizard.FinishInTheme(theme, folder, title);
  }
  // The documents of the theme by their file's path.
  std::vector<std::string> DocumentPaths() {
    Relog();
    std::vector<std::string> paths;
    for (QelDataMan::MArticleEnumPtr e = man.GetArticles(QelDataMan::queryDocuments)->GetEnumerator(); e->MoveNext();)
      paths.push_back(ToPosixPath(e->GetCurrent()->GetDocLink()));
    // Sorted so that the tests don't rely on the order of enumeration. The order is by bytes,
    // capitals first: "Tree/inner.txt" comes before "a.txt" in the expected lists.
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  // The ids the client was told of, in order of arrival. Nothing is cleared here, so after two
  // stores the list holds both. An lParam of 1 marks a new article and is checked for each message
  // on the way.
  std::vector<long> Told() {
    std::vector<long> ids;
    for (const Received& r : RecordingWindows::Get().Of(client, kMsgArticleAdded)) {
      EXPECT_EQ(r.lParam, 1);
      ids.push_back(static_cast<long>(r.wParam));
    }
    return ids;
  }

  RecordingManager manager;
  RecordingLauncher launcher;
  kel::ui::RecordingMessageBoxService boxes;
  // Takes the address of boxes, so it must stay declared after it: members are built in this order
  // and destroyed in reverse.
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  std::string disk = NewTempDir("disk");
  HWND client = nullptr;
  StoreWizard wizard;
};

TEST_F(ShellStoreTest, TwoFilesAndAFolderBecomeArticlesAndTheClientIsToldOfEach) {
  const std::string a = Put("a.txt"), b = Put("b c.txt"), inner = Put("Tree/inner.txt");
  const Arguments args = ParseArguments({"--store", a, b, disk + "/Tree"}, "/");
  ASSERT_EQ(args.mode, Mode::Store);
  FinishWizardInTheme();
  StoreOutcome outcome;
  std::vector<CString> paths;
  for (const std::string& p : args.paths) paths.push_back(FromPosixPath(p));
  // Store is called directly, not through RunCommand, because just the outcome gives the ids, the
  // theme and the client window.
  ASSERT_TRUE(Store(paths, nullptr, &outcome));
  EXPECT_TRUE(wizard.proposedTitle.empty()) << "several paths propose no title";
  EXPECT_EQ(wizard.questions, 1) << "the folder is asked about once";
  EXPECT_EQ(outcome.themeId, theme);
  EXPECT_EQ(outcome.client, client);
  EXPECT_EQ(DocumentPaths(), (std::vector<std::string>{inner, a, b}));
  // Three documents are stored, but inner.txt came in with its folder and has no id here: the ids
  // are a.txt, "b c.txt" and Tree, in the order of the command line. The client is told of these
  // same three.
  ASSERT_EQ(outcome.ids.size(), 3u) << "two documents and the folder, in order";
  EXPECT_EQ(Told(), outcome.ids);
  QelDataMan::MArticleExPtr folder = man.GetArticles(QelDataMan::queryAll)->Read(outcome.ids[2]);
  ASSERT_TRUE(folder.get());
  EXPECT_EQ(folder->GetTitle(), CString(u"Tree"));
}

// A file that fails (a path longer than a document's link takes, a file gone meanwhile)
// does not stop the others: they are stored and the client told of them, each failure
// is reported with its path, and the program ends with 1.
TEST_F(ShellStoreTest, FilesThatFailAreReportedAndTheOthersStored) {
  // "deep" has 4 characters and each round adds 41: seven rounds give 291, the eighth 332. No
  // single name is longer than 40, so the file system takes the path while its whole length passes
  // 255.
  std::string deep = "deep";
  while (deep.size() < 300) deep += "/" + std::string(40, 'x');
  const std::string a = Put("a.txt"), tooLong = Put(deep + "/long.txt"), gone = Put("gone.txt"), b = Put("b.txt");
  ASSERT_GT(tooLong.size(), 255u);
  const Arguments args = ParseArguments({"--store", a, tooLong, gone, b}, "/");
  // Removed after parsing and before the store, so the failure arises while storing and not in the
  // command line.
  std::filesystem::remove(gone);
  FinishWizardInTheme();
  // StartModule and EndModule enclose the runs that get as far as storing; the refused command
  // line in the last test does without them.
  StartModule();
  EXPECT_EQ(VyxShell::RunCommand(args, nullptr), 1);
  EndModule();
  EXPECT_EQ(DocumentPaths(), (std::vector<std::string>{a, b}));
  EXPECT_EQ(Told().size(), 2u);
  // The texts of the boxes are joined, so the test holds whether the failures share one box or
  // have one each. A failure is recognised by its path followed by a colon and a space.
  std::u16string all;
  for (const auto& box : boxes.Boxes()) all += box.text + u"\n";
  for (const std::string& failed : {tooLong, gone}) {
    EXPECT_NE(all.find(CString::FromUtf8(failed).Str() + u": "), std::u16string::npos) << failed << "\n"
                                                                                         << CString(all.c_str()).ToUtf8();
  }
}

// A path the import leaves out (longer than a document keeps) is not stored: the program
// ends with 1, the rest is stored, and no folder stands empty for what was left out.
TEST_F(ShellStoreTest, AnItemLeftOutEndsWithOneAndLeavesNoEmptyFolder) {
  std::string deep = "deep";
  while (deep.size() < 300) deep += "/" + std::string(40, 'x');
  const std::string a = Put("a.txt"), kept = Put("Tree/kept.txt"), tooLong = Put("Tree/" + deep + "/long.txt");
  ASSERT_GT(tooLong.size(), 255u);
  // Counted beforehand, so that the check measures what the import added and not what the theme
  // held already.
  const long foldersBefore = Articles(QelDataMan::artFolder);
  FinishWizardInTheme();
  StartModule();
  EXPECT_EQ(VyxShell::RunCommand(ParseArguments({"--store", a, disk + "/Tree"}, "/"), nullptr), 1);
  EndModule();
  EXPECT_EQ(DocumentPaths(), (std::vector<std::string>{kept, a}));
  EXPECT_EQ(Articles(QelDataMan::artFolder), foldersBefore + 1) << "only Tree, which holds kept.txt";
  std::u16string all;
  for (const auto& box : boxes.Boxes()) all += box.text + u"\n";
  EXPECT_NE(all.find(CString::FromUtf8(tooLong).Str() + u": "), std::u16string::npos);

  // A folder all of whose contents were left out makes no folder at all.
  FinishWizardInTheme();
  StartModule();
  EXPECT_EQ(VyxShell::RunCommand(ParseArguments({"--store", disk + "/Tree/deep"}, "/"), nullptr), 1);
  EndModule();
  // Still the one folder of the first run: neither deep nor the eight folders below it were made,
  // as the one file at the bottom was left out.
  EXPECT_EQ(Articles(QelDataMan::artFolder), foldersBefore + 1);
}

// One file has one name: "sub/../a.txt", "./a.txt" and "a.txt" store one article.
TEST_F(ShellStoreTest, ADotDotPathAndThePlainPathStoreOneArticle) {
  const std::string a = Put("a.txt");
  Put("sub/b.txt");
  // Three spellings, three runs, one document at the end: storing a path the theme already holds
  // ends with 0 and adds no second one.
  for (const std::string& given : {disk + "/a.txt", disk + "/sub/../a.txt", disk + "/./sub/..//a.txt"}) {
    SCOPED_TRACE(given);
    const Arguments args = ParseArguments({"--store", given}, "/");
    ASSERT_EQ(args.paths, std::vector<std::string>{a});
    FinishWizardInTheme();
    StartModule();
    EXPECT_EQ(VyxShell::RunCommand(args, nullptr), 0);
    EndModule();
  }
  EXPECT_EQ(DocumentPaths(), std::vector<std::string>{a});
}

TEST_F(ShellStoreTest, OneFileIsProposedByItsNameAndAHostileNameIsStoredWhole) {
  const std::string cwd = NewTempDir("cwd");
  // A command run by way of a shell would leave its file x in the working folder. An empty one is
  // entered, so that x can be looked for there as well as beside the stored file.
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  const std::string hostile = Put("a b;$(touch x).txt");
  FinishWizardInTheme();
  StartModule();
  EXPECT_EQ(VyxShell::RunCommand(ParseArguments({"--store", hostile}, cwd), nullptr), 0);
  EndModule();
  EXPECT_EQ(wizard.proposedTitle, u"a b;$(touch x).txt");
  EXPECT_EQ(wizard.caption, u"Kelmir") << "the system's title, not the program's";
  EXPECT_EQ(wizard.questions, 0) << "no folder, no question";
  EXPECT_EQ(DocumentPaths(), std::vector<std::string>{hostile});
  EXPECT_EQ(Told().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(cwd + "/x")) << "nothing ran";
  EXPECT_FALSE(std::filesystem::exists(disk + "/x"));
}

TEST_F(ShellStoreTest, AViewOpensTheClientAtTheThemeAndAtTheFolder) {
  const Arguments folderView = ParseArguments({"--view", std::to_string(theme), "42"}, "/");
  ASSERT_EQ(folderView.mode, Mode::View);
  EXPECT_EQ(folderView.folderId, 42);
  // The client of the theme is open already, so OpenView returns its window and passes the folder
  // to it in a WM_COPYDATA message.
  EXPECT_EQ(OpenView(folderView.themeId, folderView.folderId), client);
  std::vector<Received> copies = RecordingWindows::Get().Of(client, WM_COPYDATA);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].dataCode, kViewInitCode);
  EXPECT_EQ(copies[0].text, u"<KelmirViewInit><ShowFolder>42</ShowFolder></KelmirViewInit>");

  // Without this the copy of the first view would still be counted, and the check for no message
  // would fail.
  RecordingWindows::Get().Clear();
  EXPECT_EQ(OpenView(theme, 0), client) << "a theme: the client at its top";
  EXPECT_TRUE(RecordingWindows::Get().Of(client, WM_COPYDATA).empty());

  // An article of the mount's entries: opened in the client, in its folder or not.
  struct Case {
    long folder, article;
    std::u16string document;
  };
  // A folder of 0 is left out of the document altogether, not written as 0.
  for (const Case& c : {Case{42, 9, u"<KelmirViewInit><ShowFolder>42</ShowFolder><ShowItem>9</ShowItem></KelmirViewInit>"},
                        Case{0, 9, u"<KelmirViewInit><ShowItem>9</ShowItem></KelmirViewInit>"}}) {
    RecordingWindows::Get().Clear();
    EXPECT_EQ(OpenView(theme, c.folder, c.article), client);
    copies = RecordingWindows::Get().Of(client, WM_COPYDATA);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].text, c.document);
  }
}

TEST_F(ShellStoreTest, TheChoicesFileTheArticlesInTheChosenFolderOnceAndNameTheDocument) {
  const long inbox = AddFolder(man, u"Inbox");
  const std::string report = Put("report.txt");
  Put("Tree/inner.txt");
  FinishWizardInTheme(inbox, u"Quarterly report");
  StoreOutcome one;
  ASSERT_TRUE(Store({FromPosixPath(report)}, nullptr, &one));
  ASSERT_EQ(one.ids.size(), 1u);
  Relog();
  EXPECT_TRUE(IsFiledIn(one.ids[0], inbox));
  EXPECT_EQ(man.GetArticles(QelDataMan::queryAll)->Read(one.ids[0])->GetTitle(), CString(u"Quarterly report"));

  FinishWizardInTheme(inbox);
  StoreOutcome tree;
  ASSERT_TRUE(Store({FromPosixPath(disk + "/Tree")}, nullptr, &tree));
  EXPECT_EQ(wizard.proposedTitle, u"Tree");
  ASSERT_EQ(tree.ids.size(), 1u);
  Relog();
  EXPECT_EQ(ParentFolder(tree.ids[0]), inbox);
  EXPECT_FALSE(IsRootFolder(tree.ids[0])) << "the folder is filed once, below the chosen one";
  // Both stores are in the list, as nothing was cleared between them; inner.txt is again not told
  // on its own.
  EXPECT_EQ(Told(), (std::vector<long>{one.ids[0], tree.ids[0]}));
}

TEST_F(ShellStoreTest, ACancelledWizardStoresNothingAndOpensNoTheme) {
  const std::string a = Put("a.txt"), folder = disk + "/Tree";
  Put("Tree/inner.txt");
  // Set up before Store, which doesn't return until its wizard is closed.
  PressInRunningWizard(IDCANCEL);
  StoreOutcome outcome;
  EXPECT_FALSE(Store({FromPosixPath(a), FromPosixPath(folder)}, nullptr, &outcome));
  EXPECT_TRUE(DocumentPaths().empty());
  // Empty although a client window of the theme is open: after a cancel it isn't even looked up.
  EXPECT_EQ(outcome.client, nullptr);
  EXPECT_TRUE(Told().empty());
}

TEST_F(ShellStoreTest, ShowOnAFileNoThemeHoldsSaysSoAndOnAStoredFileShowsItsThemes) {
  const std::string unknown = Put("unknown.txt"), stored = Put("stored.txt");
  EXPECT_FALSE(Show(FromPosixPath(unknown), nullptr));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  CString expected;
  // Built from the program's own string resource, so the test checks which message appears and
  // with which path, not its wording.
  expected.Format(CString(CStringResource(kNotInKelmir)).GetString(), FromPosixPath(unknown).GetString());
  EXPECT_EQ(boxes.Boxes()[0].text, expected.Str());

  LinkDocument(FromPosixPath(stored));
  bool listed = false;
  // Has to exist before Show, which waits in the dialog's loop until the step closes it. The flag
  // proves that the dialog really came up.
  ModalSteps closeThemes([&](HWND dialog) {
    listed = true;
    ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_TRUE(Show(FromPosixPath(stored), nullptr));
  EXPECT_TRUE(listed) << "the themes that hold the file are shown";
  EXPECT_EQ(boxes.Boxes().size(), 1u) << "no second box";

  // The refused command line says why.
  EXPECT_EQ(VyxShell::RunCommand(ParseArguments({"--store", "/d/a\\b.txt"}, "/"), nullptr), 1);
  // No wizard was armed for this run: the parser refused the line, and RunCommand showed the
  // parser's reason and ended with 1 before any wizard.
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_NE(boxes.Boxes()[1].text.find(u"backslash"), std::u16string::npos);
}

}  // namespace
}  // namespace kel::test
