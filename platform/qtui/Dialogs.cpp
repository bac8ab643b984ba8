// Dialogs from templates and the dialog manager (platform/win/Dialog.h). Qt-free: it
// lives in the window layer's library because dialogs make their fonts through GDI.
#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Dialog.h"
#include "platform/win/Keyboard.h"
#include "platform/win/ResourceTable.h"
#include "platform/win/UiBackend.h"
#include "platform/win/controls/BasicControls.h"

namespace {

// What the dialog manager keeps beside a dialog window.
struct DialogState {
  HFONT font = nullptr;
  int defId = 0;
  HWND focus = nullptr;    // the control to give the focus back to on activation
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  HWND disabledOwner = nullptr;  // enabled again when the dialog ends
};

std::mutex g_dialogLock;
std::unordered_map<HWND, DialogState>& States() {
  static auto* states = new std::unordered_map<HWND, DialogState>();
  return *states;
}

template <typename Fn>
auto WithState(HWND dialog, Fn fn) {
  std::lock_guard<std::mutex> lock(g_dialogLock);
  return fn(States()[dialog]);
}

bool IsDialog(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_dialogLock);
  return States().count(hwnd) != 0;
}

LONG StyleOf(HWND hwnd) { return GetWindowLongW(hwnd, GWL_STYLE); }

std::u16string TextOf(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  std::u16string s(static_cast<size_t>(n) + 1, u'\0');
  s.resize(static_cast<size_t>(std::max(0, GetWindowTextW(hwnd, s.data(), n + 1))));
  return s;
}

UINT DlgCode(HWND hwnd, MSG* msg = nullptr) {
  return hwnd ? static_cast<UINT>(SendMessageW(hwnd, WM_GETDLGCODE, msg ? msg->wParam : 0,
                                               reinterpret_cast<LPARAM>(msg)))
              : 0u;
}

// A control the dialog manager may move to: its own styles say visible and enabled
// (the dialog itself may still be hidden).
bool Usable(HWND hwnd) {
  const LONG style = StyleOf(hwnd);
  return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// Fonts of templates by face and height, made once and kept for the process.
HFONT TemplateFont(const char16_t* face, int points) {
  static std::mutex lock;
  static auto* fonts = new std::map<std::pair<std::u16string, int>, HFONT>();
  std::u16string f = face && *face ? face : u"MS Shell Dlg";
  const int height = -((points > 0 ? points : 8) * 96 + 36) / 72;
  std::lock_guard<std::mutex> guard(lock);
  HFONT& font = (*fonts)[{f, height}];
  if (!font) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = 400;
    std::copy_n(f.c_str(), std::min<size_t>(f.size(), 31), lf.lfFaceName);
    font = CreateFontIndirectW(&lf);
  }
  return font;
}

// The direct child of the dialog that holds hwnd.
HWND ChildOf(HWND dialog, HWND hwnd) {
  while (hwnd && GetParent(hwnd) != dialog) hwnd = (StyleOf(hwnd) & WS_CHILD) ? GetParent(hwnd) : nullptr;
  return hwnd;
}

// A child that gives its own controls to the dialog's keyboard in its place: a usable
// window with WS_EX_CONTROLPARENT (a page, a pane of controls).
bool IsControlParent(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) && Usable(hwnd); }

// The control of the dialog's keyboard that holds hwnd: the child of the dialog, or of a
// control parent inside it, that is hwnd or holds it. So the controls of a page are
// reached by Tab, arrows and mnemonics as the dialog's own are.
HWND ItemOf(HWND dialog, HWND hwnd) {
  while (hwnd && hwnd != dialog) {
    HWND parent = (StyleOf(hwnd) & WS_CHILD) ? GetParent(hwnd) : nullptr;
    if (!parent) return nullptr;
    if (parent == dialog || (IsControlParent(parent) && IsChild(dialog, parent))) return hwnd;
    hwnd = parent;
  }
  return nullptr;
}

