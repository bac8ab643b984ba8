// WTL-shaped wrappers of the bars and the remaining common controls (status bar,
// toolbar, rebar, date-time picker, month calendar, up-down, tab, link, animation,
// progress bar): thin classes over ATL::CWindow whose members send the control's
// messages. Qt-free.
#pragma once

#include "platform/atl/AtlWin.h"
#include "platform/text/CString.h"
#include "platform/win/controls/BarCtrls.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/DateCtrls.h"
#include "platform/win/controls/MoreCtrls.h"

namespace WTL {

// Turns calls on common controls into the window messages those controls understand, packing
// arguments into WPARAM and LPARAM and casting the result back. The macro gives each class the
// same base: construction and assignment from an HWND, and the window class name of its control.
// The wrappers add no state to the inherited m_hWnd and no destructor, so several of them may
// refer to one control. Structures and buffers are passed by address and have to stay valid during
// the call, and the caller fills in their size and mask fields where the message requires them.
#define KEL_WTL_WRAPPER(Name, ClassName)            \
 public:                                            \
  explicit Name(HWND hwnd = nullptr) : ATL::CWindow(hwnd) {} \
  Name& operator=(HWND hwnd) {                      \
    m_hWnd = hwnd;                                  \
    return *this;                                   \
  }                                                 \
  static LPCWSTR GetWndClassName() { return ClassName; }

// Parts are counted from 0. SetParts takes the right edge of each part in client coordinates,
// where -1 stretches the last part to the end of the bar.
class CStatusBarCtrl : public ATL::CWindow {
  KEL_WTL_WRAPPER(CStatusBarCtrl, STATUSCLASSNAMEW)
  BOOL SetParts(int count, int* rights) { return static_cast<BOOL>(SendMessage(SB_SETPARTS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rights))); }
  // Returns how many parts the bar has, which can be more than the count entries asked for.
  int GetParts(int count, int* rights) const { return static_cast<int>(SendMessage(SB_GETPARTS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rights))); }
  // The part index sits in the low byte and the drawing type above it, so part 1 with SBT_POPOUT
  // (0x0200) is sent as 0x0201.
  BOOL SetText(int pane, LPCWSTR text, int type = 0) { return static_cast<BOOL>(SendMessage(SB_SETTEXTW, static_cast<WPARAM>(pane | type), reinterpret_cast<LPARAM>(text))); }
  int GetTextLength(int pane, int* type = nullptr) const {
    LRESULT r = SendMessage(SB_GETTEXTLENGTHW, static_cast<WPARAM>(pane));
    // One result carries both values: 0x01000005 means a length of 5 and drawing type 0x0100.
    if (type) *type = HIWORD(r);
    return LOWORD(r);
  }
  BOOL GetText(int pane, CString& text, int* type = nullptr) const {
    // The length must be asked for first because SB_GETTEXTW takes no buffer size; the extra
    // element below holds the terminating null.
    int n = GetTextLength(pane, type);
    std::u16string buf(static_cast<size_t>(n) + 1, 0);
    SendMessage(SB_GETTEXTW, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(buf.data()));
    text = CString(buf.c_str());
    return TRUE;
  }
  BOOL GetRect(int pane, RECT* rc) const { return static_cast<BOOL>(SendMessage(SB_GETRECT, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(rc))); }
  // Fills three integers: the horizontal border, the vertical border and the gap between parts.
  BOOL GetBorders(int* borders) const { return static_cast<BOOL>(SendMessage(SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders))); }
  // Switches between a single text across the whole bar and the separate parts.
  void SetSimple(BOOL simple = TRUE) { SendMessage(SB_SIMPLE, static_cast<WPARAM>(simple)); }
  BOOL IsSimple() const { return static_cast<BOOL>(SendMessage(SB_ISSIMPLE)); }
  BOOL SetIcon(int pane, HICON icon) { return static_cast<BOOL>(SendMessage(SB_SETICON, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(icon))); }
  void SetTipText(int pane, LPCWSTR text) { SendMessage(SB_SETTIPTEXTW, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(text)); }
};

