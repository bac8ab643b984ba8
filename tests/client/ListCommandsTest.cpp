// What the client's article lists do for the user, in an offscreen client frame over a
// theme of every kind: deleting (out of the shown folder or for good, refused in a
// theme whose items may not be deleted) and the refresh hint that names only what
// went; cut, copy and paste between folders; the context menu of a row; renaming with
// F2; double clicks on the empty area and on the sharing cell; the e-mail command for
// many rows. Keys are posted to the focused list and go through the frame's filter.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include <filesystem>
#include "kelmirshare/controls/transfer/KelmirDataObject.h"
#include "platform/ole/DropFiles.h"
#include "platform/paths/PathText.h"
#include "kelmirshare/services/CallChannelRecord.h"
#include "client/ArticleCommands.h"
#include "client/FloatWnd.h"
#include "client/views/ItemListViews.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ArtPropValues.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/dao/Dao.h"
#include "platform/ole/OleTransfer.h"
#include "platform/win/Clipboard.h"
#include "platform/win/Keyboard.h"
#include "platform/ui/CommonDialogs.h"
#include "kelmirshare/dialogs/NewItemDlg.h"
#include "client/views/TypeViews.h"
#include "client/views/ListCommandIds.h"
#include "tests/client/ArticleWndInput.h"
#include "tests/client/ClientViewsFixture.h"
#include "tests/client/ClipboardContent.h"
#include "tests/controls/HintRecorder.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/RecordingMenuService.h"
#include "tests/ui/ModalSteps.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QelDataMan;

// The Ctrl state the keyboard code sees during these tests. SetUp installs CtrlDown as the key
// source, and a test raises this flag just around one Key call: true, Key('V'), false makes a
// paste. Lower it again at once, or the keys that follow count as Ctrl combinations.
bool g_ctrl = false;
// Follows the flag for VK_CONTROL and reports every other key as up, Shift and Alt included, so
// the real keyboard has no say in a test.
bool CtrlDown(int vk) { return vk == VK_CONTROL && g_ctrl; }

// The delete dialog's choices.
constexpr int kDeleteForGood = 1090, kRemoveFromFolder = 1335;

