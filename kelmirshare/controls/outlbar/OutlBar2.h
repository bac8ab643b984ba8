// The navigation bar: a vertical control that switches between pages ("items").
// Top to bottom: a header with the active item's caption, the content area hosting
// the active item's window, a 7-pixel delimiter the user drags to trade big buttons
// for small icons, a column of big buttons and a last row of small icons ending at
// the right with a chevron that opens the bar's menu (401). The bar keeps the order
// of its items, which are small or hidden, which one is active and one opaque text
// per item (its page's state), and turns all of this into the "OutlBar2" XML text
// and back; the host stores that text.
//
// The host derives its bar, adds its items (InitItems) and answers 1025 (give the
// content window of the active item) and 1026 (store the state of the current page).
// Only bits 1 and 4 of an item's state are ever stored: a stored text can neither
// make an item a system item nor name the system item (id -8).
#pragma once

#include <vector>

#include "kelmirshare/foundation/ShellUtils.h"
#include "platform/atl/AtlWin.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageList.h"
#include "platform/text/CString.h"

namespace OutlBar2 {

enum OutlBar2ItemState : DWORD {
  obsSmall = 1,        // shown in the small-icon row
  obsSmallResize = 2,  // moved there because the bar is too short (never stored)
  obsHidden = 4,
  obsSystem = 8,       // the bar's own menu item (the chevron)
};

class COutlBar2Item {
 public:
  static constexpr long kSystemId = -8;

  COutlBar2Item(long id, const CString& text, long smallIml, long bigIml, DWORD state);
  COutlBar2Item(long id, const CString& text, HICON smallIcon, HICON bigIcon, DWORD state);
  COutlBar2Item(const COutlBar2Item&) = default;
  COutlBar2Item& operator=(const COutlBar2Item&) = default;

  long GetID() const { return m_id; }
  void SetID(long id) { m_id = id; }
  long GetSmallIconIml() const { return m_smallIml; }
  long GetBigIconIml() const { return m_bigIml; }
  bool IsSetBigIconIml() const { return m_bigIml != -1; }
  const CString& GetText() const { return m_text; }
  void SetText(const CString& text) { m_text = text; }
  DWORD GetState() const { return m_state; }
  HICON GetSmallIcon() const { return m_smallIcon; }
  HICON GetBigIcon() const { return m_bigIcon; }
  bool IsSetSmallIcon() const { return !m_smallIcon.IsNull(); }
  bool IsSetBigIcon() const { return !m_bigIcon.IsNull(); }
  const CString& GetExtraInfo() const { return m_extraInfo; }
  void SetExtraInfo(const CString& text) { m_extraInfo = text; }

  void SetSmall() { m_state |= obsSmall; }
  void SetBig() { m_state &= ~static_cast<DWORD>(obsSmall | obsSmallResize); }
  void SetSmallResize() { m_state |= obsSmallResize; }
  void RemoveSmallResize() { m_state &= ~static_cast<DWORD>(obsSmallResize); }
  bool IsSmallResize() const { return (m_state & obsSmallResize) != 0; }
  void InvertVisible() { m_state ^= obsHidden; }
  void SetHidden(bool hidden) {
    if (hidden) m_state |= obsHidden;
    else m_state &= ~static_cast<DWORD>(obsHidden);
  }
  bool IsHidden() const { return (m_state & obsHidden) != 0; }
  bool IsSystem() const { return (m_state & obsSystem) != 0; }
  bool IsMenu() const { return IsSystem(); }
  bool IsSmall() const { return (m_state & (obsSmall | obsSmallResize)) != 0; }
  bool IsVisibleBig() const { return (m_state & (obsSmall | obsSmallResize | obsHidden)) == 0; }
  bool IsVisibleSmall() const { return IsSmall() && !IsHidden(); }
  DWORD GetSerializeState() const { return m_state & 5; }
  // Takes bits 1 and 4 of the value; the other bits stay as they are.
  void RestoreSerializeState(DWORD value) { m_state = (value & 5) | (m_state & ~static_cast<DWORD>(5)); }

