/*
 * Fills the two lists of the dialog and writes the edited choice back to the database. The account
 * id stored as item data ties the steps together: FillList and LoadRecipients attach it to their
 * rows, AddImpl compares it to keep an account from being chosen twice, and StoreData reads it to
 * work out what to add and what to remove. The names are display text beside it. The stored
 * members stay as they are until StoreData runs.
 */
#include "quandel/InstMembersDlg.h"

#include <algorithm>
#include <map>
#include <set>

#include "kelmirshare/datamanager/InstantMember.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/dao/Dao.h"

using namespace QelDataMan;

namespace {
constexpr int kStrCandidates = 2240;
}  // namespace

// The map keeps one entry per account and hands the result out in account order. Rows arrive by
// ascending ArtID, so when cards 5 and 9 both lead to account 3, the title of card 5 becomes the
// name.
std::vector<CInstMembersDlg::Candidate> CInstMembersDlg::ReadCandidates(MManagerEx& man) {
  std::map<long, CString> found;
  CString server = man.GetDefServerStr();
  // Both sides of the comparison go through the same conversion. Without the test for an empty
  // result, themes whose own server comes out empty would count as matches.
  MakeComparableQelServer(server);
  if (server.IsEmpty()) return {};
  std::shared_ptr<kel::dao::Recordset> rows = man.GetDatabase()->GetDatabase()->OpenRecordset(
      u"SELECT Article.ArtID, Article.ArtTheme, Article.ArtTitle, Themes.Server FROM Article INNER JOIN Themes "
      u"ON Article.ArtTheme = Themes.ThemeID WHERE Article.ArtType = 14 ORDER BY Article.ArtID");
  for (; rows && !rows->IsEOF(); rows->MoveNext()) {
    CString themeServer = rows->GetValue(u"Server").Text();
    MakeComparableQelServer(themeServer);
    if (themeServer != server) continue;
    // The try block sits inside the loop, so a card that cannot be read is logged and costs only
    // its own row.
    try {
      MRoleEx role(&man);
      if (!role.InitializeMemberRole(&man, rows->GetValue(u"ArtID").Long(), rows->GetValue(u"ArtTheme").Long()))
        continue;
      const long account = role.GetAccountID();
      if (account >= 1 && !found.count(account)) found[account] = rows->GetValue(u"ArtTitle").Text();
    } catch (const mySTL::Error&) {
      LogCaughtError("instant members: reading a candidate");
    }
  }
  std::vector<Candidate> out;
  for (const auto& [account, name] : found) out.push_back({account, name});
  return out;
}

void CInstMembersDlg::InitListColumns() {
  LVCOLUMNW column{};
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
  column.fmt = LVCFMT_LEFT;
  column.cx = 1;
  // The column structure holds a bare pointer into this string, so the string has to live until
  // InsertColumn has returned.
  CString title = CStringResource(kStrCandidates);
  column.pszText = const_cast<LPWSTR>(static_cast<LPCWSTR>(title));
  m_candidates.InsertColumn(0, &column);
  column.pszText = const_cast<LPWSTR>(u"");
  m_recipients.InsertColumn(0, &column);
  m_candidates.FitColumns();
  m_recipients.FitColumns();
}

void CInstMembersDlg::FillList(long) {
  for (const Candidate& c : ReadCandidates(m_man)) {
    const int row = m_candidates.InsertItem(m_candidates.GetItemCount(), c.name, kChosenImage);
    m_candidates.SetItemData(row, static_cast<DWORD_PTR>(c.account));
  }
}

void CInstMembersDlg::LoadRecipients() {
  try {
    MInstMemberEnumPtr members = m_man.GetInstMembers()->GetEnumerator();
    while (members->MoveNext()) {
      const int row =
          m_recipients.InsertItem(m_recipients.GetItemCount(), members->GetCurrent()->GetName(), kChosenImage);
      m_recipients.SetItemData(row, static_cast<DWORD_PTR>(members->GetCurrent()->GetAccountID()));
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("instant members: listing the chosen");
  }
}

void CInstMembersDlg::AddImpl(int row, int) {
  const DWORD_PTR account = m_candidates.GetItemData(row);
  // The search goes by account and not by name, since two people may share a name. An account
  // already chosen gets no second row; its existing row is selected instead.
  int found = -1;
  const int n = m_recipients.GetItemCount();
  for (int i = 0; i < n && found < 0; ++i)
    if (m_recipients.GetItemData(i) == account) found = i;
  if (found < 0) {
    found = m_recipients.InsertItem(n, m_candidates.GetItemText(row, 0), kChosenImage);
    m_recipients.SetItemData(found, account);
  }
  m_recipients.SelectItem(found);
}

void CInstMembersDlg::StoreData() {
  std::map<long, CString> chosen;
  const int n = m_recipients.GetItemCount();
  for (int i = 0; i < n; ++i) chosen[static_cast<long>(m_recipients.GetItemData(i))] = m_recipients.GetItemText(i, 0);
  // A refused account is passed over; the user sees the first error once.
  CFirstCaughtError failed;
  std::set<long> current;
  try {
    MInstMemberEnumPtr members = m_man.GetInstMembers()->GetEnumerator();
    while (members->MoveNext()) current.insert(members->GetCurrent()->GetAccountID());
  } catch (const mySTL::Error&) {
    failed.Show();
  }
  // With current members 3 and 5 and chosen accounts 5 and 8, this loop adds 8, leaves 5
  // untouched, and the next loop removes 3.
  for (const auto& [account, name] : chosen) {
    if (current.count(account)) continue;
    try {
      MInstantMemberEx member(&m_man);
      m_man.GetInstMembers()->New(member);
      member.SetAccountID(account);
      member.SetName(name);
      member.Update();
      // Set only after Update has succeeded, so Changed() is true after a partly failed run that
      // stored at least one member.
      m_changed = true;
    } catch (const mySTL::Error&) {
      failed.Show();
    }
  }
  for (long account : current) {
    if (chosen.count(account)) continue;
    try {
      m_man.GetInstMembers()->Remove(account);
      m_changed = true;
    } catch (const mySTL::Error&) {
      failed.Show();
    }
  }
}