// Drives the article list through real window messages and then checks the result in two places:
// Exists and Filed ask the data manager, while FindItemByData on the list shows what the user
// would see. A command can get one right and the other wrong, so the tests look at both.
class ListCommandsTest : public kel::test::ClientViewsFixture {
 protected:
  // The base goes first, then the key source is swapped and the clipboard emptied. An article or
  // text left there by an earlier test would otherwise be what the next Ctrl+V pastes.
  void SetUp() override {
    ClientViewsFixture::SetUp();
    oldKeys = kel::win::SetKeyStateSource(&CtrlDown);
    g_ctrl = false;
    CVyxClipboard::EmptyClipboard();
  }
  // Undoes SetUp in reverse: the key source goes back and the clipboard is emptied while the base
  // fixture still stands, and the base is taken down last.
  void TearDown() override {
    kel::win::SetKeyStateSource(oldKeys);
    CVyxClipboard::EmptyClipboard();
    ClientViewsFixture::TearDown();
  }
  // Reads the article by id among the visible and the hidden ones, so false means it is gone and
  // not merely hidden from the usual query.
  bool Exists(long id) {
    MArticleEx a(man.get());
    return man->GetArticles(queryAll | queryAllHidden)->Read(id, a);
  }
  // Looks the id up among the folder's own contents, passing it as text because the search is by
  // fndID. It also answers false when the folder itself cannot be read, so a false result alone
  // does not prove that the folder is still there.
  bool Filed(long id, long folderId) {
    MArticleEx f(man.get());
    if (!man->GetArticles(queryFolders)->Read(folderId, f)) return false;
    CString text;
    text.Format(u"%ld", id);
    MArticleEnumPtr found = CFolder(&f).GetArticles(queryAllTypes)->Find(text, fndID);
    return found.get() && found->MoveNext();
  }
  // Stores the folder first and then files it: under the parent when one is given, among the
  // theme's folders when parent is 0. The change is made through the data manager, so a view that
  // is already open may need a refresh before a test relies on it there.
  long NewFolder(const CString& title, long parent = 0) {
    MArticleEx f(man.get());
    man->GetArticles(queryFolders)->New(f);
    f.SetTitleUser(title);
    f.Update();
    if (parent > 0) {
      MArticleEx p(man.get());
      man->GetArticles(queryFolders)->Read(parent, p);
      CFolder(&p).GetChildren()->Add(f);
    } else {
      man->GetArticles(queryFolders)->Add(f);
    }
    return f.GetID();
  }
  // The list of the page with the rows of the ids selected and the keyboard in it.
  CArticleListWnd* ShowAndSelect(const MPageParms& page, const std::vector<long>& ids) {
    // Null when the page that opens is no article list; callers assert on that before they use the
    // pointer. Opening another page can put a different list in place, so take the pointer from
    // the newest call.
    auto* list = dynamic_cast<CArticleListWnd*>(Open(page));
    if (!list) return nullptr;
    // -1 clears the whole selection. A page shown before may still have rows selected, and they
    // would join the ids wanted here.
    list->UnSelectItem(-1);
    for (long id : ids) {
      const int row = list->FindItemByData(id);
      EXPECT_GE(row, 0) << id;
      // A missing row has already failed the expectation above; the test goes on without selecting
      // it, so that -1 is not passed on as a row.
      if (row >= 0) list->SelectItem(row);
    }
    // The focus goes to the inner list window, not to the view around it. Key addresses the
    // focused window, so without this a key would land wherever the keyboard was before.
    SetFocus(list->GetListHwnd());
    return list;
  }
  // A key pressed where the keyboard is, as the program's loop takes it: the frame's
  // filter first (the offscreen platform may hand posted input on by itself).
  void Key(WPARAM vk) {
    // Built by hand for whichever window has the focus now, with a repeat count of 1. Since the
    // target is read at the time of the call, the same Key serves the list and, once it is open,
    // the title editor.
    MSG msg{GetFocus(), WM_KEYDOWN, vk, 1, 0, {}};
    if (!Frame().PreTranslateMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // TranslateMessage posts the character message instead of sending it, so the queue has to be
    // emptied before a test looks at what the key did.
    Pump();
  }
  // A point inside a cell, in the list's client coordinates: the middle of the column taken from
  // the header, and dy below the top of the row. A column from 100 to 200 and a row starting at 20
  // give (150, 24). It relies on the header and the list sharing their left edge.
  POINT CellPoint(CArticleListWnd& list, int row, int column, int dy = 4) {
    RECT item{}, header{};
    SendMessageW(list.GetListHwnd(), LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    SendMessageW(list.GetHeaderHwnd(), HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&header));
    return POINT{(header.left + header.right) / 2, item.top + dy};
  }
  // The four messages Windows delivers for a double click: down, up, double click in place of the
  // second down, up. The first pair matters too, since a list may select the row on it before the
  // double click arrives.
  void DoubleClick(CArticleListWnd& list, POINT pt) {
    SendMessageW(list.GetListHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
    SendMessageW(list.GetListHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
    SendMessageW(list.GetListHwnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
    SendMessageW(list.GetListHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
    Pump();
  }

  // Absent and greyed are told apart because both occur in these menus: a command may be taken out
  // altogether or stay visible but disabled.
  enum Offer { kAbsent, kGreyed, kEnabled };
  // How the list's row menu offers the commands with the rows of the ids selected;
  // whether that menu starts with a separator goes to leadingSeparator when given.
  std::vector<Offer> Offered(CArticleListWnd& list, const std::vector<long>& selected,
                             const std::vector<UINT>& commands, bool* leadingSeparator = nullptr) {
    // Selects exactly the ids passed, whatever was selected before, and leaves them selected on
    // return. An empty vector therefore asks for the menu with no selection.
    list.UnSelectItem(-1);
    for (long id : selected) list.SelectItem(list.FindItemByData(id));
    HMENU holder = nullptr;
    HMENU menu = list.LoadContextMenu(&holder);
    std::vector<Offer> offers;
    EXPECT_NE(menu, nullptr);
    if (!menu) return offers;
    for (UINT id : commands) {
      // GetMenuState answers -1 for a command that is not in the menu. That has to be tested
      // before the grey bit, because -1 has every bit set and would otherwise pass for greyed.
      const UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
      offers.push_back(state == static_cast<UINT>(-1) ? kAbsent : (state & MF_GRAYED) ? kGreyed : kEnabled);
    }
    if (leadingSeparator) *leadingSeparator = (GetMenuState(menu, 0, MF_BYPOSITION) & MF_SEPARATOR) != 0;
    DestroyMenu(holder);
    return offers;
  }

  // The key source found by SetUp, kept so that TearDown can give it back.
  kel::win::KeyStateSource oldKeys = nullptr;
};

// Walks the delete dialog's outcomes. Each case opens the fixture's theme anew, as a note deleted
// in one case would be missing in the next, and then compares the store, the folder, the row, the
// hint, the boxes and the focus with the table.
TEST_F(ListCommandsTest, DeletingTakesOutWhatTheChoiceSaysAndTellsTheViewsOfIt) {
  struct Case {
    const char* what;
    bool inFolder;       // the folder's contents, else the comments list
    int choice;          // the dialog's radio button, 0: cancel
    bool noDeleteTheme;  // the theme's items may not be deleted
    bool exists, filed, rowStays;
    MRefreshHint::Action hint;  // None: no hint
  };
  const Case cases[] = {
      {"out of the folder only", true, kRemoveFromFolder, false, true, false, false, MRefreshHint::RemovedFrom},
      {"for good from the folder", true, kDeleteForGood, false, false, false, false, MRefreshHint::Deleted},
      {"for good where nothing may be deleted: nothing at all", true, kDeleteForGood, true, true, true, true,
       MRefreshHint::None},
      {"from a list without a folder: for good", false, kDeleteForGood, false, false, false, false, MRefreshHint::Deleted},
      {"cancelled", true, 0, false, true, true, true, MRefreshHint::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloseFrameForNextCase();
    const Articles a = OpenFixtureTheme();
    if (c.noDeleteTheme) {
      // The theme's row as stored now (the open frame's work marks it for sync meanwhile, so the
      // copy the login read would be refused as changed by another writer).
      MThemeExPtr theme = man->GetThemes()->Read(man->GetCurrentTheme()->GetThemeID());
      // The flag is added to those already stored, so the theme's other settings stay. After the
      // update the manager reads the current theme's data again, so that it works with the new
      // flag and not with what it held before.
      theme->SetFlags(static_cast<long>(theme->GetFlags()) | gfItemsAreNotDeleted);
      theme->Update();
      man->ReadCurrThemeData();
    }
    // The list opened by 33206 shows comments without belonging to a folder, so there is nothing
    // to take the note out of; that is the case in which the dialog must hide its remove choice.
    CArticleListWnd* list = ShowAndSelect(c.inFolder ? FolderPage(a.folder) : MPageParms(33206), {a.note});
    ASSERT_NE(list, nullptr);
    kel::test::HintRecorder hints;
    // From here the program's hints go to the recorder instead of the frame. The address handed
    // over belongs to a local object, so the frame has to be put back before the recorder goes; an
    // ASSERT in between would return past that line.
    KelmirShare::InitKelmirShareMainWnd(&hints.m_hWnd);
    bool offered = false, removeShown = false;
    // Set up before the key is pressed, because the dialog is modal: Key does not return until
    // this step has answered it. What the step sees is kept in the two flags and judged
    // afterwards.
    kel::test::ModalSteps steps([&](HWND dlg) {
      offered = true;
      removeShown = IsWindowVisible(GetDlgItem(dlg, kRemoveFromFolder)) != FALSE;
      if (c.choice) {
        // CheckRadioButton moves the mark but sends no notification, so the click is sent as well,
        // as a user's click would. Choice 0 skips both and ends the dialog with IDCANCEL.
        CheckRadioButton(dlg, kDeleteForGood, kRemoveFromFolder, c.choice);
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(c.choice, BN_CLICKED), 0);
      }
      SendMessageW(dlg, WM_COMMAND, c.choice ? IDYES : IDCANCEL, 0);
    });
    Key(VK_DELETE);
    KelmirShare::InitKelmirShareMainWnd(&Frame().m_hWnd);
    EXPECT_TRUE(offered) << "Delete asks first";
    EXPECT_EQ(removeShown, c.inFolder) << "taking out of the folder is offered only with a folder";
    EXPECT_EQ(Exists(a.note), c.exists);
    EXPECT_EQ(Filed(a.note, a.folder), c.filed);
    EXPECT_EQ(list->FindItemByData(a.note) >= 0, c.rowStays);
    // Hints with the action Used are left out, since they tell of something other than the
    // deletion. What remains must be exactly one hint, or none where nothing was deleted.
    std::vector<MRefreshHint> sent;
    for (const auto& h : hints.hints)
      if (h && h->action != MRefreshHint::Used) sent.push_back(*h);
    if (c.hint == MRefreshHint::None) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].action, c.hint);
      EXPECT_EQ(sent[0].ids, std::vector<LONG>{static_cast<LONG>(a.note)});
      if (c.hint == MRefreshHint::RemovedFrom) {
        // Taking out of a folder also has to say which folder, and the hint carries its id here;
        // the same article may stay filed elsewhere, so the article's id alone would not be
        // enough.
        EXPECT_EQ(sent[0].GetLParam(), a.folder);
      }
    }
    EXPECT_EQ(boxes.Boxes().size(), c.noDeleteTheme ? 1u : 0u) << "the refusal is said";
    EXPECT_EQ(GetFocus(), list->GetListHwnd()) << "the keyboard is back in the list";
    char16_t status[128] = {};
    SendMessageW(Frame().GetStatusBar(), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(status));
    CString expected;
    expected.Format(u"Items: %d", list->GetItemCount());
    // The status text is compared only when the list has rows and none is selected; for a list
    // with a selection the test makes no claim about the text.
    if (list->GetItemCount() > 0 && list->GetSelCount() == 0) {
      EXPECT_EQ(CString(status), expected) << "the count follows the deletion";
    }
    if (!c.rowStays) {
      EXPECT_NE(Frame().GetMainView().GetContextTree()->GetShownID(), a.note) << "nor shown any more";
    }
    // The boxes gather over the whole test, so they are emptied here; the refusal of the third
    // case would otherwise be counted again in the fourth.
    boxes.Clear();
  }
}

// Two articles go into one deletion and only one comes out of it. The refused one must survive in
// the store and in the list, and the hint must not name it, or the other views would drop an
// article that still exists.
TEST_F(ListCommandsTest, AfterADeletionOnlyWhatWentIsNamedAndAKeptArticleKeepsItsRow) {
  const Articles a = OpenFixtureTheme();
  // The note is another member's, shared, and the user may only read it: the
  // warning answered Cancel keeps it.
  MakeOthersReadOnly(a.note);
  CArticleListWnd* list = ShowAndSelect(MPageParms(33206), {a.note, a.topic});
  ASSERT_NE(list, nullptr);
  // Queued before the command, because the warning comes up while SendMessage is still running.
  // The same holds for the step that answers the delete dialog.
  boxes.QueueWarningAnswer({IDCANCEL, false});
  kel::test::HintRecorder hints;
  KelmirShare::InitKelmirShareMainWnd(&hints.m_hWnd);
  kel::test::ModalSteps steps([](HWND dlg) { SendMessageW(dlg, WM_COMMAND, IDYES, 0); });
  SendMessageW(list->m_hWnd, WM_COMMAND, 32798, 0);
  KelmirShare::InitKelmirShareMainWnd(&Frame().m_hWnd);
  ASSERT_EQ(boxes.Warnings().size(), 1u) << "the warning about the missing right";
  EXPECT_TRUE(Exists(a.note));
  EXPECT_FALSE(Exists(a.topic));
  EXPECT_GE(list->FindItemByData(a.note), 0) << "the kept article keeps its row";
  EXPECT_LT(list->FindItemByData(a.topic), 0);
  // The id list of each deletion hint is kept whole. One comparison then covers both the number of
  // hints and the ids in them: a second hint, or the note's id beside the topic's, would fail it.
  std::vector<std::vector<LONG>> deleted;
  for (const auto& h : hints.hints)
    if (h && h->action == MRefreshHint::Deleted) deleted.push_back(h->ids);
  EXPECT_EQ(deleted, (std::vector<std::vector<LONG>>{{static_cast<LONG>(a.topic)}}));
}

// Puts the note on the clipboard in its folder with Ctrl+X or Ctrl+C and pastes it with Ctrl+V on
// the page shown next. A cut moves without asking; a copy first brings up the drop menu, whose
// answer decides what happens.
TEST_F(ListCommandsTest, CutCopyAndPasteBetweenFolders) {
  struct Case {
    const char* what;
    bool cut;
    bool sameFolder;   // pasted back into the folder it came from
    UINT menuAnswer;   // the drop menu's choice for a copy
    bool inSource, inTarget, menuShown;
  };
  const Case cases[] = {
      {"cut and pasted into the same folder: where it was", true, true, 0, true, true, false},
      {"cut and pasted elsewhere: moved, without the drop menu", true, false, 0, false, true, false},
      {"copied and added elsewhere: in both", false, false, 34282, true, true, true},
      {"copied, the drop menu dismissed: nothing", false, false, 0, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloseFrameForNextCase();
    const Articles a = OpenFixtureTheme();
    // The target folder is made in each case, also when the paste goes back to the source, so the
    // cases differ only in what the table says.
    const long other = NewFolder(u"Archive");
    kel::test::RecordingMenuService menus;
    // With no answer queued the menu counts as dismissed. The two cut cases queue none either, and
    // for them the menu must not even appear.
    if (c.menuAnswer) menus.Answer(c.menuAnswer);
    CArticleListWnd* list = ShowAndSelect(FolderPage(a.folder), {a.note});
    ASSERT_NE(list, nullptr);
    g_ctrl = true;
    Key(c.cut ? 'X' : 'C');
    g_ctrl = false;
    EXPECT_TRUE(CVyxClipboard().IsDataSet());
    // The page changes between copy and paste, so the list is fetched again and nothing is
    // selected in it. The paste then goes to the folder shown and not to a row.
    list = ShowAndSelect(FolderPage(c.sameFolder ? a.folder : other), {});
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(GetFocus(), list->GetListHwnd()) << "the keyboard is in the list";
    g_ctrl = true;
    Key('V');
    g_ctrl = false;
    EXPECT_EQ(Filed(a.note, a.folder), c.inSource);
    if (!c.sameFolder) {
      EXPECT_EQ(Filed(a.note, other), c.inTarget);
    }
    EXPECT_EQ(!menus.shown.empty(), c.menuShown) << "the drop menu only for a copy";
    // One condition for both targets: pasted back, the row is in the source folder's list; pasted
    // elsewhere, it appears only if the note was filed there. A dismissed menu must leave the list
    // without it.
    EXPECT_EQ(list->FindItemByData(a.note) >= 0, c.sameFolder || c.inTarget);
    if (c.cut) {
      // The cut empties the clipboard also when it was pasted where it came from, so that a second
      // paste cannot move the note once more.
      EXPECT_FALSE(CVyxClipboard().IsDataSet()) << "a cut is pasted once";
    }
    EXPECT_EQ(GetFocus(), list->GetListHwnd()) << "the keyboard stays in the list";
  }
}

// Putting a folder into its own subfolder would close a circle in the tree. The paste must refuse
// it with one message and also give up on the items that come after it.
TEST_F(ListCommandsTest, AFolderPastedIntoItsOwnSubfolderIsRefusedAndStopsThePaste) {
  const Articles a = OpenFixtureTheme();
  const long sub = NewFolder(u"Sub", a.folder);
  kel::test::RecordingMenuService menus;
  // The articles are copied, so the drop menu comes up; this answer lets the paste go ahead as far
  // as the refusal.
  menus.Answer(34281);
  // The folder and the note copied from the folders list.
  CArticleListWnd* list = ShowAndSelect(MPageParms(33207), {a.folder});
  ASSERT_NE(list, nullptr);
  // The order is the point of the test: the folder comes first, so the note is still waiting when
  // the refusal comes. With the note in front, an empty list would no longer show that the paste
  // had stopped.
  ArticleCmd_CopyToClipboard({a.folder, a.note}, *man);
  list = ShowAndSelect(FolderPage(sub), {});
  ASSERT_NE(list, nullptr);
  SendMessageW(list->m_hWnd, WM_COMMAND, 57637, 0);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find(u"Plans"), std::u16string::npos) << "1043 names the folder";
  EXPECT_EQ(list->GetItemCount(), 0) << "nothing pasted, also not the note after it";
  EXPECT_FALSE(Filed(a.note, sub));
}

// Opens the row's menu by message and reads the items that the recording service was given instead
// of a menu on the screen. The service answers 34341, so the same call goes on to open the title
// editor, which the second half of the test uses.
TEST_F(ListCommandsTest, TheRowMenuOffersWhatTheSelectionAllowsAndRunsTheChoice) {
  const Articles a = OpenFixtureTheme();
  kel::test::RecordingMenuService menus;
  menus.Answer(34341);
  CArticleListWnd* list = ShowAndSelect(FolderPage(a.folder), {a.note});
  ASSERT_NE(list, nullptr);
  RECT item{};
  SendMessageW(list->GetListHwnd(), LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
  POINT pt{item.left + 30, item.top + 4};
  // WM_CONTEXTMENU carries screen coordinates while the item's rectangle is in the list's own,
  // hence the conversion. The point is used again further down for the menu without a selection.
  ClientToScreen(list->GetListHwnd(), &pt);
  SendMessageW(list->GetListHwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list->GetListHwnd()), MAKELPARAM(pt.x, pt.y));
  ASSERT_EQ(menus.shown.size(), 1u);
  const auto& items = menus.shown[0].items;
  struct Expect {
    UINT id;
    bool present, grayed;
  };
  // The grey state counts only for commands that are present; for an absent one the third value is
  // never looked at.
  for (const Expect& e : {Expect{32835, true, false}, Expect{32798, true, false}, Expect{34341, true, false},
                          Expect{57634, true, false}, Expect{57635, true, false}, Expect{57637, false, false},
                          Expect{34032, false, false}, Expect{34020, true, false}, Expect{34151, true, false},
                          Expect{34153, false, false}}) {
    SCOPED_TRACE(e.id);
    const kel::ui::MenuItemSnapshot* item = kel::test::FindItem(items, e.id);
    EXPECT_EQ(item != nullptr, e.present);
    if (item) {
      EXPECT_EQ(item->grayed, e.grayed);
    }
  }
  HWND editor = list->GetLabelEditor();
  ASSERT_TRUE(editor) << "Rename from the menu edits the title in place";
  EXPECT_EQ(GetFocus(), editor);
  // Escape leaves the title as it was; F2 opens the editor again and Enter stores it.
  Key(VK_ESCAPE);
  EXPECT_FALSE(list->GetLabelEditor());
  EXPECT_EQ(GetFocus(), list->GetListHwnd());
  Key(VK_F2);
  editor = list->GetLabelEditor();
  ASSERT_TRUE(editor);
  EXPECT_EQ(GetFocus(), editor);
  // The text is set in the editor directly and only Enter commits it. The stored title and the
  // cell in the list are then both checked, since the list could show the new text without its
  // being saved.
  SetWindowTextW(editor, u"Renamed note");
  Key(VK_RETURN);
  EXPECT_FALSE(list->GetLabelEditor());
  EXPECT_EQ(GetFocus(), list->GetListHwnd());
  MArticleEx note(man.get());
  ASSERT_TRUE(man->GetArticles(queryAll)->Read(a.note, note));
  EXPECT_EQ(note.GetTitleUser(), CString(u"Renamed note"));
  EXPECT_EQ(list->GetItemValue(list->FindItemByData(a.note), list->GetTitleColumn()), CString(u"Renamed note"));
  // With nothing selected the article commands go and the selection's are greyed.
  list->UnSelectItem(-1);
  // Only the menu message is sent, with no mouse button before it, so the row under the point is
  // not clicked and the selection stays empty.
  SendMessageW(list->GetListHwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list->GetListHwnd()), MAKELPARAM(pt.x, pt.y));
  ASSERT_EQ(menus.shown.size(), 2u);
  const auto& none = menus.shown[1].items;
  EXPECT_EQ(kel::test::FindItem(none, 57635), nullptr) << "no cut without a selection";
  ASSERT_NE(kel::test::FindItem(none, 32798), nullptr);
  EXPECT_TRUE(kel::test::FindItem(none, 32798)->grayed);
  EXPECT_TRUE(kel::test::FindItem(none, 34341)->grayed);
}

// A task, a message and an e-mail about the selected articles: offered with a
// selection, the message and the e-mail greyed in a theme that cannot send them (the
// fixture's local theme); the task opens a new task window. Sending to another theme
// needs a selection; the history is offered for one document.
TEST_F(ListCommandsTest, NewArticlesAboutTheSelectionItsHistoryAndSendingToAnotherTheme) {
  const Articles a = OpenFixtureTheme();
  CArticleListWnd* list = ShowAndSelect(FolderPage(a.folder), {a.note});
  ASSERT_NE(list, nullptr);
  // Captures the list variable by reference, so it follows when the variable is set to another
  // page's list below. Each call loads the menu afresh and so sees the selection of that moment.
  auto state = [&](UINT id) {
    HMENU holder = nullptr;
    HMENU menu = list->LoadContextMenu(&holder);
    EXPECT_NE(menu, nullptr);
    const UINT s = menu ? GetMenuState(menu, id, MF_BYCOMMAND) : UINT(-1);
    DestroyMenu(holder);
    return s == UINT(-1) ? "absent" : (s & MF_GRAYED) ? "grey" : "offered";
  };
  EXPECT_STREQ(state(ListCmd::NewLinkedTask), "offered");
  EXPECT_STREQ(state(ListCmd::NewLinkedMessage), "grey");
  EXPECT_STREQ(state(ListCmd::NewLinkedEmail), "grey");
  list->UnSelectItem(-1);
  // Without a selection there is nothing for the new article to be about, and the commands have to
  // leave the menu, not just turn grey as two of them do above.
  for (UINT id : {ListCmd::NewLinkedTask, ListCmd::NewLinkedMessage, ListCmd::NewLinkedEmail})
    EXPECT_STREQ(state(id), "absent") << id << ": nothing selected";

  // A history and the sending to another theme.
  list = ShowAndSelect(FolderPage(a.folder), {a.note});
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(state(ListCmd::SendToTheme), "offered");
  EXPECT_STREQ(state(ListCmd::History), "absent") << "a comment of a theme without histories";
  {
    MArticleEx folder(man.get()), document(man.get());
    ASSERT_TRUE(man->GetArticles(queryFolders)->Read(a.folder, folder));
    ASSERT_TRUE(man->GetArticles(queryAll)->Read(a.document, document));
    // The document is filed behind the list's back, through the data manager. The refresh command
    // that follows brings its row into the list before it can be selected.
    CFolder(&folder).GetArticles(queryAllTypes)->Add(document);
  }
  SendMessageW(list->m_hWnd, WM_COMMAND, ListCmd::Refresh, 0);
  Pump();
  list = ShowAndSelect(FolderPage(a.folder), {a.document});
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(state(ListCmd::History), "offered") << "a document has its versions";

  list = ShowAndSelect(FolderPage(a.folder), {a.note});
  ASSERT_NE(list, nullptr);
  SendMessageW(list->m_hWnd, WM_COMMAND, ListCmd::NewLinkedTask, 0);
  Pump();
  ASSERT_EQ(Frame().GetFloatWnds().Windows().size(), 1u);
  EXPECT_EQ(Frame().GetFloatWnds().Windows()[0]->GetKind(), 6) << "a task window";
  // Id 0 means that nothing has been stored yet: the command opens a window for a new task and
  // leaves the saving to the user.
  EXPECT_EQ(Frame().GetFloatWnds().Windows()[0]->GetArticleId(), 0) << "of a new task";
  Frame().GetFloatWnds().CloseAll();
}

TEST_F(ListCommandsTest, DoubleClicksOnTheEmptyAreaAndOnTheSharingCell) {
  const Articles a = OpenFixtureTheme();
  CArticleListWnd* list = ShowAndSelect(MPageParms(33206), {});
  ASSERT_NE(list, nullptr);
  // A reference to the frame's own collection, so later sizes are live, while the count taken next
  // is a copy to compare with.
  const auto& windows = Frame().GetFloatWnds().Windows();
  const size_t before = windows.size();
  // On the sharing cell: the sharing command (its dialog, cancelled here), not the
  // comment's window.
  const int row = list->FindItemByData(a.note);
  ASSERT_GE(row, 0);
  ASSERT_GE(list->GetSharingColumn(), 0);
  {
    // The step lives in its own block and is gone before the next double click, which must open a
    // window and no dialog.
    kel::test::ModalSteps sharing([](HWND dlg) { SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0); });
    DoubleClick(*list, CellPoint(*list, row, list->GetSharingColumn()));
    EXPECT_TRUE(sharing.Ran()) << "the sharing dialog";
  }
  EXPECT_EQ(windows.size(), before);
  // On the title: the comment opens in its window.
  DoubleClick(*list, CellPoint(*list, row, list->GetTitleColumn()));
  ASSERT_EQ(windows.size(), before + 1);
  EXPECT_EQ(windows.back()->GetArticleId(), a.note);
  // Below the rows: a new comment.
  RECT client{};
  GetClientRect(list->GetListHwnd(), &client);
  // Five pixels above the bottom edge, which is empty only while the rows do not fill the list.
  // With more rows in the fixture this point could hit one, and the click would open that article
  // instead of a new one.
  DoubleClick(*list, POINT{40, client.bottom - 5});
  ASSERT_EQ(windows.size(), before + 2);
  EXPECT_EQ(windows.back()->GetArticleId(), 0) << "a new, unsaved article";
  EXPECT_EQ(windows.back()->GetKind(), 2) << "a comment window";
  EXPECT_EQ(list->GetSelCount(), 0);
}

