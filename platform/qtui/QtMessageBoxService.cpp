// The message-box service on screen. Plain boxes are QMessageBoxes with the buttons,
// icon and default button of their MB_ type; the warning dialog and the information
// dialog with links are dialogs made from their templates in the dialog resource
// library (ATL::DialogResourceInstance) and run by the dialog manager, so their
// texts, buttons, check box, height and layout follow the description the caller
// gives. A dialog whose template the library lacks is shown as a plain box with the
// same text and buttons. Boxes and dialogs asked for on another thread are shown on
// the GUI thread while the asking thread waits for the answer. A modeless dialog
// comes from its template too when the library holds it (shown, without buttons: its
// caller ends it), else it is the headless dialog of the base service.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/atl/AtlDialog.h"
#include "platform/gdi/Gdi.h"
#include "platform/qtui/GuiThread.h"
#include "platform/qtui/Presenter.h"
#include "platform/qtui/QtText.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Dialog.h"
#include "platform/win/WindowUi.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/MoreCtrls.h"

namespace kel::qtui {
namespace {

// Runs fn on the GUI thread and answers its result; a caller on another thread waits.
template <typename Fn>
auto OnGui(Fn fn) -> decltype(fn()) {
  decltype(fn()) result{};
  RunOnGuiThread([&] { result = fn(); });
  return result;
}

// ---- Plain boxes

struct ButtonText {
  int id;
  const char16_t* text;
  QMessageBox::ButtonRole role;
};

const ButtonText kButtonTexts[] = {
    {IDOK, u"OK", QMessageBox::AcceptRole},           {IDCANCEL, u"Cancel", QMessageBox::RejectRole},
    {IDABORT, u"&Abort", QMessageBox::RejectRole},    {IDRETRY, u"&Retry", QMessageBox::AcceptRole},
    {IDIGNORE, u"&Ignore", QMessageBox::AcceptRole},  {IDYES, u"&Yes", QMessageBox::YesRole},
    {IDNO, u"&No", QMessageBox::NoRole},              {IDTRYAGAIN, u"&Try Again", QMessageBox::AcceptRole},
    {IDCONTINUE, u"&Continue", QMessageBox::AcceptRole},
};

QMessageBox::Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
      return QMessageBox::Warning;
    case MB_ICONASTERISK:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// Disables the owner's top-level window while a box runs, as a modal dialog does.
class OwnerDisabled {
 public:
  explicit OwnerDisabled(HWND owner) : m_top(owner ? GetAncestor(owner, GA_ROOT) : nullptr), m_focus(GetFocus()) {
    if (m_top && IsWindowEnabled(m_top)) EnableWindow(m_top, FALSE);
    else m_top = nullptr;
  }
  ~OwnerDisabled() { Release(); }
  // The owner enabled again and, as on the platform once its box goes, the active
  // window with the keyboard in it (disabling it took the keyboard away).
  void Release() {
    HWND top = std::exchange(m_top, nullptr);
    if (!top || !IsWindow(top)) return;
    EnableWindow(top, TRUE);
    if (!IsWindowVisible(top)) return;
    if (GetActiveWindow() != top)
      SetActiveWindow(top);
    else if (!GetFocus())
      SetFocus(top);
    // The keyboard goes back to the control that had it before the box, as the box's
    // owner saved none (disabling it had taken the keyboard away first): not to one the
    // window had before that, which would then take the keys and commands meant for the
    // page the user was in.
    const HWND focus = std::exchange(m_focus, nullptr);
    if (focus && IsWindow(focus) && GetAncestor(focus, GA_ROOT) == top && IsWindowVisible(focus) &&
        IsWindowEnabled(focus) && GetFocus() != focus)
      SetFocus(focus);
  }
  OwnerDisabled(const OwnerDisabled&) = delete;
  OwnerDisabled& operator=(const OwnerDisabled&) = delete;

