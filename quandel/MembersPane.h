// The members pane (child dialog 364): the followed members grouped by presence
// state (the rows of CMembersModel in a list; a click at the start of a header opens
// or closes its group), a box with the user's own state, the link that switches
// presence on while it is off, and the presence server's notice in place of it all.
// States come from the presence thread: all of them under its lock at a reload, the
// changes after its notice 1530. Member names are read from the database.
#pragma once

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

  explicit CMembersPane(QelDataMan::MManagerEx& man) : m_man(&man) {}
  ~CMembersPane() override = default;

  BEGIN_MSG_MAP(CMembersPane)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(kMsgStatesChanged, OnStatesChanged)
    MESSAGE_HANDLER(kMsgServerNotice, OnServerNotice)
    COMMAND_HANDLER(kState, CBN_SELCHANGE, OnStateChosen)
    COMMAND_ID_HANDLER(kSwitchOn, OnSwitchOn)
    COMMAND_ID_HANDLER(32798, OnRemove)
    NOTIFY_HANDLER(kList, NM_CLICK, OnClick)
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
  LRESULT OnRemove(WORD, WORD, HWND, BOOL&);
  LRESULT OnClick(int, LPNMHDR, BOOL&);
  void SelectOwnState();

  QelDataMan::MManagerEx* m_man = nullptr;
  CUILayout m_layout;
  CMembersModel m_model;
  MListViewCtrl m_view;
};
