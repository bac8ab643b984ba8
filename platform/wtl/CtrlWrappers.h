// WTL-shaped wrappers of the standard and common controls: thin classes over
// ATL::CWindow whose members send the control's messages (no state of their own, copying
// copies the handle). Qt-free.
#pragma once

#include <cstring>

#include "platform/atl/AtlWin.h"
#include "platform/text/CString.h"
#include "platform/win/controls/CommCtrl.h"

namespace WTL {

// Every wrapper is a window (ATL::CWindow) whose members send the control's messages.
using CCtrlHandle = ATL::CWindow;

// A list box addressed by zero-based index. The integer members hand back the control's reply
// unchanged, so a negative value (LB_ERR is -1) means failure and has to be tested before the
// result is used as an index or a count.
class CListBox : public CCtrlHandle {
 public:
  explicit CListBox(HWND hwnd = nullptr) : CCtrlHandle(hwnd) {}
  // Needed in each wrapper: the copy assignment that the compiler declares here hides the base
  // class's operators, and the explicit constructor rules out an implicit conversion from HWND. It
  // only rebinds the wrapper; the window held before is not destroyed.
  CListBox& operator=(HWND hwnd) {
    m_hWnd = hwnd;
    return *this;
  }
  static LPCWSTR GetWndClassName() { return WC_LISTBOXW; }
  int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
  // With LBS_SORT the new string goes to its sorted place, so the returned index, not the old
  // count, tells where it landed.
  int AddString(LPCWSTR text) { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
  // Index -1 appends. Unlike AddString, this puts the string where it is told even in a sorted
  // list.
  int InsertString(int index, LPCWSTR text) {
    return static_cast<int>(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
  }
  // Returns the number of strings left, not the deleted index. The items behind it move down by
  // one, so a loop that deletes several should run from the highest index to the lowest.
  int DeleteString(UINT index) { return static_cast<int>(SendMessage(LB_DELETESTRING, index)); }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  // The control is not told the buffer's size: the caller must provide GetTextLen(index) + 1
  // characters. The CString overload below does this by itself.
  int GetText(int index, LPWSTR buffer) const {
    return static_cast<int>(SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer)));
  }
  // Asks for the length first and sizes the buffer from it: a text of 5 characters gets 6, the
  // last for the terminator. A bad index makes the length negative and returns FALSE before text
  // is touched, so the caller's old string survives a failure.
  BOOL GetText(int index, CString& text) const {
    int len = GetTextLen(index);
    if (len < 0) return FALSE;
    std::u16string buf(static_cast<size_t>(len) + 1, 0);
    GetText(index, buf.data());
    text = CString(buf.c_str());
    return TRUE;
  }
  int GetTextLen(int index) const { return static_cast<int>(SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index))); }
  DWORD_PTR GetItemData(int index) const {
    return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(index)));
  }
  int SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
  }
  int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
  // For single-selection lists; -1 clears the selection. Since -1 is also LB_ERR, the reply to
  // that call does not tell success from failure.
  int SetCurSel(int index) { return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index))); }
  // Positive when the item is selected, 0 when it is not and LB_ERR (-1) for a bad index, so test
  // for > 0 and not just for nonzero.
  int GetSel(int index) const { return static_cast<int>(SendMessage(LB_GETSEL, static_cast<WPARAM>(index))); }
  // For multiple-selection lists. The message takes the flag in wParam and the index in lParam,
  // the reverse of the other indexed messages here; index -1 applies the flag to all the items.
  int SetSel(int index, BOOL select = TRUE) {
    return static_cast<int>(SendMessage(LB_SETSEL, static_cast<WPARAM>(select), index));
  }
  int GetSelCount() const { return static_cast<int>(SendMessage(LB_GETSELCOUNT)); }
  // items must have room for max integers. The reply is the number of indices written, so
  // GetSelCount is the usual way to size the array beforehand.
  int GetSelItems(int max, int* items) const {
    return static_cast<int>(SendMessage(LB_GETSELITEMS, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(items)));
  }
  int GetCaretIndex() const { return static_cast<int>(SendMessage(LB_GETCARETINDEX)); }
  int SetCaretIndex(int index) { return static_cast<int>(SendMessage(LB_SETCARETINDEX, static_cast<WPARAM>(index))); }
  int GetTopIndex() const { return static_cast<int>(SendMessage(LB_GETTOPINDEX)); }
  int SetTopIndex(int index) { return static_cast<int>(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(index))); }
  int GetItemRect(int index, RECT* rc) const {
    return static_cast<int>(SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rc)));
  }
  // The reply packs two 16-bit values: the low word is the nearest item, the high word is 1 when
  // the point lies outside the client area. For example 0x00010003 gives index 3 with outside set.
  // The point is in client coordinates, and each coordinate is cut to 16 bits on the way in.
  UINT ItemFromPoint(POINT pt, BOOL& outside) const {
    DWORD r = static_cast<DWORD>(SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(pt.x, pt.y)));
    outside = HIWORD(r);
    return LOWORD(r);
  }
  // The height travels in the low word of lParam. The index counts only for lists with
  // LBS_OWNERDRAWVARIABLE; for others it should be 0, as one height serves all items.
  int SetItemHeight(int index, UINT height) {
    return static_cast<int>(SendMessage(LB_SETITEMHEIGHT, static_cast<WPARAM>(index), MAKELPARAM(height, 0)));
  }
  int GetItemHeight(int index) const { return static_cast<int>(SendMessage(LB_GETITEMHEIGHT, static_cast<WPARAM>(index))); }
  // Matches a prefix without regard to case. The search begins at the item after start and wraps
  // round to the top, so -1 searches the whole list from its first item.
  int FindString(int start, LPCWSTR text) const {
    return static_cast<int>(SendMessage(LB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
  int FindStringExact(int start, LPCWSTR text) const {
    return static_cast<int>(SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
  // Searches as FindString does and also selects the match; when nothing matches the selection
  // stays as it was.
  int SelectString(int start, LPCWSTR text) {
    return static_cast<int>(SendMessage(LB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
};

// The list part of a combo box, by the same conventions as CListBox with CB_ messages: zero-based
// indices, and a negative reply (CB_ERR is -1) for failure.
class CComboBox : public CCtrlHandle {
 public:
  explicit CComboBox(HWND hwnd = nullptr) : CCtrlHandle(hwnd) {}
  CComboBox& operator=(HWND hwnd) {
    m_hWnd = hwnd;
    return *this;
  }
  static LPCWSTR GetWndClassName() { return WC_COMBOBOXW; }
  int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
  int AddString(LPCWSTR text) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
  int InsertString(int index, LPCWSTR text) {
    return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
  }
  int DeleteString(UINT index) { return static_cast<int>(SendMessage(CB_DELETESTRING, index)); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
  // Index -1 clears the selection and empties the edit field. The parent gets no CBN_SELCHANGE for
  // a selection made this way, so code that depends on the notification has to be called
  // separately.
  int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
  int GetLBTextLen(int index) const { return static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index))); }
  // As with CListBox::GetText, no size is passed: the buffer needs GetLBTextLen(index) + 1
  // characters.
  int GetLBText(int index, LPWSTR buffer) const {
    return static_cast<int>(SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer)));
  }
  // Measures, then copies: the buffer holds the length plus one for the terminator. On a bad index
  // it returns FALSE and leaves text unchanged.
  BOOL GetLBText(int index, CString& text) const {
    int len = GetLBTextLen(index);
    if (len < 0) return FALSE;
    std::u16string buf(static_cast<size_t>(len) + 1, 0);
    GetLBText(index, buf.data());
    text = CString(buf.c_str());
    return TRUE;
  }
  DWORD_PTR GetItemData(int index) const {
    return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(index)));
  }
  int SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
  }
  int FindString(int start, LPCWSTR text) const {
    return static_cast<int>(SendMessage(CB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
  int FindStringExact(int start, LPCWSTR text) const {
    return static_cast<int>(SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
  int SelectString(int start, LPCWSTR text) {
    return static_cast<int>(SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
  void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, static_cast<WPARAM>(show)); }
  BOOL GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE)); }
  // Index -1 sets the height of the selection field and 0 that of the list items; other indices
  // have a meaning only with CBS_OWNERDRAWVARIABLE.
  int SetItemHeight(int index, UINT height) {
    return static_cast<int>(SendMessage(CB_SETITEMHEIGHT, static_cast<WPARAM>(index), MAKELPARAM(height, 0)));
  }
  int GetItemHeight(int index) const { return static_cast<int>(SendMessage(CB_GETITEMHEIGHT, static_cast<WPARAM>(index))); }
};

// A combo box whose items carry images and indents. They are described by COMBOBOXEXITEMW, and the
// structure's mask says which of its fields count.
class CComboBoxEx : public CComboBox {
 public:
  explicit CComboBoxEx(HWND hwnd = nullptr) : CComboBox(hwnd) {}
  CComboBoxEx& operator=(HWND hwnd) {
    m_hWnd = hwnd;
    return *this;
  }
  static LPCWSTR GetWndClassName() { return WC_COMBOBOXEXW; }
  // The position is not an argument but the structure's iItem, where -1 appends. GetItem and
  // SetItem find their item through the same field.
  int InsertItem(const COMBOBOXEXITEMW* item) {
    return static_cast<int>(SendMessage(CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item)));
  }
  BOOL GetItem(COMBOBOXEXITEMW* item) const {
    return static_cast<BOOL>(SendMessage(CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)));
  }
  BOOL SetItem(const COMBOBOXEXITEMW* item) {
    return static_cast<BOOL>(SendMessage(CBEM_SETITEMW, 0, reinterpret_cast<LPARAM>(item)));
  }
  int DeleteItem(UINT index) { return static_cast<int>(SendMessage(CBEM_DELETEITEM, index)); }
  // Returns the image list that was set before, or null, so the caller can dispose of it.
  HIMAGELIST SetImageList(HIMAGELIST images) {
    return reinterpret_cast<HIMAGELIST>(SendMessage(CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images)));
  }
  // The extended control wraps an ordinary combo box in a child window; this returns that inner
  // window, which still belongs to the control and must not be destroyed by the caller.
  HWND GetComboCtrl() const { return reinterpret_cast<HWND>(SendMessage(CBEM_GETCOMBOCONTROL)); }
};

