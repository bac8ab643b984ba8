// Property sheets and wizards (platform/win/PropSheet.h) over the dialog manager.
// Qt-free; beside the dialogs because it makes its pages through them.
#include "platform/win/PropSheet.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/win/ResourceTable.h"
#include "platform/win/controls/BasicControls.h"

struct _PSP {
  PROPSHEETPAGEW psp;  // the caller's structure as given (pfnDlgProc may be changed by its callback)
  std::u16string title;
  std::u16string headerTitle, headerSubTitle;  // a wizard's header (PSP_USEHEADERTITLE, ...SUBTITLE)
};

namespace {

// The tab control's messages, by number (its class is built elsewhere).
constexpr UINT kTcmGetCurSel = 0x130B, kTcmSetCurSel = 0x130C, kTcmInsertItemW = 0x133E;
constexpr UINT kTcnSelChange = 0U - 551U, kTcnSelChanging = 0U - 552U;
constexpr UINT kTcifText = 0x0001;
struct TabItem {
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};

constexpr int kMargin = 7, kButtonW = 75, kButtonH = 23, kGap = 6, kTabTop = 24;
// A wizard's header band (PSH_WIZARD97 | PSH_HEADER) above its inner pages: the page's
// title in bold and its subtitle indented below it on white, the header bitmap at the
// right, an etched line under it.
constexpr int kHeaderH = 58, kHeaderPageGap = 6, kHeaderTitleX = 16, kHeaderTitleY = 9, kHeaderSubX = 32,
              kHeaderSubY = 27;
const char16_t kHeaderClass[] = u"KelWizardHeader";

struct Page {
  HPROPSHEETPAGE handle = nullptr;
  HWND hwnd = nullptr;
};

struct Sheet {
  DWORD flags = 0;
  std::vector<Page> pages;
  int current = -1;
  RECT pageRect{};
  HWND tab = nullptr;
  bool applied = false;  // a page was applied (Apply Now) before Cancel
  bool pageCaptions = false;  // a wizard without a caption of its own shows its page's
  HBITMAP watermark = nullptr;  // shown on the pages without a header
  bool ownsWatermark = false;
  HWND header = nullptr;        // the header band of a wizard with one
  HBITMAP headerBitmap = nullptr;
  RECT fullRect{};              // where a page without the header lies: from the top
};

std::mutex g_sheetLock;
std::unordered_map<HWND, std::shared_ptr<Sheet>>& Sheets() {
  static auto* sheets = new std::unordered_map<HWND, std::shared_ptr<Sheet>>();
  return *sheets;
}

std::shared_ptr<Sheet> SheetOf(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_sheetLock);
  auto it = Sheets().find(hwnd);
  return it == Sheets().end() ? nullptr : it->second;
}

bool IsWizard(const Sheet& s) { return (s.flags & (PSH_WIZARD | PSH_WIZARD97)) != 0; }