 private:
  HWND m_top;
  HWND m_focus;  // the window with the keyboard before the box
};

// A QMessageBox with the buttons of the type; Esc answers Cancel where the box has
// one (OK for a box with OK alone), closing it otherwise answers the default button.
int ShowPlainBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) {
  OwnerDisabled disabled(owner);
  // The box stands over its owner's window (transient for it on the screen), so that
  // once it goes the window manager gives the keyboard back to that window and not to
  // another of the program's.
  QWidget* ownerWindow = owner ? WidgetOf(GetAncestor(owner, GA_ROOT)) : nullptr;
  QMessageBox box(ownerWindow ? ownerWindow->window() : nullptr);
  // A window of the owner's, which the owner's disabling would disable with it.
  box.setEnabled(true);
  box.setObjectName(QStringLiteral("KelMessageBox"));
  box.setWindowTitle(ToQ(caption));
  box.setText(ToQ(text));
  box.setTextFormat(Qt::PlainText);
  box.setIcon(IconOf(type));
  box.setWindowModality(Qt::ApplicationModal);
  const std::vector<int>& ids = kel::ui::ButtonsOf(type);
  const int defaultId = kel::ui::DefaultButton(type);
  int escapeId = 0;
  if (std::find(ids.begin(), ids.end(), IDCANCEL) != ids.end()) escapeId = IDCANCEL;
  else if (ids.size() == 1) escapeId = ids.front();
  std::map<QAbstractButton*, int> idOf;
  for (int id : ids) {
    const ButtonText* bt = std::find_if(std::begin(kButtonTexts), std::end(kButtonTexts),
                                        [id](const ButtonText& b) { return b.id == id; });
    QPushButton* button = box.addButton(ToQ(bt->text), bt->role);
    button->setProperty("kelId", id);
    idOf[button] = id;
    if (id == defaultId) box.setDefaultButton(button);
    if (id == escapeId) box.setEscapeButton(button);
  }
  // The owner is enabled before the box goes, so that the window manager may give it
  // the keyboard back.
  QObject::connect(&box, &QMessageBox::buttonClicked, &box, [&disabled] { disabled.Release(); });
  box.exec();
  // The box had the keyboard: a modifier released meanwhile (the Alt of Alt+F4) is up.
  ForgetModifiersReleasedMeanwhile();
  disabled.Release();
  auto it = idOf.find(box.clickedButton());
  if (it != idOf.end()) return it->second;
  return escapeId ? escapeId : defaultId;
}

// ---- Dialogs from templates

// What a dialog from a template keeps while it runs: the description's common part,
// the controls' rectangles when it opened and the client size then.
struct TemplateRun {
  bool isWarning = false;
  const kel::ui::WarningDialog* warning = nullptr;
  const kel::ui::LinkInfoDialog* linkInfo = nullptr;
  bool checked = false;
  std::map<int, RECT> initial;
  SIZE initialSize{0, 0};

  HWND Owner() const { return isWarning ? warning->owner : linkInfo->owner; }
  const kel::ui::AnchorLayout& Layout() const { return isWarning ? warning->layout : linkInfo->layout; }
  int HeightPercent() const { return isWarning ? warning->heightPercent : linkInfo->heightPercent; }
  bool Centre() const { return isWarning ? warning->centre : linkInfo->centre; }
  bool ShowCheckBox() const { return isWarning ? warning->showCheckBox : linkInfo->showCheckBox; }
};

RECT ChildRect(HWND dialog, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool IsPushButton(HWND hwnd) {
  char16_t cls[16] = {};
  GetClassNameW(hwnd, cls, 16);
  return std::u16string(cls) == u"Button" && (GetWindowLongW(hwnd, GWL_STYLE) & 0xF) <= BS_DEFPUSHBUTTON;
}

// The warning's buttons: those not listed are hidden; a listed one moves to the place
// of the control it names, or to the middle of the dialog's width.
void ArrangeButtons(HWND dialog, const kel::ui::WarningDialog& d) {
  auto listed = [&](int id) {
    return std::any_of(d.buttons.begin(), d.buttons.end(), [id](const kel::ui::DialogButton& b) { return b.id == id; });
  };
  std::map<int, RECT> places;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) places[GetDlgCtrlID(c)] = ChildRect(dialog, c);
  // Escape ends a warning of one button through IDCANCEL, which the dialog manager
  // sends only while a Cancel button is enabled: a hidden Cancel stays enabled then.
  const bool escapeEnds = d.buttons.size() == 1;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (IsPushButton(c) && !listed(GetDlgCtrlID(c))) {
      ShowWindow(c, SW_HIDE);
      EnableWindow(c, escapeEnds && GetDlgCtrlID(c) == IDCANCEL);
    }
  }
  RECT client{};
  GetClientRect(dialog, &client);
  for (const kel::ui::DialogButton& b : d.buttons) {
    HWND button = GetDlgItem(dialog, b.id);
    if (!button) continue;
    RECT own = places[b.id];
    const int w = own.right - own.left, h = own.bottom - own.top;
    if (b.placeOf == kel::ui::DialogButton::kCentred) {
      MoveWindow(button, (client.right - w) / 2, own.top, w, h, TRUE);
    } else if (b.placeOf > 0 && places.count(b.placeOf)) {
      const RECT& to = places[b.placeOf];
      MoveWindow(button, to.left, to.top, w, h, TRUE);
    }
  }
}