 private:
  long m_id;
  long m_smallIml;
  long m_bigIml;
  CString m_text;
  DWORD m_state;
  KelmirIcon::CIcon m_smallIcon;
  KelmirIcon::CIcon m_bigIcon;
  CString m_extraInfo;
};

class COutlBar2Items : public std::vector<COutlBar2Item> {
 public:
  // Appends; a visible item becomes active when none is.
  void push_back(const COutlBar2Item& item);
  iterator FindByID(long id);
  const_iterator FindByID(long id) const;
  iterator GetActiveItem();
  const_iterator GetActiveItemC() const;
  // The active item, null when none.
  COutlBar2Item* GetActiveItemR();
  void SetActiveItem(iterator item);
  void SetActiveItemByID(long id);
  long GetActiveIndex() const { return m_active; }
  long GetNormalVisItems() const;
  bool IsVisBigPresent() const;
  bool IsVisSmallPresent() const;
  iterator FindMaxCandidate();
  iterator FindMaxResizeCandidate();
  iterator FindMinCandidate();
  void SetSerializeStatusActiveItem(const CString& text);
  CString SerializeStatus() const;
  void LoadSerializedStatus(const CString& text);

 private:
  long m_active = -1;
};

// The metrics and the header drawing shared with panes that draw the same header.
class COutlBar2Draw {
 public:
  explicit COutlBar2Draw(HWND& owner) : m_owner(owner) {}
  void InitGUIPrimitives();
  int GetBtnHeight() const { return m_btnHeight; }
  SIZE GetSzImlSmall() const { return m_smallSize; }
  SIZE GetSzImlBig() const { return m_bigSize; }
  HIMAGELIST GetSmallIml() const { return m_smallIml; }
  HIMAGELIST GetBigIml() const { return m_bigIml; }
  bool IsSetSmallIml() const { return m_smallIml != nullptr; }
  bool IsSetBigIml() const { return m_bigIml != nullptr; }
  void SetImageList(HIMAGELIST smallList, HIMAGELIST bigList);
  void SetUserDefHeaderSelItemHeight(int height) { m_userHeader = height; }
  int GetHeaderHeight() const { return m_userHeader >= 0 ? m_userHeader : (m_btnHeight + 6) / 2; }
  HFONT GetFont() const;
  void GetHeaderSelItemRect(RECT& rect) const;
  void DrawHeaderSelItem(HDC dc, const CString& text) const;
  void DrawHeaderSelItem(HDC dc, const RECT& rect, const CString& text) const;

 protected:
  HWND& m_owner;
  int m_btnHeight = 0;
  SIZE m_smallSize{0, 0};
  SIZE m_bigSize{0, 0};
  HIMAGELIST m_smallIml = nullptr;
  HIMAGELIST m_bigIml = nullptr;
  int m_userHeader = -1;
};

class COutlBar2 : public ATL::CWindowImpl<COutlBar2> {
 public:
  DECLARE_WND_CLASS_EX(nullptr, CS_HREDRAW | CS_VREDRAW, -1)
  enum : UINT {
    WM_OUTLBAR_GETCONTENT = WM_USER + 1,  // 1025: answer the active item's content window
    WM_OUTLBAR_STORESTATE = WM_USER + 2,  // 1026: store the current page's state
  };
  enum : UINT {
    IDR_MENU = 401,
    ID_SHOW_MORE = 34294,
    ID_SHOW_FEWER = 34295,
    ID_CUSTOMIZE = 34296,
  };
  static constexpr int kChevronImage = 74;
  static constexpr int kDelimiter = 7;
  static constexpr UINT_PTR kHoverTimer = 1;

  COutlBar2();
  ~COutlBar2() override;
  COutlBar2(const COutlBar2&) = delete;
  COutlBar2& operator=(const COutlBar2&) = delete;