// Shows the trade-off in the e-mail command: a small selection is checked row by row when the menu
// is built, while a large one keeps the command unchecked and leaves it to the command to find the
// row that is no contact. The test fixes the behaviour for 3 and for 26 rows, not the limit in
// between.
TEST_F(ListCommandsTest, TheEmailCommandStaysForManyRowsAndNamesTheFirstThatIsNoContact) {
  const Articles a = OpenFixtureTheme();
  // The folder holds the note and 25 contacts: 26 rows, one of them no contact.
  std::vector<long> ids{a.note};
  for (int i = 0; i < 25; ++i) {
    const CString name = CString(u"Person ") + CString(std::to_string(i).c_str());
    ids.push_back(Store(artContact, name, a.folder, [&](MArticleEx& c) {
      CContact(&c).SetValue(5, CString(u"p") + CString(std::to_string(i).c_str()) + u"@example.org");
    }));
  }
  CArticleListWnd* list = ShowAndSelect(FolderPage(a.folder), ids);
  ASSERT_NE(list, nullptr);
  // Prepares the menu resource as the list would for the given rows and reports whether the
  // command is still in it. Destroying the holder also frees the submenu taken from it. The
  // selection stays as set.
  auto offered = [&](const std::vector<long>& selected) {
    list->UnSelectItem(-1);
    for (long id : selected) list->SelectItem(list->FindItemByData(id));
    HMENU holder = LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(230));
    EXPECT_TRUE(holder);
    HMENU menu = GetSubMenu(holder, 0);
    list->InitSelectionMenu(menu, list->SelectedIds());
    const bool has = GetMenuState(menu, 34338, MF_BYCOMMAND) != static_cast<UINT>(-1);
    DestroyMenu(holder);
    return has;
  };
  // The contacts' menu over selections of the folder's rows.
  EXPECT_TRUE(offered(ids)) << "26 rows: not checked one by one";
  EXPECT_FALSE(offered({a.note, ids[1], ids[2]})) << "3 rows, one of them a comment: no e-mail";
  EXPECT_TRUE(offered({ids[1], ids[2]})) << "contacts only";
  // Called for its side effect: the check before it left two contacts selected, and the command
  // below has to run over all 26 rows again.
  offered(ids);
  SendMessageW(list->m_hWnd, WM_COMMAND, 34338, 0);
  std::vector<std::u16string> notContacts;
  for (const auto& box : boxes.Boxes())
    if (box.text.find(u"is not a contact") != std::u16string::npos) notContacts.push_back(box.text);
  ASSERT_EQ(notContacts.size(), 1u) << "the command stops at the first that is no contact";
  EXPECT_NE(notContacts[0].find(u"Note"), std::u16string::npos);
}