// The controls of the tab order in z-order: a control parent gives its own controls in
// its place.
void CollectTabItems(HWND parent, std::vector<HWND>& out) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (IsControlParent(c)) CollectTabItems(c, out);
    else out.push_back(c);
  }
}

void SetDefButton(HWND button, bool isDefault) {
  if (!button) return;
  const UINT code = DlgCode(button);
  if (isDefault && (code & DLGC_UNDEFPUSHBUTTON)) SendMessageW(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  if (!isDefault && (code & DLGC_DEFPUSHBUTTON)) SendMessageW(button, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
}

// The default push button follows the focus: a focused push button is the default,
// otherwise the dialog's default id.
void CheckDefButton(HWND dialog, HWND focus) {
  HWND focused = ChildOf(dialog, focus);
  const bool onButton = focused && (DlgCode(focused) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON));
  const int defId = WithState(dialog, [](DialogState& s) { return s.defId; });
  HWND target = onButton ? focused : (defId ? GetDlgItem(dialog, defId) : nullptr);
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (c != target) SetDefButton(c, false);
  SetDefButton(target, true);
}

void FocusControl(HWND dialog, HWND control) {
  if (!control) return;
  SetFocus(control);
  WithState(dialog, [&](DialogState& s) { s.focus = control; });
  CheckDefButton(dialog, control);
}

// Moves the focus as the dialog manager does from the keyboard: the text of an edit
// control, or of the edit inside a control that passes the focus on to it (an editable
// combo box), is selected whole, so that what is typed replaces it.
void FocusFromKeyboard(HWND dialog, HWND control) {
  if (!control) return;
  const bool text = (DlgCode(control) & DLGC_HASSETSEL) != 0;
  if (text) SendMessageW(control, EM_SETSEL, 0, -1);
  const std::u16string before = text ? TextOf(control) : std::u16string();
  FocusControl(dialog, control);
  const HWND focus = GetFocus();
  if (text) {
    // The control left may fill this one as it goes (a title made from the name just
    // typed): the text the keyboard finds is selected whole all the same.
    if (focus == control && TextOf(control) != before) SendMessageW(control, EM_SETSEL, 0, -1);
  } else if (focus && focus != control && IsChild(control, focus) && (DlgCode(focus) & DLGC_HASSETSEL)) {
    SendMessageW(focus, EM_SETSEL, 0, -1);
  }
}

// A push button pressed from the keyboard: the window it belongs to hears of it (the
// dialog, or the page that holds it).
void Click(HWND button) {
  if (!button || !IsWindowEnabled(button)) return;
  SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

int DefId(HWND dialog) {
  LRESULT r = SendMessageW(dialog, DM_GETDEFID, 0, 0);
  return HIWORD(r) == DC_HASDEFID ? LOWORD(r) : IDOK;
}

// The mnemonic character of a text ("&x"), 0 when it has none.
char16_t Mnemonic(const std::u16string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    return static_cast<char16_t>(std::towupper(text[i + 1]));
  }
  return 0;
}

// Alt+key or a plain key no control wants: the control with that mnemonic, searched in
// the tab order's controls (a page's too) from after the focused one round to it, as the
// platform does.
bool HandleMnemonic(HWND dialog, char16_t key) {
  const char16_t upper = static_cast<char16_t>(std::towupper(key));
  std::vector<HWND> items;
  CollectTabItems(dialog, items);
  const size_t n = items.size();
  const HWND focus = ItemOf(dialog, GetFocus());
  const size_t at = static_cast<size_t>(std::find(items.begin(), items.end(), focus) - items.begin());
  for (size_t k = 1; k <= n; ++k) {
    const size_t i = at == n ? k - 1 : (at + k) % n;
    HWND c = items[i];
    if (!(StyleOf(c) & WS_VISIBLE) || Mnemonic(TextOf(c)) != upper) continue;
    const UINT code = DlgCode(c);
    if (code & DLGC_STATIC) {
      // A label or group box: the next control that takes the focus.
      for (size_t j = i + 1; j < n; ++j) {
        if (Usable(items[j]) && !(DlgCode(items[j]) & DLGC_STATIC)) {
          FocusFromKeyboard(dialog, items[j]);
          break;
        }
      }
      return true;
    }
    if (!IsWindowEnabled(c)) continue;
    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
      Click(c);
    } else if (code & DLGC_BUTTON) {
      // A check box or radio button is chosen as a click chooses it.
      FocusControl(dialog, c);
      SendMessageW(c, BM_CLICK, 0, 0);
    } else {
      FocusFromKeyboard(dialog, c);
    }
    return true;
  }
  return false;
}