// A header control: a row of column titles, each described by an HDITEMW whose mask selects the
// fields that are read or filled.
class CHeaderCtrl : public CCtrlHandle {
 public:
  explicit CHeaderCtrl(HWND hwnd = nullptr) : CCtrlHandle(hwnd) {}
  CHeaderCtrl& operator=(HWND hwnd) {
    m_hWnd = hwnd;
    return *this;
  }
  static LPCWSTR GetWndClassName() { return WC_HEADERW; }
  int GetItemCount() const { return static_cast<int>(SendMessage(HDM_GETITEMCOUNT)); }
  // Returns the index the item really got, or -1 on failure; an index at or past the count
  // appends.
  int InsertItem(int index, const HDITEMW* item) {
    return static_cast<int>(SendMessage(HDM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
  }
  BOOL DeleteItem(int index) { return static_cast<BOOL>(SendMessage(HDM_DELETEITEM, static_cast<WPARAM>(index))); }
  BOOL GetItem(int index, HDITEMW* item) const {
    return static_cast<BOOL>(SendMessage(HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
  }
  BOOL SetItem(int index, const HDITEMW* item) {
    return static_cast<BOOL>(SendMessage(HDM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
  }
  BOOL GetItemRect(int index, RECT* rc) const {
    return static_cast<BOOL>(SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rc)));
  }
  // Moves nothing: from the rectangle in layout->prc the control works out its own place and size,
  // writes them to layout->pwpos and takes its height off the top of the rectangle. The caller
  // then applies the result with SetWindowPos.
  BOOL Layout(HDLAYOUT* layout) { return static_cast<BOOL>(SendMessage(HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(layout))); }
  HIMAGELIST SetImageList(HIMAGELIST images) {
    return reinterpret_cast<HIMAGELIST>(SendMessage(HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images)));
  }
};

// A list view. Items are rows and subitems are columns, with subitem 0 the item itself. Methods
// that take an LVITEMW pass it on as it is; the others build a zeroed one and set just the fields
// their message reads.
class CListViewCtrl : public CCtrlHandle {
 public:
  explicit CListViewCtrl(HWND hwnd = nullptr) : CCtrlHandle(hwnd) {}
  CListViewCtrl& operator=(HWND hwnd) {
    m_hWnd = hwnd;
    return *this;
  }
  static LPCWSTR GetWndClassName() { return WC_LISTVIEWW; }
  int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
  int InsertItem(const LVITEMW* item) { return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item))); }
  // An image below 0 leaves LVIF_IMAGE out of the mask, so the field is ignored. I_IMAGECALLBACK
  // is -1 as well and so cannot be asked for here; use the LVITEMW overload for it.
  int InsertItem(int index, LPCWSTR text, int image = -1) {
    LVITEMW it{};
    it.mask = LVIF_TEXT | (image >= 0 ? LVIF_IMAGE : 0);
    it.iItem = index;
    // The structure serves reading and writing alike, hence its non-const pointer; an insertion
    // only reads the text. The same holds for the other casts of this kind below.
    it.pszText = const_cast<LPWSTR>(text);
    it.iImage = image;
    return InsertItem(&it);
  }
  BOOL SetItem(const LVITEMW* item) { return static_cast<BOOL>(SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item))); }
  // Only the fields named in mask take effect, so callers can pass 0 or null for the rest, as
  // SetItemText and SetItemData do.
  BOOL SetItem(int item, int sub, UINT mask, LPCWSTR text, int image, UINT state, UINT stateMask, LPARAM lParam) {
    LVITEMW it{};
    it.mask = mask;
    it.iItem = item;
    it.iSubItem = sub;
    it.pszText = const_cast<LPWSTR>(text);
    it.iImage = image;
    it.state = state;
    it.stateMask = stateMask;
    it.lParam = lParam;
    return SetItem(&it);
  }
  BOOL GetItem(LVITEMW* item) const { return static_cast<BOOL>(SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item))); }
  BOOL SetItemText(int item, int sub, LPCWSTR text) {
    return SetItem(item, sub, LVIF_TEXT, text, 0, 0, 0, 0);
  }
  // The message takes the row in wParam and reads just the subitem, buffer and size from the
  // structure, so no mask is set. cch counts the terminator.
  int GetItemText(int item, int sub, LPWSTR buffer, int cch) const {
    LVITEMW it{};
    it.iSubItem = sub;
    it.pszText = buffer;
    it.cchTextMax = cch;
    return static_cast<int>(SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
  }
  // Holds up to 1024 characters and the terminator; longer text is cut. The reply is a length, so
  // an empty cell (0) still gives TRUE, and text is assigned in either case.
  BOOL GetItemText(int item, int sub, CString& text) const {
    std::u16string buf(1025, 0);
    int n = GetItemText(item, sub, buf.data(), static_cast<int>(buf.size()));
    text = CString(buf.c_str());
    return n >= 0;
  }
  // A result of 0 can mean a stored 0 or a failed lookup; call GetItem directly where the
  // difference matters.
  DWORD_PTR GetItemData(int item) const {
    LVITEMW it{};
    it.mask = LVIF_PARAM;
    it.iItem = item;
    return GetItem(&it) ? static_cast<DWORD_PTR>(it.lParam) : 0;
  }
  // The value belongs to the row and not to a cell, hence subitem 0.
  BOOL SetItemData(int item, DWORD_PTR data) {
    return SetItem(item, 0, LVIF_PARAM, nullptr, 0, 0, 0, static_cast<LPARAM>(data));
  }
  UINT GetItemState(int item, UINT mask) const {
    return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(item), static_cast<LPARAM>(mask)));
  }
  // Changes only the bits set in mask. LVM_SETITEMSTATE looks at state and stateMask alone, so the
  // structure's own mask stays 0. Item -1 applies the change to all items.
  BOOL SetItemState(int item, UINT state, UINT mask) {
    LVITEMW it{};
    it.state = state;
    it.stateMask = mask;
    return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
  }
  // A check box is a state image whose one-based index sits in bits 12 to 15: 1 is unchecked, 2
  // checked. 0x2000 >> 12 is 2, minus 1 gives 1; 0x1000 gives 0. An item with no state image gives
  // -1.
  BOOL GetCheckState(int item) const { return (GetItemState(item, LVIS_STATEIMAGEMASK) >> 12) - 1; }
  // The inverse of GetCheckState: INDEXTOSTATEIMAGEMASK shifts the image index left by 12, so
  // checked is 0x2000 and unchecked 0x1000.
  BOOL SetCheckState(int item, BOOL check) {
    return SetItemState(item, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
  }
  // A negative item clears the selection everywhere but leaves the focus. Otherwise the item is
  // selected, focused and scrolled into view, and the result is that of the scrolling. In a
  // multiple-selection list the items selected before stay so; call SelectItem(-1) first to have
  // just one.
  BOOL SelectItem(int item) {
    if (item < 0) return SetItemState(-1, 0, LVIS_SELECTED);
    SetItemState(item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    return EnsureVisible(item, FALSE);
  }
  BOOL DeleteItem(int item) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(item))); }
  BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
  // Searches after item, which is itself left out; -1 starts at the top. Returns -1 when there is
  // no further match, so a loop over the selection feeds each result back in with LVNI_SELECTED.
  int GetNextItem(int item, int flags) const {
    return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(item), MAKELPARAM(flags, 0)));
  }
  int FindItem(LVFINDINFOW* info, int start) const {
    return static_cast<int>(SendMessage(LVM_FINDITEMW, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(info)));
  }
  // The callback compares the items' lParam values, so these must have been set to something it
  // can order by. param goes to the callback unchanged.
  BOOL SortItems(PFNLVCOMPARE compare, LPARAM param) {
    return static_cast<BOOL>(SendMessage(LVM_SORTITEMS, static_cast<WPARAM>(param), reinterpret_cast<LPARAM>(compare)));
  }
  // As SortItems, but the callback gets the items' current indices instead of their lParam values,
  // which suits comparing by cell text.
  BOOL SortItemsEx(PFNLVCOMPARE compare, LPARAM param) {
    return static_cast<BOOL>(SendMessage(LVM_SORTITEMSEX, static_cast<WPARAM>(param), reinterpret_cast<LPARAM>(compare)));
  }
  BOOL EnsureVisible(int item, BOOL partialOK) {
    return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), partialOK));
  }
  DWORD GetExtendedListViewStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
  // mask limits which style bits change, and 0 means all of them:
  // SetExtendedListViewStyle(LVS_EX_FULLROWSELECT) also turns off the other extended styles. Pass
  // the same bit as mask to add one. Returns the previous styles.
  DWORD SetExtendedListViewStyle(DWORD style, DWORD mask = 0) {
    return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, mask, static_cast<LPARAM>(style)));
  }
  HIMAGELIST SetImageList(HIMAGELIST images, int which) {
    return reinterpret_cast<HIMAGELIST>(
        SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(images)));
  }
  HIMAGELIST GetImageList(int which) const {
    return reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, static_cast<WPARAM>(which)));
  }
  int InsertColumn(int index, const LVCOLUMNW* column) {
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(column)));
  }
  BOOL GetColumn(int index, LVCOLUMNW* column) const {
    return static_cast<BOOL>(SendMessage(LVM_GETCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(column)));
  }
  BOOL SetColumn(int index, const LVCOLUMNW* column) {
    return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(column)));
  }
  BOOL DeleteColumn(int index) { return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(index))); }
  int GetColumnWidth(int index) const { return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(index))); }
  // The width is packed into the low word of lParam, so LVSCW_AUTOSIZE (-1) travels as 0xFFFF.
  BOOL SetColumnWidth(int index, int width) {
    return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(index), MAKELPARAM(width, 0)));
  }
  HWND GetHeader() const { return reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)); }
  // The rectangle is input as well as output: the control reads the wanted part (an LVIR_ code)
  // from left before it overwrites all four fields. Null is refused here because that write
  // happens before the message is sent.
  BOOL GetItemRect(int item, RECT* rc, UINT code) const {
    if (!rc) return FALSE;
    rc->left = static_cast<LONG>(code);
    return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(rc)));
  }
  // The caller fills info->pt in client coordinates; the control fills in the flags and the item.
  // The result is the item's index, or -1 when the point is on none.
  int HitTest(LVHITTESTINFO* info) const { return static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(info))); }
  int SubItemHitTest(LVHITTESTINFO* info) const {
    return static_cast<int>(SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(info)));
  }
  UINT GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
  int GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
  int InsertGroup(int index, const LVGROUP* group) {
    return static_cast<int>(SendMessage(LVM_INSERTGROUP, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(group)));
  }
  int EnableGroupView(BOOL enable) { return static_cast<int>(SendMessage(LVM_ENABLEGROUPVIEW, static_cast<WPARAM>(enable))); }
};

