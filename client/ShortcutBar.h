// The shortcut bar of the main frame's rebar: the search box's place, the search
// and find buttons, then the user's buttons for articles and views of the theme.
// Articles and views dragged onto the bar become buttons (one per article or view);
// a click opens the article (a folder is shown) or shows the view; a button's menu
// opens, shows or removes it. The buttons belong to the theme: theme setting 16 keeps
// them as "{kind,id}" pairs (kind 0 an article, 1 a view).
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/atl/AtlWin.h"
#include "platform/ole/OleTransfer.h"
#include "platform/win/controls/BarCtrls.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class MManagerEx;
}
namespace OleDropTarget {
class COleDropTarget;
}
namespace VyxClipboard {
class CItems;
}
class MRefreshHint;

class CShortcutBar : public ATL::CMessageMap {
 public:
  enum Kind : int { kindArticle = 0, kindView = 1, kindAny = 2 };
  // The fixed buttons: the search box's place, search (with menu 390) and find.
  enum : UINT { kSearchBoxPlace = 1, kSearch = 32782, kFind = 34236 };
  enum : UINT { kCtrlId = 59648, kArticleMenu = 310, kViewMenu = 311, kRemove = 34008, kOpen = 32835 };
  // The sharing items of an article button's menu.
  enum : UINT { kShareDialog = 34011, kShareTheme = 34071, kShareEveryone = 34072, kOffHold = 34073 };
  static constexpr int kFixedButtons = 4;
  // Command ids of the user's buttons: a range of their own, taken in turn.
  static constexpr UINT kFirstButtonId = 61000, kButtonIds = 4000;
  static constexpr int kMaxText = 10, kCutText = 7;

  CShortcutBar();
  virtual ~CShortcutBar();

  // The toolbar as a child of the rebar (the frame receives its commands).
  HWND Create(HWND rebar, HWND frame, QelDataMan::MManagerEx* man);
  HWND GetToolBar() const { return m_toolbar; }
  // The buttons of the current theme (setting 16), and back.
  void Load();
  void Save();
  // A button for the article or view at the position (-1: at the end); the position
  // after it, -1 when nothing was added.
  int AddArticleButton(long articleId, int position);
  int AddViewButton(long viewCommand, int position);
  void RemoveButton(long id, int kind);
  void RemoveAll(int kind);
  void OnRefreshHint(const MRefreshHint& hint);
  // The user's buttons in order: kind and id.
  std::vector<std::pair<int, long>> GetButtons() const;
  CString GetButtonText(int index) const;
  // A click on the user's button of the command.
  bool OnButton(UINT command);
  // Where items dragged to the client point go: after the button of the insert mark
  // there (also on the background past it), where no fixed button follows. The index
  // of the first visible button after the mark (the count at the end) and the mark;
  // -1 and no mark when refused.
  int DropPlace(POINT client, TBINSERTMARK* mark) const;
  // Shows the mark (null: none).
  void ShowInsertMark(const TBINSERTMARK* mark);
  // A drag over the screen point: the mark shown there and the link effect, or no mark
  // and no effect.
  DWORD DragOverAt(const POINTL& screen);
  // The dropped items as buttons at DropPlace, their own buttons of the kind moved
  // there; the mark cleared. False when refused.
  bool DropItems(int kind, const std::vector<long>& ids, POINT client);
  // A button's text: longer than 10 characters, its first 7 and "...".
  static CString ButtonText(const CString& title);

  BEGIN_MSG_MAP(CShortcutBar)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()

 private:
  struct Record {
    long id;
    CString tip;
    int kind;
  };
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
  int Insert(int position, int kind, long id, int image, const CString& title, const CString& tip);
  UINT NextCommand();
  bool IsUserButton(UINT command) const { return m_records.count(command) != 0; }
  void ShowButtonMenu(UINT command, POINT screen);
  void PrepareArticleMenu(HMENU popup, long id);
  void DragButtonAway(UINT command);
  int Count() const;
  UINT CommandAt(int index) const;
  bool IsHiddenAt(int index) const;
  bool DropBlock(int kind, const POINTL& screen, VyxClipboard::CItems& items);

  HWND m_toolbar = nullptr;
  HWND m_frame = nullptr;
  QelDataMan::MManagerEx* m_man = nullptr;
  std::map<UINT, Record> m_records;
  CString m_tipText;  // the tip last answered, alive while the tooltip copies it
  UINT m_next = 0;
  struct Drops;
  std::unique_ptr<Drops> m_drops;
  OleDropTarget::COleDropTarget* m_target = nullptr;
};