// SetButtonStructSize has to run before buttons are added, as the control uses the size to tell
// which TBBUTTON layout it gets. Parameters named index are positions and those named id are
// command ids; CommandToIndex leads from the second to the first.
class CToolBarCtrl : public ATL::CWindow {
  KEL_WTL_WRAPPER(CToolBarCtrl, TOOLBARCLASSNAMEW)
  void SetButtonStructSize(int size = sizeof(TBBUTTON)) { SendMessage(TB_BUTTONSTRUCTSIZE, static_cast<WPARAM>(size)); }
  // Width goes in the low word and height in the high word, so 16 by 15 becomes 0x000F0010. The
  // size should be set before bitmaps are added.
  BOOL SetBitmapSize(int cx, int cy) { return static_cast<BOOL>(SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(cx, cy))); }
  BOOL SetButtonSize(int cx, int cy) { return static_cast<BOOL>(SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(cx, cy))); }
  // With a WPARAM of 0 as the mask all extended styles are replaced, so pass the old ones along to
  // keep them. The previous set is returned.
  DWORD SetExtendedStyle(DWORD style) { return static_cast<DWORD>(SendMessage(TB_SETEXTENDEDSTYLE, 0, static_cast<LPARAM>(style))); }
  DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(TB_GETEXTENDEDSTYLE)); }
  int AddBitmap(int count, HBITMAP bitmap) {
    // A null instance tells the control that the second field is a bitmap handle and not a
    // resource id. A local structure is enough because SendMessage returns only after the message
    // is processed.
    TBADDBITMAP ab{nullptr, reinterpret_cast<UINT_PTR>(bitmap)};
    return static_cast<int>(SendMessage(TB_ADDBITMAP, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&ab)));
  }
  // Expects strings laid end to end, each closed by a null, with one more null after the last.
  // Returns the index of the first one added.
  int AddStrings(LPCWSTR strings) { return static_cast<int>(SendMessage(TB_ADDSTRINGW, 0, reinterpret_cast<LPARAM>(strings))); }
  BOOL AddButtons(int count, const TBBUTTON* buttons) { return static_cast<BOOL>(SendMessage(TB_ADDBUTTONSW, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buttons))); }
  BOOL InsertButton(int index, const TBBUTTON* button) { return static_cast<BOOL>(SendMessage(TB_INSERTBUTTONW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(button))); }
  BOOL DeleteButton(int index) { return static_cast<BOOL>(SendMessage(TB_DELETEBUTTON, static_cast<WPARAM>(index))); }
  int GetButtonCount() const { return static_cast<int>(SendMessage(TB_BUTTONCOUNT)); }
  BOOL GetButton(int index, TBBUTTON* button) const { return static_cast<BOOL>(SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(button))); }
  // Gives -1 when no button has this command id, so check it before using it as an index.
  int CommandToIndex(UINT id) const { return static_cast<int>(SendMessage(TB_COMMANDTOINDEX, id)); }
  BOOL GetItemRect(int index, RECT* rc) const { return static_cast<BOOL>(SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rc))); }
  // Finds the button by command id, where GetItemRect goes by position.
  BOOL GetRect(int id, RECT* rc) const { return static_cast<BOOL>(SendMessage(TB_GETRECT, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(rc))); }
  // The flag travels in the low word of LPARAM, as it does for the check, press and hide calls
  // below.
  BOOL EnableButton(int id, BOOL enable = TRUE) { return static_cast<BOOL>(SendMessage(TB_ENABLEBUTTON, static_cast<WPARAM>(id), MAKELPARAM(enable, 0))); }
  BOOL CheckButton(int id, BOOL check = TRUE) { return static_cast<BOOL>(SendMessage(TB_CHECKBUTTON, static_cast<WPARAM>(id), MAKELPARAM(check, 0))); }
  BOOL PressButton(int id, BOOL press = TRUE) { return static_cast<BOOL>(SendMessage(TB_PRESSBUTTON, static_cast<WPARAM>(id), MAKELPARAM(press, 0))); }
  BOOL HideButton(int id, BOOL hide = TRUE) { return static_cast<BOOL>(SendMessage(TB_HIDEBUTTON, static_cast<WPARAM>(id), MAKELPARAM(hide, 0))); }
  // Comparing with 0 also turns a negative error result into FALSE, which a plain cast to BOOL
  // would show as true.
  BOOL IsButtonEnabled(int id) const { return SendMessage(TB_ISBUTTONENABLED, static_cast<WPARAM>(id)) > 0; }
  BOOL IsButtonChecked(int id) const { return SendMessage(TB_ISBUTTONCHECKED, static_cast<WPARAM>(id)) > 0; }
  BOOL IsButtonHidden(int id) const { return SendMessage(TB_ISBUTTONHIDDEN, static_cast<WPARAM>(id)) > 0; }
  // An unknown id gives -1, which has all bits set; rule it out before testing single state flags.
  int GetState(int id) const { return static_cast<int>(SendMessage(TB_GETSTATE, static_cast<WPARAM>(id))); }
  // Replaces the whole set of state bits, so combine with GetState to change just one of them.
  BOOL SetState(int id, UINT state) { return static_cast<BOOL>(SendMessage(TB_SETSTATE, static_cast<WPARAM>(id), MAKELPARAM(state, 0))); }
  // The message answers with the button's index or -1. Index 0 is therefore a success, which is
  // why the test is >= 0.
  BOOL GetButtonInfo(int id, TBBUTTONINFOW* info) const { return SendMessage(TB_GETBUTTONINFOW, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(info)) >= 0; }
  BOOL SetButtonInfo(int id, const TBBUTTONINFOW* info) { return static_cast<BOOL>(SendMessage(TB_SETBUTTONINFOW, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(info))); }
  // Hands back the list used before, so that the caller can restore or release it.
  HIMAGELIST SetImageList(HIMAGELIST list) { return reinterpret_cast<HIMAGELIST>(SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list))); }
  HIMAGELIST SetDisabledImageList(HIMAGELIST list) { return reinterpret_cast<HIMAGELIST>(SendMessage(TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(list))); }
  HWND GetToolTips() const { return reinterpret_cast<HWND>(SendMessage(TB_GETTOOLTIPS)); }
  // Zero or more is the index of the button hit; a negative result means that the point is on a
  // separator or outside the buttons.
  int HitTest(POINT* pt) const { return static_cast<int>(SendMessage(TB_HITTEST, 0, reinterpret_cast<LPARAM>(pt))); }
  // To be called after a change of button or bitmap size, or when the parent is resized, so that
  // the bar fits itself again.
  void AutoSize() { SendMessage(TB_AUTOSIZE); }
  int GetRows() const { return static_cast<int>(SendMessage(TB_GETROWS)); }
};

