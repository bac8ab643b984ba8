// The client's frame on a real X server, used by keyboard as a person would: the
// File menu by its mnemonics, a new folder named in its sheet and then in its label
// editor, new article windows that take the typing, F2 on a folder, Ctrl+C on a
// folder pasted by another program; a new event typed and stored by keyboard alone,
// and a changed article window closed through the window manager asking first (Cancel
// on the box gives the keyboard back to the window).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

#include "client/FloatPageWnd.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "platform/qtui/QtUi.h"
#include "tests/ui/ModalSteps.h"
#include "tests/xclient/ClientOnScreen.h"

namespace {

using namespace kel::xtest;

std::u16string ToU16(const char* ascii) { return std::u16string(ascii, ascii + std::strlen(ascii)); }
// The name field of a folder's sheet (its general page).
constexpr int kSheetTitle = 1003;

// File -> New Folder by keyboard. The folder's sheet opens with the keyboard in its
// name field; Enter there stores the folder under the typed name (Escape asks about
// the typed name first, and No stores none) and the tree then opens the new folder's label editor with the keyboard: Enter takes
// the name typed there, Escape keeps the sheet's.
TEST_F(ClientOnScreen, ANewFolderIsNamedInItsSheetAndThenInItsLabelEditor) {
  struct Case {
    const char* name;
    const char* sheetName;
    const char* sheetKey;
    const char* editorName;  // null: the sheet stores no folder
    const char* editorKey;
    const char16_t* title;
  };
  const Case cases[] = {
      {"sheet Escape", "Unsaved", "Escape", nullptr, nullptr, nullptr},
      {"sheet Enter, editor Enter", "Plans", "Return", "Budget", "Return", u"Budget"},
      {"sheet Enter, editor Escape", "Travel", "Return", "Trips", "Escape", u"Travel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::SetFocus(Tree().m_hWnd);
    ASSERT_TRUE(Settled(frame->m_hWnd));
    const long foldersBefore = man->GetArticles(queryFolders)->GetEnumeratorCount();
    // The sheet runs a loop of its own: the step runs inside it, and whatever happens
    // there the sheet ends, so the case never hangs on it.
    HWND sheetField = nullptr, sheetFocus = nullptr;
    std::u16string typedInSheet;
    bool sheetSettled = false, sheetEnded = false;
    kel::test::ActiveModalStep step(frame->m_hWnd, [&](HWND sheet) {
      // The pumps of the step stand for the sheet's loop: keys pass the sheet first.
      SetMessageFilter([sheet](MSG* msg) { return ::IsDialogMessageW(sheet, msg) != FALSE; });
      sheetSettled = Settled(sheet);
      HWND page = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
      sheetField = page ? ::GetDlgItem(page, kSheetTitle) : nullptr;
      sheetFocus = ::GetFocus();
      if (sheetSettled) {
        Tool(Type(c.sheetName));
        PumpUntil([&] { return TextOf(sheetField) == ToU16(c.sheetName); });
        typedInSheet = TextOf(sheetField);
        boxes.Clear();
        if (!c.editorName) boxes.QueueAnswer(IDNO);
        Tool(Key(c.sheetKey));
        // The sheet gives its owner back once it ends.
        sheetEnded = PumpUntil([&] { return ::IsWindowEnabled(frame->m_hWnd) != FALSE; }, 10000);
      }
      if (!sheetEnded) ::EndDialog(sheet, IDCANCEL);
      FrameLoop();
    });
    Steps({Key("alt+f"), Wait(), Key("f")});
    ASSERT_TRUE(PumpUntil([&] { return step.Ran(); }, 15000)) << "the folder's sheet opened";
    EXPECT_TRUE(sheetSettled) << "the sheet is active on the screen";
    ASSERT_NE(sheetField, nullptr);
    EXPECT_EQ(sheetFocus, sheetField) << "the sheet opens with the keyboard in the name field";
    EXPECT_EQ(typedInSheet, ToU16(c.sheetName));
    EXPECT_TRUE(sheetEnded) << c.sheetKey << " ended the sheet";
    const std::u16string question = CStringResource(kQuestionUnsaved).GetString();
    if (!c.editorName) {
      ASSERT_EQ(boxes.Boxes().size(), 1u) << "Escape asked about the typed name";
      EXPECT_EQ(boxes.Boxes()[0].text, question);
    } else {
      EXPECT_TRUE(boxes.Boxes().empty()) << "Enter stores without a question";
    }

    if (!c.editorName) {
      Pump(300);
      EXPECT_EQ(Tree().GetEditControl(), nullptr) << "no label editor";
      EXPECT_EQ(man->GetArticles(queryFolders)->GetEnumeratorCount(), foldersBefore) << "no folder stored";
      EXPECT_EQ(::GetFocus(), Tree().m_hWnd) << "the tree has the keyboard again";
      continue;
    }
    ASSERT_TRUE(PumpUntil([&] { return Tree().GetEditControl() != nullptr; }, 10000)) << "the label editor opened";
    EXPECT_EQ(::GetFocus(), Tree().GetEditControl()) << "the label editor has the keyboard";
    const long folder = EditedFolder();
    ASSERT_GT(folder, 0);
    EXPECT_EQ(TitleOf(folder), CString(ToU16(c.sheetName).c_str())) << "stored under the sheet's name";
    EXPECT_EQ(man->GetArticles(queryFolders)->GetEnumeratorCount(), foldersBefore + 1);
    Steps({Type(c.editorName), Key(c.editorKey)});
    EXPECT_TRUE(PumpUntil([&] { return Tree().GetEditControl() == nullptr; })) << "the editor closed";
    EXPECT_TRUE(PumpUntil([&] { return TitleOf(folder) == CString(c.title); }));
    EXPECT_EQ(TitleOf(folder), CString(c.title));
    EXPECT_EQ(::GetFocus(), Tree().m_hWnd) << "the tree has the keyboard again";
  }
}

// File -> New Comment and New Task by keyboard: the window opens with the keyboard
// where writing starts, without a click: a comment in its text (the subject follows
// the text's first line, and Tab goes on to it chosen whole), a task in its title.
TEST_F(ClientOnScreen, ANewArticleWindowTakesTheTypingWithoutAClick) {
  struct Case {
    const char* name;
    // The keys after Alt+F: "&Themes" shares the task's T, so T only chooses it.
    std::vector<const char*> keys;
    std::function<HWND(CFloatWndBase&)> field;
    std::function<CString(CFloatWndBase&)> typed;
  };
  const Case cases[] = {
      {"comment", {"c"}, [](CFloatWndBase& w) { return w.GetEditor()->GetInnerWindow(); },
       [](CFloatWndBase& w) { return CStringTrim(w.GetBodyText()); }},
      {"task", {"t", "Return"}, [](CFloatWndBase& w) { return w.GetTitleEdit(); },
       [](CFloatWndBase& w) { return w.GetTitleText(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Settled(frame->m_hWnd));
    std::vector<std::vector<std::string>> steps{Key("alt+f"), Wait()};
    for (const char* key : c.keys) steps.push_back(Key(key));
    Steps(steps);
    ASSERT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().size() == 1; }, 10000));
    CFloatWndBase& window = *frame->GetFloatWnds().Windows().back();
    ASSERT_TRUE(Settled(window.m_hWnd));
    HWND field = c.field(window);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return ::GetFocus() == field; })) << "the field has the keyboard before typing";
    Tool(Type("Minutes"));
    EXPECT_TRUE(PumpUntil([&] { return c.typed(window) == CString(u"Minutes"); })) << c.typed(window);
    EXPECT_EQ(::GetFocus(), field) << "the field keeps the keyboard";
    if (CHtmlEditDlgItem* editor = window.GetEditor(); editor && field == editor->GetInnerWindow()) {
      EXPECT_TRUE(PumpUntil([&] { return window.GetTitleText() == CString(u"Minutes"); }))
          << "the subject follows the text";
      // Tab goes on to the subject with what it holds chosen: typing replaces it.
      Tool(Key("Tab"));
      EXPECT_TRUE(PumpUntil([&] { return ::GetFocus() == window.GetTitleEdit(); })) << "Tab to the subject";
      EXPECT_TRUE(PumpUntil([&] { return ScreenKeyboardIn(window.GetTitleEdit()); })) << "on the screen too";
      Tool(Type("Agenda"));
      EXPECT_TRUE(PumpUntil([&] { return window.GetTitleText() == CString(u"Agenda"); })) << window.GetTitleText();
      EXPECT_EQ(CStringTrim(window.GetBodyText()), CString(u"Minutes"));
    }
    frame->GetFloatWnds().CloseAll();
    PumpOnce();
  }
}