// A tree view, whose items are named by opaque HTREEITEM handles instead of indices. A handle is
// valid until its item is deleted, and deleting an item also deletes the items below it.
class CTreeViewCtrl : public CCtrlHandle {
 public:
  explicit CTreeViewCtrl(HWND hwnd = nullptr) : CCtrlHandle(hwnd) {}
  CTreeViewCtrl& operator=(HWND hwnd) {
    m_hWnd = hwnd;
    return *this;
  }
  static LPCWSTR GetWndClassName() { return WC_TREEVIEWW; }
  HTREEITEM InsertItem(const TVINSERTSTRUCTW* ins) {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(ins)));
  }
  // parent may be TVI_ROOT or null for a top-level item; after is a sibling or one of TVI_FIRST,
  // TVI_LAST and TVI_SORT. Only the text is set, so images and data need a later SetItem or
  // SetItemData.
  HTREEITEM InsertItem(LPCWSTR text, HTREEITEM parent, HTREEITEM after) {
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent;
    ins.hInsertAfter = after;
    ins.item.mask = TVIF_TEXT;
    ins.item.pszText = const_cast<LPWSTR>(text);
    return InsertItem(&ins);
  }
  BOOL DeleteItem(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item))); }
  // TVI_ROOT stands for the invisible root, so deleting it empties the tree.
  BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
  BOOL Expand(HTREEITEM item, UINT code = TVE_EXPAND) {
    return static_cast<BOOL>(SendMessage(TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
  }
  // The one message behind the navigation methods below: code picks the relation, and null means
  // there is no such item. For the root, the selection and the drop highlight the answer does not
  // depend on item, so they pass null.
  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
  }
  HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
  HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
  HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
  HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
  HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
  HTREEITEM GetDropHilightItem() const { return GetNextItem(nullptr, TVGN_DROPHILITE); }
  // Moves the selection itself, with the parent notified of the change; null leaves nothing
  // selected. SelectDropTarget below only draws the item as a drop target, and it too takes null
  // to remove the mark.
  BOOL SelectItem(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item))); }
  BOOL SelectDropTarget(HTREEITEM item) {
    return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(item)));
  }
  BOOL GetItem(TVITEMW* item) const { return static_cast<BOOL>(SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item))); }
  BOOL SetItem(const TVITEMW* item) { return static_cast<BOOL>(SendMessage(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item))); }
  // Text beyond 1024 characters is cut. On failure the method returns before it assigns, so text
  // keeps its old value, unlike CListViewCtrl::GetItemText.
  BOOL GetItemText(HTREEITEM item, CString& text) const {
    std::u16string buf(1025, 0);
    TVITEMW it{};
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = buf.data();
    it.cchTextMax = static_cast<int>(buf.size());
    if (!GetItem(&it)) return FALSE;
    text = CString(buf.c_str());
    return TRUE;
  }
  BOOL SetItemText(HTREEITEM item, LPCWSTR text) {
    TVITEMW it{};
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = const_cast<LPWSTR>(text);
    return SetItem(&it);
  }
  // As with the list view, 0 stands for both a stored 0 and a failed lookup.
  DWORD_PTR GetItemData(HTREEITEM item) const {
    TVITEMW it{};
    it.mask = TVIF_PARAM;
    it.hItem = item;
    return GetItem(&it) ? static_cast<DWORD_PTR>(it.lParam) : 0;
  }
  BOOL SetItemData(HTREEITEM item, DWORD_PTR data) {
    TVITEMW it{};
    it.mask = TVIF_PARAM;
    it.hItem = item;
    it.lParam = static_cast<LPARAM>(data);
    return SetItem(&it);
  }
  UINT GetItemState(HTREEITEM item, UINT mask) const {
    return static_cast<UINT>(SendMessage(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), static_cast<LPARAM>(mask)));
  }
  // Goes through TVM_SETITEMW, which needs TVIF_STATE in the mask, unlike the list view's separate
  // state message. Only bits set in stateMask change.
  BOOL SetItemState(HTREEITEM item, UINT state, UINT mask) {
    TVITEMW it{};
    it.mask = TVIF_STATE;
    it.hItem = item;
    it.state = state;
    it.stateMask = mask;
    return SetItem(&it);
  }
  // The same encoding as in the list view: state image 2 (0x2000) gives 1, image 1 (0x1000) gives
  // 0 and no state image gives -1.
  BOOL GetCheckState(HTREEITEM item) const { return (GetItemState(item, TVIS_STATEIMAGEMASK) >> 12) - 1; }
  BOOL SetCheckState(HTREEITEM item, BOOL check) {
    return SetItemState(item, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), TVIS_STATEIMAGEMASK);
  }
  UINT GetCount() const { return static_cast<UINT>(SendMessage(TVM_GETCOUNT)); }
  BOOL EnsureVisible(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item))); }
  BOOL SortChildren(HTREEITEM item, BOOL recurse = FALSE) {
    return static_cast<BOOL>(SendMessage(TVM_SORTCHILDREN, static_cast<WPARAM>(recurse), reinterpret_cast<LPARAM>(item)));
  }
  // The parent item, the callback and its parameter all come in the TVSORTCB; the callback
  // compares the children's lParam values.
  BOOL SortChildrenCB(const TVSORTCB* sort) {
    return static_cast<BOOL>(SendMessage(TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(sort)));
  }
  HTREEITEM HitTest(TVHITTESTINFO* info) const {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
  }
  // The message expects the item's handle in the memory that receives the rectangle. memcpy puts
  // it there without a pointer cast between unrelated types; a 64-bit handle covers left and top.
  // FALSE means the item is not visible, for example under a collapsed parent, and the rectangle
  // must then not be used.
  BOOL GetItemRect(HTREEITEM item, RECT* rc, BOOL textOnly) const {
    if (!rc) return FALSE;
    std::memcpy(rc, &item, sizeof item);
    return static_cast<BOOL>(SendMessage(TVM_GETITEMRECT, static_cast<WPARAM>(textOnly), reinterpret_cast<LPARAM>(rc)));
  }
  HWND EditLabel(HTREEITEM item) { return reinterpret_cast<HWND>(SendMessage(TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(item))); }
  // TRUE discards what was typed, FALSE keeps it.
  BOOL EndEditLabelNow(BOOL cancel) { return static_cast<BOOL>(SendMessage(TVM_ENDEDITLABELNOW, static_cast<WPARAM>(cancel))); }
  HWND GetEditControl() const { return reinterpret_cast<HWND>(SendMessage(TVM_GETEDITCONTROL)); }
  HIMAGELIST SetImageList(HIMAGELIST images, int which = TVSIL_NORMAL) {
    return reinterpret_cast<HIMAGELIST>(
        SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(images)));
  }
  // Draws the insertion line after the item, or before it when after is FALSE; a null item removes
  // the line.
  BOOL SetInsertMark(HTREEITEM item, BOOL after = TRUE) {
    return static_cast<BOOL>(SendMessage(TVM_SETINSERTMARK, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(item)));
  }
};

