// Push buttons with a small arrow part at their right edge (the rightmost 16 pixels):
// a press on the arrow part opens a popup menu below the button and posts the chosen
// command to the button's parent as WM_COMMAND; a press elsewhere is an ordinary
// click. CPopupMnuBtn gives the behaviour to any button it subclasses; CDropDownBtn
// also makes the button owner-drawn and draws both parts (the visual-styles drawing
// where the platform has one, else the classic drawing).
#pragma once

#include "platform/atl/AtlWin.h"
#include "platform/win/controls/UserDefs.h"

class CPopupMenu;

class CPopupMnuBtn : public ATL::CWindowImpl<CPopupMnuBtn, ATL::CWindow> {
 public:
  enum { kArrowWidth = 16 };
  explicit CPopupMnuBtn(UINT menuId) : m_menuId(menuId) {}
  ~CPopupMnuBtn() override = default;

  // Whether a screen point lies on the arrow part.
  virtual bool HitMenuBtn(POINT screenPoint) const;

  BEGIN_MSG_MAP(CPopupMnuBtn)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
    DEFAULT_REFLECTION_HANDLER()
  END_MSG_MAP()

 protected:
  // Prepares the menu before it shows; false shows nothing.
  virtual bool InitPopupMnu(CPopupMenu&) const { return true; }
  // Shows the popup at (x, y) and posts the chosen command to the parent.
  virtual void ShowPopupMenu(CPopupMenu& menu, int x, int y);

  bool m_btnPressed = false;
  bool m_menuPressed = false;
  UINT m_menuId;

 private:
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& handled);
  void Repaint();
};

class CDropDownBtn : public CPopupMnuBtn {
 public:
  // Style bits of DrawDefButton.
  enum DrawDefButtonStyle { ddbBtnPressed = 1, ddbMenuPressed = 2 };

  explicit CDropDownBtn(UINT menuId) : CPopupMnuBtn(menuId) {}
  // Subclasses the button and makes it owner-drawn; false when subclassing fails.
  BOOL SubclassWindow(HWND button);
  // Draws for the owner's WM_DRAWITEM; false when the item is not this button.
  bool DrawItem(const DRAWITEMSTRUCT* item);

  // The classic drawing; the first form takes ODS_SELECTED as the button part
  // pressed and has no arrow part.
  static void DrawDefButton(const DRAWITEMSTRUCT* item);
  static void DrawDefButton(const DRAWITEMSTRUCT* item, int style, int arrowWidth);
  static bool IsDisabled(const DRAWITEMSTRUCT* item) { return (item->itemState & ODS_DISABLED) != 0; }
  // A downward triangle of four rows with its tip at the point, in the current pen.
  static void DrawArrow(HDC dc, POINT tip);
};
