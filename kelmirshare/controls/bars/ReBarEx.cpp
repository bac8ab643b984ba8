// The rebar's band look-up and layout text, and the toolbar makers (see ReBarEx.h).
#include "kelmirshare/controls/bars/ReBarEx.h"

#include <cstring>
#include <string>
#include <vector>

#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/foundation/XMLWrite.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/Module.h"

namespace {

// The child control ids whose bands the layout text records: the frame's toolbar,
// status bar and command bar, and its range of band ids.
bool IsFrameBandChild(int id) { return (id >= 59392 && id <= 59394) || (id >= 59648 && id <= 59903); }

// The control refuses a band structure whose cbSize is not set, and fMask names the fields a
// message reads or fills. Everything else starts at zero, so a field that a failed read leaves
// alone stays 0.
REBARBANDINFOW BandInfo(UINT mask) {
  REBARBANDINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = mask;
  return info;
}

}  // namespace

// The index found holds only until bands are moved, inserted or deleted; ShowBand and
// IsVisibleBandByID therefore take an id and look the index up on each call.
int CReBarCtrlEx::FindByID(UINT id) const {
  int count = static_cast<WORD>(GetBandCount());
  for (int i = 0; i < count; ++i)
    if (GetBandID(i) == id) return i;
  return -1;
}

UINT CReBarCtrlEx::GetBandID(int index) const {
  REBARBANDINFOW info = BandInfo(RBBIM_ID);
  GetBandInfo(index, &info);
  return info.wID;
}

bool CReBarCtrlEx::IsVisibleBand(int index) const {
  REBARBANDINFOW info = BandInfo(RBBIM_STYLE);
  GetBandInfo(index, &info);
  return (info.fStyle & RBBS_HIDDEN) == 0;
}

// An id that no band has counts as not visible, so callers need not check for the band first.
bool CReBarCtrlEx::IsVisibleBandByID(UINT id) const {
  int index = FindByID(id);
  return index >= 0 && IsVisibleBand(index);
}

// Reads the style, changes the hidden bit and writes it back, so that row breaks and the other
// style bits survive. The mask names the style alone, which leaves the band's width untouched.
void CReBarCtrlEx::ShowBand(UINT id, bool show) {
  int index = FindByID(id);
  if (index < 0) return;
  REBARBANDINFOW info = BandInfo(RBBIM_STYLE);
  GetBandInfo(index, &info);
  info.fStyle = show ? (info.fStyle & ~RBBS_HIDDEN) : (info.fStyle | RBBS_HIDDEN);
  SetBandInfo(index, &info);
}

// Items are written in band order, and that order is itself the stored information: no position is
// written. Hidden bands are written like visible ones and their hidden state is not recorded.
CString CReBarCtrlEx::Serialize() const {
  XMLWrite::CXMLWriteString xml;
  xml.OpenTag(u"ReBarInfo");
  int count = static_cast<WORD>(GetBandCount());
  for (int i = 0; i < count; ++i) {
    REBARBANDINFOW info = BandInfo(RBBIM_STYLE | RBBIM_CHILD | RBBIM_SIZE | RBBIM_ID);
    if (!GetBandInfo(i, &info)) break;
    // The filter looks at the control id of the band's child window, while the id written below is
    // the band's own; LoadSerialize finds bands by the latter.
    if (!info.hwndChild || !IsFrameBandChild(::GetDlgCtrlID(info.hwndChild))) continue;
    xml.OpenTag(u"Item");
    xml.WriteElement(u"id", static_cast<LONG>(info.wID));
    xml.WriteElement(u"cx", static_cast<LONG>(info.cx));
    xml.WriteElement(u"BreakLine", (info.fStyle & RBBS_BREAK) != 0);
    xml.CloseTag(u"Item");
  }
  xml.CloseTag(u"ReBarInfo");
  return CString(xml.m_strXML.c_str());
}