// The frame's keys on the chosen folder: F2 renames it, Ctrl+C copies it for other
// programs too.
TEST_F(ClientOnScreen, F2RenamesTheChosenFolderAndCtrlCCopiesItsTitle) {
  const long folder = ChosenFolder(u"Plans");
  ASSERT_TRUE(Settled(frame->m_hWnd));
  Tool(Key("F2"));
  ASSERT_TRUE(PumpUntil([&] { return Tree().GetEditControl() != nullptr; })) << "F2 opened the label editor";
  Steps({Type("Budget"), Key("Return")});
  EXPECT_TRUE(PumpUntil([&] { return TitleOf(folder) == CString(u"Budget"); }));

  Tool(Key("ctrl+c"));
  std::string pasted;
  EXPECT_TRUE(PumpUntil([&] { return (pasted = Tool({"xclip", "-o", "-selection", "clipboard"})) == "Budget"; }))
      << pasted;
}

// Ctrl with a digit typed while the search box has the keyboard: a digit bound to
// another theme opens that theme, one bound to nothing does nothing, and neither types
// into the box (which takes the next letter as typed).
TEST_F(ClientOnScreen, CtrlWithADigitInTheSearchBoxOpensItsThemeAndTypesNothing) {
  MThemeExPtr other = man->GetThemes()->New();
  other->SetName(u"Orchard");
  other->Update();
  const long desk = frame->GetShownThemeId(), garden = other->GetThemeID();
  struct Bound {
    long theme;
    Bound(long t) : theme(t) { CKelmirOptions().SetThemeShortCut(theme, 1); }
    ~Bound() { CKelmirOptions().SetThemeShortCut(theme, 0); }
  } bound(garden);
  const HWND box = ::GetDlgItem(frame->GetSearchBox().m_hWnd, 1001);
  ASSERT_NE(box, nullptr);
  RECT r{};
  ::GetWindowRect(box, &r);
  Steps({{"xdotool", "mousemove", std::to_string((r.left + r.right) / 2), std::to_string((r.top + r.bottom) / 2)},
         {"xdotool", "click", "1"}});
  auto inBox = [&] { return ::GetFocus() == box || ::IsChild(box, ::GetFocus()); };
  ASSERT_TRUE(PumpUntil(inBox)) << "the click put the keyboard into the search box";
  // A digit bound to nothing: the box takes the next letter, and only that.
  Tool(Key("ctrl+9"));
  Tool(Type("q"));
  EXPECT_TRUE(PumpUntil([&] { return !TextOf(box).empty(); }));
  EXPECT_EQ(TextOf(box), u"q");
  EXPECT_EQ(frame->GetShownThemeId(), desk);
  // The digit of the other theme opens it.
  ::SetWindowTextW(box, u"");
  PumpOnce();
  ASSERT_TRUE(inBox());
  Tool(Key("ctrl+1"));
  EXPECT_TRUE(PumpUntil([&] { return frame->GetShownThemeId() == garden; }));
  EXPECT_EQ(TextOf(box), u"");
}

