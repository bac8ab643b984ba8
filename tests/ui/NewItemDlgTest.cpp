// The new-item dialog from its templates, driven inside its modal loop, with shell
// templates in the registry stand-in and a real database.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/dialogs/NewItemDlg.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/interchange/outlook/OfficePresent.h"
#include "platform/qtui/Presenter.h"
#include "platform/shell/ShellRun.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ModalSteps.h"
#include "tests/ui/UiTestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Stands in for the program around the dialog: the overrides note what the dialog reports and do
// nothing further, so a test can look at the vectors once DoModal has returned.
class TestNewDlg : public MNewDlgBase {
 public:
  using MNewDlgBase::MNewDlgBase;
  std::vector<long> created;
  // Holds the article's ID and not the reference, which the callback gets only for the length of
  // the call. One successful OK adds one entry; a failed creation adds none.
  std::vector<long> documents;
  void OnCreateItem(long kind) override { created.push_back(kind); }
  void OnDocumentCreated(MArticleEx& article) override { documents.push_back(article.GetID()); }
  void OnCreateTicket(long) override {}
};

// Creates the key under HKEY_CLASSES_ROOT, or opens it if it exists, and writes one string value;
// a null name writes the key's default value. A failing ASSERT leaves just this helper: the value
// is then not written, but the calling test goes on with the failure noted.
void SetText(const std::u16string& key, const char16_t* name, const std::u16string& text) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), 0);
  // The size is in bytes and counts the closing zero, as REG_SZ wants: "hello" gives (5 + 1) * 2 =
  // 12.
  RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  RegCloseKey(h);
}

// Gives each test a logged-in theme with its own data folder and exactly one template, ".doc", so
// row 0 of the template list is known. Message boxes are recorded instead of shown, since a real
// one would stop the modal loop waiting for a user.
struct NewItemFixture : ::testing::Test {
  std::string path = NewDatabaseFile("newitem");
  MManagerEx man;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* previous = nullptr;
  std::string dataDir;
  long theme = 0;
  // A new document is handed to the background manager for its index: no manager
  // program is started from a test (it would stay behind in its first-start wizard).
  kel::test::RecordingLauncher noManager;

  // The order matters: the recorder is in place before the database is touched, and the theme row
  // must exist, with its data folder, before Login can take its ID.
  void SetUp() override {
    noManager.answer = false;
    previous = kel::ui::SetMessageBoxService(&boxes);
    dataDir = NewTempDir("newitem-data");
    man.Open(CString::FromUtf8(path));
    // The row carries the data folder, which is where the dialog puts new documents; the tests
    // look for their files there.
    theme = AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team", CString::FromUtf8(dataDir));
    man.Login(theme, false);
    const std::string icon = NewTempDir("icons") + "/doc.png";
    WriteFile(icon, "png");
    // The chain the shell uses: the extension's default value names the class Kel.Word, and that
    // key's default value is the text listed as the template's name.
    SetText(u".doc", nullptr, u"Kel.Word");
    SetText(u"Kel.Word", nullptr, u"Word Document");
    SetText(u"Kel.Word\\DefaultIcon", nullptr, CString::FromUtf8(icon + ",0").Str());
    // The Data value is the content of a file made from this template, so a new ".doc" holds
    // "hello". This is how a later test tells a template's document from one made by the office
    // program.
    SetText(u".doc\\ShellNew", u"Data", u"hello");
  }
  // The keys lie under a root shared by all tests, so they must go or the next test would list
  // extra templates. The spreadsheet and text keys are written by one test only; for the others
  // the delete finds nothing and its result is ignored.
  void TearDown() override {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, u".doc");
    RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Kel.Word");
    for (const char16_t* key : {u".xls", u"Kel.Sheet", u".txt", u"Kel.Text"}) RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
    // The recorder is a member of the fixture and dies with it; leaving it installed would leave
    // the service pointing at a destroyed object.
    kel::ui::SetMessageBoxService(previous);
  }
  static MListViewCtrl Kinds(HWND d) { return MListViewCtrl(::GetDlgItem(d, MNewDlgBase::kKinds)); }
  static int RowOf(MListViewCtrl list, long kind) {
    for (int i = 0; i < list.GetItemCount(); ++i)
      if (static_cast<long>(list.GetItemData(i)) == kind) return i;
    return -1;
  }
  // Finds the document page by what it holds: walks the dialog's direct children and takes the
  // first that has the name field, 1092. Gives null when no child has it, which callers must check
  // before using the page.
  static HWND Page(HWND d) {
    for (HWND c = ::GetWindow(d, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
      if (::GetDlgItem(c, 1092)) return c;
    return nullptr;
  }
  // A click with the mouse, through the toolkit, on the text of the template's row (the
  // first row unless given), well right of its icon.
  static void ClickTemplate(HWND page, int row = 0) {
    HWND list = ::GetDlgItem(page, 1049);
    RECT rc{};
    // LVM_GETITEMRECT reads the wanted part of the row from the left field and then overwrites the
    // whole rectangle, so this must be set before the call.
    rc.left = LVIR_BOUNDS;
    ASSERT_TRUE(::SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rc)));
    QWidget* widget = kel::qtui::WidgetOf(list);
    ASSERT_NE(widget, nullptr);
    // Aims 80 pixels right of the row's left edge and at its middle height: a row from 20 to 40 is
    // clicked at 30.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(rc.left + 80, (rc.top + rc.bottom) / 2));
    // Lets the events that the click left behind run, so that the selection and the page's
    // reaction are settled before the check and before the caller reads the name field.
    PumpUi();
    ASSERT_EQ(MListViewCtrl(list).GetSingleSel(), row) << "the click selects the row it lands on";
  }
  static CString Text(HWND w, int id) { return kel::dialogs::ControlText(w, id); }
};

