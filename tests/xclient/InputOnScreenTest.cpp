// What a person types into the client on a real X server, with Tab between the fields:
// a task's reminder time typed over the one the window put there is stored as typed,
// and a text that is no time is refused with a word; a new contact's card is filled
// field after field; a title typed into a list, blanks and all, finds its row; Enter on a
// message box acts on nothing behind it; the font dialog starts on a mind map node's own style
// and a size typed into it is the size the node takes.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFontDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QValidator>

#include "client/ArticleListWnd.h"
#include "client/MainView.h"
#include "client/mindmap/MindMapWnd.h"
#include "client/views/ClientFindDlg.h"
#include "kelmirshare/dialogs/find/FindDlg.h"
#include "platform/qtui/QtUi.h"
#include "platform/ui/CommonDialogs.h"
#include "tests/platform/RecordingLauncher.h"
#include "client/FloatPageWnd.h"
#include "client/TaskPage.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/interchange/VCard.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/controls/OleDate.h"
#include "tests/ui/ModalSteps.h"
#include "tests/xclient/ClientOnScreen.h"
#include "tests/xclient/MenuBarOnScreen.h"

namespace {

using namespace kel::xtest;

std::u16string AsU16(const char* ascii) { return std::u16string(ascii, ascii + std::strlen(ascii)); }
std::string Utf8Of(const CString& s) { return s.ToUtf8(); }

class InputOnScreen : public ClientOnScreen {
 protected:
  // The text typed where the keyboard is, shown there before going on.
  bool Typed(const char* text) {
    HWND field = ::GetFocus();
    Tool(Type(text));
    return PumpUntil([&] { return TextOf(field) == AsU16(text); });
  }
  // Tab, and the keyboard in the control (or the edit inside it).
  bool TabTo(HWND control) {
    Tool(Key("Tab"));
    return PumpUntil([&] {
      const HWND focus = ::GetFocus();
      return focus && (focus == control || ::IsChild(control, focus));
    });
  }
  // A mouse click into the middle of the left part of a control.
  std::vector<std::vector<std::string>> ClickInto(HWND control) {
    RECT r{};
    ::GetWindowRect(control, &r);
    const int x = r.left + 12, y = (r.top + r.bottom) / 2;
    return {{"xdotool", "mousemove", std::to_string(x), std::to_string(y)}, {"xdotool", "click", "1"}};
  }
  // File > New Task by keyboard: the task's window, settled with the keyboard in its title.
  CFloatTaskWnd* NewTaskWindow() {
    Steps({Key("alt+f"), Wait(), Key("t"), Key("Return")});
    if (!PumpUntil([&] { return frame->GetFloatWnds().Windows().size() == 1; }, 10000)) return nullptr;
    auto* wnd = dynamic_cast<CFloatTaskWnd*>(frame->GetFloatWnds().Windows().back().get());
    if (!wnd || !Settled(wnd->m_hWnd)) return nullptr;
    PumpUntil([&] { return ::GetFocus() == wnd->GetTitleEdit(); });
    return wnd;
  }
  long TaskTitled(const char16_t* title) {
    for (MArticleEnumPtr all = man->GetArticles(queryTasks)->GetEnumerator(); all->MoveNext();)
      if (all->GetCurrent()->GetTitleUser() == CString(title)) return all->GetCurrent()->GetID();
    return 0;
  }
};

// The reminder of a new task, typed: a click into its date, the date, Tab, the time,
// Tab. The time field entered by Tab has its text ("8:00", put there once the date was
// typed) chosen whole, so the typed time replaces it and is stored as typed; a text
// that is no time stays shown and saving says so and keeps the window open.
TEST_F(InputOnScreen, AReminderTypedWithTabIsStoredAsTypedAndANonTimeIsRefused) {
  struct Case {
    const char* name;
    const char* time;
    const char16_t* shown;  // the time field's text after Tab
    bool stored;
  } cases[] = {{"a time", "09:00", u"9:00", true}, {"no time", "9:3x", u"9:3x", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.Clear();
    CFloatTaskWnd* wnd = NewTaskWindow();
    ASSERT_NE(wnd, nullptr);
    const std::string title = std::string("Call back ") + c.name;
    ASSERT_TRUE(Typed(title.c_str()));
    HWND page = ::GetParent(wnd->GetTitleEdit());
    HWND date = ::GetDlgItem(page, CTaskPage::kReminderDate);
    HWND time = ::GetDlgItem(page, CTaskPage::kReminderTime);
    ASSERT_TRUE(date && time);
    Steps(ClickInto(date));
    ASSERT_TRUE(PumpUntil([&] { return ::IsChild(date, ::GetFocus()); })) << "the date takes the click";
    ASSERT_TRUE(Typed("12/22/2026"));
    ASSERT_TRUE(TabTo(time));
    EXPECT_EQ(TextOf(time), u"8:00") << "the date's time put there";
    DWORD from = 0, to = 0;
    ::SendMessageW(time, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 4u) << "Tab chose the time field's text whole";
    Tool(Type(c.time));
    ASSERT_TRUE(PumpUntil([&] { return TextOf(time) == AsU16(c.time); })) << "typed over: " << Utf8Of(CString(TextOf(time).c_str()));
    Tool(Key("Tab"));
    ASSERT_TRUE(PumpUntil([&] { return !::IsChild(time, ::GetFocus()); })) << "Tab left the time";
    EXPECT_EQ(TextOf(time), c.shown);
    Tool(Key("ctrl+s"));
    const std::u16string task = AsU16(title.c_str());
    if (c.stored) {
      ASSERT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().empty(); }, 10000)) << "stored and closed";
      EXPECT_TRUE(boxes.Boxes().empty());
      const long id = TaskTitled(task.c_str());
      ASSERT_GT(id, 0);
      MArticleEx stored(man.get(), id);
      EXPECT_NEAR(CTask(&stored).GetReminder(), kel::test::OleDate(2026, 12, 22, 9, 0), 1e-6) << "09:00 on the typed day";
    } else {
      ASSERT_TRUE(PumpUntil([&] { return !boxes.Boxes().empty(); }, 10000)) << "saving says the time is wrong";
      EXPECT_NE(boxes.Boxes().front().text.find(u"\"9:3x\" is not a time"), std::u16string::npos)
          << Utf8Of(CString(boxes.Boxes().front().text.c_str()));
      Pump(300);
      EXPECT_EQ(frame->GetFloatWnds().Windows().size(), 1u) << "the window stays open";
      EXPECT_EQ(TaskTitled(task.c_str()), 0) << "nothing stored";
      EXPECT_TRUE(PumpUntil([&] { return ::IsChild(time, ::GetFocus()); })) << "the keyboard back in the time";
      frame->GetFloatWnds().CloseAll();
      PumpOnce();
    }
  }
}