// Compares the two report commands by their output: one takes every row although only the topic is
// selected, the other just the selection.
TEST_F(ListCommandsTest, TheReportsRunTheViewsTemplateOverAllOrTheSelectedRows) {
  const Articles a = OpenFixtureTheme();
  // The comments list's template, chosen before.
  WriteAppString(u"Reports\\Default", u"articles", u"articles.xml");
  CArticleListWnd* list = ShowAndSelect(MPageParms(33206), {a.topic});
  ASSERT_NE(list, nullptr);
  kel::test::RecordingLauncher launcher;
  // Gives back the text of the file the command wanted to open, which the recorder caught instead
  // of a real program being started. Anything but exactly one opened file gives an empty string,
  // which the last check uses for "no report".
  auto report = [&](UINT command) {
    launcher.opened.clear();
    SendMessageW(list->m_hWnd, WM_COMMAND, command, 0);
    if (launcher.opened.size() != 1u) return std::string();
    std::ifstream in(launcher.opened[0]);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string all = report(34010);
  EXPECT_NE(all.find("Topic"), std::string::npos);
  EXPECT_NE(all.find("Note"), std::string::npos);
  const std::string selected = report(34359);
  EXPECT_NE(selected.find("Topic"), std::string::npos);
  EXPECT_EQ(selected.find("Note"), std::string::npos) << "only the selected rows";
  list->UnSelectItem(-1);
  EXPECT_EQ(report(34359), std::string()) << "nothing selected: no report";
}

// Plain text on the clipboard, pasted with Ctrl+V, opens a new comment window: the first line
// becomes the title, and the new article's parent is the selected note or, without a selection,
// the shown folder.
TEST_F(ListCommandsTest, PastedTextBecomesACommentAboutTheSelectionOrInTheFolder) {
  const Articles a = OpenFixtureTheme();
  kel::test::PutText(u"Call the printer\r\nabout the second edition.");
  struct Case {
    const char* what;
    bool selected;
  };
  for (const Case& c : {Case{"about the selected note", true}, Case{"in the folder", false}}) {
    SCOPED_TRACE(c.what);
    CArticleListWnd* list = ShowAndSelect(FolderPage(a.folder), c.selected ? std::vector<long>{a.note} : std::vector<long>{});
    ASSERT_NE(list, nullptr);
    // Counted anew in each case, because the window opened by the first one stays open during the
    // second.
    const size_t before = Frame().GetFloatWnds().Windows().size();
    g_ctrl = true;
    Key('V');
    g_ctrl = false;
    const auto& windows = Frame().GetFloatWnds().Windows();
    ASSERT_EQ(windows.size(), before + 1);
    CFloatWndBase& wnd = *windows.back();
    EXPECT_EQ(wnd.GetKind(), 2);
    EXPECT_EQ(wnd.GetTitleText(), CString(u"Call the printer"));
    EXPECT_NE(wnd.GetBodyText().Find(u"second edition"), -1);
    EXPECT_EQ(wnd.GetNewItemInit().GetParentIds(), std::vector<long>{c.selected ? a.note : a.folder});
  }
}

// Runs a whole drag from the list to the tree without a mouse. The drop point is worked out from
// the tree, the steps are queued, and the list's own begin-drag notification sets it going.
TEST_F(ListCommandsTest, RowsDraggedOntoAnotherFolderOfTheTreeMoveThere) {
  const Articles a = OpenFixtureTheme();
  const long other = NewFolder(u"Archive");
  CFolderTreeView& tree = Frame().GetMainView().GetFolderTree();
  // The tree has to learn of the folder made just before, or the search finds no node. The
  // qualified name calls the base class's refresh directly.
  tree.MTreeWndBase::Refresh();
  HTREEITEM node = tree.SearchItemByData(other, true);
  ASSERT_TRUE(node);
  RECT rc{};
  // TRUE asks for the rectangle of the label alone, so its middle is sure to lie on the text and
  // not on the empty stretch of the row beside it.
  ASSERT_TRUE(tree.GetItemRect(node, &rc, TRUE));
  POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  ClientToScreen(tree.m_hWnd, &pt);
  CArticleListWnd* list = ShowAndSelect(FolderPage(a.folder), {a.note});
  ASSERT_NE(list, nullptr);
  // The point was taken before the list's page was opened. This confirms that the tree still has
  // the folder there, so a failure further on is one of the drag and not of the position.
  EXPECT_EQ(tree.DropTargetAt(POINTL{pt.x, pt.y}), other) << "the folder under the point";
  // The first step holds the left button over the folder, the second releases it at the same
  // point, which is the drop. They are queued ahead because the drag runs to its end inside the
  // notification below.
  kel::ole::DragDropService::QueueSteps({kel::ole::DragStep{tree.m_hWnd, {pt.x, pt.y}, MK_LBUTTON},
                                         kel::ole::DragStep{tree.m_hWnd, {pt.x, pt.y}, 0}});
  NMHDR begin{list->GetListHwnd(), 0, CMultiLinesListBoxImpl::MLN_BEGINDRAG};
  EXPECT_EQ(SendMessageW(list->m_hWnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&begin)), 1);
  Pump();
  EXPECT_TRUE(Filed(a.note, other));
  EXPECT_FALSE(Filed(a.note, a.folder)) << "a drag within the theme moves";
}