// The dialog's height and place: height per cent of the template's, centred over its
// owner (or the work area) when asked, kept inside the work area.
void PlaceDialogWindow(HWND dialog, HWND owner, int heightPercent, bool centre) {
  if (heightPercent == 100 && !centre) return;
  RECT wr{};
  GetWindowRect(dialog, &wr);
  MONITORINFO mi{sizeof mi, {}, {}, 0};
  GetMonitorInfoW(MonitorFromWindow(owner ? owner : dialog, MONITOR_DEFAULTTONEAREST), &mi);
  kel::ui::Rect ownerRect{};
  const kel::ui::Rect* over = nullptr;
  RECT orc{};
  if (centre && owner && IsWindowVisible(owner) && !IsIconic(owner) && GetWindowRect(owner, &orc)) {
    ownerRect = {orc.left, orc.top, orc.right, orc.bottom};
    over = &ownerRect;
  }
  const kel::ui::Rect r = kel::ui::PlaceDialog({wr.left, wr.top, wr.right, wr.bottom}, heightPercent, over,
                                               {mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom});
  MoveWindow(dialog, r.left, r.top, r.Width(), r.Height(), TRUE);
}

// Moves the anchored controls for the dialog's size now, from their places when it
// opened.
void ApplyLayout(HWND dialog, const TemplateRun& run) {
  kel::ui::AnchorLayout layout = run.Layout();
  layout.Initialize({run.initialSize.cx, run.initialSize.cy});
  RECT client{};
  GetClientRect(dialog, &client);
  for (const auto& [id, rect] : run.initial) {
    if (!layout.Find(id)) continue;
    const kel::ui::Rect r =
        layout.Place(id, {rect.left, rect.top, rect.right, rect.bottom}, {client.right, client.bottom});
    if (HWND c = GetDlgItem(dialog, id)) MoveWindow(c, r.left, r.top, r.Width(), r.Height(), TRUE);
  }
}

// The link text of the information dialog: its pieces with links as <a> parts.
std::u16string LinkMarkup(const std::vector<kel::ui::TextSegment>& segments) {
  std::u16string s;
  for (const kel::ui::TextSegment& seg : segments) {
    if (!seg.link) {
      s += seg.text;
      continue;
    }
    std::u16string href;
    for (char16_t c : seg.address) href += c == u'"' ? std::u16string(u"%22") : std::u16string(1, c);
    s += u"<a href=\"" + href + u"\">" + seg.text + u"</a>";
  }
  return s;
}