void SendHelp(HWND dialog, HWND focus) {
  HELPINFO info{};
  info.cbSize = sizeof info;
  info.iContextType = HELPINFO_WINDOW;
  HWND control = focus ? ChildOf(dialog, focus) : nullptr;
  info.iCtrlId = control ? GetDlgCtrlID(control) : 0;
  info.hItemHandle = control ? control : dialog;
  GetCursorPos(&info.MousePos);
  SendMessageW(dialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
}

bool ReturnsValueDirectly(UINT msg) {
  return msg == WM_INITDIALOG || (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) || msg == WM_COMPAREITEM ||
         msg == WM_VKEYTOITEM || msg == WM_CHARTOITEM || msg == 0x0037 /* WM_QUERYDRAGICON */;
}

LRESULT DefaultDialogMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCDESTROY: {
      LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
      std::lock_guard<std::mutex> lock(g_dialogLock);
      States().erase(hwnd);
      return r;
    }
    case WM_SETFONT:
      WithState(hwnd, [&](DialogState& s) { s.font = reinterpret_cast<HFONT>(wParam); });
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(WithState(hwnd, [](DialogState& s) { return s.font; }));
    case DM_GETDEFID: {
      int id = WithState(hwnd, [](DialogState& s) { return s.defId; });
      return id ? MAKELRESULT(id, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID:
      WithState(hwnd, [&](DialogState& s) { s.defId = static_cast<int>(wParam); });
      CheckDefButton(hwnd, GetFocus());
      return TRUE;
    case WM_NEXTDLGCTL: {
      HWND target = nullptr;
      if (LOWORD(lParam)) {
        target = reinterpret_cast<HWND>(wParam);
      } else {
        target = GetNextDlgTabItem(hwnd, GetFocus(), wParam != 0);
      }
      FocusFromKeyboard(hwnd, target);
      return 0;
    }
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(hwnd, IDCANCEL);
      if (!cancel || IsWindowEnabled(cancel))
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd, focus)) WithState(hwnd, [&](DialogState& s) { s.focus = focus; });
      }
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_SETFOCUS: {
      HWND saved = WithState(hwnd, [](DialogState& s) { return s.focus; });
      if (!saved || !IsWindow(saved) || !IsChild(hwnd, saved)) saved = GetNextDlgTabItem(hwnd, nullptr, FALSE);
      if (saved) FocusControl(hwnd, saved);
      return 0;
    }
    case WM_HELP:
      // A dialog inside another passes help on, as the platform's default does.
      if ((StyleOf(hwnd) & WS_CHILD) && GetParent(hwnd)) return SendMessageW(GetParent(hwnd), msg, wParam, lParam);
      return TRUE;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

bool RegisterDialogClass() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = DefDlgProcW;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1));
    wc.lpszClassName = u"#32770";
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}
const bool g_dialogClassRegistered = RegisterDialogClass();