LRESULT Notify(HWND sheet, HWND page, UINT code, LPARAM lParam = 0) {
  if (!page) return 0;
  PSHNOTIFY n{{sheet, 0, code}, lParam};
  return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

const ResDialogEntry* TemplateOf(const _PSP& p) {
  return kel::win::FindDialogTemplate(p.psp.hInstance, p.psp.pszTemplate);
}

int TemplateId(const _PSP& p) {
  return IS_INTRESOURCE(p.psp.pszTemplate) ? static_cast<int>(reinterpret_cast<uintptr_t>(p.psp.pszTemplate)) : 0;
}

// Makes the page's window the first time it is shown.
HWND CreatePage(HWND sheet, Sheet& s, int index) {
  Page& page = s.pages[static_cast<size_t>(index)];
  if (page.hwnd) return page.hwnd;
  _PSP* p = page.handle;
  if ((p->psp.dwFlags & PSP_USECALLBACK) && p->psp.pfnCallback) p->psp.pfnCallback(nullptr, PSPCB_CREATE, &p->psp);
  HWND hwnd = CreateDialogParamW(p->psp.hInstance, p->psp.pszTemplate, sheet, p->psp.pfnDlgProc,
                                 reinterpret_cast<LPARAM>(&p->psp));
  if (!hwnd) return nullptr;
  page.hwnd = hwnd;
  SetWindowLongW(hwnd, GWL_STYLE, (GetWindowLongW(hwnd, GWL_STYLE) | WS_CHILD) & ~static_cast<LONG>(WS_VISIBLE));
  // The page lies on top, over the tab control's panel, which would otherwise paint over
  // it and take its clicks; so it also comes first in the tab order, before the tabs and
  // the sheet's buttons.
  const RECT& at = s.header && (p->psp.dwFlags & PSP_HIDEHEADER) ? s.fullRect : s.pageRect;
  SetWindowPos(hwnd, HWND_TOP, at.left, at.top, at.right - at.left, at.bottom - at.top,
               SWP_NOACTIVATE | SWP_NOREDRAW);
  // A page without the header (a wizard's first or last) shows the watermark at its
  // left, behind its own controls.
  BITMAP size{};
  if (s.watermark && (p->psp.dwFlags & PSP_HIDEHEADER) && GetObjectW(s.watermark, sizeof size, &size)) {
    HWND picture = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_BITMAP, 0, 0, size.bmWidth,
                                   size.bmHeight, hwnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(IDC_STATIC)),
                                   nullptr, nullptr);
    if (picture) {
      SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(s.watermark));
      SetWindowPos(picture, HWND_BOTTOM, 0, 0, size.bmWidth, size.bmHeight, SWP_NOACTIVATE);
    }
  }
  return hwnd;
}

struct HeaderTexts {
  std::u16string title, subTitle;
  HBITMAP bitmap = nullptr;
};

HeaderTexts* TextsOf(HWND header) { return reinterpret_cast<HeaderTexts*>(GetWindowLongPtrW(header, GWLP_USERDATA)); }

void PaintHeader(HWND header, HDC dc) {
  HeaderTexts* texts = TextsOf(header);
  RECT rc{};
  GetClientRect(header, &rc);
  RECT band = rc;
  band.bottom -= 2;
  FillRect(dc, &band, GetSysColorBrush(COLOR_WINDOW));
  RECT line = rc;
  DrawEdge(dc, &line, EDGE_ETCHED, BF_BOTTOM);
  if (!texts) return;
  int textRight = rc.right - kHeaderTitleX;
  BITMAP size{};
  if (texts->bitmap && GetObjectW(texts->bitmap, sizeof size, &size)) {
    const int x = rc.right - kMargin - size.bmWidth, y = (band.bottom - size.bmHeight) / 2;
    if (HDC source = CreateCompatibleDC(dc)) {
      HGDIOBJ old = SelectObject(source, texts->bitmap);
      BitBlt(dc, x, y, size.bmWidth, size.bmHeight, source, 0, 0, SRCCOPY);
      SelectObject(source, old);
      DeleteDC(source);
    }
    textRight = x - kMargin;
  }
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(GetParent(header), WM_GETFONT, 0, 0));
  if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  LOGFONTW lf{};
  HFONT bold = GetObjectW(font, sizeof lf, &lf) ? (lf.lfWeight = FW_BOLD, CreateFontIndirectW(&lf)) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  HGDIOBJ old = SelectObject(dc, bold ? bold : font);
  RECT title{kHeaderTitleX, kHeaderTitleY, textRight, kHeaderSubY};
  DrawTextW(dc, texts->title.c_str(), static_cast<int>(texts->title.size()), &title,
            DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(dc, font);
  RECT sub{kHeaderSubX, kHeaderSubY, textRight, band.bottom - 2};
  DrawTextW(dc, texts->subTitle.c_str(), static_cast<int>(texts->subTitle.size()), &sub,
            DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(dc, old);
  if (bold) DeleteObject(bold);
}

LRESULT CALLBACK HeaderProc(HWND header, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      SetWindowLongPtrW(header, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new HeaderTexts()));
      return 0;
    case WM_NCDESTROY:
      delete TextsOf(header);
      SetWindowLongPtrW(header, GWLP_USERDATA, 0);
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(header, &ps);
      PaintHeader(header, dc);
      EndPaint(header, &ps);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(header, msg, wParam, lParam);
}