// The system icon of a box's MB_ICON type in the dialog's icon control (none for a
// type without an icon).
void ShowBoxIcon(HWND dialog, UINT type) {
  LPCWSTR id = nullptr;
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: id = IDI_HAND; break;
    case MB_ICONQUESTION: id = IDI_QUESTION; break;
    case MB_ICONEXCLAMATION: id = IDI_EXCLAMATION; break;
    case MB_ICONASTERISK: id = IDI_ASTERISK; break;
    default: return;
  }
  if (HICON icon = LoadIconW(nullptr, id))
    SendDlgItemMessageW(dialog, kel::ui::kIconControl, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

void InitRun(HWND dialog, TemplateRun& run) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&run));
  ShowBoxIcon(dialog, run.isWarning ? run.warning->icon : run.linkInfo->icon);
  if (run.isWarning) {
    SetDlgItemTextW(dialog, kel::ui::WarningDialog::kTextControl, run.warning->text.c_str());
    ArrangeButtons(dialog, *run.warning);
  } else {
    SetDlgItemTextW(dialog, kel::ui::LinkInfoDialog::kTextControl, LinkMarkup(run.linkInfo->segments).c_str());
  }
  if (HWND check = GetDlgItem(dialog, kel::ui::kCheckBoxControl)) {
    ShowWindow(check, run.ShowCheckBox() ? SW_SHOWNA : SW_HIDE);
    EnableWindow(check, run.ShowCheckBox());
  }
  RECT client{};
  GetClientRect(dialog, &client);
  run.initialSize = {client.right, client.bottom};
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) run.initial[GetDlgCtrlID(c)] = ChildRect(dialog, c);
  PlaceDialogWindow(dialog, run.Owner(), run.HeightPercent(), run.Centre());
}