// Where a dialog of the given size opens: the template's place relative to the
// owner, or centred on the owner (or the work area) when the template asks for it
// or sits at 0,0.
POINT PlaceOf(const ResDialogEntry& t, HWND owner, int cx, int cy) {
  RECT around{};
  if (owner && !(t.style & WS_CHILD)) {
    GetWindowRect(GetAncestor(owner, GA_ROOT), &around);
  } else {
    MONITORINFO mi{sizeof mi, {}, {}, 0};
    GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &mi);
    around = mi.rcWork;
  }
  if ((t.style & WS_CHILD)) return POINT{t.x, t.y};
  if (!(t.style & DS_CENTER) && (t.x || t.y)) return POINT{around.left + t.x, around.top + t.y};
  return POINT{around.left + (around.right - around.left - cx) / 2, around.top + (around.bottom - around.top - cy) / 2};
}

HWND CreateFromTemplate(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param, bool modal) {
  if (!g_dialogClassRegistered) return nullptr;
  const ResDialogEntry* t = kel::win::FindDialogTemplate(instance, name);
  if (!t) return nullptr;
  const DWORD style = t->style & ~static_cast<DWORD>(WS_VISIBLE);
  POINT at = PlaceOf(*t, owner, t->cx, t->cy);
  HWND dialog = CreateWindowExW(t->exStyle | WS_EX_CONTROLPARENT, u"#32770", t->caption, style, at.x, at.y, t->cx,
                                t->cy, owner, nullptr, instance, nullptr);
  if (!dialog) return nullptr;
  WithState(dialog, [&](DialogState& s) { s.modal = modal; });
  SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  // The font first, as on the platform: the dialog procedure's first message.
  HFONT font = (t->style & DS_SETFONT) ? TemplateFont(t->fontFace, t->fontPoint) : nullptr;
  if (font) SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (!IsWindow(dialog)) return nullptr;
  int defId = 0;
  for (uint32_t i = 0; i < t->count; ++i) {
    const ResDialogItem& item = t->items[i];
    const int id = item.id == 0xFFFF ? -1 : static_cast<int>(item.id);
    HWND control = CreateWindowExW(item.exStyle | WS_EX_NOPARENTNOTIFY, item.className, item.text,
                                   item.style | WS_CHILD, item.x, item.y, item.cx, item.cy, dialog,
                                   reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), instance, nullptr);
    if (!control) {
      // A control whose class is not there: the dialog fails, as without DS_NOFAILCREATE.
      if (!(t->style & DS_NOFAILCREATE)) {
        DestroyWindow(dialog);
        return nullptr;
      }
      continue;
    }
    if (font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (!defId && (DlgCode(control) & DLGC_DEFPUSHBUTTON)) defId = id;
  }
  WithState(dialog, [&](DialogState& s) { s.defId = defId; });
  HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
  LRESULT init = SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  if (!IsWindow(dialog)) return nullptr;
  if (init && first) FocusFromKeyboard(dialog, first);
  if (!init) {
    HWND focus = GetFocus();
    if (focus && IsChild(dialog, focus)) WithState(dialog, [&](DialogState& s) { s.focus = focus; });
  }
  return dialog;
}

}  // namespace

LRESULT CALLBACK DefDlgProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) WithState(hwnd, [](DialogState&) { return 0; });
  auto proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, DWLP_DLGPROC));
  if (proc && msg != WM_NCCREATE && msg != WM_CREATE) {
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
    INT_PTR handled = CallWindowProcW(proc, hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) return DefaultDialogMessage(hwnd, msg, wParam, lParam);
    if (handled || ReturnsValueDirectly(msg)) {
      if (ReturnsValueDirectly(msg)) return handled;
      return IsWindow(hwnd) ? GetWindowLongPtrW(hwnd, DWLP_MSGRESULT) : 0;
    }
  }
  return DefaultDialogMessage(hwnd, msg, wParam, lParam);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  const ResDialogEntry* t = kel::win::FindDialogTemplate(instance, name);
  HWND dialog = CreateFromTemplate(instance, name, owner, proc, param, false);
  if (dialog && t && (t->style & WS_VISIBLE)) ShowWindow(dialog, SW_SHOWNORMAL);
  return dialog;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  HWND dialog = CreateFromTemplate(instance, name, top, proc, param, true);
  if (!dialog) return -1;
  return kel::win::RunModalDialog(dialog, top);
}