// The time fields of the task and event windows are wide enough for every time their
// lists offer, the end time with its duration ("8:30 (30 mins)") too; the date fields
// for a date of two-digit month and day.
TEST_F(InputOnScreen, TimeAndDateFieldsShowWholeValues) {
  CFloatTaskWnd* wnd = NewTaskWindow();
  ASSERT_NE(wnd, nullptr);
  HWND task = ::GetParent(wnd->GetTitleEdit());
  Steps(NewEventSteps());
  ASSERT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().size() == 2; }, 10000));
  CFloatWndBase& event = *frame->GetFloatWnds().Windows().back();
  ASSERT_TRUE(Settled(event.m_hWnd));
  HWND eventPage = ::GetParent(event.GetTitleEdit());
  // The width the longest text of a field needs in the field's font, and the width the
  // field's edit shows.
  auto needs = [](HWND shownIn, const std::u16string& text) {
    HDC dc = ::GetDC(shownIn);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(shownIn, WM_GETFONT, 0, 0)));
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(shownIn, dc);
    return size.cx + 6;  // the edit's margins and caret
  };
  struct Case {
    const char* name;
    HWND page;
    int id;
  } combos[] = {{"task reminder time", task, CTaskPage::kReminderTime},
                {"event start time", eventPage, 1044},
                {"event end time", eventPage, 1046},
                {"event reminder", eventPage, 1255}};
  for (const Case& c : combos) {
    SCOPED_TRACE(c.name);
    HWND combo = ::GetDlgItem(c.page, c.id);
    ASSERT_NE(combo, nullptr);
    HWND edit = ::GetWindow(combo, GW_CHILD);
    ASSERT_NE(edit, nullptr) << "an editable combo box";
    RECT shown{};
    ::GetClientRect(edit, &shown);
    const int n = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
    ASSERT_GT(n, 0);
    std::u16string widest;
    for (int i = 0; i < n; ++i) {
      char16_t text[128] = {};
      ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      if (widest.empty() || needs(edit, text) > needs(edit, widest)) widest = text;
    }
    EXPECT_LE(needs(edit, widest), shown.right) << Utf8Of(CString(widest.c_str()));
  }
  for (HWND picker : {::GetDlgItem(task, CTaskPage::kReminderDate), ::GetDlgItem(eventPage, 1055),
                      ::GetDlgItem(eventPage, 1056)}) {
    ASSERT_NE(picker, nullptr);
    RECT r{};
    ::GetClientRect(picker, &r);
    // The typing edit lies 2 pixels in and leaves 20 for the drop-down button.
    EXPECT_LE(needs(picker, u"12/22/2026"), r.right - 22);
  }
  frame->GetFloatWnds().CloseAll();
  PumpOnce();
}

