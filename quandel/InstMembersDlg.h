// The editor of the members the presence pane follows (dialog 1107, the two-list
// dialog of the recipients): the candidates are the accounts of the people who hold a
// role through member cards of themes on the default server, each once, in account
// order; the chosen list holds the current members. OK stores the difference: new
// members are added, dropped ones removed; an error on one account passes over it.
#pragma once

#include <vector>

#include "kelmirshare/dialogs/RecipientsDlg.h"

class CInstMembersDlg : public CRecipientsBaseDlg {
 public:
  static constexpr int kChosenImage = 29;
  struct Candidate {
    long account = 0;
    CString name;
    bool operator==(const Candidate&) const = default;
  };

  explicit CInstMembersDlg(QelDataMan::MManagerEx& man) : CRecipientsBaseDlg(man, 1107) {}

  // The candidates (see above).
  static std::vector<Candidate> ReadCandidates(QelDataMan::MManagerEx& man);
  // Whether OK stored a change.
  bool Changed() const { return m_changed; }

 protected:
  void FillList(long type) override;
  void FillListSort() override {}
  void InitListColumns() override;
  void StoreData() override;
  void LoadRecipients() override;
  void AddImpl(int row, int column) override;

 private:
  bool m_changed = false;
};