HWND CreateHeader(HWND sheet, int width, HBITMAP bitmap) {
  static std::once_flag registered;
  std::call_once(registered, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &HeaderProc;
    wc.lpszClassName = kHeaderClass;
    RegisterClassExW(&wc);
  });
  HWND header = CreateWindowExW(0, kHeaderClass, u"", WS_CHILD, 0, 0, width, kHeaderH, sheet,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(IDC_STATIC)), nullptr, nullptr);
  if (header && TextsOf(header)) TextsOf(header)->bitmap = bitmap;
  return header;
}

// The header band shows the page's texts, or hides for a page without the header.
void ShowHeaderOf(const Sheet& s, const _PSP& page) {
  if (!s.header) return;
  if (page.psp.dwFlags & PSP_HIDEHEADER) {
    ShowWindow(s.header, SW_HIDE);
    return;
  }
  if (HeaderTexts* texts = TextsOf(s.header)) {
    texts->title = page.headerTitle;
    texts->subTitle = page.headerSubTitle;
  }
  // The band's text is its title too: what a reader of the screen names it by.
  SetWindowTextW(s.header, page.headerTitle.c_str());
  InvalidateRect(s.header, nullptr, TRUE);
  ShowWindow(s.header, SW_SHOW);
}

// The title a page gives the sheet: its own (PSP_USETITLE), else its template's caption.
std::u16string PageTitle(const _PSP& page) {
  if (!page.title.empty()) return page.title;
  const ResDialogEntry* t = TemplateOf(page);
  return t ? t->caption : std::u16string();
}