// Both articles are made unread in the store before the list is opened. The case with the option
// off comes first and changes nothing, so the second still finds the unread rows it needs; the
// other way round it would start with one already read.
TEST_F(ListCommandsTest, SpaceMarksTheRowReadAndStepsToTheNextWhenTheOptionSaysSo) {
  const Articles a = OpenFixtureTheme();
  for (long id : {a.note, a.topic}) {
    MArticleEx x(man.get());
    man->GetArticles(queryAll)->Read(id, x);
    x.PutValue(propUnread, 1L);
    x.Update();
  }
  auto unread = [&](long id) {
    MArticleEx x(man.get());
    man->GetArticles(queryAll)->Read(id, x);
    return x.GetValueB(propUnread);
  };
  struct Case {
    const char* what;
    bool option;
  };
  for (const Case& c : {Case{"the option off: Space is the list's", false}, Case{"the option on", true}}) {
    SCOPED_TRACE(c.what);
    CKelmirOptions().SetPPMarkItemAsRead(CKelmirOptions::ppmSK, c.option);
    CArticleListWnd* list = ShowAndSelect(MPageParms(33206), {});
    ASSERT_NE(list, nullptr);
    list->SelectSingleItem(0);
    // The ids are read from the rows themselves, so the test does not depend on how the list sorts
    // the note and the topic.
    const long first = static_cast<long>(list->GetItemData(0)), second = static_cast<long>(list->GetItemData(1));
    Key(VK_SPACE);
    // One line for both cases: with the option off the first row must stay unread, with it on it
    // must be read. The second row stays unread either way, as Space only steps to it.
    EXPECT_EQ(!unread(first), c.option);
    EXPECT_TRUE(unread(second));
    if (c.option) {
      EXPECT_EQ(list->GetSingleSelItemData(), second) << "the next row is selected";
      EXPECT_FALSE(list->IsItemBold(list->FindItemByData(first)));
    }
    EXPECT_EQ(GetFocus(), list->GetListHwnd());
  }
}