  // Adds the host's items (also on reset from the customise dialog).
  virtual void InitItems() = 0;
  // Whether a newly shown content window slides in.
  virtual bool IsAnimateCurrWnd() { return true; }

  void AddItem(long id, const CString& text, long smallIml, long bigIml);
  void AddItem(long id, const CString& text, HICON smallIcon, HICON bigIcon);
  void AddItemSmall(long id, const CString& text, long smallIml, long bigIml);
  void AddItemSmall(long id, const CString& text, HICON smallIcon, HICON bigIcon);
  void AddItemHidden(long id, const CString& text, long smallIml, long bigIml);
  void AddItemHidden(long id, const CString& text, HICON smallIcon, HICON bigIcon);
  void SetImageList(HIMAGELIST smallList, HIMAGELIST bigList) { m_draw.SetImageList(smallList, bigList); }
  void SetUserDefHeaderSelItemHeight(int height) { m_draw.SetUserDefHeaderSelItemHeight(height); }

  void SetActiveItem(long id);
  void SetActiveItem(long id, HWND content);
  COutlBar2Items::iterator GetActiveItem() { return m_items.GetActiveItem(); }
  COutlBar2Items::const_iterator GetActiveItemC() const { return m_items.GetActiveItemC(); }
  COutlBar2Items::iterator HitTest(POINT point);
  COutlBar2Items::iterator HitTest(int x, int y) { return HitTest(POINT{x, y}); }
  void GetContentRect(RECT& rect) const;
  CString SerializeStatus() const { return m_items.SerializeStatus(); }
  void SetSerializeStatusActiveItem(const CString& text) { m_items.SetSerializeStatusActiveItem(text); }
  void LoadSerializedStatus(const CString& text, bool createContent);

  COutlBar2Items& GetItems() { return m_items; }
  const COutlBar2Items& GetItems() const { return m_items; }
  HWND GetContentWnd() const { return m_content; }
  const COutlBar2Draw& GetDraw() const { return m_draw; }
  // The rectangle of an item's button or cell (empty for a hidden item).
  RECT GetItemRect(COutlBar2Items::const_iterator item) const;
  RECT GetDelimiterRect() const;
  int GetButtonsAreaHeight() const { return m_buttonsHeight; }
  long GetHotItem() const { return m_hot; }

  // The bar's menu at a client point; answers the command chosen (0 for none).
  UINT ShowMenu(POINT client);
  // Runs the command of the bar's menu.
  void OnMenuCommand(long command);
  // Back to the host's items; the active item stays when it still exists.
  void RunResetItems();
  // The customise dialog (413), modal.
  INT_PTR ShowCustomizeDlg();
  // Recomputes the layout after the items changed, moves the content window, repaints.
  void AfterItemsChanged();

  BEGIN_MSG_MAP(COutlBar2)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
  END_MSG_MAP()

  // Draws the whole bar into the DC (the paint pass).
  void Draw(HDC dc, const RECT& client);

 protected:
  void InitDefItems();
  void RecalcLayout();
  void MoveContWnd();
  void CreateContWndInit(HWND content);
  void AutoAdaptSize();
  // Makes the item active (sending 1026 first when another one is) and repaints.
  void Activate(COutlBar2Items::iterator item);

  COutlBar2Items m_items;
  COutlBar2Draw m_draw;
  int m_buttonsHeight = 0;
  UINT_PTR m_timer = 0;
  long m_hot = -1;
  HWND m_content = nullptr;
  bool m_dragging = false;

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
  RECT Inner() const;
  void DrawButton(HDC dc, const COutlBar2Item& item, long index, const RECT& rect);
  void DrawSmallItems(HDC dc, const RECT& row);
  void DrawDelimiter(HDC dc, const RECT& rect);
  void InvalidateItem(long index);
};

}  // namespace OutlBar2