// A row of a folder's list dragged with the mouse onto another folder of the tree: the
// drag runs on the screen (the window manager and the X server between the windows),
// and the article is filed in the folder it was dropped on.
TEST_F(ClientOnScreen, ARowDraggedOntoAnotherFolderIsFiledThere) {
  const DragScene scene = SceneForDrag(u"Archive");
  ASSERT_GT(scene.note, 0);
  ASSERT_TRUE(Settled(frame->m_hWnd));
  const POINT from = scene.row, to = scene.folder;
  auto move = [](POINT p) {
    return std::vector<std::string>{"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y)};
  };
  Steps({move(from), Wait("0.3"), {"xdotool", "mousedown", "1"}, Wait("0.2"), move({from.x + 8, from.y + 6}),
         Wait("0.2"), move({from.x + 30, from.y + 10}), Wait("0.3"), move({(from.x + to.x) / 2, (from.y + to.y) / 2}),
         Wait("0.3"), move(to), Wait("0.4"), move({to.x + 2, to.y}), Wait("0.4"), {"xdotool", "mouseup", "1"},
         Wait("0.3")});
  EXPECT_TRUE(PumpUntil([&] { return Has(ArticlesIn(scene.target), scene.note); }))
      << "filed in the folder it was dropped on";
  EXPECT_FALSE(Has(ArticlesIn(scene.inbox), scene.note)) << "a drag within the theme moves";
}

// The program beside the test program that drags to the client or takes its drags.
std::string PeerProgram() {
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + "XDndPeer";
}

// Drag and drop with another program on the screen: a link it drags onto a folder is
// stored there as a web link; a row dragged out of a folder's list reaches it with the
// articles in the system's own format (so another process of the system takes them).
TEST_F(ClientOnScreen, DragsWithAnotherProgram) {
  const DragScene scene = SceneForDrag(u"Links");
  ASSERT_GT(scene.note, 0);
  ASSERT_TRUE(Settled(frame->m_hWnd));
  const POINT rowPoint = scene.row, folderPoint = scene.folder;
  auto at = [](POINT p) { return std::to_string(p.x) + " " + std::to_string(p.y); };
  const std::string peerWindow = "search --sync --name ^XDnd.peer$";
  auto chain = [](const std::string& words) {
    std::vector<std::string> args{"xdotool"};
    std::istringstream in(words);
    for (std::string w; in >> w;) args.push_back(w);
    return args;
  };
  struct Case {
    const char* name;
    std::vector<std::string> peer;
    std::string drag;  // the mouse's way, from where the drag starts to where it ends
  };
  const Case cases[] = {
      {"a link from the other program onto a folder",
       {PeerProgram(), "source", "620", "640", "text/uri-list", "https://example.org/plans\r\n", "text/plain",
        "https://example.org/plans"},
       peerWindow + " mousemove --window %1 60 50 sleep 0.3 mousedown 1 sleep 0.2 mousemove_relative 10 8 sleep 0.2 " +
           "mousemove_relative 20 -20 sleep 0.3 mousemove " + at(folderPoint) + " sleep 0.4 mousemove_relative 2 0 " +
           "sleep 0.4 mouseup 1 sleep 0.3"},
      {"a row to the other program",
       {PeerProgram(), "target", "620", "640"},
       peerWindow + " mousemove " + at(rowPoint) + " sleep 0.3 mousedown 1 sleep 0.2 mousemove_relative 8 6 sleep 0.2 " +
           "mousemove_relative 30 10 sleep 0.3 mousemove --window %1 60 50 sleep 0.4 mousemove_relative 2 0 " +
           "sleep 0.4 mouseup 1 sleep 0.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolScript peer({c.peer});
    Steps({chain(c.drag)});
    // The peer ends after the drag or the drop (or by itself after 30 seconds).
    ASSERT_TRUE(PumpUntil([&] { return peer.Done(); }, 40000));
    const std::string said = peer.Outputs().empty() ? "" : peer.Outputs().front();
    if (std::string(c.peer[1]) == "source") {
      ASSERT_TRUE(PumpUntil([&] { return ArticlesIn(scene.target, artURL).size() == 1; })) << said;
      EXPECT_EQ(TitleOf(ArticlesIn(scene.target, artURL).front()), CString(u"https://example.org/plans"));
      EXPECT_NE(said, "none\n") << "the drop was taken";
    } else {
      EXPECT_NE(said.find("format: application/x-kelmir-format;name=KelmirArtsClipFrmt"), std::string::npos) << said;
      EXPECT_NE(said.find("action: "), std::string::npos) << said;
    }
  }
  EXPECT_TRUE(ArticlesIn(scene.inbox, artURL).empty());
}

// Cancel on the question of a changed window, asked in a box on the screen and answered
// by Escape, gives the keyboard back to that window, where the typing goes on.
TEST_F(ClientOnScreen, CancelOnTheCloseQuestionGivesTheKeyboardBackToTheWindow) {
  ASSERT_TRUE(Settled(frame->m_hWnd));
  Steps({Key("alt+f"), Wait(), Key("c")});
  ASSERT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().size() == 1; }, 10000));
  CFloatWndBase& wnd = *frame->GetFloatWnds().Windows().back();
  const HWND window = wnd.m_hWnd;
  ASSERT_TRUE(Settled(window));
  const HWND text = wnd.GetEditor()->GetInnerWindow();
  ASSERT_TRUE(PumpUntil([&] { return ::GetFocus() == text; }));
  Tool(Type("Minutes"));
  ASSERT_TRUE(PumpUntil([&] { return CStringTrim(wnd.GetBodyText()) == CString(u"Minutes"); }));
  {
    // The box on the screen, as the program shows it.
    kel::ui::ScopedMessageBoxService screen(kel::qtui::ScreenMessageBoxService());
    Steps({Key("alt+F4"), Wait("1.5"), Key("Escape"), Wait("0.5")});
  }
  ASSERT_TRUE(::IsWindow(window)) << "Cancel keeps the window";
  EXPECT_GE(::GetKeyState(VK_MENU), 0) << "the box took Alt's release: Alt is up for the program too";
  EXPECT_TRUE(PumpUntil([&] { return ::GetActiveWindow() == window && ::GetFocus() == text; }, 5000))
      << "the program's keyboard back in the text";
  EXPECT_TRUE(PumpUntil([&] { return ScreenKeyboardIn(text); }, 5000)) << "and the screen's";
  Tool(Type(" more"));
  EXPECT_TRUE(PumpUntil([&] { return CStringTrim(wnd.GetBodyText()) == CString(u"Minutes more"); }))
      << wnd.GetBodyText().ToUtf8();
  frame->GetFloatWnds().CloseAll();
  PumpOnce();
}

