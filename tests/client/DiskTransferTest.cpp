// Files and folder trees of the disk imported into a theme (CVyxManLightCopy), through
// the folder question and the progress window as the client shows them: folders and
// documents as the disk holds them, the names an import passes by, what cannot be read
// reported once, symbolic links never followed, and the index request at the end. And
// the way back: the export wizard writes the theme's folders and files to disk, never
// outside the chosen folder and never over a file without asking.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QTimer>
#include <filesystem>
#include <map>
#include <set>

#include "client/transfer/Export.h"
#include "kelmirshare/controls/progress/ProgressWnd.h"
#include "kelmirshare/controls/transfer/OleDropTargetOuter.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/dialogs/ImportFolderDlg.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/interchange/Report.h"
#include "kelmirshare/services/ImportFiles.h"
#include "kelmirshare/services/QuandelClient.h"
#include "platform/paths/PathText.h"
#include "platform/shell/ShellFiles.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/PropSheet.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/client/RecordingManager.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ModalSteps.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// While it lives, the calling thread (and the threads it starts) is held to the file
// permissions even when it runs as root: a file without read permission is then one
// that cannot be read.
class ScopedFilePermissions {
 public:
  ScopedFilePermissions() {
    m_header.version = _LINUX_CAPABILITY_VERSION_3;
    if (syscall(SYS_capget, &m_header, m_saved) != 0) return;
    __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    m_changed = syscall(SYS_capset, &m_header, reduced) == 0;
  }
  ~ScopedFilePermissions() {
    if (m_changed) syscall(SYS_capset, &m_header, m_saved);
  }

 private:
  __user_cap_header_struct m_header{};
  __user_cap_data_struct m_saved[2]{};
  bool m_changed = false;
};

class DiskTransferTest : public ManLightTestBase {
 protected:
  void SetUp() override {
    ManLightTestBase::SetUp();
    manager.Up();
    launcher.answer = false;
    disk = NewTempDir("disk");
  }
  void TearDown() override {
    manager.Down();
    ManLightTestBase::TearDown();
  }

  // Writes a file below the disk folder (parents made); its path.
  std::string Put(const std::string& relative, const std::string& bytes = "some words") {
    const std::string path = disk + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFile(path, bytes);
    return path;
  }
  // The folder question answered with OK (monitoring as asked) or Cancel; counts it.
  std::unique_ptr<ModalSteps> AnswerFolderQuestion(int button, bool monitor = false) {
    return std::make_unique<ModalSteps>([this, button, monitor](HWND dialog) {
      ++questions;
      if (monitor) CheckDlgButton(dialog, CImportFolderDlg::kMonitor, BST_CHECKED);
      SendMessageW(dialog, WM_COMMAND, button, 0);
    });
  }
  bool AddFiles(std::vector<std::string> paths, long target = -1, long* first = nullptr, bool* added = nullptr) {
    std::list<CString> list;
    for (const std::string& p : paths) list.push_back(kel::FromPosixPath(p));
    CVyxManLightCopy copy(man);
    return copy.AddFiles(list, first, added, false, target);
  }
  // The folder articles of the theme by title.
  std::map<CString, long> Folders() {
    std::map<CString, long> folders;
    for (MArticleEnumPtr e = man.GetArticles(queryFolders)->GetEnumerator(); e->MoveNext();)
      folders[e->GetCurrent()->GetTitle()] = e->GetCurrent()->GetID();
    return folders;
  }
  // The documents of the theme: linked path -> the folder they are filed in.
  std::map<std::string, long> Documents() {
    std::map<std::string, long> docs;
    for (MArticleEnumPtr e = man.GetArticles(queryDocuments)->GetEnumerator(); e->MoveNext();) {
      const long id = e->GetCurrent()->GetID();
      docs[kel::ToPosixPath(e->GetCurrent()->GetDocLink())] =
          Count(Fmt(u"SELECT Max(ArtID1) FROM Relation WHERE ArtID2=%d AND RelType=2", static_cast<int>(id)));
    }
    return docs;
  }
  // The articles the manager was asked to index (on its worker thread), once there
  // are as many requests as expected, or after a while; a request for the whole
  // theme's index counts as the id -1.
  std::multiset<long> IndexRequests(size_t expected) {
    auto requests = [this] {
      std::multiset<long> ids;
      for (const TaskCall& call : manager.tasks.Calls())
        if (call.name == "Exec" && call.b == Quandel::ttRebuildZD && call.a == theme) ids.insert(call.d);
      return ids;
    };
    PumpUntil([&] { return requests().size() >= expected && expected > 0; }, expected > 0 ? 5000 : 300);
    return requests();
  }
  // Every article of the theme but the excluded ones, each once.
  std::multiset<long> ArticlesBut(const std::set<long>& excluded = {}) {
    std::multiset<long> ids;
    for (MArticleEnumPtr e = man.GetArticles(queryAll)->GetEnumerator(); e->MoveNext();)
      if (!excluded.count(e->GetCurrent()->GetID())) ids.insert(e->GetCurrent()->GetID());
    return ids;
  }
  std::vector<std::u16string> Infos() {
    std::vector<std::u16string> texts;
    for (const auto& box : boxes.Boxes()) texts.push_back(box.text);
    return texts;
  }