// Bands are addressed by position, which shifts when bands are moved, inserted or deleted. Keep
// the band's id and call IdToIndex right before use.
class CReBarCtrl : public ATL::CWindow {
  KEL_WTL_WRAPPER(CReBarCtrl, REBARCLASSNAMEW)
  UINT GetBandCount() const { return static_cast<UINT>(SendMessage(RB_GETBANDCOUNT)); }
  // The caller sets cbSize and fMask first; the mask selects which fields are filled in.
  BOOL GetBandInfo(int band, REBARBANDINFOW* info) const { return static_cast<BOOL>(SendMessage(RB_GETBANDINFOW, static_cast<WPARAM>(band), reinterpret_cast<LPARAM>(info))); }
  BOOL SetBandInfo(int band, const REBARBANDINFOW* info) { return static_cast<BOOL>(SendMessage(RB_SETBANDINFOW, static_cast<WPARAM>(band), reinterpret_cast<LPARAM>(info))); }
  // An index of -1 appends the band at the end.
  BOOL InsertBand(int band, const REBARBANDINFOW* info) { return static_cast<BOOL>(SendMessage(RB_INSERTBANDW, static_cast<WPARAM>(band), reinterpret_cast<LPARAM>(info))); }
  BOOL DeleteBand(int band) { return static_cast<BOOL>(SendMessage(RB_DELETEBAND, static_cast<WPARAM>(band))); }
  // Gives -1 when no band has this id.
  int IdToIndex(UINT id) const { return static_cast<int>(SendMessage(RB_IDTOINDEX, id)); }
  BOOL MoveBand(int from, int to) { return static_cast<BOOL>(SendMessage(RB_MOVEBAND, static_cast<WPARAM>(from), static_cast<LPARAM>(to))); }
  BOOL ShowBand(int band, BOOL show) { return static_cast<BOOL>(SendMessage(RB_SHOWBAND, static_cast<WPARAM>(band), static_cast<LPARAM>(show))); }
  BOOL GetRect(int band, RECT* rc) const { return static_cast<BOOL>(SendMessage(RB_GETRECT, static_cast<WPARAM>(band), reinterpret_cast<LPARAM>(rc))); }
  UINT GetBarHeight() const { return static_cast<UINT>(SendMessage(RB_GETBARHEIGHT)); }
  UINT GetRowCount() const { return static_cast<UINT>(SendMessage(RB_GETROWCOUNT)); }
};