// File > New > Contact, filled by keyboard alone: the name, then Tab to each next field
// a person fills (job title, company, the phones, the address, the messenger, the web
// page, the e-mail), typing into each; Enter stores the card with every field.
TEST_F(InputOnScreen, ANewContactCardFilledWithTabAndTypingStoresEveryField) {
  constexpr int kAddress = 1027;
  struct Field {
    int id;
    const char* text;
  };
  const Field fields[] = {{1021, "Ada Lovelace"}, {1022, "Sales"},        {1004, "Analytical Engines"},
                          {1023, "+44 20 1111"},  {1024, "+44 77 2222"},  {1025, "+44 20 3333"},
                          {1026, "+44 20 4444"},  {kAddress, "12 St James Square"}, {1029, "ada-im"},
                          {1059, "http://engines.example"}, {1006, "ada@engines.example"}};
  const long before = man->GetArticles(queryContacts)->GetEnumeratorCount();
  std::vector<std::string> trail;  // what went wrong inside the sheet
  bool ended = false, addressChecked = false;
  kel::test::ActiveModalStep step(frame->m_hWnd, [&](HWND sheet) {
    SetMessageFilter([sheet](MSG* msg) { return ::IsDialogMessageW(sheet, msg) != FALSE; });
    if (Settled(sheet)) {
      HWND page = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
      for (size_t i = 0; i < std::size(fields); ++i) {
        HWND field = page ? ::GetDlgItem(page, fields[i].id) : nullptr;
        // Leaving the typed address shows how it was read ("Check Address"): Enter takes it.
        std::unique_ptr<kel::test::ActiveModalStep> check;
        if (i > 0 && fields[i - 1].id == kAddress)
          check = std::make_unique<kel::test::ActiveModalStep>(sheet, [&](HWND dialog) {
            SetMessageFilter([dialog](MSG* msg) { return ::IsDialogMessageW(dialog, msg) != FALSE; });
            if (Settled(dialog)) {
              Tool(Key("Return"));
              addressChecked = PumpUntil([&] { return !::IsWindowVisible(dialog); }, 10000);
            }
            if (!addressChecked) ::EndDialog(dialog, IDCANCEL);
            SetMessageFilter([sheet](MSG* msg) { return ::IsDialogMessageW(sheet, msg) != FALSE; });
          });
        if (i > 0 && !TabTo(field)) {
          trail.push_back("Tab did not go to field " + std::to_string(fields[i].id));
          break;
        }
        if (::GetFocus() != field) {
          trail.push_back("the keyboard is not in field " + std::to_string(fields[i].id));
          break;
        }
        if (!Typed(fields[i].text)) {
          trail.push_back(std::string("field ") + std::to_string(fields[i].id) + " shows " + Utf8Of(CString(TextOf(field).c_str())));
          break;
        }
      }
      if (trail.empty()) {
        Tool(Key("Return"));
        ended = PumpUntil([&] { return ::IsWindowEnabled(frame->m_hWnd) != FALSE; }, 10000);
      }
    } else {
      trail.push_back("the sheet did not settle");
    }
    if (!ended) ::EndDialog(sheet, IDCANCEL);
    FrameLoop();
  });
  Steps({Key("alt+f"), Wait(), Key("w"), Wait(), Key("o")});
  ASSERT_TRUE(PumpUntil([&] { return step.Ran(); }, 15000)) << "the contact's sheet opened";
  for (const std::string& t : trail) ADD_FAILURE() << t;
  EXPECT_TRUE(addressChecked) << "the address was shown as read and taken by Enter";
  ASSERT_TRUE(ended) << "Enter stored the card";
  ASSERT_EQ(man->GetArticles(queryContacts)->GetEnumeratorCount(), before + 1);
  long id = 0;
  for (MArticleEnumPtr all = man->GetArticles(queryContacts)->GetEnumerator(); all->MoveNext();) id = all->GetCurrent()->GetID();
  MArticleEx stored(man.get(), id);
  vCard::CVcard card(stored.GetValue(QelDataMan::propContactVCard).GetString());
  EXPECT_EQ(stored.GetTitleUser(), CString(u"Ada Lovelace"));
  EXPECT_EQ(card.Job(), CString(u"Sales"));
  EXPECT_EQ(card.Company(), CString(u"Analytical Engines"));
  EXPECT_EQ(card.Phone(vCard::phoneWork), CString(u"+44 20 1111"));
  EXPECT_EQ(card.Phone(vCard::phoneCell), CString(u"+44 77 2222"));
  EXPECT_EQ(card.Phone(vCard::phoneHome), CString(u"+44 20 3333"));
  EXPECT_EQ(card.Phone(vCard::phoneFax), CString(u"+44 20 4444"));
  EXPECT_NE(card.AddressLabel(vCard::adrWork).Find(u"12 St James Square"), -1) << Utf8Of(card.AddressLabel(vCard::adrWork));
  EXPECT_EQ(card.IM(vCard::imICQ), CString(u"ada-im"));
  EXPECT_EQ(card.URL(vCard::urlDefault), CString(u"http://engines.example"));
  EXPECT_EQ(card.EMail(vCard::emailDefault), CString(u"ada@engines.example"));
}