INT_PTR CALLBACK TemplateProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* run = reinterpret_cast<TemplateRun*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      run = reinterpret_cast<TemplateRun*>(lParam);
      InitRun(dialog, *run);
      const int def = run->isWarning ? run->warning->defaultButton : IDOK;
      SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(def), 0);
      if (HWND button = GetDlgItem(dialog, def)) {
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
        return FALSE;
      }
      return TRUE;
    }
    case WM_SIZE:
      if (run && run->initialSize.cx > 0) ApplyLayout(dialog, *run);
      return FALSE;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
      if (run && !run->isWarning && hdr->idFrom == kel::ui::LinkInfoDialog::kTextControl &&
          (hdr->code == NM_CLICK || hdr->code == NM_RETURN)) {
        const auto* link = reinterpret_cast<const NMLINK*>(lParam);
        int index = 0;
        for (const kel::ui::TextSegment& seg : run->linkInfo->segments) {
          if (!seg.link) continue;
          if (index++ == link->item.iLink) {
            kel::ui::OpenLink(seg.address);
            break;
          }
        }
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND: {
      if (!run || HIWORD(wParam) != BN_CLICKED) return FALSE;
      const int id = LOWORD(wParam);
      if (id == kel::ui::kCheckBoxControl) return FALSE;
      int answer = 0;
      if (run->isWarning) {
        const auto& buttons = run->warning->buttons;
        if (std::any_of(buttons.begin(), buttons.end(), [id](const kel::ui::DialogButton& b) { return b.id == id; }))
          answer = id;
        else if (id == IDCANCEL && buttons.size() == 1)
          answer = buttons.front().id;  // Esc on a warning with one button
      } else if (id == IDOK || id == IDCANCEL) {
        answer = id;
      }
      if (!answer) return FALSE;
      run->checked = IsDlgButtonChecked(dialog, kel::ui::kCheckBoxControl) == BST_CHECKED;
      EndDialog(dialog, answer);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Runs a dialog from its template; -1 when the library has no such template.
INT_PTR RunTemplate(UINT templateId, HWND owner, TemplateRun& run) {
  return DialogBoxParamW(ATL::DialogResourceInstance(), MAKEINTRESOURCEW(templateId), owner, TemplateProc,
                         reinterpret_cast<LPARAM>(&run));
}

std::u16string PlainText(const std::vector<kel::ui::TextSegment>& segments) {
  std::u16string s;
  for (const kel::ui::TextSegment& seg : segments) s += seg.link ? seg.text + u" <" + seg.address + u">" : seg.text;
  return s;
}

// A modeless dialog from its template: the caller's caption and text where given,
// no buttons (the caller ends it), centred over its owner when asked, shown.
INT_PTR CALLBACK ModelessProc(HWND dialog, UINT msg, WPARAM, LPARAM lParam) {
  if (msg != WM_INITDIALOG) return FALSE;
  const auto& d = *reinterpret_cast<const kel::ui::ModelessDialog*>(lParam);
  if (!d.caption.empty()) SetWindowTextW(dialog, d.caption.c_str());
  if (!d.text.empty()) SetDlgItemTextW(dialog, kel::ui::ModelessDialog::kTextControl, d.text.c_str());
  ShowBoxIcon(dialog, d.icon);
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (IsPushButton(c)) ShowWindow(c, SW_HIDE);
  PlaceDialogWindow(dialog, d.owner, 100, d.centre);
  ShowWindow(dialog, SW_SHOWNORMAL);
  return FALSE;
}

class QtMessageBoxService : public kel::ui::MessageBoxService {
 public:
  // From the template when the dialog library holds it; else the headless dialog.
  HWND CreateModeless(const kel::ui::ModelessDialog& dialog) override {
    if (dialog.templateId) {
      HWND hwnd = CreateDialogParamW(ATL::DialogResourceInstance(), MAKEINTRESOURCEW(dialog.templateId), dialog.owner,
                                     ModelessProc, reinterpret_cast<LPARAM>(&dialog));
      if (hwnd) return hwnd;
    }
    return MessageBoxService::CreateModeless(dialog);
  }

  int Show(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) override {
    return OnGui([&] { return ShowPlainBox(owner, text, caption, type); });
  }

  kel::ui::WarningAnswer ShowWarning(const kel::ui::WarningDialog& dialog) override {
    return OnGui([&] {
      TemplateRun run;
      run.isWarning = true;
      run.warning = &dialog;
      const INT_PTR r = RunTemplate(dialog.templateId, dialog.owner, run);
      if (r != -1) return kel::ui::WarningAnswer{static_cast<int>(r), run.checked};
      // No template: a plain box with the same buttons.
      auto has = [&](int id) {
        return std::any_of(dialog.buttons.begin(), dialog.buttons.end(),
                           [id](const kel::ui::DialogButton& b) { return b.id == id; });
      };
      UINT type = has(IDYES) ? MB_YESNO : has(IDCANCEL) ? MB_OKCANCEL : MB_OK;
      const std::vector<int>& ids = kel::ui::ButtonsOf(type);
      const auto def = std::find(ids.begin(), ids.end(), dialog.defaultButton);
      if (def != ids.end()) type |= static_cast<UINT>(def - ids.begin()) << 8;
      return kel::ui::WarningAnswer{ShowPlainBox(dialog.owner, dialog.text, u"Kelmir", type | dialog.icon), false};
    });
  }

  int ShowLinkInfo(const kel::ui::LinkInfoDialog& dialog) override {
    return OnGui([&] {
      TemplateRun run;
      run.linkInfo = &dialog;
      const INT_PTR r = RunTemplate(dialog.templateId, dialog.owner, run);
      if (r != -1) return static_cast<int>(r);
      return ShowPlainBox(dialog.owner, PlainText(dialog.segments), u"Kelmir", MB_OK | dialog.icon);
    });
  }

  void Beep(UINT) override {
    if (OnGuiThread()) QApplication::beep();
  }

  HWND ActiveWindow() override { return GetForegroundWindow(); }
};

QtMessageBoxService* g_boxes = nullptr;
kel::ui::MessageBoxService* g_previousBoxes = nullptr;

}  // namespace

// Called when the application starts and ends (QtBackend.cpp).
void InstallMessageBoxService() {
  if (g_boxes) return;
  g_boxes = new QtMessageBoxService;
  g_previousBoxes = kel::ui::SetMessageBoxService(g_boxes);
}

void RemoveMessageBoxService() {
  if (!g_boxes) return;
  kel::ui::MessageBoxService* current = kel::ui::SetMessageBoxService(g_previousBoxes);
  if (current != g_boxes) kel::ui::SetMessageBoxService(current);  // someone else's is in force: keep it
  delete g_boxes;
  g_boxes = nullptr;
}

kel::ui::MessageBoxService* ScreenMessageBoxService() { return g_boxes; }

}  // namespace kel::qtui