  // The export wizard for the theme (or a folder) into target, as the user goes
  // through it: the first page filled and left with Next, the worker's reports answered
  // until it has ended. The log's text; empty when the wizard stayed on the first page.
  CString ExportThroughWizard(const std::string& target, long folderId = 0, bool documentsOnly = true) {
    CExportWizard wizard(man, folderId);
    HWND sheet = wizard.Create(nullptr);
    if (!sheet) return CString();
    auto current = [sheet] { return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); };
    HWND first = current();
    SetDlgItemTextW(first, CExportOptionsPage::kTarget, kel::FromPosixPath(target));
    CheckDlgButton(first, CExportOptionsPage::kDocumentsOnly, documentsOnly ? BST_CHECKED : BST_UNCHECKED);
    SendMessageW(sheet, WM_COMMAND, MAKEWPARAM(ID_WIZNEXT, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(sheet, ID_WIZNEXT)));
    CString log;
    if (current() != first) {
      for (int i = 0; i < 3000 && wizard.m_progressPage.IsRunning(); ++i) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, 0);
      }
      EXPECT_FALSE(wizard.m_progressPage.IsRunning());
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, ID_WIZFINISH))) << "Finish ends the wizard";
      log = kel::dialogs::ControlText(current(), CExportProgressPage::kLog);
    }
    DestroyWindow(sheet);
    return log;
  }
  void File(long article, long folder) {
    MArticleEx a(&man, article);
    MArticleEx f(&man, folder);
    CFolder(&f).GetArticles(queryAll)->Add(a);
  }
  // Every file below the folder: relative path -> bytes.
  static std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
      if (e.is_regular_file()) files[std::filesystem::relative(e.path(), folder).string()] = ReadFile(e.path().string());
    return files;
  }

  RecordingManager manager;  // a recording frame and call server of this process
  RecordingLauncher launcher;  // no manager program is started
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  std::string disk;
  int questions = 0;
};