// Shows page index: the current page must agree to be left (tabbed sheets), the new
// one is made when first shown and asked whether it will be shown.
bool SelectPage(HWND sheet, int index, bool askCurrent) {
  auto s = SheetOf(sheet);
  if (!s || index < 0 || index >= static_cast<int>(s->pages.size())) return false;
  if (index == s->current) return true;
  HWND old = s->current >= 0 ? s->pages[static_cast<size_t>(s->current)].hwnd : nullptr;
  if (askCurrent && old && Notify(sheet, old, PSN_KILLACTIVE)) return false;
  HWND page = CreatePage(sheet, *s, index);
  if (!page) return false;
  if (Notify(sheet, page, PSN_SETACTIVE) == -1) return false;
  if (old) ShowWindow(old, SW_HIDE);
  s->current = index;
  ShowWindow(page, SW_SHOW);
  if (s->tab) SendMessageW(s->tab, kTcmSetCurSel, static_cast<WPARAM>(index), 0);
  if (s->pageCaptions) SetWindowTextW(sheet, PageTitle(*s->pages[static_cast<size_t>(index)].handle).c_str());
  ShowHeaderOf(*s, *s->pages[static_cast<size_t>(index)].handle);
  // The page's first field takes the keyboard as the dialog manager gives it: an edit
  // control's text selected, so that typing replaces it. A page without one leaves it
  // to the sheet's default button (a wizard's Next).
  if (HWND first = GetNextDlgTabItem(page, nullptr, FALSE)) {
    SendMessageW(page, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
  } else {
    const LRESULT def = SendMessageW(sheet, DM_GETDEFID, 0, 0);
    HWND button = HIWORD(def) == DC_HASDEFID ? GetDlgItem(sheet, LOWORD(def)) : nullptr;
    if (button && IsWindowVisible(button) && IsWindowEnabled(button))
      SendMessageW(sheet, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
  }
  return true;
}

int IndexOfId(const Sheet& s, int id) {
  for (size_t i = 0; i < s.pages.size(); ++i)
    if (TemplateId(*s.pages[i].handle) == id) return static_cast<int>(i);
  return -1;
}

HWND CurrentPage(const Sheet& s) { return s.current >= 0 ? s.pages[static_cast<size_t>(s.current)].hwnd : nullptr; }

// Apply greys; the keyboard, when it was on Apply, goes to OK (a grey button would
// leave it nowhere).
void GreyApply(HWND sheet) {
  HWND apply = GetDlgItem(sheet, ID_APPLY_NOW);
  if (!apply) return;
  if (GetFocus() == apply)
    if (HWND ok = GetDlgItem(sheet, IDOK); ok && IsWindowEnabled(ok))
      SendMessageW(sheet, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(ok), TRUE);
  EnableWindow(apply, FALSE);
}

// OK and Apply: the current page is left, then every created page applies in tab
// order. False keeps the sheet open.
bool Apply(HWND sheet, bool ok) {
  auto s = SheetOf(sheet);
  if (!s) return false;
  if (Notify(sheet, CurrentPage(*s), PSN_KILLACTIVE)) return false;
  for (size_t i = 0; i < s->pages.size(); ++i) {
    HWND page = s->pages[i].hwnd;
    if (!page) continue;
    LRESULT r = Notify(sheet, page, PSN_APPLY, ok ? TRUE : FALSE);
    if (r == PSNRET_INVALID) {
      SelectPage(sheet, static_cast<int>(i), false);
      return false;
    }
    if (r == PSNRET_INVALID_NOCHANGEPAGE) return false;
  }
  s->applied = true;
  GreyApply(sheet);
  return true;
}

// Back and Next of a wizard: the page answers 0 (its neighbour), -1 (stay) or the
// resource id of the page to show.
void WizardStep(HWND sheet, bool next) {
  auto s = SheetOf(sheet);
  if (!s) return;
  LRESULT r = Notify(sheet, CurrentPage(*s), next ? PSN_WIZNEXT : PSN_WIZBACK);
  if (r == -1) return;
  int target = r ? IndexOfId(*s, static_cast<int>(r)) : s->current + (next ? 1 : -1);
  SelectPage(sheet, target, false);
}

void SetWizButtons(HWND sheet, DWORD flags) {
  EnableWindow(GetDlgItem(sheet, ID_WIZBACK), (flags & PSWIZB_BACK) != 0);
  HWND next = GetDlgItem(sheet, ID_WIZNEXT), fin = GetDlgItem(sheet, ID_WIZFINISH);
  std::shared_ptr<Sheet> s = SheetOf(sheet);
  if (s && (s->flags & PSH_WIZARDHASFINISH)) {
    // Finish has a place of its own beside Next and is always shown.
    EnableWindow(next, (flags & PSWIZB_NEXT) != 0);
    EnableWindow(fin, (flags & PSWIZB_FINISH) != 0);
    SendMessageW(sheet, DM_SETDEFID, (flags & PSWIZB_NEXT) ? ID_WIZNEXT : ID_WIZFINISH, 0);
    return;
  }
  const bool finish = (flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
  ShowWindow(next, finish ? SW_HIDE : SW_SHOW);
  EnableWindow(next, (flags & PSWIZB_NEXT) != 0);
  ShowWindow(fin, finish ? SW_SHOW : SW_HIDE);
  EnableWindow(fin, (flags & PSWIZB_FINISH) != 0);
  SendMessageW(sheet, DM_SETDEFID, finish ? ID_WIZFINISH : ID_WIZNEXT, 0);
}

void EndSheet(HWND sheet, INT_PTR result) {
  if (!EndDialog(sheet, result)) DestroyWindow(sheet);
}

void Cancel(HWND sheet) {
  auto s = SheetOf(sheet);
  if (!s || Notify(sheet, CurrentPage(*s), PSN_QUERYCANCEL)) return;
  for (const Page& p : s->pages) Notify(sheet, p.hwnd, PSN_RESET);
  EndSheet(sheet, s->applied ? 1 : 0);
}

int PageIndex(const Sheet& s, HWND page) {
  for (size_t i = 0; i < s.pages.size(); ++i)
    if (s.pages[i].hwnd == page && page) return static_cast<int>(i);
  return -1;
}

void AddTab(HWND sheet, Sheet& s, HPROPSHEETPAGE page) {
  s.pages.push_back(Page{page, nullptr});
  if (!s.tab) return;
  std::u16string title = PageTitle(*page);
  TabItem item{kTcifText, 0, 0, title.data(), 0, -1, 0};
  SendMessageW(s.tab, kTcmInsertItemW, s.pages.size() - 1, reinterpret_cast<LPARAM>(&item));
  (void)sheet;
}

INT_PTR CALLBACK SheetProc(HWND sheet, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto s = SheetOf(sheet);
  if (!s) return FALSE;
  auto answer = [&](LRESULT r) {
    SetWindowLongPtrW(sheet, DWLP_MSGRESULT, r);
    return TRUE;
  };
  switch (msg) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          if (Apply(sheet, true)) EndSheet(sheet, 1);
          return TRUE;
        case ID_APPLY_NOW:
          Apply(sheet, false);
          return TRUE;
        case IDCANCEL:
          Cancel(sheet);
          return TRUE;
        case IDHELP:
          Notify(sheet, CurrentPage(*s), PSN_HELP);
          return TRUE;
        case ID_WIZBACK:
        case ID_WIZNEXT:
          WizardStep(sheet, LOWORD(wParam) == ID_WIZNEXT);
          return TRUE;
        case ID_WIZFINISH:
          if (!Notify(sheet, CurrentPage(*s), PSN_WIZFINISH)) EndSheet(sheet, 1);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      if (!hdr || hdr->hwndFrom != s->tab || !s->tab) return FALSE;
      if (hdr->code == kTcnSelChanging) return answer(Notify(sheet, CurrentPage(*s), PSN_KILLACTIVE) ? TRUE : FALSE);
      if (hdr->code == kTcnSelChange) {
        int index = static_cast<int>(SendMessageW(s->tab, kTcmGetCurSel, 0, 0));
        if (!SelectPage(sheet, index, false)) SendMessageW(s->tab, kTcmSetCurSel, static_cast<WPARAM>(s->current), 0);
      }
      return answer(0);
    }
    case PSM_SETCURSEL: {
      int index = lParam ? -1 : static_cast<int>(wParam);
      for (size_t i = 0; lParam && i < s->pages.size(); ++i)
        if (s->pages[i].handle == reinterpret_cast<HPROPSHEETPAGE>(lParam)) index = static_cast<int>(i);
      return answer(SelectPage(sheet, index, !IsWizard(*s)));
    }
    case PSM_SETCURSELID:
      return answer(SelectPage(sheet, IndexOfId(*s, static_cast<int>(lParam)), !IsWizard(*s)));
    case PSM_ADDPAGE:
      if (!lParam) return answer(FALSE);
      AddTab(sheet, *s, reinterpret_cast<HPROPSHEETPAGE>(lParam));
      return answer(TRUE);
    case PSM_CHANGED:
      EnableWindow(GetDlgItem(sheet, ID_APPLY_NOW), TRUE);
      return answer(0);
    case PSM_UNCHANGED:
      GreyApply(sheet);
      return answer(0);
    case PSM_APPLY:
      return answer(Apply(sheet, false));
    case PSM_SETWIZBUTTONS:
      SetWizButtons(sheet, static_cast<DWORD>(lParam));
      return answer(0);
    case PSM_PRESSBUTTON: {
      static const int ids[] = {ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDOK, ID_APPLY_NOW, IDCANCEL, IDHELP};
      if (wParam < sizeof ids / sizeof ids[0])
        PostMessageW(sheet, WM_COMMAND, MAKEWPARAM(ids[wParam], BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(sheet, ids[wParam])));
      return answer(0);
    }
    case PSM_SETTITLEW: {
      std::u16string title = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
      if (wParam & PSH_PROPTITLE) title = u"Properties for " + title;
      s->pageCaptions = false;
      SetWindowTextW(sheet, title.c_str());
      return answer(0);
    }
    case PSM_SETFINISHTEXTW:
      SetDlgItemTextW(sheet, ID_WIZFINISH, reinterpret_cast<LPCWSTR>(lParam));
      SetWizButtons(sheet, PSWIZB_BACK | PSWIZB_FINISH);
      return answer(0);
    case PSM_CANCELTOCLOSE:
      SetDlgItemTextW(sheet, IDCANCEL, u"Close");
      EnableWindow(GetDlgItem(sheet, IDOK), FALSE);
      return answer(0);
    case PSM_QUERYSIBLINGS:
      for (const Page& p : s->pages)
        if (p.hwnd)
          if (LRESULT r = SendMessageW(p.hwnd, PSM_QUERYSIBLINGS, wParam, lParam)) return answer(r);
      return answer(0);
    case PSM_GETTABCONTROL:
      return answer(reinterpret_cast<LRESULT>(s->tab));
    case PSM_ISDIALOGMESSAGE:
      return answer(IsDialogMessageW(sheet, reinterpret_cast<LPMSG>(lParam)));
    case PSM_GETCURRENTPAGEHWND:
      return answer(reinterpret_cast<LRESULT>(CurrentPage(*s)));
    case PSM_HWNDTOINDEX:
      return answer(PageIndex(*s, reinterpret_cast<HWND>(wParam)));
    case PSM_INDEXTOHWND:
      return answer(wParam < s->pages.size() ? reinterpret_cast<LRESULT>(s->pages[wParam].hwnd) : 0);
    case PSM_PAGETOINDEX:
      for (size_t i = 0; i < s->pages.size(); ++i)
        if (s->pages[i].handle == reinterpret_cast<HPROPSHEETPAGE>(lParam)) return answer(static_cast<LRESULT>(i));
      return answer(-1);
    case PSM_INDEXTOPAGE:
      return answer(wParam < s->pages.size() ? reinterpret_cast<LRESULT>(s->pages[wParam].handle) : 0);
    case PSM_IDTOINDEX:
      return answer(IndexOfId(*s, static_cast<int>(lParam)));
    case PSM_INDEXTOID:
      return answer(wParam < s->pages.size() ? TemplateId(*s->pages[wParam].handle) : 0);
    case WM_NCDESTROY: {
      // The sheet owns its pages' handles from creation on, modal or modeless: they go
      // with it.
      {
        std::lock_guard<std::mutex> lock(g_sheetLock);
        Sheets().erase(sheet);
      }
      for (const Page& p : s->pages) DestroyPropertySheetPage(p.handle);
      s->pages.clear();
      if (s->ownsWatermark) DeleteObject(s->watermark);
      s->watermark = nullptr;
      if (s->headerBitmap) DeleteObject(s->headerBitmap);
      s->headerBitmap = nullptr;
      return FALSE;
    }
    default:
      return FALSE;
  }
}

HWND AddButton(HWND sheet, int id, const char16_t* text, int x, int y, DWORD extra) {
  return CreateWindowExW(0, u"Button", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | extra, x, y, kButtonW,
                         kButtonH, sheet, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

HWND CreateSheet(const PROPSHEETHEADERW& h) {
  auto s = std::make_shared<Sheet>();
  s->flags = h.dwFlags;
  const bool wizard = IsWizard(*s);
  // A wizard with a header shows its inner pages below the band, the pages that hide
  // it (the first and the last, with the watermark) from the top.
  const bool header = (h.dwFlags & PSH_WIZARD97) && (h.dwFlags & PSH_HEADER);
  const int headerTop = header ? kHeaderH + kHeaderPageGap : 0;
  // The pages' area: the largest page template.
  int pw = 0, ph = 0;
  for (UINT i = 0; i < h.nPages; ++i) {
    if (!h.phpage || !h.phpage[i]) return nullptr;
    if (const ResDialogEntry* t = TemplateOf(*h.phpage[i])) {
      const bool inner = header && !(h.phpage[i]->psp.dwFlags & PSP_HIDEHEADER);
      pw = std::max(pw, static_cast<int>(t->cx));
      ph = std::max(ph, static_cast<int>(t->cy) + (inner ? headerTop : 0));
    }
  }
  const int top = wizard ? headerTop : kMargin + kTabTop;
  const int left = wizard ? 0 : kMargin + 4;
  s->pageRect = RECT{left, top, left + pw, (wizard ? 0 : top) + ph};
  s->fullRect = RECT{left, 0, left + pw, s->pageRect.bottom};
  const int buttonsY = s->pageRect.bottom + (wizard ? kMargin * 2 : kMargin + 4 + kMargin);
  const int width = std::max(pw + 2 * left, 4 * (kButtonW + kGap) + 2 * kMargin);
  const int height = buttonsY + kButtonH + kMargin;
  HWND owner = h.hwndParent ? GetAncestor(h.hwndParent, GA_ROOT) : nullptr;
  RECT around{};
  if (owner) {
    GetWindowRect(owner, &around);
  } else {
    MONITORINFO mi{sizeof mi, {}, {}, 0};
    GetMonitorInfoW(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &mi);
    around = mi.rcWork;
  }
  const int x = around.left + (around.right - around.left - width) / 2;
  const int y = around.top + (around.bottom - around.top - height) / 2;
  std::u16string caption = h.pszCaption && !IS_INTRESOURCE(h.pszCaption) ? h.pszCaption : u"";
  if ((h.dwFlags & PSH_PROPTITLE) && !caption.empty()) caption = u"Properties for " + caption;
  // A wizard given no caption is titled by the page it shows.
  s->pageCaptions = wizard && caption.empty();
  if ((h.dwFlags & PSH_WIZARD97) && (h.dwFlags & PSH_WATERMARK)) {
    if (h.dwFlags & PSH_USEHBMWATERMARK) {
      s->watermark = h.hbmWatermark;
    } else if (h.pszbmWatermark) {
      s->watermark = LoadBitmapW(h.hInstance, h.pszbmWatermark);
      s->ownsWatermark = s->watermark != nullptr;
    }
  }
  HWND sheet = CreateWindowExW(WS_EX_CONTROLPARENT, u"#32770", caption.c_str(),
                               WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, x, y, width, height,
                               owner, nullptr, h.hInstance, nullptr);
  if (!sheet) return nullptr;
  {
    std::lock_guard<std::mutex> lock(g_sheetLock);
    Sheets()[sheet] = s;
  }
  SetWindowLongPtrW(sheet, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&SheetProc));
  if (header) {
    if (h.dwFlags & PSH_USEHBMHEADER)
      s->headerBitmap = nullptr;  // the caller's bitmap: shown, not owned
    else if (h.pszbmHeader)
      s->headerBitmap = LoadBitmapW(h.hInstance, h.pszbmHeader);
    s->header = CreateHeader(sheet, width, (h.dwFlags & PSH_USEHBMHEADER) ? h.hbmHeader : s->headerBitmap);
  }
  if (!wizard) {
    s->tab = CreateWindowExW(0, u"SysTabControl32", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP, kMargin, kMargin,
                             width - 2 * kMargin, ph + kTabTop + 4, sheet,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(ID_PROPSHEET_TAB)), nullptr, nullptr);
  }
  // The buttons' places from the right: Help, Apply, Cancel, OK (a wizard: Help,
  // Cancel, Finish over Next, Back); they are made in the tab order, left to right.
  int bx = width - kMargin - kButtonW;
  auto next = [&]() {
    int at = bx;
    bx -= kButtonW + kGap;
    return at;
  };
  const bool help = (h.dwFlags & PSH_HASHELP) != 0;
  if (wizard) {
    const int helpX = help ? next() : 0;
    const int cancelX = next();
    const bool hasFinish = (h.dwFlags & PSH_WIZARDHASFINISH) != 0;
    const int finishX = hasFinish ? next() : 0;
    const int nextX = next();
    const int backX = next();
    AddButton(sheet, ID_WIZBACK, u"< &Back", backX, buttonsY, 0);
    AddButton(sheet, ID_WIZNEXT, u"&Next >", nextX, buttonsY, BS_DEFPUSHBUTTON);
    HWND finish = AddButton(sheet, ID_WIZFINISH, u"Finish", hasFinish ? finishX : nextX, buttonsY, 0);
    if (!hasFinish) ShowWindow(finish, SW_HIDE);
    AddButton(sheet, IDCANCEL, u"Cancel", cancelX, buttonsY, 0);
    if (help) AddButton(sheet, IDHELP, u"Help", helpX, buttonsY, 0);
    SendMessageW(sheet, DM_SETDEFID, ID_WIZNEXT, 0);
  } else {
    const int helpX = help ? next() : 0;
    const bool apply = !(h.dwFlags & PSH_NOAPPLYNOW);
    const int applyX = apply ? next() : 0;
    const int cancelX = next();
    const int okX = next();
    AddButton(sheet, IDOK, u"OK", okX, buttonsY, BS_DEFPUSHBUTTON);
    AddButton(sheet, IDCANCEL, u"Cancel", cancelX, buttonsY, 0);
    if (apply) EnableWindow(AddButton(sheet, ID_APPLY_NOW, u"&Apply", applyX, buttonsY, 0), FALSE);
    if (help) AddButton(sheet, IDHELP, u"Help", helpX, buttonsY, 0);
    SendMessageW(sheet, DM_SETDEFID, IDOK, 0);
  }
  for (UINT i = 0; i < h.nPages; ++i) AddTab(sheet, *s, h.phpage[i]);
  if ((h.dwFlags & PSH_USECALLBACK) && h.pfnCallback) h.pfnCallback(sheet, PSCB_INITIALIZED, 0);
  const int start = static_cast<int>(h.nStartPage < h.nPages ? h.nStartPage : 0);
  if (h.nPages && !SelectPage(sheet, start, false)) {
    // A start page that refuses: the first page that agrees.
    for (int i = 0; i < static_cast<int>(h.nPages) && s->current < 0; ++i) SelectPage(sheet, i, false);
  }
  return sheet;
}

}  // namespace

