// The busy-plan dialog (361): the members of the current theme and their busy times
// over a range of days as the theme server reports them, on the free/busy grid; the
// user picks the members and the days, asks the server, selects a slot, and starts an
// invitation for it (a new event in an internal message to those members).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "client/FreeBusyDlg.h"
#include "kelmirshare/foundation/XMLParse.h"

namespace QelDataMan {
class MArticleEx;
class MManagerEx;
class MRoleEx;
}  // namespace QelDataMan

class CBusyPlanDlg : public CFreeBusyDlg {
 public:
  enum : int { kRangeFirst = 1055, kRangeLast = 1056, kRequest = 3, kChooseMembers = 1282, kHelp = 9 };
  static constexpr int kWaitText = 2146;
  static constexpr int kMalformedAnswer = 1540;

  // Where the busy times come from (the sync engine by default; tests ask their own).
  using BusyTimesSource = std::function<CString(long themeId, const CString& members, double from, double until)>;
  static void SetBusyTimesSource(BusyTimesSource source);

  CBusyPlanDlg(QelDataMan::MManagerEx& man, QelDataMan::MArticleEx* article);
  ~CBusyPlanDlg() override;

  // The days the next request asks for (the range picker 1055/1056).
  void SetRequestedDays(double first, double last);
  std::vector<long> GetMemberIDs() const;
  CString GetMemberIDsText() const;
  // Reads the server's answer into the grid; false (information 1540 shown) when it
  // cannot be read.
  bool ParseMembersXML(const CString& text);
  void ResetMembers();
  void AddRoleMember(QelDataMan::MRoleEx& role);
  void EnableSelection(bool enable);
  // The request button's work: the members' busy times over the chosen days.
  void OnRequest();
  // OK: the invitation for the selected slot (the dialog stays open).
  void CreateInvitation();

  BEGIN_MSG_MAP(CBusyPlanDlg)
    COMMAND_HANDLER(kRequest, BN_CLICKED, OnRequestCmd)
    COMMAND_HANDLER(kChooseMembers, BN_CLICKED, OnSelectMembersCmd)
    COMMAND_ID_HANDLER(IDOK, OnInvitationCmd)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancelCmd)
    COMMAND_ID_HANDLER(kHelp, OnHelpCmd)
    MESSAGE_HANDLER(WM_HELP, OnHelp)
    NOTIFY_HANDLER(kRangeFirst, DTN_DATETIMECHANGE, OnRangeChanged)
    NOTIFY_HANDLER(kRangeLast, DTN_DATETIMECHANGE, OnRangeChanged)
    CHAIN_MSG_MAP(CFreeBusyDlg)
  END_MSG_MAP()

 protected:
  void OnInitDialogEx() override;

 private:
  LRESULT OnRequestCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnSelectMembersCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnInvitationCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancelCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnHelpCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnHelp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRangeChanged(int, LPNMHDR, BOOL& handled);
  void OnSelectMembers();
  void OnMemberNode(const XMLParse::XMLNode& node);

  QelDataMan::MManagerEx& m_man;
  QelDataMan::MArticleEx* m_article;
  CDTIntervalPicker m_range;
  long m_ownRole = 0;
  int m_defaultIcon = 0;
};

// Opens the busy-plan dialog for the current theme (and an article): asks first to
// switch on the Outlook appointment sync (question 1530) when it is off, then has the
// manager sync the appointments. 0, or the answer that declined.
int ShowBusyPlanDlg(QelDataMan::MManagerEx& man);
int ShowBusyPlanDlgForArticle(QelDataMan::MManagerEx& man, QelDataMan::MArticleEx* article);