TEST_F(DiskTransferTest, AFolderTreeComesInWithWhatCannotBeReadReportedAndGoesOutByteForByte) {
  // 200 files of mixed kinds in nested folders, one of them unreadable.
  const char* kinds[] = {".txt", ".html", ".csv", ".bin", ".docx", ".pdf", ".md", ".xml"};
  const char* folders[] = {"Project", "Project/a", "Project/a/b", "Project/a/b/c", "Project/d"};
  std::map<std::string, std::string> expected;  // path -> its folder's title
  std::string unreadable;
  for (int i = 0; i < 200; ++i) {
    const std::string folder = folders[i % 5];
    const std::string path = Put(folder + "/file" + std::to_string(i) + kinds[i % 8], "words of file " + std::to_string(i));
    expected[path] = folder.substr(folder.rfind('/') + 1);
    if (i == 6) unreadable = path;
  }
  ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
  expected.erase(unreadable);
  // A link back up the tree, names an import passes by, a hidden folder.
  std::filesystem::create_directory_symlink("../..", disk + "/Project/a/b/loop");
  Put("Project/~lock.doc");
  Put("Project/notes.TMP");
  Put("Project/.hidden-file");
  expected[Put("Project/.hidden/inside.txt")] = ".hidden";
  Put("Project/d/bad\xff\xfe.txt");

  const auto answer = AnswerFolderQuestion(IDOK);
  long first = -1;
  bool added = false;
  {
    ScopedFilePermissions asAnyUser;
    ASSERT_TRUE(AddFiles({disk + "/Project"}, -1, &first, &added));
  }
  EXPECT_EQ(questions, 1);

  const std::map<CString, long> made = Folders();
  for (const char* title : {"Project", "a", "b", "c", "d", ".hidden"}) EXPECT_EQ(made.count(title), 1u) << title;
  EXPECT_EQ(made.count(u"loop"), 0u) << "the link is not followed";
  EXPECT_EQ(first, made.at(u"Project"));
  EXPECT_TRUE(added);
  EXPECT_TRUE(IsRootFolder(made.at(u"Project")));
  EXPECT_EQ(ParentFolder(made.at(u"c")), made.at(u"b"));
  EXPECT_EQ(MArticleEx(&man, made.at(u"b")).GetValue(propFolderDiskPath), kel::FromPosixPath(disk + "/Project/a/b"));

  std::map<std::string, long> docs = Documents();
  std::map<std::string, long> wanted;
  for (const auto& [path, folder] : expected) wanted[path] = made.at(CString::FromUtf8(folder));
  EXPECT_EQ(docs, wanted) << "each file is a document filed in its folder, linked where it lies";

  // What could not be taken is reported once, after the run.
  ASSERT_EQ(Infos().size(), 1u);
  const std::u16string report = Infos()[0];
  EXPECT_NE(report.find(kel::FromPosixPath(unreadable).Str() + u": " + CStringResource(2301).Str()), std::u16string::npos)
      << CString(report.c_str());
  EXPECT_NE(report.find(CStringResource(2302).Str()), std::u16string::npos);
  // Each article made is indexed, and nothing else: not the theme's whole index.
  const std::multiset<long> imported = ArticlesBut();
  EXPECT_EQ(imported.size(), 200u + 6) << "the documents and their folders";
  EXPECT_EQ(IndexRequests(imported.size()), imported);

  // The theme exported writes the tree back as it came in.
  boxes.Clear();
  const std::string target = NewTempDir("export");
  const CString log = ExportThroughWizard(target);
  EXPECT_NE(log.Find(CStringResArray(2225, true)[5]), -1) << log.ToUtf8();
  auto exported = Tree(target + "/Project"), original = Tree(disk + "/Project");
  for (const char* left : {"~lock.doc", "notes.TMP", ".hidden-file", "d/bad\xff\xfe.txt"}) original.erase(left);
  original.erase(unreadable.substr(disk.size() + std::string("/Project/").size()));
  std::set<std::string> exportedNames, originalNames;
  for (const auto& [name, bytes] : exported) exportedNames.insert(name);
  for (const auto& [name, bytes] : original) originalNames.insert(name);
  EXPECT_EQ(exportedNames, originalNames);
  EXPECT_EQ(exportedNames.size(), 200u);
  EXPECT_TRUE(exported == original) << "the same bytes in every file";
  EXPECT_TRUE(Infos().empty());
}