HPROPSHEETPAGE CreatePropertySheetPageW(const PROPSHEETPAGEW* page) {
  if (!page || page->dwSize < sizeof(PROPSHEETPAGEW) - 2 * sizeof(LPCWSTR)) return nullptr;
  auto* p = new _PSP();
  std::copy_n(reinterpret_cast<const unsigned char*>(page), std::min<size_t>(page->dwSize, sizeof(PROPSHEETPAGEW)),
              reinterpret_cast<unsigned char*>(&p->psp));
  p->psp.dwSize = sizeof(PROPSHEETPAGEW);
  if ((page->dwFlags & PSP_USETITLE) && page->pszTitle && !IS_INTRESOURCE(page->pszTitle)) p->title = page->pszTitle;
  if (page->dwSize >= sizeof(PROPSHEETPAGEW)) {
    if ((page->dwFlags & PSP_USEHEADERTITLE) && page->pszHeaderTitle && !IS_INTRESOURCE(page->pszHeaderTitle))
      p->headerTitle = page->pszHeaderTitle;
    if ((page->dwFlags & PSP_USEHEADERSUBTITLE) && page->pszHeaderSubTitle && !IS_INTRESOURCE(page->pszHeaderSubTitle))
      p->headerSubTitle = page->pszHeaderSubTitle;
  }
  if ((p->psp.dwFlags & PSP_USECALLBACK) && p->psp.pfnCallback) p->psp.pfnCallback(nullptr, PSPCB_ADDREF, &p->psp);
  return p;
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
  if (!page) return FALSE;
  if ((page->psp.dwFlags & PSP_USECALLBACK) && page->psp.pfnCallback)
    page->psp.pfnCallback(nullptr, PSPCB_RELEASE, &page->psp);
  delete page;
  return TRUE;
}

INT_PTR PropertySheetW(const PROPSHEETHEADERW* header) {
  if (!header || (header->dwFlags & PSH_PROPSHEETPAGE)) return -1;  // pages are given as handles
  HWND sheet = CreateSheet(*header);
  if (!sheet) return -1;
  if (header->dwFlags & PSH_MODELESS) {
    ShowWindow(sheet, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(sheet);
  }
  // Running ends by destroying the sheet, and its pages with it.
  return kel::win::RunModalDialog(sheet, header->hwndParent);
}