void CReBarCtrlEx::LoadSerialize(const CString& text) {
  if (text.IsEmpty()) return;  // none stored yet: the bands stay as made
  try {
    CXMLParseString reader(static_cast<const char16_t*>(text));
    // The whole text is parsed before the first band moves, so an error thrown here leaves the
    // rebar untouched. One thrown while an item's values are read leaves the earlier items
    // applied.
    reader.parse();
    const XMLParse::XMLNode& root = reader.m_root.getChild(0);
    if (root.name != u"ReBarInfo") return;
    // The next place to fill, counting only items whose band was found. With bands 1, 2, 3 and a
    // text listing 3, 9, 1, band 3 moves to place 0, 9 is skipped and band 1 goes to place 1,
    // giving 3, 1, 2.
    int position = 0;
    for (const XMLParse::XMLNode& item : root.children) {
      if (item.name != u"Item") continue;
      LONG id = 0;
      item.getChild(u"id") >> id;
      int index = IdToIndex(static_cast<UINT>(id));
      if (index < 0) continue;  // a band this rebar no longer has keeps no place
      MoveBand(index, position);
      // After the move the band sits at position, and index may now name another band, so it is
      // read and written through position. The style is read first because only its break bit
      // comes from the text; visibility stays as it was.
      REBARBANDINFOW info = BandInfo(RBBIM_STYLE | RBBIM_SIZE | RBBIM_ID);
      GetBandInfo(position, &info);
      LONG cx = 0;
      item.getChild(u"cx") >> cx;
      info.cx = static_cast<UINT>(cx);
      info.fStyle = item.getChild(u"BreakLine").value == u"true" ? (info.fStyle | RBBS_BREAK) : (info.fStyle & ~RBBS_BREAK);
      SetBandInfo(position, &info);
      ++position;
    }
  } catch (const XMLParse::XMLError&) {
    LogCaughtError("toolbar layout: loading the stored layout");
    // A damaged layout ends the load; what was applied stays.
  }
}

namespace ToolBarEx {
namespace {

// The same bits that CreateTextToolBar spells out by name.
constexpr DWORD kToolBarStyle = 0x5600194C;  // child, visible, clip, list, flat, tooltips, no divider, no align/resize
constexpr UINT kRtToolBar = 241;

// Child windows take their control id through the menu argument, hence the cast. The window starts
// with no size; whoever places the bar sizes it. On failure the wrapper is left holding null.
HWND MakeToolBar(WTL::CToolBarCtrl& toolbar, HWND parent, DWORD style, UINT ctrlId) {
  toolbar = ::CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, style, 0, 0, 0, 0, parent,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(ctrlId)), nullptr, nullptr);
  return toolbar;
}

// The text after the first line feed of a command's string; empty without one.
std::u16string LabelOf(UINT id) {
  // For "Open a file\nOpen" the label is "Open". A string without a line feed gives no label here,
  // whereas CreateTextToolBar then uses the whole string.
  CString s = CStringResource(static_cast<int>(id));
  std::u16string text(static_cast<const char16_t*>(s));
  size_t lf = text.find(u'\n');
  return lf == std::u16string::npos ? std::u16string() : text.substr(lf + 1);
}

// Adds one text to the toolbar's strings (a list ended by an empty text); its index.
INT_PTR AddString(WTL::CToolBarCtrl& toolbar, const std::u16string& text) {
  // The control reads strings until it meets an empty one, so a single text needs two terminators:
  // "Go" is passed as G, o, 0, 0. With one, it would read on past the text.
  std::u16string list = text;
  list.push_back(u'\0');
  list.push_back(u'\0');
  return toolbar.AddStrings(list.c_str());
}

// Shared by both CreateToolBar overloads, which differ only in how they describe the image strip.
// The image size is set before the strip is added, since the control uses it to cut the strip into
// images.
HWND Create(WTL::CToolBarCtrl& toolbar, int count, const MBUTTON* buttons, const TBADDBITMAP& bitmap, HWND parent,
            int cx, int cy, UINT ctrlId) {
  if (!MakeToolBar(toolbar, parent, kToolBarStyle, ctrlId)) return nullptr;
  toolbar.SetBitmapSize(cx, cy);
  toolbar.SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS);
  // The first string of a new toolbar gets index 0. Keeping that one empty gives a button whose
  // label turns out empty an index that shows nothing.
  AddString(toolbar, u"");
  // A negative count would become a huge size_t, so it yields an empty table instead.
  std::vector<TBBUTTON> tb(static_cast<size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) {
    const MBUTTON& m = buttons[i];
    TBBUTTON& b = tb[static_cast<size_t>(i)];
    b.fsState = TBSTATE_ENABLED | ((m.flags & kHiddenFlag) ? TBSTATE_HIDDEN : 0);
    // For a separator the control takes iBitmap as a width in pixels, not as an image. An id of
    // -57 makes a separator that can be found by command id 57.
    if (m.id <= 0) {
      b.iBitmap = 8;
      b.fsStyle = BTNS_SEP;
      b.idCommand = -m.id;
      continue;
    }
    b.iBitmap = m.image;
    b.fsStyle = m.style;
    b.idCommand = m.id;
    if (m.flags & kLabelFlag) {
      std::u16string label = LabelOf(static_cast<UINT>(m.id));
      b.iString = label.empty() ? 0 : AddString(toolbar, label);
    } else {
      b.iString = AddString(toolbar, u"");
    }
  }
  // The control must know the button structure's size before it is sent bitmaps or buttons.
  toolbar.SetButtonStructSize(20);
  // The row count doubles as the number of images in the strip, separators included.
  toolbar.SendMessage(TB_ADDBITMAP, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&bitmap));
  toolbar.AddButtons(count, tb.data());
  return toolbar;
}