TEST_F(DiskTransferTest, ListsOfFilesAndFoldersAndTheFolderQuestion) {
  const std::string one = Put("single.txt");
  const std::string other = Put("second.txt");
  Put("Left/x.txt");
  Put("Right/y.txt");
  Put("Right/Sub/z.txt");
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    int answer;  // the folder question's button; 0: not asked
    bool monitor;
    bool result;
    long firstIsFolder;  // 1: the first folder made comes back
    size_t documents;    // in the theme afterwards
  } cases[] = {
      {"one file: no question, no folder", {one}, 0, false, true, 0, 1},
      {"the same file again is found, not doubled", {one, other}, 0, false, true, 0, 2},
      {"declined: nothing is imported", {disk + "/Left"}, IDCANCEL, false, false, 0, 2},
      {"two folders: one question for both", {disk + "/Left", disk + "/Right"}, IDOK, true, true, 1, 5},
      {"the same folders again reuse their folders", {disk + "/Left", disk + "/Right"}, IDOK, false, true, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    questions = 0;
    const auto answer = c.answer ? AnswerFolderQuestion(c.answer, c.monitor) : nullptr;
    long first = -1;
    bool added = true;
    EXPECT_EQ(AddFiles(c.paths, -1, &first, &added), c.result);
    EXPECT_EQ(questions, c.answer ? 1 : 0);
    if (c.result) {
      EXPECT_EQ(first > 0, c.firstIsFolder != 0);
      EXPECT_EQ(added, c.firstIsFolder != 0);
    }
    EXPECT_EQ(Documents().size(), c.documents);
  }
  const std::map<CString, long> folders = Folders();
  EXPECT_EQ(folders.size(), 3u) << "Left, Right and Sub, each once";
  EXPECT_TRUE(CFolder(std::make_unique<MArticleEx>(&man, folders.at(u"Right")).get()).IsMonitoring());
  EXPECT_TRUE(Infos().empty());
}

TEST_F(DiskTransferTest, ACancelledImportKeepsWhatItAddedAndHasItIndexed) {
  for (int i = 0; i < 300; ++i) Put("Deep/" + std::to_string(i % 6) + "/" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".txt");
  // Cancel once the progress window shows the files going in.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer] {
    HWND window = GetActiveWindow();
    char16_t text[600] = {};
    if (window) GetDlgItemTextW(window, CProgressWnd::kTextControl, text, 600);
    if (CString(text).Right(4) != u".txt") return;
    SendMessageW(window, WM_COMMAND, IDCANCEL, 0);
    timer->stop();
    timer->deleteLater();
  });
  timer->start(5);
  const auto answer = AnswerFolderQuestion(IDOK);
  long first = 0;
  EXPECT_TRUE(AddFiles({disk + "/Deep"}, -1, &first)) << "a cancelled run still ends well";
  const size_t made = Documents().size();
  EXPECT_GT(made, 0u);
  EXPECT_LT(made, 300u);
  EXPECT_GT(first, 0) << "the folder made so far stays";
  // What was stored is indexed all the same.
  const std::multiset<long> stored = ArticlesBut();
  EXPECT_EQ(IndexRequests(stored.size()), stored);
}

TEST_F(DiskTransferTest, DroppedItemsAreFiledIntoTheTargetAndAMoveAsksNothing) {
  MArticleEx target = MakeArticle(artFolder, u"Inbox");
  man.GetArticles(queryFolders)->Add(target);
  const std::string file = Put("dropped.txt");
  Put("Tree/inner.txt");
  std::list<OleDropTarget::CDropFile> items{OleDropTarget::CDropFile(kel::FromPosixPath(file)),
                                            OleDropTarget::CDropFile(kel::FromPosixPath(disk + "/Tree"))};
  std::vector<long> ids{99};
  CVyxManLightCopy copy(man);
  ASSERT_TRUE(copy.AddDropFiles(CVyxManLight::aftCopy, items, ids, target.GetID()));
  EXPECT_EQ(questions, 0) << "a copy takes subfolders without asking";
  ASSERT_EQ(ids.size(), 2u);
  MArticleEx doc(&man, ids[0]);
  EXPECT_EQ(doc.GetType(), artDocument);
  EXPECT_TRUE(IsFiledIn(ids[0], target.GetID()));
  EXPECT_NE(kel::ToPosixPath(doc.GetDocLink()), file) << "copied into the theme's data folder";
  EXPECT_EQ(ParentFolder(ids[1]), target.GetID());
  EXPECT_FALSE(CFolder(std::make_unique<MArticleEx>(&man, ids[1]).get()).IsMonitoring());
  const std::multiset<long> dropped = ArticlesBut({target.GetID()});
  EXPECT_EQ(dropped.size(), 3u) << "the file, the folder and the file inside it";
  EXPECT_EQ(IndexRequests(dropped.size()), dropped);
}