// Prepares two rows that differ in what they lack, a document without its file and a note with a
// hot link, and asks for one command at a time. The second half runs the commands and reads the
// effect from the store.
TEST_F(ListCommandsTest, MissingFilesHotLinksAndFolderSharingAreOfferedWhereTheSelectionAllowsThem) {
  const Articles a = OpenFixtureTheme();
  const long missing = Store(artDocument, u"Gone", a.folder, [](MArticleEx& d) {
    // The folder is real but the file is never written, so the link points to nothing. The
    // document is marked as shared too, which is the state the first case describes.
    d.SetLinkUser(CString::FromUtf8(kel::test::NewTempDir("gone") + "/gone.txt"));
    d.SetSharedStateUser(shrPublished);
  });
  MArticleEx note(man.get());
  ASSERT_TRUE(man->GetArticles(queryAll)->Read(a.note, note));
  note.PutValue(0x10001L, CString(u"outlook:item"));
  note.Update();
  auto* list = dynamic_cast<CArticleListWnd*>(Open(FolderPage(a.folder)));
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->InsertColumn(u"HotLink"), 0);
  list->FillRows();
  // Sent again for as long as the list answers that there is more to do. The menus are asked about
  // only after that, when the rows with the new column are complete.
  while (SendMessageW(list->m_hWnd, kMsgListPump, 0, 0) != 0) {
  }
  struct Case {
    std::vector<long> selected;
    UINT command;
    Offer expect;
    const char* why;
  } cases[] = {
      {{missing}, 34104, kEnabled, "a shared document whose file is not here"},
      {{a.note}, 34104, kAbsent, "no document without its file"},
      {{a.note}, 34125, kEnabled, "the note has a hot link"},
      {{missing}, 34125, kGreyed, "no hot link selected"},
      {{a.note}, 34268, kGreyed, "a local theme shares nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Offered(*list, c.selected, {c.command}), std::vector<Offer>{c.expect});
  }
  // Removing the hot link asks first; ordering marks the document for download.
  list->UnSelectItem(-1);
  list->SelectItem(list->FindItemByData(a.note));
  // The question about removing the link comes up inside the command, so the answer has to be
  // waiting. Yes lets the removal go on.
  boxes.QueueAnswer(IDYES);
  SendMessageW(list->m_hWnd, WM_COMMAND, 34125, 0);
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  // Read into a new object, because the earlier one still holds the value as it was before the
  // command.
  MArticleEx cleared(man.get());
  ASSERT_TRUE(man->GetArticles(queryAll)->Read(a.note, cleared));
  EXPECT_TRUE(cleared.GetValue(0x10001L).IsEmpty());
  list->UnSelectItem(-1);
  list->SelectItem(list->FindItemByData(missing));
  SendMessageW(list->m_hWnd, WM_COMMAND, 34104, 0);
  MArticleEx gone(man.get());
  ASSERT_TRUE(man->GetArticles(queryAll)->Read(missing, gone));
  EXPECT_TRUE(CDocument(&gone).IsOrdered());
}

// The commands on one document row: moving its file (only while the file is here),
// pasting into it (the same), and getting its master copy (one article whose master
// copy is elsewhere and that the user may change; the separator under it goes with it).
TEST_F(ListCommandsTest, TheDocumentRowCommandsAreOfferedByTheRowsFileAndMasterCopy) {
  const Articles a = OpenFixtureTheme();
  const std::string dir = kel::test::NewTempDir("docrows");
  { std::ofstream(dir + "/here.txt") << "kept"; }
  const long here = Store(artDocument, u"Here", a.folder, [&](MArticleEx& d) {
    d.SetLinkUser(CString::FromUtf8(dir + "/here.txt"));
  });
  const long gone = Store(artDocument, u"Gone", a.folder, [&](MArticleEx& d) {
    d.SetLinkUser(CString::FromUtf8(dir + "/gone.txt"));
  });
  // Linked to the same file as the first document, so the two differ only in who keeps the master
  // copy. The test can then put the missing command down to that alone.
  const long mine = Store(artDocument, u"Mine", a.folder, [&](MArticleEx& d) {
    d.SetLinkUser(CString::FromUtf8(dir + "/here.txt"));
    d.SetLocaluserML();
  });
  const long othersNote = Store(artComment, u"Read only", a.folder);
  MakeOthersReadOnly(othersNote);
  // The three offers stand in the order in which the commands are passed to Offered below. Two
  // documents together show that moving files works for several rows, while the other two commands
  // need a single one.
  struct Case {
    const char* why;
    std::vector<long> selected;
    Offer moveFile, pasteInto, masterCopy;
  } cases[] = {
      {"a document whose file is here, its master copy on the server", {here}, kEnabled, kEnabled, kEnabled},
      {"a document whose file is not here", {gone}, kAbsent, kAbsent, kEnabled},
      {"the user keeps the master copy", {mine}, kEnabled, kEnabled, kAbsent},
      {"a note: no file; its master copy elsewhere", {a.note}, kAbsent, kAbsent, kEnabled},
      {"another's note the user may only read", {othersNote}, kAbsent, kAbsent, kAbsent},
      {"two documents", {here, mine}, kEnabled, kAbsent, kAbsent},
      {"nothing selected", {}, kAbsent, kAbsent, kAbsent},
  };
  CArticleListWnd* list = ShowAndSelect(FolderPage(a.folder), {});
  ASSERT_NE(list, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Starts as true, so the check at the end fails if Offered gives up early and never fills it
    // in.
    bool leadingSeparator = true;
    EXPECT_EQ(Offered(*list, c.selected,
                      {ListCmd::RenameDocumentFile, ListCmd::PasteIntoDocument, ListCmd::ShowInMainWnd},
                      &leadingSeparator),
              (std::vector<Offer>{c.moveFile, c.pasteInto, c.masterCopy}));
    EXPECT_FALSE(leadingSeparator) << "the menu never starts with a separator";
  }
}

