// The decision flow of storing an office document, against a fake host program, a
// fake data store and a recording user interface. Every case starts from a document
// file (or none) and the stored copies of it, and checks what the three sides were
// asked, in order, and what became of the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "integrations/VyxComAddin/OfficeStore.h"
#include "kelmirshare/foundation/Error.h"
#include "platform/paths/Folders.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace OfficeAddin;

namespace {

// Drives COfficeStore::OnClick with fakes for the office program, the data store and the dialogs.
// The fakes append to the log of one shared World, so a single comparison checks the calls and
// their order across all three sides. A case's setup runs after the file is written and before the
// click, and can change any fake or add files. FakeHost works on real files, so content and write
// permission can be checked afterwards. Two tests outside the table derive from a fake, to read
// the temporary folder's mode and to throw from the data store.
std::string StoreReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void WriteAll(const std::string& path, const std::string& text) {
  // An ofstream does not create folders, so without this a save to theme5/Slot1 would write
  // nothing and report nothing. The stream below is a temporary, closed at the end of its
  // statement, so the text is in the file when the function returns.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}
// Looks at the owner's write bit because an access check would call a 0444 file writable for root.
// A file that is missing counts as not read-only.
bool IsReadOnly(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

// One event log for all three sides; paths inside the case's folder are written
// relative to it, and the private temporary copy as "<temp>".
struct World {
  std::string folder;
  std::vector<std::string> log;
  // The case's folder is tried first, so its files keep their relative names even if it lies
  // inside the temp folder. The slash in the prefix keeps a sibling folder with a longer name from
  // matching. A file theme5/Report Q1.ods in the case's folder is logged as just that, and text
  // that is no such path, like the title Plan, comes back unchanged.
  std::string Short(const CString& path) const {
    std::string p = path.ToUtf8();
    if (p.rfind(folder + "/", 0) == 0) return p.substr(folder.size() + 1);
    if (p.rfind(kel::TempFolder() + "/", 0) == 0) return "<temp>";
    return p;
  }
};

// Holds one document whose path, open and saved change as the flow calls it. The edits are in
// content, which reaches the disk only through SaveAndClose or SaveActiveAs.
class FakeHost : public IOfficeHost {
 public:
  explicit FakeHost(World& w) : m_w(w) {}
  std::string path;             // the document's file; empty for one never saved
  bool open = true;             // a document is active
  bool saved = true;
  std::string content = "changed";
  std::string extension = ".odt";
  bool saveAsFails = false;

  // With check, only a file that exists on disk is reported; without it, a never saved document
  // answers with its window name. So "" then "Untitled 1" means never saved, while "" both times
  // means that no document is open.
  CString ActiveDocPath(bool check) override {
    if (!open) return CString();
    if (path.empty()) return check ? CString() : CString(u"Untitled 1");
    if (check && !fs::exists(path)) return CString();
    return CString::FromUtf8(path);
  }
  CString DocumentExtension() override { return CString::FromUtf8(extension); }
  bool IsSaved() override { return saved; }
  // The refusal is decided by the permission bit, since a real write would succeed for root. No
  // case expects host:save-refused, so a flow that forgets to make the file writable first fails
  // on its log. The document counts as closed either way.
  void SaveAndClose() override {
    if (IsReadOnly(path)) {
      m_w.log.push_back("host:save-refused");
    } else {
      WriteAll(path, content);
      m_w.log.push_back("host:save-close");
    }
    open = false;
  }
  void CloseOnly() override {
    m_w.log.push_back("host:close");
    open = false;
  }
  // Logged before the failure is decided, so a failed attempt shows in the log too. On success the
  // document moves to the target, as in an office program, and a later SaveAndClose writes there;
  // on failure path and file stay as they were.
  bool SaveActiveAs(const CString& target) override {
    m_w.log.push_back("host:save-as " + m_w.Short(target));
    if (saveAsFails) return false;
    WriteAll(target.ToUtf8(), content);
    path = target.ToUtf8();
    saved = true;
    return true;
  }
  bool OpenDocument(const CString& target) override {
    m_w.log.push_back("host:open " + m_w.Short(target));
    path = target.ToUtf8();
    open = true;
    return true;
  }

 private:
  World& m_w;
};

class FakeData : public IOfficeStoreData {
 public:
  explicit FakeData(World& w) : m_w(w) {}
  std::string docPath;          // the file the stored copies keep
  std::vector<StoredDoc> docs;  // in the themes' order
  bool grantMaster = true;

  // Paths are compared as exact text, so a file saved under a new name has no stored copies.
  std::vector<StoredDoc> FindDocuments(const CString& path) override {
    return path.ToUtf8() == docPath ? docs : std::vector<StoredDoc>();
  }
  // The first match in the order of docs wins. With theme 1 published but not writable and theme 2
  // published and writable, kSharedWritable gives 2. A private copy is one with state 0, whether
  // writable or not. 0 means no match, so the cases use theme numbers from 1 up.
  long ThemeOf(const CString& path, StoredDocKind kind) override {
    for (const StoredDoc& d : FindDocuments(path)) {
      if (kind == kSharedWritable && d.writable && (d.sharedState == kStatePublished || d.sharedState == kStateOnHold))
        return d.theme;
      if (kind == kPrivate && d.sharedState == 0) return d.theme;
    }
    return 0;
  }
  // Answers with a changed copy; the entry in docs keeps its old localMaster. A refusal is told by
  // that flag alone, not by an error.
  StoredDoc FetchMasterLocation(const StoredDoc& doc) override {
    m_w.log.push_back("data:fetch-master " + std::to_string(doc.id));
    StoredDoc now = doc;
    now.localMaster = grantMaster;
    return now;
  }
  void UpdateDocument(const StoredDoc& doc, const CString& comment, bool keep) override {
    m_w.log.push_back("data:update " + std::to_string(doc.theme) + ":" + std::to_string(doc.id) + " " +
                      comment.ToUtf8() + (keep ? " keep" : ""));
  }
  // The fixed id 77 is what the expected "ui:show 5:77 1" lines refer to.
  long AddFileArticle(const NewItemChoice& choice, const CString& path) override {
    m_w.log.push_back("data:add " + std::to_string(choice.themeId) + " " + m_w.Short(path));
    return 77;
  }

 private:
  World& m_w;
};

class FakeUi : public IOfficeStoreUi {
 public:
  explicit FakeUi(World& w) : m_w(w) {}
  bool newItemOk = true;
  // The colon cannot stay in the file name: the expected paths show "Report Q1".
  std::string title = "Report: Q1";
  bool commentOk = true;

  // The call is logged before the answer, so a cancelled dialog still leaves its line. An accepted
  // one gives theme 5 and the folder theme5, which is not created here.
  std::optional<NewItemChoice> NewItem(const CString& proposed) override {
    m_w.log.push_back("ui:new-item '" + proposed.ToUtf8() + "'");
    if (!newItemOk) return std::nullopt;
    NewItemChoice c;
    c.themeId = 5;
    c.title = CString::FromUtf8(title);
    c.dataFolder = CString::FromUtf8(m_w.folder + "/theme5");
    return c;
  }
  // The comment is filled in even when the dialog is cancelled, so a flow that ignores the result
  // would show up as an extra data:update line. keep is handed back false, so the expected updates
  // end without " keep".
  bool AskComment(const StoredDoc& doc, CString& comment, bool& keep) override {
    m_w.log.push_back("ui:comment " + std::to_string(doc.id));
    comment = u"new version";
    keep = false;
    return commentOk;
  }
  void ShowStoredArticle(long theme, long article, long flag) override {
    m_w.log.push_back("ui:show " + std::to_string(theme) + ":" + std::to_string(article) + " " + std::to_string(flag));
  }
  void RefreshClient(long theme, long article) override {
    m_w.log.push_back("ui:refresh " + std::to_string(theme) + ":" + std::to_string(article));
  }
  // The second text is logged only for the message about the holder, as in "ui:info 1056 Plan
  // Anna"; for other ids the cases do not depend on it.
  void Info(int id, const CString& a, const CString& b) override {
    m_w.log.push_back("ui:info " + std::to_string(id) + (a.IsEmpty() ? "" : " " + m_w.Short(a)) +
                      (id == kInfoCannotTakeMaster && !b.IsEmpty() ? " " + b.ToUtf8() : ""));
  }
  void ShowError(const CString& text) override { m_w.log.push_back("ui:error " + text.ToUtf8()); }
  void BeginWait(const CString&) override { ++waits; }
  void EndWait() override {}
  int waits = 0;

 private:
  World& m_w;
};

// differs defaults to true, so a published copy counts as changed against its release unless a
// case says otherwise. Title and holder are fixed because the 1056 line prints them.
StoredDoc Doc(long theme, long id, long state, bool writable, bool differs = true) {
  StoredDoc d;
  d.theme = theme;
  d.id = id;
  d.sharedState = state;
  d.writable = writable;
  d.differsFromRelease = differs;
  d.title = u"Plan";
  d.holder = u"Anna";
  return d;
}

// Holds references, so what a setup changes is what the click then sees.
struct Fixture {
  FakeHost& host;
  FakeData& data;
  FakeUi& ui;
  World& world;
};

// The expected list is the complete log, so an extra call fails a case as surely as a missing one.
// readOnlyAfter is looked at only when contentAfter is not empty.
struct Case {
  const char* name;
  // The document's file relative to the case folder ("" for a never saved one),
  // whether it exists read-only, and the rest of the setup.
  std::string file;
  bool readOnly;
  std::function<void(Fixture&)> setup;
  std::vector<std::string> expected;
  // The file's content and read-only state afterwards ("" content: not checked).
  std::string contentAfter;
  bool readOnlyAfter;
};

// Built on the first call and kept to the end of the run, so it is ready however early the
// instantiation below asks for its size. Tests are named by position: a case inserted in the
// middle renumbers those after it.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"a never saved document goes into the theme's data folder with its format's extension",
       "", false, [](Fixture& s) { s.host.extension = ".ods"; },
       {"ui:new-item ''", "host:save-as theme5/Report Q1.ods", "host:save-close", "data:add 5 theme5/Report Q1.ods",
        "ui:show 5:77 1"},
       "", false},
      {"a second document of the same title takes the next free slot folder",
       "", false,
       [](Fixture& s) { WriteAll(s.world.folder + "/theme5/Report Q1.odt", "first"); },
       {"ui:new-item ''", "host:save-as theme5/Slot1/Report Q1.odt", "host:save-close",
        "data:add 5 theme5/Slot1/Report Q1.odt", "ui:show 5:77 1"},
       "", false},
      {"a saved document outside any theme keeps its place",
       "mine/letter.odt", false, [](Fixture&) {},
       {"ui:new-item 'letter'", "host:save-close", "data:add 5 mine/letter.odt", "ui:show 5:77 1"},
       "changed", false},
      {"cancelling the new-item dialog stores nothing and leaves the document open",
       "mine/letter.odt", false, [](Fixture& s) { s.ui.newItemOk = false; },
       {"ui:new-item 'letter'"},
       "original", false},
      {"a read-only theme document without changes is shown and closed",
       "theme1/plan.odt", true,
       [](Fixture& s) {
         // With nothing changed there is nothing to save, so the missing write right does not
         // matter.
         s.host.saved = true;
         s.data.docs = {Doc(1, 10, kStatePublished, false)};
       },
       {"ui:show 1:10 0", "host:close"},
       "original", true},
      {"a changed read-only document whose copy is writable: the master location is taken and the file updated",
       "theme1/plan.odt", true,
       [](Fixture& s) {
         // The edits go to the temporary copy before the read-only document is closed, and only
         // then is plan.odt opened again. The later host:save-close, instead of host:save-refused,
         // shows that the file had become writable by then.
         s.host.saved = false;
         s.data.docs = {Doc(1, 10, kStatePublished, true)};
       },
       {"data:fetch-master 10", "ui:refresh 1:10", "host:save-as <temp>", "host:close", "host:open theme1/plan.odt",
        "ui:comment 10", "host:save-close", "data:update 1:10 new version", "ui:show 1:10 0"},
       "changed", false},
      {"a changed read-only document held by another member names the holder and stays open",
       "theme1/plan.odt", true,
       [](Fixture& s) {
         s.host.saved = false;
         s.data.docs = {Doc(1, 10, kStatePublished, true)};
         // The refused master location ends the flow: no refresh, no temporary copy, and the file
         // keeps its read-only state.
         s.data.grantMaster = false;
       },
       {"data:fetch-master 10", "ui:info 1056 Plan Anna"},
       "original", true},
      {"a changed read-only document the user may not write leaves the theme's file untouched and is offered as new",
       "theme5/plan.odt", true,
       [](Fixture& s) {
         s.host.saved = false;
         s.data.docs = {Doc(5, 10, kStatePublished, false)};
         // The dialog's folder is theme5, where the read-only plan.odt already lies, so this title
         // collides with the very file that must not change. The new document has to move on to
         // Slot1.
         s.ui.title = "plan";
       },
       {"ui:new-item 'plan'", "host:save-as theme5/Slot1/plan.odt", "host:save-close",
        "data:add 5 theme5/Slot1/plan.odt", "ui:show 5:77 1"},
       "original", true},
      {"a changed read-only document whose writable copy is not published is saved and shown",
       "theme1/plan.odt", true,
       [](Fixture& s) {
         s.host.saved = false;
         // State 0 is a private copy, so neither the master location nor a comment is asked for;
         // the file only has to become writable before the save.
         s.data.docs = {Doc(1, 10, 0, true)};
       },
       {"host:save-close", "ui:show 1:10 0"},
       "changed", false},
      {"a changed read-only file of the user's own, in no theme, is stored as new",
       "mine/letter.odt", true, [](Fixture& s) { s.host.saved = false; },
       {"ui:new-item 'letter'", "host:save-close", "data:add 5 mine/letter.odt", "ui:show 5:77 1"},
       "changed", false},
      {"saving the temporary copy fails: information 1534, the theme's file unchanged",
       "theme1/plan.odt", true,
       [](Fixture& s) {
         s.host.saved = false;
         // The file ends up writable although its content is still "original": the permission is
         // not put back when the flow gives up. No host:close follows, so the document with its
         // edits stays open.
         s.host.saveAsFails = true;
         s.data.docs = {Doc(1, 10, kStatePublished, true)};
       },
       {"data:fetch-master 10", "ui:refresh 1:10", "host:save-as <temp>", "ui:info 1534 <temp>"},
       "original", false},
      {"a writable shared document in two themes: one comment, both copies updated, the first shown",
       "shared/plan.odt", false,
       [](Fixture& s) { s.data.docs = {Doc(1, 10, kStatePublished, true), Doc(2, 20, kStateOnHold, true, false)}; },
       {"ui:comment 10", "host:save-close", "data:update 1:10 new version", "data:update 2:20 new version",
        "ui:show 1:10 0"},
       "changed", false},
      {"a published copy equal to the released version is not touched",
       "shared/plan.odt", false,
       [](Fixture& s) {
         // Copy 1 equals its release and drops out, so the comment is asked for 20 and 2:20 is
         // shown. The equality counts only for published copies: in the case before, the copy on
         // hold has differs false as well and is still updated.
         s.data.docs = {Doc(1, 10, kStatePublished, true, false), Doc(2, 20, kStatePublished, true, true)};
       },
       {"ui:comment 10", "host:save-close", "data:update 2:20 new version", "ui:show 2:20 0"},
       "changed", false},
      {"copies the user may not write are skipped",
       "shared/plan.odt", false,
       [](Fixture& s) { s.data.docs = {Doc(1, 10, kStatePublished, false), Doc(2, 20, kStatePublished, true)}; },
       {"ui:comment 20", "host:save-close", "data:update 2:20 new version", "ui:show 2:20 0"},
       "changed", false},
      {"cancelling the comment leaves the document open and every copy unchanged",
       "shared/plan.odt", false,
       [](Fixture& s) {
         s.data.docs = {Doc(1, 10, kStatePublished, true)};
         // The comment is asked for before the save, which is why a cancel can leave the file at
         // "original".
         s.ui.commentOk = false;
       },
       {"ui:comment 10"},
       "original", false},
      {"a document stored only privately is saved, closed and its theme opened without an article",
       "own/plan.odt", false, [](Fixture& s) { s.data.docs = {Doc(3, 30, 0, true)}; },
       {"host:save-close", "ui:show 3:0 0"},
       "changed", false},
      {"no active document: nothing happens",
       "", false, [](Fixture& s) { s.host.open = false; }, {}, "", false},
      {"a title that leaves no file name stores nothing",
       "", false, [](Fixture& s) { s.ui.title = "<>:*?"; }, {"ui:new-item ''", "ui:info 34002"}, "", false},
      {"a title starting with dots gives a file name that is not hidden",
       "", false, [](Fixture& s) { s.ui.title = "../.plan"; },
       {"ui:new-item ''", "host:save-as theme5/plan.odt", "host:save-close", "data:add 5 theme5/plan.odt",
        "ui:show 5:77 1"},
       "", false},
      {"a title of dots alone stores nothing",
       "", false, [](Fixture& s) { s.ui.title = ". .."; }, {"ui:new-item ''", "ui:info 34002"}, "", false},
  };
  return cases;
}