// Builds the buttons of a toolbar resource's bytes; false when the bytes are no
// whole resource.
bool BuildFromData(WTL::CToolBarCtrl& toolbar, const void* data, size_t size, const TBADDBITMAP& bitmap,
                   bool leadingSeparator) {
  if (!data || size < sizeof(_ToolBarData)) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Assembles each field from single bytes, low byte first, so the data may lie at an odd address:
  // the bytes 10 00 (hex) read as 16.
  auto word = [&](size_t at) { return static_cast<WORD>(bytes[at] | (bytes[at + 1] << 8)); };
  WORD width = word(2), height = word(4), items = word(6);
  // Guards the id loop against reading past the data: three items need 8 + 3 * 2 = 14 bytes.
  if (size < sizeof(_ToolBarData) + size_t{items} * 2) return false;
  std::vector<TBBUTTON> tb;
  if (leadingSeparator) {
    TBBUTTON sep{};
    sep.iBitmap = 4;
    sep.fsStyle = BTNS_SEP;
    tb.push_back(sep);
  }
  // Only commands use up an image, so the ids 10, 0, 20 get images 0, none and 1. The final value
  // is also the image count passed with the bitmap.
  int image = 0;
  for (WORD i = 0; i < items; ++i) {
    WORD id = word(sizeof(_ToolBarData) + size_t{i} * 2);
    TBBUTTON b{};
    if (id == 0) {
      b.fsStyle = BTNS_SEP;
    } else {
      b.iBitmap = image++;
      b.idCommand = id;
      b.fsState = TBSTATE_ENABLED;
      b.fsStyle = TBSTYLE_AUTOSIZE;
      b.iString = 128;
    }
    tb.push_back(b);
  }
  toolbar.SetButtonStructSize(20);
  // Adding the bitmap answers -1 on failure, and then no buttons are added either.
  bool ok = toolbar.SendMessage(TB_ADDBITMAP, static_cast<WPARAM>(image), reinterpret_cast<LPARAM>(&bitmap)) >= 0 &&
            toolbar.AddButtons(static_cast<int>(tb.size()), tb.data());
  if (ok) {
    toolbar.SetBitmapSize(width, height);
    // The 7 extra pixels leave room for the button's border: a 16 x 15 image gives a 23 x 22
    // button.
    toolbar.SetButtonSize(width + 7, height + 7);
  }
  return ok;
}

// A bitmap of the resource library: its pixels when the library holds them, else
// the id alone (the toolbar then counts the images without pixels).
TBADDBITMAP ResourceStrip(UINT id) {
  // The meaning of the second member depends on the first: with a null instance it is a bitmap
  // handle, with a module it is a resource id.
  HINSTANCE module = GetShareBaseModule().GetResourceInstance();
  if (HBITMAP bmp = ::LoadBitmapW(module, MAKEINTRESOURCEW(id))) return TBADDBITMAP{nullptr, reinterpret_cast<UINT_PTR>(bmp)};
  return TBADDBITMAP{module, id};
}

// The bytes of a resource of the resource library by type and id; false when the
// library holds none (LoadToolBar then leaves its toolbar empty).
bool FindResourceBytes(UINT type, UINT id, const void** data, size_t* size) {
  // Each step runs only if the one before succeeded, and on failure the outputs are not written.
  // The bytes belong to the module and stay valid while it is loaded, so there is nothing to free.
  HMODULE module = GetShareBaseModule().GetResourceInstance();
  HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
  HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
  const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
  if (!bytes) return false;
  *data = bytes;
  *size = ::SizeofResource(module, found);
  return true;
}

}  // namespace

