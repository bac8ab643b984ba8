/*
 * Fills combo boxes and reads choices back through the data stored with their entries: a colour,
 * the place of a key in a string resource list, or a theme id. The colour box draws its own
 * entries, a swatch beside each name. The keyed functions hold no state and load the resource list
 * again on each call, so a box must be used with the same list id it was filled with. Plain string
 * lists store no useful data and are told apart by position. The last part creates a combo box
 * inside a toolbar.
 */
#include "kelmirshare/controls/input/ColorCombo.h"

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/StaticTables.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/BarCtrls.h"

namespace {
// All bits set, which no RGB value has because its top byte is 0, so the default entry can't be
// mistaken for a colour.
constexpr COLORREF kDefaultData = static_cast<COLORREF>(-1);
constexpr int kDefaultEntryText = 2156;

// Fills the rectangle with a solid colour.
void FillSolid(HDC dc, const RECT& rc, COLORREF color) {
  HBRUSH brush = ::CreateSolidBrush(color);
  ::FillRect(dc, &rc, brush);
  ::DeleteObject(brush);
}
}  // namespace

// ---------------------------------------------------------------- CColorComboBox

void CColorComboBox::Init() {
  if (!m_hWnd) return;
  ResetContent();
  // Must be entry 0: IsCurDefault tests for that index, and SelectColor moves the table index by
  // one for it.
  if (m_withDefault) AddString(CStringResource(kDefaultEntryText), kDefaultData);
  for (const KelmirNamedColor& entry : gKelmirNamedColors) AddString(entry.name, entry.color);
  SetCurSel(0);
}

COLORREF CColorComboBox::GetCurColor() const { return static_cast<COLORREF>(GetCurSelData()); }

// A colour at table index 3 is entry 4 with the default entry and entry 3 without. An unknown
// colour leaves the selection alone.
bool CColorComboBox::SelectColor(COLORREF color) {
  int index = FindKelmirNamedColor(color);
  if (index < 0) return false;
  SetCurSel(index + (m_withDefault ? 1 : 0));
  return true;
}

bool CColorComboBox::IsCurDefault() const { return m_withDefault && GetCurSel() == 0; }

void CColorComboBox::DrawItem(const DRAWITEMSTRUCT* item) const {
  if (!item) return;
  HDC dc = item->hDC;
  RECT rc = item->rcItem;
  COLORREF text = 0;
  if (item->itemState & ODS_SELECTED) {
    // The inverse of the window text colour, cut to 24 bits since a COLORREF keeps its top byte 0:
    // black text, 0x000000, becomes white, 0xFFFFFF.
    text = ~::GetSysColor(COLOR_WINDOWTEXT) & 0xFFFFFF;
    FillSolid(dc, rc, ::GetSysColor(COLOR_HIGHLIGHT));
  } else {
    text = ::GetSysColor(COLOR_WINDOWTEXT);
    FillSolid(dc, rc, ::GetSysColor(COLOR_WINDOW));
  }
  if (item->itemState & ODS_FOCUS) ::DrawFocusRect(dc, &rc);
  // There is no entry to name here, but background and focus are already drawn, so an empty box
  // still shows its state.
  if (item->itemID == static_cast<UINT>(-1)) return;
  if (item->itemState & ODS_DISABLED) text = ::GetSysColor(COLOR_INACTIVECAPTIONTEXT);

  CString name;
  GetLBText(static_cast<int>(item->itemID), name);
  const int oldMode = ::SetBkMode(dc, TRANSPARENT);
  const COLORREF oldText = ::SetTextColor(dc, text);
  // The default entry has no colour to show, so its name gets the full width.
  if (m_withDefault && static_cast<COLORREF>(item->itemData) == kDefaultData) {
    ::DrawTextW(dc, name, name.GetLength(), &rc, DT_SINGLELINE | DT_VCENTER);
  } else {
    // In an entry 100 wide starting at 0, fifth is 20: the swatch runs from 1 to 22 and the name
    // starts at 24.
    const int fifth = (rc.right - rc.left) / 5;
    RECT label = rc;
    label.left = rc.left + fifth + 4;
    ::DrawTextW(dc, name, name.GetLength(), &label, DT_SINGLELINE | DT_VCENTER);
    RECT swatch{rc.left + 1, rc.top + 1, rc.left + fifth + 2, rc.bottom - 1};
    // A disabled box shows its swatches in the greyed text colour instead of their own.
    const COLORREF color = (item->itemState & ODS_DISABLED) ? text : static_cast<COLORREF>(item->itemData);
    FillSolid(dc, swatch, color);
    HBRUSH frame = ::CreateSolidBrush(RGB(4, 0, 0));
    ::FrameRect(dc, &swatch, frame);
    ::DeleteObject(frame);
  }
  ::SetTextColor(dc, oldText);
  ::SetBkMode(dc, oldMode);
}