// The parameter is an index into Cases(); the readable name of a case appears through SCOPED_TRACE
// when it fails.
class OfficeStoreFlow : public ::testing::TestWithParam<size_t> {};

TEST_P(OfficeStoreFlow, Case) {
  const Case& c = Cases()[GetParam()];
  SCOPED_TRACE(c.name);
  World world;
  world.folder = kel::test::NewTempDir("office");
  FakeHost host(world);
  FakeData data(world);
  FakeUi ui(world);
  // Without a file both paths stay empty, which FakeHost treats as a document never saved.
  if (!c.file.empty()) {
    host.path = world.folder + "/" + c.file;
    data.docPath = host.path;
    // Differs from FakeHost's "changed", so the content afterwards tells whether a save reached
    // this file. The write has to come before the chmod, since a normal user cannot open a 0444
    // file for writing.
    WriteAll(host.path, "original");
    if (c.readOnly) ::chmod(host.path.c_str(), 0444);
  }
  Fixture setup{host, data, ui, world};
  c.setup(setup);

  // The store object is a temporary and is destroyed at the end of this statement, so whatever its
  // destructor does is over before the checks.
  COfficeStore(host, data, ui).OnClick();

  EXPECT_EQ(world.log, c.expected);
  if (!c.contentAfter.empty()) {
    // Reads the file the case began with, not the one the host ended on. In the theme5/plan.odt
    // case the host finishes at theme5/Slot1/plan.odt, while the first file must still hold
    // "original".
    EXPECT_EQ(StoreReadAll(host.path.empty() ? data.docPath : data.docPath), c.contentAfter);
    EXPECT_EQ(IsReadOnly(data.docPath), c.readOnlyAfter);
  }
  // The temporary copy's private folder is gone again.
  size_t left = 0;
  // Iterating over a folder that does not exist would throw, and the temp folder need not exist in
  // cases that make no temporary copy. Only names beginning with "Qel" are counted.
  if (fs::exists(kel::TempFolder()))
    for (const auto& e : fs::directory_iterator(kel::TempFolder())) left += e.path().filename().string().rfind("Qel", 0) == 0;
  EXPECT_EQ(left, 0u);
}