TEST_F(DiskTransferTest, APathThatLeadsNowhereMakesNoDocument) {
  // A file that is gone; and files that are there but whose paths lead nowhere: a name
  // that is no UTF-8 text (its bytes turned into replacement characters on the way),
  // and a name with a backslash, which the system's paths read as a folder separator.
  // Each is refused with its own reason.
  Put("bad\xff\xfe.txt");
  Put("back\\slash.txt");
  struct Case {
    CString path;
    int message;
  } cases[] = {
      {kel::FromPosixPath(disk + "/gone.txt"), CVyxManLight::kNoSuchFile},
      {kel::FromPosixPath(disk + "/gone\xff.txt"), CVyxManLight::kNoSuchFile},
      {kel::FromPosixPath(disk + "/bad\xff\xfe.txt"), CVyxManLight::kFileNameNotText},
      {kel::FromPosixPath(disk + "/back\\slash.txt"), CVyxManLight::kFileNameWithBackslash},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.ToUtf8());
    boxes.Clear();
    CVyxManLight light(man);
    EXPECT_EQ(light.AddFileArticleNoMD5Check(c.path.GetString()).get(), nullptr);
    ASSERT_EQ(Infos().size(), 1u);
    CString expected;
    expected.Format(CStringResource(c.message).GetString(), c.path.GetString());
    EXPECT_EQ(CString(Infos()[0].c_str()), expected);
  }
  EXPECT_TRUE(Documents().empty());
  // Through the import the run goes on past such a path: the files before and after
  // it are stored, and it is reported and listed with the items not imported.
  const std::string before = Put("before.txt"), after = Put("after.txt");
  boxes.Clear();
  EXPECT_TRUE(AddFiles({before, disk + "/gone.txt", disk + "/back\\slash.txt", after}));
  EXPECT_EQ(Documents().size(), 2u);
  EXPECT_EQ(Documents().count(before), 1u);
  EXPECT_EQ(Documents().count(after), 1u);
  std::u16string shown;
  for (const auto& info : Infos()) shown += std::u16string(info.c_str()) + u"\n";
  EXPECT_NE(shown.find(kel::FromPosixPath(disk + "/gone.txt").Str() + u": "), std::u16string::npos)
      << CString(shown.c_str()).ToUtf8();
  CString backslash;
  backslash.Format(CStringResource(CVyxManLight::kFileNameWithBackslash).GetString(),
                   kel::FromPosixPath(disk + "/back\\slash.txt").GetString());
  EXPECT_NE(shown.find(backslash.Str()), std::u16string::npos) << "the import gives the reason too";
}