// GetSystemTime tells by its result whether *st was filled: GDT_VALID for a date, GDT_NONE when
// the picker's check box is cleared.
class CDateTimePickerCtrl : public ATL::CWindow {
  KEL_WTL_WRAPPER(CDateTimePickerCtrl, DATETIMEPICK_CLASSW)
  DWORD GetSystemTime(SYSTEMTIME* st) const { return static_cast<DWORD>(SendMessage(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(st))); }
  // GDT_NONE clears the date in a picker that has the DTS_SHOWNONE style; GDT_VALID takes the date
  // from *st.
  BOOL SetSystemTime(DWORD flag, const SYSTEMTIME* st) { return static_cast<BOOL>(SendMessage(DTM_SETSYSTEMTIME, flag, reinterpret_cast<LPARAM>(st))); }
  // A null format goes back to the default one for the control's style.
  BOOL SetFormat(LPCWSTR format) { return static_cast<BOOL>(SendMessage(DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(format))); }
  // The calendar exists only while it is dropped down, so the handle is null at other times and
  // should not be kept.
  HWND GetMonthCal() const { return reinterpret_cast<HWND>(SendMessage(DTM_GETMONTHCAL)); }
  // range points to two entries, minimum then maximum; flags (GDTR_MIN, GDTR_MAX) say which of
  // them count.
  BOOL SetRange(DWORD flags, const SYSTEMTIME* range) { return static_cast<BOOL>(SendMessage(DTM_SETRANGE, flags, reinterpret_cast<LPARAM>(range))); }
};