HWND CreateToolBar(WTL::CToolBarCtrl& toolbar, int count, const MBUTTON* buttons, UINT bitmapId, HWND parent, int cx,
                   int cy, UINT ctrlId) {
  return Create(toolbar, count, buttons, ResourceStrip(bitmapId), parent, cx, cy, ctrlId);
}

HWND CreateToolBar(WTL::CToolBarCtrl& toolbar, int count, const MBUTTON* buttons, HBITMAP strip, HWND parent, int cx,
                   int cy, UINT ctrlId) {
  return Create(toolbar, count, buttons, TBADDBITMAP{nullptr, reinterpret_cast<UINT_PTR>(strip)}, parent, cx, cy,
                ctrlId);
}

HWND LoadToolBar(WTL::CToolBarCtrl& toolbar, HWND parent, UINT id, bool leadingSeparator, DWORD style) {
  if (!MakeToolBar(toolbar, parent, style, 0)) return nullptr;
  toolbar.SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS);
  const void* data = nullptr;
  size_t size = 0;
  // The result is not passed on: a non-null return from either LoadToolBar says that the window
  // exists, not that it has buttons.
  if (FindResourceBytes(kRtToolBar, id, &data, &size)) BuildFromData(toolbar, data, size, ResourceStrip(id), leadingSeparator);
  return toolbar;
}

HWND LoadToolBar(WTL::CToolBarCtrl& toolbar, HWND parent, const void* data, size_t size, HBITMAP strip,
                 bool leadingSeparator, DWORD style) {
  if (!MakeToolBar(toolbar, parent, style, 0)) return nullptr;
  toolbar.SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS);
  BuildFromData(toolbar, data, size, TBADDBITMAP{nullptr, reinterpret_cast<UINT_PTR>(strip)}, leadingSeparator);
  return toolbar;
}

namespace {
// The tooltip text of a command, or false when the request names none.
bool TipText(UINT id, UINT flags, std::u16string* text) {
  // With TTF_IDISHWND the id is a window handle rather than a command, so there is no string to
  // look up.
  if (id == 0 || (flags & TTF_IDISHWND)) return false;
  CString s = CStringResource(static_cast<int>(id));
  std::u16string all(static_cast<const char16_t*>(s));
  // The cut comes before the search, so a line feed beyond the first 256 characters is not found
  // and gives no tip.
  if (all.size() > 256) all.resize(256);
  size_t lf = all.find(u'\n');
  if (lf == std::u16string::npos) return false;
  *text = all.substr(lf + 1, 79);
  return true;
}
}  // namespace

LRESULT OnDefToolTipTextW(UINT id, NMHDR* notification) {
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(notification);
  if (!info) return 0;
  info->szText[0] = 0;
  std::u16string text;
  if (!TipText(id, info->uFlags, &text)) return 0;
  // The text goes into the notification's own 80-character buffer, so nothing points at the local
  // string after the return. TipText's limit of 79 leaves the last place for the terminator.
  std::copy(text.begin(), text.end(), info->szText);
  info->szText[text.size()] = 0;
  // Tells the tooltip to keep this text, so it does not ask again for the same button.
  info->uFlags |= TTF_DI_SETITEM;
  return 0;
}

LRESULT OnDefToolTipTextA(UINT id, NMHDR* notification) {
  auto* info = reinterpret_cast<NMTTDISPINFOA_*>(notification);
  if (!info) return 0;
  info->szText[0] = 0;
  std::u16string text;
  if (!TipText(id, info->uFlags, &text)) return 0;
  std::string narrow = CString(text.c_str()).ToAnsi();
  // One character may become several bytes, so the 79-character limit is applied again to the
  // converted text; the copy then includes the terminator and still fits in 80.
  if (narrow.size() > 79) narrow.resize(79);
  std::memcpy(info->szText, narrow.c_str(), narrow.size() + 1);
  info->uFlags |= TTF_DI_SETITEM;
  return 0;
}