// What is no regular file of data: a pipe (once an import that never ended), an
// endless device and a file of /proc (once empty documents), given on their own, in a
// list and inside a folder: none becomes a document, and each is named to the user.
TEST_F(DiskTransferTest, OnlyRegularFilesAreImportedAndTheOthersAreNamed) {
  const std::string plain = Put("Mixed/plain.txt");
  const std::string pipe = disk + "/Mixed/pipe.txt";
  PipeWatch watch(pipe);
  const std::string others[] = {pipe, "/dev/zero", "/proc/self/status"};
  for (const std::string& path : others) {
    SCOPED_TRACE(path);
    boxes.Clear();
    CVyxManLight light(man);
    EXPECT_EQ(light.AddFileArticleNoMD5Check(kel::FromPosixPath(path).GetString()).get(), nullptr);
    CString expected;
    expected.Format(CStringResource(CVyxManLight::kNotRegularFile).GetString(), kel::FromPosixPath(path).GetString());
    EXPECT_EQ(Infos(), std::vector<std::u16string>{expected.GetString()});
  }
  EXPECT_TRUE(Documents().empty());

  // In a list, and inside a folder: the regular file comes in, the others are named
  // once the run has ended.
  boxes.Clear();
  EXPECT_TRUE(AddFiles({"/dev/zero", "/proc/self/status", plain}));
  EXPECT_EQ(Documents().size(), 1u);
  EXPECT_EQ(Documents().count(plain), 1u);
  const CString reason(CStringResource(CImportFilesThread::kNotRegularFile));
  auto named = [&](const std::string& path) {
    const CString line = kel::FromPosixPath(path) + u": " + reason;
    for (const std::u16string& info : Infos())
      if (info.find(line.GetString()) != std::u16string::npos) return true;
    return false;
  };
  ASSERT_EQ(Infos().size(), 1u);
  EXPECT_TRUE(named("/dev/zero"));
  EXPECT_TRUE(named("/proc/self/status"));
  boxes.Clear();
  const auto answer = AnswerFolderQuestion(IDOK);
  EXPECT_TRUE(AddFiles({disk + "/Mixed"}));
  EXPECT_EQ(Documents().size(), 1u);
  ASSERT_EQ(Infos().size(), 1u);
  EXPECT_TRUE(named(pipe));
  EXPECT_FALSE(watch.Waited()) << "nothing waited on the pipe";
}

// Names a document cannot point through: a path longer than a link keeps (a name of
// 255 bytes, a folder 420 characters deep), a backslash in a name, a name that is no
// text. Each is named once the run has ended, and the run goes on with what follows
// (once such a name stopped it, or made no document without a word).
TEST_F(DiskTransferTest, NamesADocumentCannotPointThroughAreNamedAndTheRunGoesOn) {
  std::string deep = "Names/deep";
  while (disk.size() + deep.size() < 420) deep += "/folder";
  struct Case {
    const char* name;
    std::string relative;
    int reason;
  } cases[] = {
      {"a name of 255 bytes", "Names/" + std::string(251, 'n') + ".txt", CImportFilesThread::kPathTooLong},
      {"a path of 420 characters", deep + "/file.txt", CImportFilesThread::kPathTooLong},
      {"a backslash", "Names/back\\slash.txt", CImportFilesThread::kNameWithBackslash},
      {"no text", "Names/bad\xff.txt", CImportFilesThread::kNameNotText},
  };
  for (const Case& c : cases) Put(c.relative);
  const std::string plain = Put("Names/plain.txt");
  const auto answer = AnswerFolderQuestion(IDOK);
  EXPECT_TRUE(AddFiles({disk + "/Names", Put("after.txt")}));
  EXPECT_EQ(Documents().count(plain), 1u);
  EXPECT_EQ(Documents().count(disk + "/after.txt"), 1u) << "the run went on";
  EXPECT_EQ(Documents().size(), 2u);
  ASSERT_EQ(Infos().size(), 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CString line = kel::FromPosixPath(disk + "/" + c.relative) + u": " + CStringResource(c.reason).Str();
    EXPECT_NE(Infos()[0].find(line.GetString()), std::u16string::npos) << CString(Infos()[0].c_str()).ToUtf8();
  }
  // A long path given on its own is named the same way.
  boxes.Clear();
  EXPECT_TRUE(AddFiles({disk + "/" + cases[0].relative}));
  ASSERT_EQ(Infos().size(), 1u);
  EXPECT_NE(Infos()[0].find(CStringResource(CImportFilesThread::kPathTooLong).Str()), std::u16string::npos);
  EXPECT_EQ(Documents().size(), 2u);
}