// GetCurSel and SetCurSel work for calendars with a single selection and fail with
// MCS_MULTISELECT, where the SelRange pair takes their place.
class CMonthCalendarCtrl : public ATL::CWindow {
  KEL_WTL_WRAPPER(CMonthCalendarCtrl, MONTHCAL_CLASSW)
  BOOL GetCurSel(SYSTEMTIME* st) const { return static_cast<BOOL>(SendMessage(MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(st))); }
  BOOL SetCurSel(const SYSTEMTIME* st) { return static_cast<BOOL>(SendMessage(MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(st))); }
  // range must have room for two entries, the first and the last selected day.
  BOOL GetSelRange(SYSTEMTIME* range) const { return static_cast<BOOL>(SendMessage(MCM_GETSELRANGE, 0, reinterpret_cast<LPARAM>(range))); }
  // Fails when the range covers more days than GetMaxSelCount allows.
  BOOL SetSelRange(const SYSTEMTIME* range) { return static_cast<BOOL>(SendMessage(MCM_SETSELRANGE, 0, reinterpret_cast<LPARAM>(range))); }
  int GetMaxSelCount() const { return static_cast<int>(SendMessage(MCM_GETMAXSELCOUNT)); }
  BOOL SetMaxSelCount(int count) { return static_cast<BOOL>(SendMessage(MCM_SETMAXSELCOUNT, static_cast<WPARAM>(count))); }
  // Returns the number of months covered. GMR_DAYSTATE also counts the partly shown months at both
  // ends, GMR_VISIBLE only the months shown in full.
  int GetMonthRange(DWORD flags, SYSTEMTIME* range) const { return static_cast<int>(SendMessage(MCM_GETMONTHRANGE, flags, reinterpret_cast<LPARAM>(range))); }
  // Needs one entry per month, as many as GetMonthRange reports for GMR_DAYSTATE. Bit 0 stands for
  // day 1, and a set bit shows that day in bold.
  BOOL SetDayState(int count, LPMONTHDAYSTATE states) { return static_cast<BOOL>(SendMessage(MCM_SETDAYSTATE, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(states))); }
  BOOL GetMinReqRect(RECT* rc) const { return static_cast<BOOL>(SendMessage(MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(rc))); }
  void SetToday(const SYSTEMTIME* st) { SendMessage(MCM_SETTODAY, 0, reinterpret_cast<LPARAM>(st)); }
  BOOL GetToday(SYSTEMTIME* st) const { return static_cast<BOOL>(SendMessage(MCM_GETTODAY, 0, reinterpret_cast<LPARAM>(st))); }
  // The caller sets cbSize and the point; the control fills in the rest.
  DWORD HitTest(MCHITTESTINFO* info) const { return static_cast<DWORD>(SendMessage(MCM_HITTEST, 0, reinterpret_cast<LPARAM>(info))); }
  // Counts from 0 for Monday to 6 for Sunday. The low word of the result is the previous first
  // day.
  DWORD SetFirstDayOfWeek(int day) { return static_cast<DWORD>(SendMessage(MCM_SETFIRSTDAYOFWEEK, 0, day)); }
};

// The buddy is the window, often an edit control, whose value the arrows change; SetBuddy returns
// the previous one.
class CUpDownCtrl : public ATL::CWindow {
  KEL_WTL_WRAPPER(CUpDownCtrl, UPDOWN_CLASSW)
  HWND SetBuddy(HWND buddy) { return reinterpret_cast<HWND>(SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy))); }
  HWND GetBuddy() const { return reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY)); }
  // A lower value above the upper one is allowed and reverses the direction of the arrows.
  void SetRange32(int lower, int upper) { SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
  int SetPos32(int pos) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, pos)); }
  // *error becomes nonzero when the position could not be read, for instance because the buddy's
  // text is not a valid number.
  int GetPos32(BOOL* error = nullptr) const { return static_cast<int>(SendMessage(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(error))); }
};