// A title typed into a folder's list finds the first row it begins: the blank in it is
// typed into the search too (it was taken for the list's Space, which marks the row
// read and goes on to the next).
TEST_F(InputOnScreen, ATitleTypedIntoAListBlanksAndAllChoosesItsRow) {
  const long folder = FolderInTree(u"Jobs");
  std::vector<long> tasks;
  for (int i = 1; i <= 8; ++i) {
    MArticleEx t(man.get());
    man->GetArticles(queryTasks)->New(t);
    CString title;
    title.Format(u"Task %02d", i);
    t.SetTitleUser(title);
    t.Update();
    MArticleEx f(man.get());
    man->GetArticles(queryFolders)->Read(folder, f);
    CFolder(&f).GetArticles(queryAllTypes)->Add(t);
    tasks.push_back(t.GetID());
  }
  CArticleListWnd* list = ShowFolder(folder, 8);
  ASSERT_NE(list, nullptr);
  list->UnSelectItem(-1);
  ::SetFocus(list->GetListHwnd());
  ASSERT_TRUE(Settled(frame->m_hWnd));
  struct Case {
    const char* typed;
    size_t task;  // index into tasks
  } cases[] = {{"task 06", 5}, {"task 08", 7}, {"task 03", 2}};  // the last one round from the list's end
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Tool(Type(c.typed));
    const int row = list->FindItemByData(tasks[c.task]);
    EXPECT_TRUE(PumpUntil([&] { return list->GetSelCount() == 1 && list->GetSingleSelItem() == row; }))
        << "chosen: " << Utf8Of(TitleOf(list->GetItemData(list->GetSingleSelItem())));
    Pump(1300);  // a pause ends the search
  }
}