// Runs the three commands whose offers the test before this one checks, each on a document made
// for the case. Moving is tried twice, the second time against a file of the same name that must
// not be overwritten.
TEST_F(ListCommandsTest, TheDocumentRowCommandsMoveItsFileFetchItsMasterCopyAndPasteIntoIt) {
  const Articles a = OpenFixtureTheme();
  const std::string dir = kel::test::NewTempDir("docrun"), target = kel::test::NewTempDir("docrun-to");
  auto link = [&](long id) {
    MArticleEx d(man.get());
    man->GetArticles(queryAll)->Read(id, d);
    return d.GetDocLink();
  };
  auto related = [&](long id) {
    std::vector<long> ids;
    MArticleEx d(man.get());
    man->GetArticles(queryAll)->Read(id, d);
    for (MArticleEnumPtr all = d.GetRelations(queryAll)->GetEnumerator(); all->MoveNext();)
      ids.push_back(all->GetCurrent()->GetID());
    return ids;
  };
  struct Case {
    const char* what;
    UINT command;
    bool targetTaken;  // the chosen folder holds a file of the document's name already
  } cases[] = {
      {"the file moves into the chosen folder", ListCmd::RenameDocumentFile, false},
      {"a file of that name there is kept and the document keeps its file", ListCmd::RenameDocumentFile, true},
      {"the master copy is asked of the main window", ListCmd::ShowInMainWnd, false},
      {"the copied note becomes related to the document", ListCmd::PasteIntoDocument, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The command number and the added "t" keep the files apart, since all cases share both
    // directories. Without the "t" the second move would meet the file the first one had moved
    // there.
    const std::string name = std::string("doc") + std::to_string(c.command) + (c.targetTaken ? "t" : "") + ".txt";
    { std::ofstream(dir + "/" + name) << "mine"; }
    if (c.targetTaken) std::ofstream(target + "/" + name) << "theirs";
    const long doc = Store(artDocument, CString::FromUtf8(name), a.folder,
                           [&](MArticleEx& d) { d.SetLinkUser(CString::FromUtf8(dir + "/" + name)); });
    if (c.command == ListCmd::PasteIntoDocument) ArticleCmd_CopyToClipboard({a.note}, *man);
    CArticleListWnd* list = ShowAndSelect(FolderPage(a.folder), {});
    ASSERT_NE(list, nullptr);
    // The document was stored after the theme was opened, so the list is refreshed and then shown
    // once more with the new row selected.
    SendMessageW(list->m_hWnd, WM_COMMAND, ListCmd::Refresh, 0);
    list = ShowAndSelect(FolderPage(a.folder), {doc});
    ASSERT_NE(list, nullptr);
    kel::ui::RecordingCommonDialogService dialogs;
    kel::ui::ScopedCommonDialogService scoped(&dialogs);
    // Stands for the user picking the target folder. It is queued in every case, but the test
    // requires the question only of the move.
    dialogs.QueueFolder({true, CString::FromUtf8(target).Str()});
    kel::test::HintRecorder hints;
    KelmirShare::InitKelmirShareMainWnd(&hints.m_hWnd);
    SendMessageW(list->m_hWnd, WM_COMMAND, c.command, 0);
    KelmirShare::InitKelmirShareMainWnd(&Frame().m_hWnd);
    std::vector<long> changed;
    for (const auto& h : hints.hints)
      if (h && h->action == MRefreshHint::Changed) changed.insert(changed.end(), h->ids.begin(), h->ids.end());
    switch (c.command) {
      case ListCmd::RenameDocumentFile: {
        ASSERT_EQ(dialogs.FolderRequests().size(), 1u);
        // Where the document's own file must be afterwards: in the target after a move, in the old
        // place when the name was taken. The link and the content are both checked there, so a
        // link changed without the file, or the file without the link, would fail.
        const std::string kept = c.targetTaken ? dir : target;
        EXPECT_EQ(link(doc), CString::FromUtf8(kept + "/" + name));
        std::ifstream mineFile(kept + "/" + name);
        std::string text;
        mineFile >> text;
        EXPECT_EQ(text, "mine") << "the document's own content where its link points";
        if (c.targetTaken) {
          std::ifstream theirs(target + "/" + name);
          theirs >> text;
          EXPECT_EQ(text, "theirs") << "nothing overwritten";
          EXPECT_EQ(boxes.Boxes().size(), 1u) << "the failure is named";
          EXPECT_TRUE(changed.empty());
        } else {
          EXPECT_EQ(changed, std::vector<long>{doc}) << "the views hear of the new place";
        }
        break;
      }
      case ListCmd::ShowInMainWnd: {
        ASSERT_EQ(hints.requests.size(), 1u);
        EXPECT_EQ(hints.requests[0].msg, 2349u);
        EXPECT_EQ(hints.requests[0].wParam, static_cast<WPARAM>(doc));
        // What the main window is asked to do arrives as a message with the document's id in
        // wParam; the test requires exactly one such request and checks its parameters bit for
        // bit.
        EXPECT_EQ(hints.requests[0].lParam, 0x40002) << "fetch, with the editing right";
        break;
      }
      case ListCmd::PasteIntoDocument:
        EXPECT_EQ(related(doc), std::vector<long>{a.note});
        EXPECT_EQ(GetFocus(), list->GetListHwnd());
        break;
    }
    boxes.Clear();
    // The copied note must not stay on the clipboard, nor the refusal's box in the list, when the
    // next case begins.
    CVyxClipboard::EmptyClipboard();
  }
}

// A text, a picture, files or a web link pasted into one document row: a comment about
// the document; or a picture document, documents of the files, a link article related
// to it and filed in the shown folder too.
TEST_F(ListCommandsTest, PastedContentGoesIntoTheSelectedDocument) {
  const Articles a = OpenFixtureTheme();
  const std::string dir = kel::test::NewTempDir("pasteinto");
  { std::ofstream(dir + "/plan.txt") << "plan"; }
  { std::ofstream(dir + "/budget.txt") << "budget"; }
  { std::ofstream(dir + "/notes.txt") << "notes"; }
  const long doc = Store(artDocument, u"Plan", a.folder,
                         [&](MArticleEx& d) { d.SetLinkUser(CString::FromUtf8(dir + "/plan.txt")); });
  enum class What { Text, Picture, Files, Link };
  struct Case {
    const char* what;
    What put;
    size_t related;  // documents and links related to the document afterwards
    long kinds;      // of the related articles counted
  };
  const Case cases[] = {
      {"a text: a comment about the document", What::Text, 0, queryDocuments},
      {"a picture: a document related to it, filed in the folder", What::Picture, 1, queryDocuments},
      {"two files: their documents related to it, filed in the folder", What::Files, 3, queryDocuments},
      {"a web link: its link article related to it, filed in the folder", What::Link, 1, queryUrls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    switch (c.put) {
      case What::Text: kel::test::PutText(u"Check the second page"); break;
      case What::Picture: kel::test::PutPicture(); break;
      case What::Files:
        kel::test::PutFiles({CString::FromUtf8(dir + "/budget.txt").Str(), CString::FromUtf8(dir + "/notes.txt").Str()});
        break;
      case What::Link: kel::test::PutLink(u"https://example.org/plan"); break;
    }
    CArticleListWnd* list = ShowAndSelect(FolderPage(a.folder), {doc});
    ASSERT_NE(list, nullptr);
    const size_t before = Frame().GetFloatWnds().Windows().size();
    // Only the picture brings up a dialog, so the step that confirms it is made for that case
    // alone and ends with it.
    std::unique_ptr<kel::test::ModalSteps> steps;
    if (c.put == What::Picture)
      steps = std::make_unique<kel::test::ModalSteps>([](HWND dlg) { SendMessageW(dlg, WM_COMMAND, IDOK, 0); });
    SendMessageW(list->m_hWnd, WM_COMMAND, ListCmd::PasteIntoDocument, 0);
    const auto& windows = Frame().GetFloatWnds().Windows();
    if (c.put == What::Text) {
      ASSERT_EQ(windows.size(), before + 1);
      EXPECT_EQ(windows.back()->GetKind(), 2) << "a comment window";
      EXPECT_EQ(windows.back()->GetNewItemInit().GetParentIds(), std::vector<long>{doc}) << "about the document";
      Frame().GetFloatWnds().CloseAll();
      // A text opens a window and stores nothing yet, so the checks of stored relations below are
      // for the other three.
      continue;
    }
    if (steps) {
      EXPECT_TRUE(steps->Ran()) << "the picture dialog";
    }
    MArticleEx plan(man.get());
    ASSERT_TRUE(man->GetArticles(queryAll)->Read(doc, plan));
    std::vector<long> related;
    ArticleRellation::GetRelationIDs(plan, related, c.kinds);
    ASSERT_EQ(related.size(), c.related);
    for (long id : related) {
      // Being related to the document is not enough: what was pasted must also be filed in the
      // shown folder and have its row there without a refresh.
      EXPECT_TRUE(Filed(id, a.folder)) << id;
      EXPECT_GE(list->FindItemByData(id), 0) << "the list shows what its folder got";
    }
    EXPECT_EQ(GetFocus(), list->GetListHwnd());
  }
}

// Files that come in from outside become documents of the files where they lie,
// whichever way they come: pasted into a folder's list, pasted into a document (as
// its related documents), dropped on the list. (The file chosen for New > Document is
// linked the same way.) Each is handed to the manager's index task on its own.
TEST_F(ListCommandsTest, FilesPastedOrDroppedBecomeDocumentsOfTheFilesWhereTheyLie) {
  const Articles a = OpenFixtureTheme();
  const std::string dir = kel::test::NewTempDir("outside");
  { std::ofstream(dir + "/plan.txt") << "plan"; }
  const long doc = Store(artDocument, u"Plan", a.folder,
                         [&](MArticleEx& d) { d.SetLinkUser(CString::FromUtf8(dir + "/plan.txt")); });
  // A drag of files, as the desktop gives it.
  struct Dragged : CKelmirDataObject {
    explicit Dragged(const std::vector<std::u16string>& paths) {
      const std::string bytes = kel::ole::MakeDropFiles(paths);
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
      std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
      GlobalUnlock(block);
      CreateNew(CF_HDROP, block);
    }
  };
  enum class Way { Paste, PasteIntoDocument, Drop };
  const struct {
    const char* what;
    Way way;
  } cases[] = {{"pasted into the folder", Way::Paste},
               {"pasted into a document", Way::PasteIntoDocument},
               {"dropped on the list", Way::Drop}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The name joins the first six letters of the case and its number: pasted0.txt, pasted1.txt,
    // droppe2.txt. The search by title below depends on these names differing from each other and
    // from plan.txt.
    const std::string path = dir + "/" + std::string(c.what).substr(0, 6) + std::to_string(static_cast<int>(c.way)) + ".txt";
    { std::ofstream(path) << "words"; }
    CArticleListWnd* list = ShowAndSelect(FolderPage(a.folder), c.way == Way::PasteIntoDocument ? std::vector<long>{doc}
                                                                                               : std::vector<long>{});
    ASSERT_NE(list, nullptr);
    // Emptied after the page is open, so the calls examined below come from the file being brought
    // in and not from the opening of the list.
    tasks.Clear();
    switch (c.way) {
      case Way::Paste:
        kel::test::PutFiles({CString::FromUtf8(path).Str()});
        g_ctrl = true;
        Key('V');
        g_ctrl = false;
        break;
      case Way::PasteIntoDocument:
        kel::test::PutFiles({CString::FromUtf8(path).Str()});
        SendMessageW(list->m_hWnd, WM_COMMAND, ListCmd::PasteIntoDocument, 0);
        break;
      case Way::Drop: {
        // The false makes the pointer take over the reference the new object starts with; adding
        // another one would keep the object alive after the case.
        _com_ptr_t<IDataObject> data(new Dragged({CString::FromUtf8(path).Str()}), false);
        _com_ptr_t<IDropTarget> target = kel::ole::DropTargetAt(list->GetListHwnd());
        ASSERT_TRUE(target);
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
        // A drop target expects DragEnter before Drop. The effect goes in as what the source
        // allows and comes back as what the target chose, and that value is handed on to the drop.
        ASSERT_EQ(target->DragEnter(data.GetInterfacePtr(), MK_LBUTTON, POINTL{20, 20}, &effect), S_OK);
        target->Drop(data.GetInterfacePtr(), MK_LBUTTON, POINTL{20, 20}, &effect);
        break;
      }
    }
    Pump();
    long made = 0;
    // Finds the new document by its title, which must begin with the file's name without the
    // extension. If none matches, made stays 0 and the assertion stops the test.
    for (MArticleEnumPtr e = man->GetArticles(queryDocuments)->GetEnumerator(); e->MoveNext();)
      if (e->GetCurrent()->GetTitle().Find(CString::FromUtf8(std::filesystem::path(path).stem().string())) == 0)
        made = e->GetCurrent()->GetID();
    ASSERT_GT(made, 0) << "a document for the file";
    EXPECT_EQ(kel::ToPosixPath(MArticleEx(man.get(), made).GetDocLink()), path) << "the file where it lies";
    EXPECT_TRUE(Filed(made, a.folder));
    // The index task may be called only later, so messages are pumped until the call for this
    // document turns up, for five seconds at most. The loop after it makes sure that no call asked
    // for -1, the whole index, instead.
    EXPECT_TRUE(kel::test::PumpUntil(
        [&] {
          for (const kel::test::TaskCall& call : tasks.Calls())
            if (call.name == "Exec" && call.b == Quandel::ttRebuildZD && call.d == made) return true;
          return false;
        },
        5000))
        << "its index entry is asked for";
    for (const kel::test::TaskCall& call : tasks.Calls()) {
      EXPECT_FALSE(call.name == "Exec" && call.b == Quandel::ttRebuildZD && call.d == -1) << "not the whole index";
    }
  }
}

// A new article made from the shown folder's list appears in it at once, whatever
// its kind: the kinds edited in a sheet (a link, a contact) as those edited in a
// window do.
TEST_F(ListCommandsTest, ANewLinkOrContactMadeFromAFoldersListAppearsInIt) {
  const Articles a = OpenFixtureTheme();
  const struct {
    long kinds;
    int titleField;
    const char16_t* title;
  } cases[] = {{queryUrls, 1003, u"Seed catalogue"}, {queryContacts, 1021, u"Nora Gardner"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kinds);
    CArticleListWnd* list = ShowAndSelect(FolderPage(a.folder), {});
    ASSERT_NE(list, nullptr);
    {
      // Waiting before NewItem is called, since the sheet is modal and NewItem returns only after
      // it has closed. The step fills in the title field and presses OK.
      kel::test::ActiveModalStep ok(Frame().m_hWnd, [&](HWND sheet) {
        HWND field = kel::test::FindControl(sheet, c.titleField, true);
        ASSERT_NE(field, nullptr);
        SetFocus(field);
        SetWindowTextW(field, c.title);
        // Moves the keyboard out of the field before OK, as a user's click on the button would, so
        // the field goes through losing the focus with its new text.
        SetFocus(GetDlgItem(sheet, IDOK));
        SendMessageW(sheet, WM_COMMAND, IDOK, 0);
      });
      list->NewItem(c.kinds);
      EXPECT_TRUE(ok.Ran());
    }
    Pump();
    long made = 0;
    for (MArticleEnumPtr e = man->GetArticles(c.kinds)->GetEnumerator(); e->MoveNext();)
      if (e->GetCurrent()->GetTitle() == CString(c.title)) made = e->GetCurrent()->GetID();
    ASSERT_GT(made, 0);
    EXPECT_TRUE(Filed(made, a.folder));
    // Takes the page as it stands instead of opening it again. Opening could fill the list afresh
    // and would hide a row that was missing until then.
    list = dynamic_cast<CArticleListWnd*>(Frame().GetMainView().GetCurrentViewPage());
    ASSERT_NE(list, nullptr);
    EXPECT_GE(list->FindItemByData(made), 0) << "the list shows it without a refresh";
  }
}

// The business-ticket dialog: for the shown folder (the frame's 34207 answered by the
// list only with a folder) and about the selected articles (34212, offered only in a
// theme of work flows).
TEST_F(ListCommandsTest, TheBusinessTicketDialogIsShownForTheFolderOrAboutTheSelection) {
  const Articles a = OpenFixtureTheme();
  struct Case {
    const char* what;
    bool inFolder;
    UINT command;
    bool selected;
    bool shown;
    LRESULT result;
  } cases[] = {
      {"for the shown folder", true, ListCmd::NewTicketInFolder, false, true, 1},
      {"without a folder the frame makes it", false, ListCmd::NewTicketInFolder, false, false, 0},
      {"about the selected note", true, ListCmd::NewTicketAbout, true, true, 0},
      {"about nothing", true, ListCmd::NewTicketAbout, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CArticleListWnd* list = ShowAndSelect(c.inFolder ? FolderPage(a.folder) : MPageParms(33206),
                                          c.selected ? std::vector<long>{a.note} : std::vector<long>{});
    ASSERT_NE(list, nullptr);
    // Stays at -1 unless the step reaches the dialog and asks for its list of kinds. The dialog is
    // then cancelled, so no case creates anything that the next would find.
    int kinds = -1;
    kel::test::ModalSteps steps([&](HWND dlg) {
      kinds = static_cast<int>(SendMessageW(GetDlgItem(dlg, MNewDlgBase::kKinds), LVM_GETITEMCOUNT, 0, 0));
      SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(SendMessageW(list->m_hWnd, WM_COMMAND, c.command, 0), c.result);
    EXPECT_EQ(steps.Ran(), c.shown);
    if (c.shown) {
      EXPECT_GE(kinds, 0);
    }
  }
  // The selection's command stays out of the menu of a theme without work flows.
  CArticleListWnd* list = ShowAndSelect(FolderPage(a.folder), {a.note});
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Offered(*list, {a.note}, {ListCmd::NewTicketAbout}), std::vector<Offer>{kAbsent});
  // A business case makes the theme one of work flows.
  Store(artBusinessCase, u"Repair");
  // What is remembered about the open theme dates from before the business case was stored.
  // Dropping it makes the next menu look at the theme again and offer the command.
  OpenedThemeGlobalCache::GetCache().Clean();
  EXPECT_EQ(Offered(*list, {a.note}, {ListCmd::NewTicketAbout}), std::vector<Offer>{kEnabled});
  EXPECT_EQ(Offered(*list, {}, {ListCmd::NewTicketAbout}), std::vector<Offer>{kAbsent}) << "about nothing";
}

}  // namespace