TEST_F(DiskTransferTest, ExportWritesOnlyInsideTheTargetAndReplacesNothingWithoutAsking) {
  // Folders whose titles would lead out of the target or are no names; two sibling
  // folders of one title holding files of one name.
  const char16_t* titles[] = {u"..", u".", u"../../escape", u"Same", u"Same"};
  std::vector<long> folders;
  for (const char16_t* title : titles) {
    MArticleEx folder = MakeArticle(artFolder, title);
    man.GetArticles(queryFolders)->Add(folder);
    folders.push_back(folder.GetID());
    const long doc = LinkDocument(CString::FromUtf8(Put(std::to_string(folders.size()) + "/a.txt",
                                                        "from folder " + std::to_string(folders.size()))));
    File(doc, folder.GetID());
  }
  const std::string outer = NewTempDir("outer");
  const std::string target = outer + "/target";
  ASSERT_TRUE(std::filesystem::create_directory(target));
  ExportThroughWizard(target);
  // Nothing beside the target.
  for (const auto& e : std::filesystem::directory_iterator(outer)) EXPECT_EQ(e.path().string(), target);
  std::set<std::string> contents;
  for (const auto& [path, bytes] : Tree(target)) contents.insert(bytes);
  EXPECT_EQ(contents.size(), 5u) << "every file arrived, none replaced another";
  EXPECT_EQ(Tree(target).count("Same/a.txt") + Tree(target).count("Same/a (2).txt"), 2u);
  EXPECT_TRUE(Infos().empty());

  // Into a folder that now holds files: asked first; No writes nothing.
  const auto before = Tree(target);
  std::filesystem::remove(target + "/Same/a.txt");
  boxes.QueueAnswer(IDNO);
  ExportThroughWizard(target);
  ASSERT_EQ(Infos().size(), 1u);
  EXPECT_EQ(Tree(target).count("Same/a.txt"), 0u) << "declined: nothing written";
  boxes.QueueAnswer(IDYES);
  ExportThroughWizard(target);
  EXPECT_EQ(Tree(target), before) << "agreed: written again";
}

TEST_F(DiskTransferTest, WebLinksBecomeInternetShortcuts) {
  MArticleEx folder = MakeArticle(artFolder, u"Links");
  man.GetArticles(queryFolders)->Add(folder);
  MArticleEx link = MakeArticle(artURL, u"https://abc/d/e");
  CURL(&link).SetURL(u"https://abc/d/e?q=1");
  link.Update();
  File(link.GetID(), folder.GetID());
  const std::string target = NewTempDir("export");
  ExportThroughWizard(target, 0, false);
  EXPECT_EQ(ReadFile(target + "/Links/abc-d-e.url"), "[InternetShortcut]\n\rURL=https://abc/d/e?q=1");
}

// The pages made of articles read without the program: the style sheet they link is
// copied beside them, once a folder, and linked there; nothing points into the program's
// folder.
TEST_F(DiskTransferTest, ExportedPagesLinkTheirStyleSheetBesideThem) {
  for (const char16_t* title : {u"Plans", u"Notes"}) {
    MArticleEx folder = MakeArticle(artFolder, title);
    man.GetArticles(queryFolders)->Add(folder);
    for (const char16_t* comment : {u"First", u"Second"}) File(MakeArticle(artComment, comment).GetID(), folder.GetID());
  }
  const std::string target = NewTempDir("export");
  ExportThroughWizard(target, 0, false);
  const std::string style = ReadFile(kel::ToPosixPath(VyxReport::GetReportsDir()) + "/CSS/REPORT.CSS");
  ASSERT_FALSE(style.empty());
  const std::string reports = kel::FileUrl(kel::ToPosixPath(VyxReport::GetReportsDir()));
  for (const char* folder : {"Plans", "Notes"}) {
    SCOPED_TRACE(folder);
    const std::map<std::string, std::string> files = Tree(target + "/" + folder);
    EXPECT_EQ(files.size(), 3u) << "two pages and the style sheet";
    ASSERT_EQ(files.count("REPORT.CSS"), 1u);
    EXPECT_EQ(files.at("REPORT.CSS"), style);
    for (const char* page : {"First.html", "Second.html"}) {
      ASSERT_EQ(files.count(page), 1u) << page;
      const std::string& html = files.at(page);
      EXPECT_NE(html.find("href=\"REPORT.CSS\""), std::string::npos) << html.substr(0, 600);
      EXPECT_EQ(html.find(reports), std::string::npos) << "no link into the program's folder";
    }
  }
}

}  // namespace
}  // namespace kel::test