// New -> Event (the new-item button's menu, by mouse): the event window opens with the
// keyboard in its subject; the typed subject is stored by Ctrl+S, which closes it.
TEST_F(ClientOnScreen, ANewEventTypedByKeyboardIsStoredByCtrlS) {
  const long before = man->GetArticles(queryEvents)->GetEnumeratorCount();
  Steps(NewEventSteps());
  ASSERT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().size() == 1; }, 10000));
  CFloatWndBase& wnd = *frame->GetFloatWnds().Windows().back();
  ASSERT_NE(dynamic_cast<CFloatEventWnd*>(&wnd), nullptr);
  ASSERT_TRUE(Settled(wnd.m_hWnd));
  EXPECT_EQ(::GetFocus(), wnd.GetTitleEdit()) << "the keyboard is in the subject";
  Tool(Type("Garden fair"));
  EXPECT_TRUE(PumpUntil([&] { return TextOf(wnd.GetTitleEdit()) == u"Garden fair"; }));
  Tool(Key("ctrl+s"));
  ASSERT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().empty(); }, 10000)) << "stored and closed";
  EXPECT_TRUE(boxes.Boxes().empty()) << "nothing asked";
  ASSERT_EQ(man->GetArticles(queryEvents)->GetEnumeratorCount(), before + 1);
  bool found = false;
  for (MArticleEnumPtr all = man->GetArticles(queryEvents)->GetEnumerator(); all->MoveNext();)
    found = found || all->GetCurrent()->GetTitleUser() == CString(u"Garden fair");
  EXPECT_TRUE(found);
}