class CTabCtrl : public ATL::CWindow {
  KEL_WTL_WRAPPER(CTabCtrl, WC_TABCONTROLW)
  int InsertItem(int index, LPCWSTR text, int image = -1, LPARAM param = 0) {
    TCITEMW it{};
    // All three fields are announced, so the defaults are applied as well: image -1 means no
    // image, and the parameter is 0.
    it.mask = TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM;
    // TCITEMW serves for reading and writing and so has a non-const pointer; the insertion only
    // reads the text.
    it.pszText = const_cast<LPWSTR>(text);
    it.iImage = image;
    it.lParam = param;
    return static_cast<int>(SendMessage(TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&it)));
  }
  // The caller chooses the fields through mask and, for the text, supplies a buffer with its size
  // in cchTextMax.
  BOOL GetItem(int index, TCITEMW* item) const { return static_cast<BOOL>(SendMessage(TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item))); }
  BOOL DeleteItem(int index) { return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(index))); }
  int GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
  // Returns the previous selection, or -1. The control sends no TCN_SELCHANGE for it, so the
  // caller has to switch the page itself.
  int SetCurSel(int index) { return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(index))); }
  BOOL GetItemRect(int index, RECT* rc) const { return static_cast<BOOL>(SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rc))); }
  // TRUE turns a wanted display area into the window rectangle needed around it; FALSE turns a
  // window rectangle into the display area inside it.
  void AdjustRect(BOOL larger, RECT* rc) { SendMessage(TCM_ADJUSTRECT, static_cast<WPARAM>(larger), reinterpret_cast<LPARAM>(rc)); }
  HIMAGELIST SetImageList(HIMAGELIST list) { return reinterpret_cast<HIMAGELIST>(SendMessage(TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list))); }
};

// GetItem and SetItem pick the link by iLink, so LIF_ITEMINDEX must be part of the mask.
class CLinkCtrl : public ATL::CWindow {
  KEL_WTL_WRAPPER(CLinkCtrl, WC_LINK)
  BOOL GetItem(LITEM* item) const { return static_cast<BOOL>(SendMessage(LM_GETITEM, 0, reinterpret_cast<LPARAM>(item))); }
  BOOL SetItem(const LITEM* item) { return static_cast<BOOL>(SendMessage(LM_SETITEM, 0, reinterpret_cast<LPARAM>(item))); }
  BOOL HitTest(LHITTESTINFO* info) const { return static_cast<BOOL>(SendMessage(LM_HITTEST, 0, reinterpret_cast<LPARAM>(info))); }
  int GetIdealHeight() const { return static_cast<int>(SendMessage(LM_GETIDEALHEIGHT)); }
};

// Open also accepts a resource id made with MAKEINTRESOURCE in place of a path, looked up in
// module.
class CAnimateCtrl : public ATL::CWindow {
  KEL_WTL_WRAPPER(CAnimateCtrl, ANIMATE_CLASSW)
  BOOL Open(LPCWSTR path, HINSTANCE module = nullptr) { return static_cast<BOOL>(SendMessage(ACM_OPENW, reinterpret_cast<WPARAM>(module), reinterpret_cast<LPARAM>(path))); }
  // Both frame numbers share one LPARAM and keep 16 bits each. A to of -1 means the last frame,
  // and a repeat of -1 plays without end.
  BOOL Play(UINT from, UINT to, UINT repeat) { return static_cast<BOOL>(SendMessage(ACM_PLAY, repeat, MAKELPARAM(from, to))); }
  BOOL Stop() { return static_cast<BOOL>(SendMessage(ACM_STOP)); }
  // Opening without a path is how the control is told to drop its current clip.
  BOOL Close() { return static_cast<BOOL>(SendMessage(ACM_OPENW)); }
  BOOL IsPlaying() const { return static_cast<BOOL>(SendMessage(ACM_ISPLAYING)); }
};

// SetRange packs both limits into 16 bits each, so 0 to 100 is sent as 0x00640000 and limits must
// fit into a word. Its result holds the previous limits in the same form.
class CProgressBarCtrl : public ATL::CWindow {
  KEL_WTL_WRAPPER(CProgressBarCtrl, PROGRESS_CLASSW)
  DWORD SetRange(int lower, int upper) { return static_cast<DWORD>(SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper))); }
  // Returns the previous position, as OffsetPos does, and not the new one.
  int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
  int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
  int OffsetPos(int delta) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta))); }
  // CLR_DEFAULT brings back the standard colour; the previous colour is returned.
  COLORREF SetBarColor(COLORREF colour) { return static_cast<COLORREF>(SendMessage(PBM_SETBARCOLOR, 0, static_cast<LPARAM>(colour))); }
};

#undef KEL_WTL_WRAPPER

}  // namespace WTL
