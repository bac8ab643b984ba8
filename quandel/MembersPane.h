// The members pane (child dialog 364): the followed members grouped by presence
// state (the rows of CMembersModel in a list; a click at the start of a header opens
// or closes its group; headers are drawn bold in the highlight colour, and the
// pointer is a hand over the Skype column), a box with the user's own state, the link that switches
// presence on while it is off, and the presence server's notice in place of it all.
// States come from the presence thread: all of them under its lock at a reload, the
// changes after its notice 1530. Member names are read from the database.
#pragma once

#include <functional>

#include "kelmirshare/controls/lists/ListViewCtrl.h"
#include "kelmirshare/foundation/UILayout.h"
#include "platform/atl/AtlDialog.h"
#include "quandel/MembersModel.h"

namespace QelDataMan {
class MManagerEx;
}

class CMembersPane : public ATL::CDialogImpl<CMembersPane> {
 public:
  enum { IDD = 364 };
  static constexpr int kState = 1052, kList = 1049, kSwitchOn = 1373, kEdit = 1374, kNotice = 1388, kStateLabel = 1017;
  static constexpr UINT kMsgStatesChanged = 1530, kMsgServerNotice = 1531;
  static constexpr UINT kMemberMenu = 366, kThemePlaceholder = 34299, kSkypeCall = 34305;
  static constexpr UINT kFirstThemeCommand = 1000000;
  static constexpr int kSkypeColumn = 2;

  // What the pane reaches outside: Skype (whether it is installed, a call to a Skype
  // name) and the hand-over of a view-init document to a client of a theme. Unset
  // entries: no Skype; SendViewInitToClient. The program sets Skype to the desktop's
  // calling program (Skype::CSkype).
  struct Hooks {
    std::function<bool()> skypeInstalled;
    std::function<void(const CString& skypeName)> skypeCall;
    std::function<void(long theme, const CString& document)> sendViewInit;
  };
  static void SetHooks(Hooks hooks);

  explicit CMembersPane(QelDataMan::MManagerEx& man) : m_man(&man) {}
  ~CMembersPane() override = default;

  BEGIN_MSG_MAP(CMembersPane)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(kMsgStatesChanged, OnStatesChanged)
    MESSAGE_HANDLER(kMsgServerNotice, OnServerNotice)
    COMMAND_HANDLER(kState, CBN_SELCHANGE, OnStateChosen)
    COMMAND_ID_HANDLER(kSwitchOn, OnSwitchOn)
    COMMAND_ID_HANDLER(kEdit, OnEdit)
    COMMAND_ID_HANDLER(32798, OnRemove)
    NOTIFY_HANDLER(kList, NM_CLICK, OnClick)
    NOTIFY_HANDLER(kList, NM_DBLCLK, OnDoubleClick)
    NOTIFY_HANDLER(kList, NM_CUSTOMDRAW, OnCustomDraw)
    MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
    MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
  END_MSG_MAP()

  // Reads the members and the presence states again.
  void Reload();
  // Shows the controls for "Options"/"Instant" (the notice hidden).
  void ShowMode();
  const CMembersModel& Model() const { return m_model; }
  // The list's rows as the model has them (after each change).
  void FillList();
  // Toggles the group whose header is on the row.
  void ToggleRow(int row);
  bool HasSkypeColumn() const { return m_skypeColumn; }
  // The member menu of the selected row (nothing for a header or no selection) at the
  // screen point; the chosen command is carried out.
  void ShowMemberMenu(POINT screen);
  // Has a client of the theme open a new internal message shared with the member.
  void NewMessage(long account, long theme);
  // The member list editor; a change stored by OK reloads the pane and the presence
  // thread's members.
  void EditMembers();

 protected:
  CMembersPane() = default;
  // The data manager the pane reads and changes the members through (null: none).
  virtual QelDataMan::MManagerEx* DataManager() { return m_man; }

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnStatesChanged(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnServerNotice(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnStateChosen(WORD, WORD, HWND, BOOL&);
  LRESULT OnSwitchOn(WORD, WORD, HWND, BOOL&);
  LRESULT OnEdit(WORD, WORD, HWND, BOOL&);
  LRESULT OnRemove(WORD, WORD, HWND, BOOL&);
  LRESULT OnClick(int, LPNMHDR, BOOL&);
  LRESULT OnDoubleClick(int, LPNMHDR, BOOL&);
  LRESULT OnCustomDraw(int, LPNMHDR, BOOL&);
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
  // Draws a group header row: its text in bold in the highlight colour on the window
  // colour, after the group's expander.
  void DrawHeaderRow(HDC dc, int item, const CMembersModel::Row& row);
  LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
  // The member of the selected row, or null.
  const CMembersModel::Member* SelectedMember() const;
  void CallSkype(const CString& name);
  void SelectOwnState();

  QelDataMan::MManagerEx* m_man = nullptr;
  CUILayout m_layout;
  CMembersModel m_model;
  MListViewCtrl m_view;
  bool m_skypeColumn = false;
};