// A changed article window closed through the window manager (openbox's close, its
// Alt+F4) asks the window's own question first: Cancel keeps the window with what was
// typed, No closes it and stores nothing. For a comment and for an event.
TEST_F(ClientOnScreen, TheWindowManagersCloseOfAChangedWindowAsksFirst) {
  struct Case {
    std::vector<std::vector<std::string>> open;
    long kinds;
    const char* what;
  } cases[] = {{{Key("alt+f"), Wait(), Key("c")}, queryComments, "comment (File, New Comment)"},
               {NewEventSteps(), queryEvents, "event (New, Event)"}};
  const std::u16string question = CStringResource(kQuestionUnsaved).GetString();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const long before = man->GetArticles(c.kinds)->GetEnumeratorCount();
    Steps(c.open);
    ASSERT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().size() == 1; }, 10000));
    CFloatWndBase& wnd = *frame->GetFloatWnds().Windows().back();
    const HWND window = wnd.m_hWnd;
    ASSERT_TRUE(Settled(window));
    Tool(Type("Minutes"));
    ASSERT_TRUE(PumpUntil([&] { return TextOf(wnd.GetTitleEdit()) == u"Minutes"; }));
    boxes.Clear();
    for (int answer : {IDCANCEL, IDNO}) {
      boxes.QueueAnswer(answer);
      Tool(Key("alt+F4"));
      ASSERT_TRUE(PumpUntil([&] { return boxes.Boxes().size() == 1; }, 10000)) << "the close asked";
      EXPECT_EQ(boxes.Boxes()[0].text, question) << "the window's own question";
      if (answer == IDCANCEL) {
        EXPECT_EQ(::GetAncestor(boxes.Boxes()[0].owner, GA_ROOT), window) << "asked over the window";
        PumpOnce();
        ASSERT_TRUE(::IsWindow(window)) << "Cancel keeps the window";
        EXPECT_EQ(TextOf(wnd.GetTitleEdit()), u"Minutes") << "with what was typed";
        ASSERT_TRUE(Settled(window));
        boxes.Clear();
      }
    }
    EXPECT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().empty(); }, 10000)) << "No closes it";
    EXPECT_EQ(man->GetArticles(c.kinds)->GetEnumeratorCount(), before) << "and stores nothing";
  }
}

}  // namespace