// The end of the range is exclusive, so the last index is the size minus one.
INSTANTIATE_TEST_SUITE_P(Table, OfficeStoreFlow, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return "case" + std::to_string(info.param); });

// The temporary copy is made in a folder only the user can enter.
TEST(OfficeStoreTemp, TheTemporaryCopyLiesInAPrivateFolder) {
  World world;
  world.folder = kel::test::NewTempDir("office");
  // The folder is removed again before OnClick returns, so its mode can only be read while the
  // save is running. The call is then passed on to FakeHost, and the flow goes on as usual.
  struct ProbeHost : FakeHost {
    using FakeHost::FakeHost;
    unsigned folderMode = 0;
    bool SaveActiveAs(const CString& target) override {
      struct stat st {};
      ::stat(fs::path(target.ToUtf8()).parent_path().c_str(), &st);
      // The mask drops the file type and keeps the permission bits. If stat fails, the zeroed
      // struct gives 0 and the test fails.
      folderMode = st.st_mode & 0777;
      return FakeHost::SaveActiveAs(target);
    }
  } host(world);
  FakeData data(world);
  FakeUi ui(world);
  host.path = data.docPath = world.folder + "/theme1/plan.odt";
  WriteAll(host.path, "original");
  ::chmod(host.path.c_str(), 0444);
  // A changed read-only document with a writable published copy is the combination that leads
  // through the temporary copy. The flow saves under another name just once, so folderMode belongs
  // to that folder.
  host.saved = false;
  data.docs = {Doc(1, 10, kStatePublished, true)};
  COfficeStore(host, data, ui).OnClick();
  EXPECT_EQ(host.folderMode, 0700u);
}

// A data-store error during the click is shown, and the add-in stays usable.
TEST(OfficeStoreErrors, ADataStoreErrorIsShown) {
  World world;
  world.folder = kel::test::NewTempDir("office");
  struct FailingData : FakeData {
    using FakeData::FakeData;
    // The error's text, without its number, is what the user interface is expected to show.
    long ThemeOf(const CString&, StoredDocKind) override { throw mySTL::Error(12001, u"database locked"); }
  };
  FakeHost host(world);
  FailingData data(world);
  FakeUi ui(world);
  host.path = data.docPath = world.folder + "/shared/plan.odt";
  WriteAll(host.path, "original");
  COfficeStore(host, data, ui).OnClick();
  // The single line also shows that the error came before any dialog, save or close, and that it
  // did not leave OnClick as an exception.
  EXPECT_EQ(world.log, std::vector<std::string>{"ui:error database locked"});
}

}  // namespace