namespace kel::win {

INT_PTR RunModalDialog(HWND dialog, HWND owner) {
  WithState(dialog, [](DialogState& s) { s.modal = true; });
  HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  if (top && IsWindowEnabled(top)) {
    EnableWindow(top, FALSE);
    WithState(dialog, [&](DialogState& s) { s.disabledOwner = top; });
  }
  bool quit = false;
  WPARAM quitCode = 0;
  // On screen the dialog is modal to its owner too: the window manager keeps it above
  // the owner and gives it the activation the owner would get.
  UiBackend* screen = top ? BackendOf(dialog) : nullptr;
  if (screen) screen->Changed(dialog, kChangeModal, TRUE, 0);
  if (!WithState(dialog, [](DialogState& s) { return s.ended; })) {
    ShowWindow(dialog, SW_SHOWNORMAL);
    MSG msg;
    while (IsWindow(dialog) && !WithState(dialog, [](DialogState& s) { return s.ended; })) {
      BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got == 0) {
        quit = true;
        quitCode = msg.wParam;
        break;
      }
      if (got < 0) break;
      if (!IsDialogMessageW(dialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  }
  INT_PTR result = IsWindow(dialog) ? WithState(dialog, [](DialogState& s) { return s.ended ? s.result : 0; }) : 0;
  HWND disabled = IsWindow(dialog) ? WithState(dialog, [](DialogState& s) { return std::exchange(s.disabledOwner, nullptr); })
                                   : nullptr;
  if (disabled) EnableWindow(disabled, TRUE);
  if (screen && IsWindow(dialog)) screen->Changed(dialog, kChangeModal, FALSE, 0);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  return result;
}

}  // namespace kel::win

BOOL EndDialog(HWND dialog, INT_PTR result) {
  if (!IsWindow(dialog) || !IsDialog(dialog)) return FALSE;
  HWND owner = WithState(dialog, [&](DialogState& s) {
    s.ended = true;
    s.result = result;
    return s.modal ? std::exchange(s.disabledOwner, nullptr) : nullptr;
  });
  // The owner takes the activation back before the dialog goes.
  if (owner) EnableWindow(owner, TRUE);
  ShowWindow(dialog, SW_HIDE);
  PostMessageW(dialog, WM_NULL, 0, 0);  // wakes the dialog's loop
  return TRUE;
}

BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
  if (!dialog || !msg || !msg->hwnd) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  const UINT m = msg->message;
  if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN || m == WM_CHAR || m == WM_SYSCHAR) {
    const UINT code = DlgCode(msg->hwnd, msg);
    const bool wantsAll = (code & DLGC_WANTALLKEYS) != 0;
    if (m == WM_KEYDOWN && !wantsAll) {
      switch (msg->wParam) {
        case VK_TAB:
          if (code & DLGC_WANTTAB) break;
          FocusFromKeyboard(dialog, GetNextDlgTabItem(dialog, GetFocus(), GetKeyState(VK_SHIFT) < 0));
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          HWND next = GetNextDlgGroupItem(dialog, GetFocus(), msg->wParam == VK_LEFT || msg->wParam == VK_UP);
          if (next && next != ItemOf(dialog, GetFocus())) {
            FocusFromKeyboard(dialog, next);
            // A radio button the arrows reach is chosen as a click chooses it: an
            // automatic one checks itself, and its parent hears BN_CLICKED either way.
            if ((DlgCode(next) & DLGC_RADIOBUTTON) && SendMessageW(next, BM_GETCHECK, 0, 0) != BST_CHECKED)
              SendMessageW(next, BM_CLICK, 0, 0);
          }
          return TRUE;
        }
        case VK_RETURN: {
          HWND focus = ItemOf(dialog, GetFocus());
          HWND button = focus && (DlgCode(focus) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))
                            ? focus
                            : GetDlgItem(dialog, DefId(dialog));
          if (button) {
            Click(button);
          } else {
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
          }
          return TRUE;
        }
        case VK_ESCAPE: {
          HWND cancel = GetDlgItem(dialog, IDCANCEL);
          if (!cancel || IsWindowEnabled(cancel))
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
          return TRUE;
        }
        case VK_F1:
          SendHelp(dialog, GetFocus());
          return TRUE;
        default:
          break;
      }
    }
    if (m == WM_SYSCHAR || (m == WM_CHAR && !wantsAll && !(code & DLGC_WANTCHARS) && msg->wParam > u' ')) {
      if (HandleMnemonic(dialog, static_cast<char16_t>(msg->wParam))) return TRUE;
      if (m == WM_CHAR) return TRUE;
    }
  }
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> items;
  CollectTabItems(dialog, items);
  const size_t n = items.size();
  if (n == 0) return nullptr;
  // Where the control stands: the item that is it or holds it.
  size_t at = n;
  for (size_t i = 0; control && i < n && at == n; ++i)
    if (items[i] == control || IsChild(items[i], control)) at = i;
  for (size_t k = 1; k <= n; ++k) {
    const size_t i = at == n ? (previous ? n - k : k - 1) : previous ? (at + n - k) % n : (at + k) % n;
    if ((StyleOf(items[i]) & WS_TABSTOP) && Usable(items[i])) return items[i];
  }
  return at == n ? nullptr : items[at];
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  // The group lies among the control's siblings: the dialog's controls, or a page's.
  HWND c = control ? ItemOf(dialog, control) : GetWindow(dialog, GW_CHILD);
  if (!c) return nullptr;
  // The group: from the control with WS_GROUP at or before c to the next one.
  HWND groupStart = c;
  while (!(StyleOf(groupStart) & WS_GROUP)) {
    HWND p = GetWindow(groupStart, GW_HWNDPREV);
    if (!p) break;
    groupStart = p;
  }
  std::vector<HWND> group;
  for (HWND h = groupStart; h; h = GetWindow(h, GW_HWNDNEXT)) {
    if (h != groupStart && (StyleOf(h) & WS_GROUP)) break;
    group.push_back(h);
  }
  auto at = std::find(group.begin(), group.end(), c);
  size_t i = static_cast<size_t>(at - group.begin());
  for (size_t n = 1; n < group.size(); ++n) {
    size_t k = previous ? (i + group.size() - n) % group.size() : (i + n) % group.size();
    if (Usable(group[k])) return group[k];
  }
  return c;
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) { return dialog && rect; }