TEST(NewDocumentPath, ANameNeverLeavesTheDataFolder) {
  CShellNewMenu::CItem doc;
  doc.extension = u".doc";
  const CString folder = CString::FromUtf8(NewTempDir("newdoc"));
  // Blanks around the name are cut off and the template's extension is added.
  EXPECT_EQ(MNewDlgBase::NewDocumentPath(folder, u" Report ", doc), folder + u"/Report.doc");
  // An extension that is already the template's own is not added twice.
  EXPECT_EQ(MNewDlgBase::NewDocumentPath(folder, u"Report.doc", doc), folder + u"/Report.doc");
  // A foreign extension counts as part of the name and stays, so the file still ends in the
  // template's one.
  EXPECT_EQ(MNewDlgBase::NewDocumentPath(folder, u"Report.txt", doc), folder + u"/Report.txt.doc");
  // Refusal is an empty path. It covers both kinds of slash, a name that is nothing but the
  // extension or blanks, and two dots in a row even in the middle of a name, as in "x..y".
  for (const char16_t* refused : {u"../evil", u"a/b", u"a\\b", u"..", u".doc", u"   ", u"x..y"})
    EXPECT_EQ(MNewDlgBase::NewDocumentPath(folder, refused, doc), CString()) << CString(refused);
}