HWND CreateTextToolBar(WTL::CToolBarCtrl& toolbar, HWND frame, HWND rebar, UINT ctrlId, const TextButton* buttons,
                       int count) {
  toolbar = ::CreateWindowExW(0, TOOLBARCLASSNAMEW, u"",
                              WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | CCS_NODIVIDER | CCS_NORESIZE |
                                  CCS_NOPARENTALIGN | TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TOOLTIPS,
                              0, 0, 0, 0, rebar ? rebar : frame, reinterpret_cast<HMENU>(static_cast<intptr_t>(ctrlId)),
                              nullptr, nullptr);
  // A toolbar notifies the window it was created in, which is the rebar when there is one; the
  // next call redirects that to the frame.
  if (!toolbar.m_hWnd) return nullptr;
  ::SendMessageW(toolbar.m_hWnd, TB_SETPARENT, reinterpret_cast<WPARAM>(frame), 0);
  toolbar.SetButtonStructSize();
  // With mixed buttons a list toolbar shows text only beside buttons that have BTNS_SHOWTEXT.
  toolbar.SetExtendedStyle(TBSTYLE_EX_MIXEDBUTTONS | TBSTYLE_EX_DRAWDDARROWS);
  for (int i = 0; i < count; ++i) {
    const TextButton& b = buttons[i];
    TBBUTTON button{};
    // Declared outside the branch because iString points into it: the buffer must live until
    // AddButtons has run.
    CString text;
    // A width wins over a command: command 500 with sepWidth 120 becomes a 120-pixel gap with id
    // 500, and label, drop and hidden are ignored.
    if (b.command == 0 || b.sepWidth) {
      button.fsStyle = BTNS_SEP;
      button.idCommand = b.command;
      button.iBitmap = b.sepWidth;
    } else {
      text = CStringResource(b.command);
      const int lf = text.Find(u'\n');
      if (lf >= 0) text = text.Mid(lf + 1);
      // Measured after the part up to the line feed is cut off: 11 characters are shown, 12 are
      // not.
      const bool show = b.label == TextButton::lblAlways || (b.label == TextButton::lblWhenShort && text.GetLength() < 12);
      button.iBitmap = I_IMAGENONE;
      button.idCommand = b.command;
      button.fsState = TBSTATE_ENABLED | (b.hidden ? TBSTATE_HIDDEN : 0);
      button.fsStyle = BTNS_AUTOSIZE | (show ? BTNS_SHOWTEXT : 0) | (b.drop ? BTNS_DROPDOWN : 0);
      button.iString = reinterpret_cast<INT_PTR>(text.GetString());
    }
    toolbar.AddButtons(1, &button);
  }
  return toolbar;
}

}  // namespace ToolBarEx

// IsWindowVisible would also ask the parents, and a frame not yet shown would then be laid out as
// if it had no bars.
bool HasVisibleStyle(HWND hwnd) { return hwnd && (::GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0; }

void LayoutFrameBars(HWND frame, HWND rebar, HWND status, HWND view) {
  RECT rc{};
  ::GetClientRect(frame, &rc);
  int top = 0;
  int bottom = rc.bottom;
  if (HasVisibleStyle(rebar)) {
    // The rebar places its bands' children at its width; its height follows them.
    ::MoveWindow(rebar, 0, 0, rc.right, 60, FALSE);
    // The 60 is provisional: the bands are first arranged in rows at the full width, and only then
    // does RB_GETBARHEIGHT give the height to use.
    RECT bar{0, 0, rc.right, 60};
    ::SendMessageW(rebar, RB_SIZETORECT, 0, reinterpret_cast<LPARAM>(&bar));
    top = static_cast<int>(::SendMessageW(rebar, RB_GETBARHEIGHT, 0, 0));
    ::MoveWindow(rebar, 0, 0, rc.right, top, TRUE);
  }
  if (HasVisibleStyle(status)) {
    RECT sb{};
    ::GetWindowRect(status, &sb);
    // A status bar that has no height yet gets 22 pixels.
    const int h = sb.bottom - sb.top > 0 ? sb.bottom - sb.top : 22;
    bottom -= h;
    ::MoveWindow(status, 0, bottom, rc.right, h, TRUE);
  }
  // In an 800 x 600 client area with a rebar of 52 and a status bar of 22, the view starts at 52
  // and is 578 - 52 = 526 high. Bars that meet or overlap leave it a height of 0.
  if (view) ::MoveWindow(view, 0, top, rc.right, bottom > top ? bottom - top : 0, TRUE);
}