// ---------------------------------------------------------------- keyed resource lists

namespace {
// The index in the list of the entry's key: the combo box entry's item data.
int KeyIndexOf(const CStringResArray& list, const CString& key) {
  // The list alternates text and key, so only odd places are compared. In "Off", "0", "On", "1"
  // the key "1" is found at 3, and a text that looks like a key is never hit.
  for (size_t i = 1; i < list.size(); i += 2)
    if (list[i] == key) return static_cast<int>(i);
  return -1;
}
}  // namespace

void ComboBoxReg_Init(HWND combo, int listId, int selectionId) {
  MComboBox box(combo);
  CStringResArray list(listId, true);
  // The data is the place of the key, i + 1, as KeyIndexOf returns it. A last text without a key
  // is left out.
  for (size_t i = 0; i + 1 < list.size(); i += 2) box.AddString(list[i], static_cast<DWORD>(i + 1));
  CString selection = CStringResource(selectionId);
  // Two values are not looked up as keys: "-1" leaves the selection untouched and "0" takes the
  // first entry, whatever its key.
  if (selection == u"-1") return;
  if (selection == u"0") {
    box.SetCurSel(0);
    return;
  }
  int index = ComboBoxReg_FindByKey(combo, selection, listId);
  if (index >= 0) box.SetCurSel(index);
}

// Returns the key, not the visible text: the second entry carries 3, which is the place of its key
// in the list. Empty without a selection.
CString ComboBoxReg_GetCurSel(HWND combo, int listId) {
  MComboBox box(combo);
  if (box.GetCurSel() < 0) return CString();
  return CStringResArray(listId)[static_cast<size_t>(box.GetCurSelData())];
}

int ComboBoxReg_FindByKey(HWND combo, const CString& key, int listId) {
  int keyIndex = KeyIndexOf(CStringResArray(listId, true), key);
  if (keyIndex < 0) return -1;
  MComboBox box(combo);
  // Searching by data rather than position keeps this right even if the box orders its entries
  // differently from the list.
  return ComboBox_FindByData(box, keyIndex);
}

int ComboBoxReg_FindByKey(HWND combo, int key, int listId) {
  CString text;
  // Keys are stored as text, so the number must match its plain decimal form: 5 finds "5" but not
  // "05".
  text.Format(u"%d", key);
  return ComboBoxReg_FindByKey(combo, text, listId);
}

void ComboBoxReg_SetCurSel(HWND combo, int listId, int key) {
  int index = ComboBoxReg_FindByKey(combo, key, listId);
  if (index >= 0) MComboBox(combo).SetCurSel(index);
}

void ComboBoxStrs_Init(HWND combo, int listId) {
  MComboBox box(combo);
  for (const CString& line : CStringResArray(listId, true)) box.AddString(line, 0);
  box.SetCurSel(0);
}

// ---------------------------------------------------------------- theme combo box

void FillThemeCombo(HWND combo, QelDataMan::MManagerEx& man, const std::vector<long>& skip, long id) {
  MComboBox box(combo);
  box.ResetContent();
  long select = id;
  // An id of 0 or less asks for the current theme.
  if (select <= 0) select = man.GetCurrentThemeID();
  try {
    QelDataMan::MThemeColPtr col = man.GetThemes();
    QelDataMan::MThemeEnumPtr themes = col->GetEnumerator();
    while (themes->MoveNext()) {
      const QelDataMan::MThemeEx& theme = *themes->GetCurrent();
      const long themeId = theme.GetThemeID();
      // A skipped theme is never selected, even if it is the wanted one; the box then gets no
      // selection from here.
      if (std::find(skip.begin(), skip.end(), themeId) != skip.end()) continue;
      int index = box.AddString(theme.GetName(), static_cast<DWORD>(themeId));
      if (index >= 0 && themeId == select) box.SetCurSel(index);
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("colour box: listing the colours");
    // The entries added so far stay.
  }
}

HWND MGroupCombo::Create(HWND toolbar, UINT commandId, DWORD style) {
  TEXTMETRICW tm{};
  MakeToolbarButtonSeparator(toolbar, commandId, 30, &tm);
  RECT rc{};
  ::SendMessageW(toolbar, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rc));
  // A combo box's creation height includes its drop-down list, hence 20 text lines: with a line of
  // 13 pixels, 260.
  rc.bottom = rc.top + (tm.tmHeight + tm.tmExternalLeading) * 20;
  HWND combo = ::CreateWindowExW(0, WC_COMBOBOXW, nullptr, style | WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP,
                                 rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, toolbar, nullptr, nullptr,
                                 nullptr);
  if (!combo) return nullptr;
  m_hWnd = combo;
  ::SendMessageW(combo, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), 0);
  Fill(-1);
  return combo;
}