TEST_F(NewItemFixture, TheTemplateGivesTheNameItsExtensionAndOkCreatesTheDocument) {
  TestNewDlg dlg(man, MNewDlgBase::ndtDocument);
  // Copied out of the steps, because the controls are gone by the time DoModal returns.
  CString afterClick;
  ModalSteps steps([&](HWND d) {
    EXPECT_EQ(Kinds(d).GetItemCount(), 1);
    HWND page = Page(d);
    if (!page) {
      // Returning alone would leave the modal loop running and the test hanging, so the step notes
      // the failure and cancels the dialog.
      ADD_FAILURE() << "no document page";
      ::SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    ::SetDlgItemTextW(page, 1092, u"Report.txt");
    // Choosing a template swaps the extension already in the field: "Report.txt" becomes
    // "Report.doc". A name typed afterwards is not swapped; OK appends to it, giving
    // "Report.txt.doc" below.
    ClickTemplate(page);
    afterClick = Text(page, 1092);
    ::SetDlgItemTextW(page, 1092, u"../outside");
    ::SendMessageW(d, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(::IsWindow(d)) << "a name with a folder part is refused";
    ::SetDlgItemTextW(page, 1092, u"Report.txt");
    ::SendMessageW(d, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(dlg.DoModal(nullptr), IDOK);
  EXPECT_EQ(afterClick, CString(u"Report.doc"));
  // Exactly one box: the refused "../outside" raised it, and the accepted name raised none.
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(CString(boxes.Boxes()[0].text.c_str()), CStringResource(1029));
  EXPECT_TRUE(std::filesystem::exists(dataDir + "/Report.txt.doc"));
  // Where "../outside" would have landed had the name simply been joined to the folder.
  EXPECT_FALSE(std::filesystem::exists(dataDir + "/../outside.doc"));
  EXPECT_EQ(dlg.documents.size(), 1u);
}

// Here the name itself is good, so the failure comes from making the file and not from the check
// of the name.
TEST_F(NewItemFixture, ADocumentThatCannotBeCreatedIsReportedAndTheDialogStays) {
  TestNewDlg dlg(man, MNewDlgBase::ndtDocument);
  bool stayed = false;
  ModalSteps steps([&](HWND d) {
    HWND page = Page(d);
    if (!page) {
      ADD_FAILURE() << "no document page";
      ::SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    ClickTemplate(page);
    ::SetDlgItemTextW(page, 1092, u"Blocked");
    // Removed after the template was chosen and right before OK, so the dialog has opened and
    // filled normally and meets the missing folder only when it writes.
    std::filesystem::remove_all(dataDir);  // the theme's data folder went away meanwhile
    ::SendMessageW(d, WM_COMMAND, IDOK, 0);
    // Must be read before the cancel that follows, which closes the window.
    stayed = ::IsWindow(d) != FALSE;
    ::SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(dlg.DoModal(nullptr), IDCANCEL);
  EXPECT_TRUE(stayed);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  CString expected;
  // The message names the full path that was tried, with the template's extension added to the
  // typed "Blocked".
  expected.Format(CStringResource(2357).GetString(), CString::FromUtf8(dataDir + "/Blocked.doc").GetString());
  EXPECT_EQ(CString(boxes.Boxes()[0].text.c_str()), expected);
  EXPECT_TRUE(dlg.documents.empty());
}

TEST_F(NewItemFixture, TheShortcutOnlyTypeOffersOneKindThatStaysSelected) {
  TestNewDlg dlg(man, MNewDlgBase::ndtThemeShortcut);
  int kinds = 0;
  bool stillSelected = false;
  ModalSteps steps([&](HWND d) {
    MListViewCtrl list = Kinds(d);
    kinds = list.GetItemCount();
    // Takes the selection away as a click on empty space would; the dialog has to put it back,
    // since OK needs a selected kind.
    list.SetItemState(0, 0, LVIS_SELECTED);
    stillSelected = list.GetSingleSel() == 0;
    ::SendMessageW(d, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(dlg.DoModal(nullptr), IDOK);
  EXPECT_EQ(kinds, 1);
  EXPECT_TRUE(stillSelected);
  // OK leaves a shortcut article behind, and its reference is the name of the theme, "Team" from
  // the fixture.
  MArticleEnumPtr shortcuts = man.GetArticles(queryThemeShortCuts)->GetEnumerator();
  ASSERT_TRUE(shortcuts->MoveNext());
  EXPECT_EQ(shortcuts->GetCurrent()->GetArtRef(), CString(u"Team"));
}

TEST_F(NewItemFixture, TicketsWithoutBusinessCasesOfferNothing) {
  TestNewDlg dlg(man, MNewDlgBase::ndtTicket);
  // This and the flag below start at values the checks reject, so the test also fails if the steps
  // never ran.
  int kinds = -1;
  bool ok = true;
  // Zero-filled and one unit longer than the count given to GetWindowTextW, so the text is
  // terminated whatever its length.
  char16_t caption[128] = {};
  ModalSteps steps([&](HWND d) {
    kinds = Kinds(d).GetItemCount();
    ok = ::IsWindowEnabled(::GetDlgItem(d, IDOK)) != FALSE;
    ::GetWindowTextW(d, caption, 127);
    ::SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(dlg.DoModal(nullptr), IDCANCEL);
  EXPECT_EQ(kinds, 0);
  EXPECT_FALSE(ok);
  // The caption names the dialog (it once named the manager's new-theme command).
  EXPECT_EQ(std::u16string(caption), u"New Item");
}

// A launcher that starts only the office program found on the PATH (the real way);
// everything else, the background manager above all, is taken for found but refused.
class OfficeOnlyLauncher : public kel::shell::Launcher {
 public:
  // Installs itself on construction and remembers the launcher it replaces; the destructor puts
  // that one back. Such objects must therefore end in the reverse order of their making, as locals
  // do.
  OfficeOnlyLauncher() : m_previous(kel::shell::SetLauncher(this)) {}
  ~OfficeOnlyLauncher() override { kel::shell::SetLauncher(m_previous); }
  std::string FindProgram(const std::string& name) override {
    // Only the office program is really looked up. Any other name comes back unchanged, which
    // counts as found, so the refusal happens at the start and not at the search.
    return name == "soffice" ? kel::shell::Launcher::FindProgram(name) : name;
  }
  bool StartProcess(const std::string& program, const std::vector<std::string>& args,
                    const kel::shell::StartOptions& options, kel::shell::StartedProcess* started) override {
    // Accepts a path ending in "/soffice", 8 characters. The length is tested first because size()
    // - 8 would wrap around for a shorter string; a bare "soffice", with 7, is refused.
    if (program.size() < 8 || program.compare(program.size() - 8, 8, "/soffice") != 0) {
      // Failure looks like that of a program that does not exist, for callers that read errno.
      errno = ENOENT;
      return false;
    }
    return kel::shell::Launcher::StartProcess(program, args, options, started);
  }

 private:
  kel::shell::Launcher* m_previous;
};

// The PATH with a folder in front, for a scope.
class PathInFront {
 public:
  // The old value is copied into a string at once, because setenv may make the pointer from getenv
  // invalid. With "/tmp/o" in front of "/usr/bin" the result is "/tmp/o:/usr/bin", and the search,
  // going from left to right, meets the folder first.
  explicit PathInFront(const std::string& folder) : m_old(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", (folder + ":" + m_old).c_str(), 1);
  }
  ~PathInFront() { setenv("PATH", m_old.c_str(), 1); }

 private:
  std::string m_old;
};

// A stand-in for LibreOffice: it notes its arguments and writes what --convert-to asks
// into --outdir, named as LibreOffice names an untitled document; only the parts whose
// libraries lie beside it are installed.
std::string FakeOffice(const std::vector<std::string>& parts) {
  const std::string folder = NewTempDir("fake-office");
  // The script writes its arguments, one per line, before the loop shifts them away. The loop then
  // keeps the two values it needs: "--outdir /tmp/o --convert-to odt" ends in the file
  // "/tmp/o/.odt", with nothing before the dot.
  WriteFile(folder + "/soffice",
            "#!/bin/sh\n"
            "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"
            "out=''; fmt=''\n"
            "while [ $# -gt 0 ]; do case \"$1\" in --outdir) out=\"$2\"; shift;; --convert-to) fmt=\"$2\"; shift;; "
            "esac; shift; done\n"
            "printf 'made by the office' > \"$out/.$fmt\"\n");
  // Without the execute permission the script could not be started.
  std::filesystem::permissions(folder + "/soffice", std::filesystem::perms::owner_all);
  // Empty files are enough, as the first case shows: the part's presence is judged without loading
  // it.
  for (const std::string& part : parts) WriteFile(folder + "/" + part, "");
  return folder;
}

// With "create it with its application" ticked, the office program of this system
// makes the new document in its own format; the box is offered for text documents,
// spreadsheets and presentations, and greyed where that part of the program is missing.
TEST_F(NewItemFixture, TheOfficeProgramMakesTheNewDocumentWhereItIsInstalled) {
  const std::string icon = NewTempDir("office-icons") + "/kind.png";
  WriteFile(icon, "png");
  const std::u16string iconValue = CString::FromUtf8(icon + ",0").Str();
  SetText(u".xls", nullptr, u"Kel.Sheet");
  SetText(u"Kel.Sheet", nullptr, u"Spreadsheet");
  SetText(u"Kel.Sheet\\DefaultIcon", nullptr, iconValue);
  SetText(u".xls\\ShellNew", u"Data", u"cells");
  SetText(u".txt", nullptr, u"Kel.Text");
  SetText(u"Kel.Text", nullptr, u"Text Document");
  SetText(u"Kel.Text\\DefaultIcon", nullptr, iconValue);
  SetText(u".txt\\ShellNew", u"Data", u"plain");
  // Declared before the PATH guard, so at the end the PATH is restored first and the former
  // launcher after it.
  OfficeOnlyLauncher launcher;
  // Only the Writer library is there, so the box is live for text documents and grey for
  // spreadsheets.
  const std::string office = FakeOffice({"libswlo.so"});
  PathInFront path(office);
  struct Case {
    const char* what;
    const char16_t* type;  // the template's name
    const char16_t* name;
    // The tick is set even where the box is grey or hidden: "Sums" and "Notes" have it and still
    // must come from their templates, so an unavailable box has to be ignored on OK.
    bool shown, enabled, tick;
    const char* file;      // what is made in the data folder
    const char* content;
  } cases[] = {
      {"a text document, made by the office", u"Word Document", u"Letter", true, true, true, "Letter.odt",
       "made by the office"},
      {"a text document from its template", u"Word Document", u"Memo", true, true, false, "Memo.doc", "hello"},
      {"a spreadsheet without its part", u"Spreadsheet", u"Sums", true, false, true, "Sums.xls", "cells"},
      {"plain text is no office document", u"Text Document", u"Notes", false, false, true, "Notes.txt", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file's existence is the sign that the office ran, so one from an earlier case must not
    // remain. Removing a missing file is no error.
    std::filesystem::remove(office + "/args.txt");
    TestNewDlg dlg(man, MNewDlgBase::ndtDocument);
    bool shown = false, enabled = false;
    ModalSteps steps([&](HWND d) {
      HWND page = Page(d);
      MListViewCtrl list(::GetDlgItem(page, 1049));
      int row = -1;
      // Three templates are listed here, so the row is looked up by its text and no order is
      // assumed.
      for (int i = 0; i < list.GetItemCount(); ++i)
        if (list.GetItemText(i, 0) == CString(c.type)) row = i;
      list.SelectItem(row);
      // Selecting a row from code sends no click, and the page decides about the box on the click,
      // so the notification is sent by hand.
      NMITEMACTIVATE click{};
      click.hdr = NMHDR{list.m_hWnd, 1049, static_cast<UINT>(NM_CLICK)};
      click.iItem = row;
      ::SendMessageW(page, WM_NOTIFY, 1049, reinterpret_cast<LPARAM>(&click));
      HWND box = ::GetDlgItem(page, 1337);
      shown = ::IsWindowVisible(box) != FALSE;
      enabled = ::IsWindowEnabled(box) != FALSE;
      // Sets the mark directly, which works on a disabled or hidden box too.
      if (c.tick) ::CheckDlgButton(page, 1337, BST_CHECKED);
      ::SetDlgItemTextW(page, 1092, c.name);
      ::SendMessageW(d, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), IDOK);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(enabled, c.enabled);
    // The file's name and content both tell its maker: the office gives "Letter.odt" in its own
    // format, the template gives "Memo.doc" with "hello".
    EXPECT_EQ(ReadFile(dataDir + "/" + c.file), c.content);
    EXPECT_EQ(dlg.documents.size(), 1u);
    const bool byOffice = std::string(c.content) == "made by the office";
    EXPECT_EQ(std::filesystem::exists(office + "/args.txt"), byOffice);
    if (byOffice) {
      const std::string args = ReadFile(office + "/args.txt");
      EXPECT_NE(args.find("--headless\n"), std::string::npos) << args;
      // With one argument per line, this match also proves that the format directly follows its
      // switch.
      EXPECT_NE(args.find("--convert-to\nodt\n"), std::string::npos) << args;
      EXPECT_NE(args.find("private:factory/swriter\n"), std::string::npos) << args;
      EXPECT_NE(args.find("-env:UserInstallation=file://"), std::string::npos) << "never the user's own profile";
    }
  }
  // Without the office program on the PATH the box cannot be ticked.
  setenv("PATH", NewTempDir("no-office").c_str(), 1);
  // Earlier cases found the program, so the answer must follow the PATH of the moment. The PATH
  // guard restores the old value when the test ends.
  EXPECT_FALSE(MOffice::CLibreOfficePresent(MOffice::odkText).IsPresent());
}

// The real LibreOffice, where it is installed, makes an empty text document of its own.
TEST(LibreOffice, AnEmptyTextDocumentOfItsOwnFormat) {
  if (!MOffice::CLibreOfficePresent(MOffice::odkText).IsPresent())
    GTEST_SKIP() << "LibreOffice Writer is not installed here";
  // Goes in as "Letter.doc" and is changed by the call to name the file really made, "Letter.odt".
  CString path = CString::FromUtf8(NewTempDir("real-office") + "/Letter.doc");
  ASSERT_TRUE(MOffice::LibreOfficeNewFile(MOffice::odkText, path));
  EXPECT_EQ(CFile(path).GetNameWithouPath(), CString(u"Letter.odt"));
  const std::string bytes = ReadFile(path.ToUtf8());
  EXPECT_EQ(bytes.substr(0, 2), "PK") << "a zip package";
  // Can be searched in the raw bytes because an OpenDocument package stores its type entry
  // uncompressed.
  EXPECT_NE(bytes.find("application/vnd.oasis.opendocument.text"), std::string::npos);
  // An existing file is never replaced.
  CString again = CString::FromUtf8(NewTempDir("real-office") + "/Letter.doc");
  // Placed under the name the call would arrive at after changing the extension, not under the
  // name passed in.
  kel::test::WriteFile(CFile(again).GetFullPath().ToUtf8() + "Letter.odt", "mine");
  EXPECT_FALSE(MOffice::LibreOfficeNewFile(MOffice::odkText, again));
  EXPECT_EQ(ReadFile(CFile(again).GetFullPath().ToUtf8() + "Letter.odt"), "mine");
}

}  // namespace
}  // namespace kel::test