// A tooltip window serving many tools. A tool is identified by the hwnd and uId of its TTTOOLINFOW
// together, so later calls must repeat the pair given to AddTool, and cbSize must be set.
class CToolTipCtrl : public CCtrlHandle {
 public:
  explicit CToolTipCtrl(HWND hwnd = nullptr) : CCtrlHandle(hwnd) {}
  CToolTipCtrl& operator=(HWND hwnd) {
    m_hWnd = hwnd;
    return *this;
  }
  static LPCWSTR GetWndClassName() { return TOOLTIPS_CLASSW; }
  // WS_POPUP is added whatever style is passed, which makes parent the owner and not a container
  // that would clip the tip. The size is 0 because the control fits itself to its text. On failure
  // the wrapper holds null.
  HWND Create(HWND parent, DWORD style = 0, DWORD exStyle = 0) {
    m_hWnd = CreateWindowExW(exStyle, TOOLTIPS_CLASSW, nullptr, style | WS_POPUP, 0, 0, 0, 0, parent, nullptr,
                             nullptr, nullptr);
    return m_hWnd;
  }
  BOOL AddTool(const TTTOOLINFOW* info) { return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(info))); }
  void DelTool(const TTTOOLINFOW* info) { SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(info)); }
  BOOL GetToolInfo(TTTOOLINFOW* info) const {
    return static_cast<BOOL>(SendMessage(TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(info)));
  }
  void UpdateTipText(const TTTOOLINFOW* info) { SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(info)); }
  // Lets the control see the mouse messages that go to a tool's window; needed for tools added
  // without TTF_SUBCLASS.
  void RelayEvent(MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
  // For tools with TTF_TRACK, which appear and vanish on this call instead of by hovering;
  // TrackPosition then moves the tip, in screen coordinates.
  void TrackActivate(const TTTOOLINFOW* info, BOOL activate) {
    SendMessage(TTM_TRACKACTIVATE, static_cast<WPARAM>(activate), reinterpret_cast<LPARAM>(info));
  }
  void TrackPosition(int x, int y) { SendMessage(TTM_TRACKPOSITION, 0, MAKELPARAM(x, y)); }
  // Setting a width also lets the text break into several lines; -1 removes the limit. Returns the
  // previous width.
  int SetMaxTipWidth(int width) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }
  void Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(activate)); }
  void Pop() { SendMessage(TTM_POP); }
  int GetDelayTime(DWORD type) const { return static_cast<int>(SendMessage(TTM_GETDELAYTIME, type)); }
  // type is a TTDT_ code and time is in milliseconds, carried in the low word.
  void SetDelayTime(DWORD type, int time) { SendMessage(TTM_SETDELAYTIME, type, MAKELPARAM(time, 0)); }
  int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
};

}  // namespace WTL