LONG GetDialogBaseUnits() { return MAKELONG(7, 13); }

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SendMessageW(control, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SetWindowTextW(control, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int maxCount) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) {
    if (buffer && maxCount > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(control, buffer, maxCount));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  std::u16string text;
  std::string digits = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  text.assign(digits.begin(), digits.end());
  return SetDlgItemTextW(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  HWND control = GetDlgItem(dialog, id);
  if (!control) return 0;
  std::u16string text = TextOf(control);
  size_t i = text.find_first_not_of(u" \t");
  if (i == std::u16string::npos) return 0;
  bool negative = false;
  if (isSigned && text[i] == u'-') {
    negative = true;
    ++i;
  }
  long long v = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
    v = v * 10 + (text[i] - u'0');
    if (v > 0xFFFFFFFFll) return 0;
  }
  if (!digits || text.find_first_not_of(u" \t", i) != std::u16string::npos) return 0;
  if (negative) v = -v;
  if (isSigned ? (v < INT32_MIN || v > INT32_MAX) : v > 0xFFFFFFFFll) return 0;
  if (translated) *translated = TRUE;
  return static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return FALSE;
  SendMessageW(control, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  BOOL found = FALSE;
  for (int id = first; id <= last; ++id) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) continue;
    SendMessageW(control, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    found = found || id == check;
  }
  return found;
}