// The find dialog's search for item types with none ticked, started by Enter in its text
// field: the warning comes on the screen and Enter closes it, and that is all. The Enter
// that started the search was left by the page's field to the window and reached the
// list the keyboard went back to after the warning, which opened its chosen row; then
// the toolbar's Theme Top button still works.
TEST_F(InputOnScreen, EnterOnTheFindDialogsWarningOpensNothingBehindIt) {
  kel::test::RecordingLauncher launcher;
  kel::ui::MessageBoxService* recording = kel::ui::SetMessageBoxService(kel::qtui::ScreenMessageBoxService());
  const long folder = FolderInTree(u"Plans");
  MArticleEx t(man.get());
  man->GetArticles(queryTasks)->New(t);
  t.SetTitleUser(u"Quarterly plan");
  t.Update();
  MArticleEx f(man.get());
  man->GetArticles(queryFolders)->Read(folder, f);
  CFolder(&f).GetArticles(queryAllTypes)->Add(t);
  CArticleListWnd* list = ShowFolder(folder, 1);
  ASSERT_NE(list, nullptr);
  list->SelectItem(list->FindItemByData(t.GetID()));
  ::SetFocus(list->GetListHwnd());
  CMainView& view = frame->GetMainView();
  view.ShowFindPage(0);
  CClientFindDlg* dlg = view.GetFindDlg();
  ASSERT_NE(dlg, nullptr);
  dlg->Navigate2(FindDlg::CFindDlg::GetHtmlResUrl(u"find_datatype.htm"));
  ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(dlg->GetElement(u"txtZDFind")); }));
  ASSERT_TRUE(Settled(frame->m_hWnd));
  // The page's first text field (the text to find): a control of the toolkit's own
  // inside the page's window, the topmost one shown.
  RECT shown{};
  ::GetWindowRect(dlg->m_hWnd, &shown);
  QLineEdit* field = nullptr;
  PumpUntil([&] {
    for (QWidget* w : QApplication::allWidgets()) {
      auto* e = qobject_cast<QLineEdit*>(w);
      if (!e || !e->isVisible() || e->property("kelHwnd").isValid() || e->isReadOnly()) continue;
      const QPoint p = e->mapToGlobal(QPoint(0, 0));
      if (p.x() < shown.left || p.x() >= shown.right || p.y() < shown.top || p.y() >= shown.bottom) continue;
      if (!field || p.y() < field->mapToGlobal(QPoint(0, 0)).y()) field = e;
    }
    return field != nullptr;
  });
  ASSERT_NE(field, nullptr);
  const QPoint at = field->mapToGlobal(QPoint(10, field->height() / 2));
  // What the screen shows while the keys run: the warning's text.
  std::u16string warning;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
      warning = box->text().toStdU16String();
  });
  look.start(50);
  Steps({{"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y())},
         {"xdotool", "click", "1"},
         Wait(),
         Key("Return"),
         Wait("1.5"),
         Key("Return"),
         Wait("1.0")});
  look.stop();
  Pump(500);
  kel::ui::SetMessageBoxService(recording);
  EXPECT_EQ(warning, u"Please choose at least one item type.") << "the warning came on the screen";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "Enter closed it";
  EXPECT_TRUE(frame->GetFloatWnds().Windows().empty()) << "the list's row was opened";
  EXPECT_TRUE(launcher.opened.empty() && launcher.started.empty()) << "something was opened";
  EXPECT_TRUE(view.IsFindPageShown());
  frame->GetFloatWnds().CloseAll();
  // The toolbar's Theme Top, by the mouse.
  RECT button{};
  ASSERT_TRUE(::SendMessageW(frame->GetToolBar(), TB_GETRECT, 33000, reinterpret_cast<LPARAM>(&button)));
  POINT centre{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
  ::ClientToScreen(frame->GetToolBar(), &centre);
  Steps({{"xdotool", "mousemove", std::to_string(centre.x), std::to_string(centre.y)}, {"xdotool", "click", "1"}});
  EXPECT_TRUE(PumpUntil([&] {
    IViewContainerItem* page = view.GetCurrentViewPage();
    return !view.IsFindPageShown() && page && page->GetViewID() == 33000;
  }, 10000)) << "Theme Top shows the theme's top page";
}

// Font... from a plain node's menu in the mind map: the font dialog starts on the node's
// own style, not on its family's first one ("Oblique"), so OK without a change keeps the
// node upright.
TEST_F(InputOnScreen, TheFontDialogStartsOnTheMindMapNodesOwnStyleAndTakesATypedSize) {
  const long folder = FolderInTree(u"Plans");
  FolderInTree(u"Archive");  // two folders: the theme is the map's root
  frame->GetMainView().OpenView(33001);
  CMindMapWnd* map = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    map = dynamic_cast<CMindMapWnd*>(frame->GetMainView().GetCurrentViewPage());
    return map && !map->IsRelayoutDue();
  }));
  ASSERT_TRUE(Settled(frame->m_hWnd));
  CMindMapNode* node = map->FindNode(folder);
  ASSERT_NE(node, nullptr);
  // A point of the node's title, found by the map's hit test.
  POINT title{-1, -1};
  const POINT from = map->MapToClient(POINT{node->x, node->y});
  const POINT to = map->MapToClient(POINT{node->x + node->boxWidth, node->y + node->boxHeight});
  for (LONG x = from.x + 1; x < to.x && title.x < 0; ++x) {
    long hit = kMindMapPartNone;
    const POINT p{x + 3, (from.y + to.y) / 2};
    if (map->NodeAt(p) == node && map->HitTestPart(node, p, &hit) && hit == kMindMapPartTitle) title = p;
  }
  ASSERT_GE(title.x, 0);
  ::ClientToScreen(map->m_hWnd, &title);
  LOGFONTW before{};
  ::GetObjectW(node->GetFont(), sizeof before, &before);
  kel::ui::ScopedCommonDialogService screenDialogs(kel::qtui::ScreenCommonDialogService());
  // What the dialog shows first, then OK by Enter.
  bool seen = false, italic = true;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
    if (seen || !dialog || !dialog->isVisible()) return;
    seen = true;
    italic = dialog->currentFont().italic();
    Tool(Key("Return"));
  });
  look.start(100);
  MenuBarOnScreen menus(nullptr);
  EXPECT_TRUE(menus.ChooseFromContextMenu(title, 34100)) << menus.Problem();
  PumpUntil([&] { return seen && !QApplication::activeModalWidget(); }, 10000);
  look.stop();
  ASSERT_TRUE(seen) << "the font dialog came on the screen";
  EXPECT_FALSE(italic) << "it started on an upright style";
  Pump(300);
  LOGFONTW lf{};
  ::GetObjectW(node->GetFont(), sizeof lf, &lf);
  EXPECT_EQ(lf.lfItalic, 0) << "OK kept the node upright";
  EXPECT_EQ(std::u16string(lf.lfFaceName), std::u16string(before.lfFaceName))
      << "the face left alone keeps its name, not this screen's substitute";

  // A size typed into the dialog's size field is the size the node takes: 400 points.
  bool typed = false;
  QTimer again;
  QObject::connect(&again, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
    if (typed || !dialog || !dialog->isVisible()) return;
    QLineEdit* size = nullptr;
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
      if (qobject_cast<const QIntValidator*>(edit->validator())) size = edit;
    if (!size) return;
    typed = true;
    const QPoint at = size->mapToGlobal(size->rect().center());
    Tool({"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
    Tool(Key("ctrl+a"));
    Tool(Type("400"));
    Tool(Key("Return"));
  });
  again.start(100);
  EXPECT_TRUE(menus.ChooseFromContextMenu(title, 34100)) << menus.Problem();
  PumpUntil([&] { return typed && !QApplication::activeModalWidget(); }, 10000);
  again.stop();
  ASSERT_TRUE(typed) << "the font dialog came again with its size field";
  Pump(300);
  ::GetObjectW(node->GetFont(), sizeof lf, &lf);
  EXPECT_EQ(lf.lfHeight, -533) << "400 points at 96 dots an inch";
}

}  // namespace
