// Choosing the participants of an event (dialog 1094): the members of the theme (the
// member articles of its personal roles) and its contacts with check boxes, the
// checked ones first, then by name. Combo 1323 shows members (1), contacts (2) or
// both (0); the choice is the theme's (setting 65) and is kept however the dialog
// ends. Changing what is shown keeps the participants that are not shown at the
// moment. A member's row shows its answer to the event. On a read-only event the
// checks cannot be changed.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "kelmirshare/dialogs/SelectRolesDlg.h"

namespace QelDataMan {
class MManagerEx;
class MArticleEx;
}  // namespace QelDataMan

class CParticipantsListView : public CRolesListView {
 public:
  enum Mode : long { modeBoth = 0, modeMembers = 1, modeContacts = 2 };
  // The event (not owned; a new one has id 0) whose answers the member rows show.
  CParticipantsListView(QelDataMan::MManagerEx& man, const QelDataMan::MArticleEx* event);

  void SetMode(long mode) { m_mode = mode; }
  long GetMode() const { return m_mode; }
  void Init() override;
  void FillItems() override;
  // Adds the article's row unless it is listed; the row.
  int AddArticle(const QelDataMan::MArticleEx& article, bool member);
  // The selection made the checks': checked rows added, unchecked listed ones taken
  // out; ids that are not listed stay.
  void CollectChecked(std::vector<long>& selection) const;

  BEGIN_MSG_MAP(CParticipantsListView)
    CHAIN_MSG_MAP(CRolesListView)
  END_MSG_MAP()

 private:
  QelDataMan::MManagerEx& m_manager;
  const QelDataMan::MArticleEx* m_event;
  long m_mode = modeMembers;
};

class CEventParticipantsDlg : public CSelectRolesDlg {
 public:
  enum : int { kDialog = 1094, kMode = 1323, kModes = 2242, kModeSetting = 65 };

  CEventParticipantsDlg(QelDataMan::MManagerEx& man, const QelDataMan::MArticleEx* event, bool readOnly);

  BEGIN_MSG_MAP(CEventParticipantsDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_HANDLER(kMode, CBN_SELCHANGE, OnModeChange)
    NOTIFY_HANDLER(kList, LVN_ITEMCHANGING, OnItemChanging)
    CHAIN_MSG_MAP(CSelectRolesDlg)
  END_MSG_MAP()

  void EndDialog(int result) override;

 protected:
  bool GetSelect() override;
  void InitSelectionImpl(const std::vector<long>& ids) override;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnModeChange(WORD, WORD, HWND, BOOL&);
  LRESULT OnItemChanging(int, LPNMHDR, BOOL&);
  CParticipantsListView& Participants() { return static_cast<CParticipantsListView&>(List()); }
  long ComboMode() const;

  QelDataMan::MManagerEx& m_man;
  bool m_readOnly;
  // Set while the dialog itself checks rows (the read-only guard lets those through).
  bool m_settingChecks = false;
  std::vector<long> m_selection;
};
