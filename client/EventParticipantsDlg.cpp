/*
 * Lets the user check participants in a list that may show only some of them, while the whole
 * selection is kept in m_selection. Each change of the shown kind first merges the rows' checks
 * into m_selection, then refills the list and checks the rows again, so ids that are not listed
 * survive. GetSelect merges the last checks in the same way and builds the answer from the result.
 * m_settingChecks is raised while the dialog sets checks itself, so that OnItemChanging refuses
 * only the user's changes on a read-only event.
 */
#include "client/EventParticipantsDlg.h"

#include <algorithm>
#include <cstdlib>

#include "client/ClientLog.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/input/ColorCombo.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/datamanager/Theme.h"
#include "platform/win/controls/CommCtrl.h"

using namespace QelDataMan;

namespace {
// Images of the list-view image list.
constexpr int kImageMember = 29;
constexpr int kImageContact = 7;
constexpr int kImageAccepted = 71;
constexpr int kImageDeclined = 55;
constexpr int kImageUnanswered = 70;
constexpr int kAnswerColumnWidth = 20;
// Only a starting width: FitColumns sizes this column after each filling.
constexpr int kNameColumnWidth = 4;
// A list view keeps the number of its state image in bits 12 to 15: image 1, unchecked, is 0x1000
// and image 2, checked, is 0x2000.
constexpr UINT kUnchecked = 0x1000;
constexpr UINT kChecked = 0x2000;
}  // namespace

// ---------------------------------------------------------------- the list

CParticipantsListView::CParticipantsListView(MManagerEx& man, const MArticleEx* event)
    : CRolesListView(man, typeDefault), m_manager(man), m_event(event) {}

void CParticipantsListView::Init() {
  SetExtendedListViewStyle(LVS_EX_INFOTIP | LVS_EX_SUBITEMIMAGES, LVS_EX_INFOTIP | LVS_EX_SUBITEMIMAGES);
  SetImageList(KelmirGUIPrimitives::GetImlListView(), LVSIL_SMALL);
  LVCOLUMNW column{};
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  column.fmt = LVCFMT_IMAGE;
  column.cx = kNameColumnWidth;
  column.pszText = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(m_title.GetString()));
  column.iSubItem = 0;
  InsertColumn(0, &column);
  column.fmt = LVCFMT_LEFT;
  column.cx = kAnswerColumnWidth;
  column.pszText = const_cast<LPWSTR>(u"");
  column.iSubItem = 1;
  InsertColumn(1, &column);
  // Must come before FillItems, which ends by fitting the columns; the answer column keeps its
  // fixed width for the image.
  SetNotFitColumn(1);
  FillItems();
}

// Mode 1 skips the second loop, mode 2 the first, and mode 0 runs both. Members go first, so an
// article found in both keeps its member row with the answer.
void CParticipantsListView::FillItems() {
  DeleteAllItems();
  try {
    if (m_mode != modeContacts) {
      for (MRoleEnumPtr roles = m_man.GetRoles()->GetEnumerator(); roles->MoveNext();) {
        const MRoleEx& role = *roles->GetCurrent();
        if (!role.IsPersonal() || role.IsHideSharing()) continue;
        MArticleEx contact;
        if (role.GetContact(contact)) AddArticle(contact, true);
      }
    }
    if (m_mode != modeMembers)
      for (MArticleEnumPtr all = m_manager.GetArticles(queryContacts)->GetEnumerator(); all->MoveNext();)
        AddArticle(*all->GetCurrent(), false);
  } catch (const mySTL::Error&) {
    // The list keeps what was added.
    LogCaughtError("participants: filling the list");
  }
  SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  FitColumns();
}

int CParticipantsListView::AddArticle(const MArticleEx& article, bool member) {
  const long id = article.GetID();
  // An article already listed keeps its row, image and answer; the caller gets that row's number.
  if (const long found = FindItemByData(id); found >= 0) return static_cast<int>(found);
  const int row = WTL::CListViewCtrl::InsertItem(GetItemCount(), article.GetTitleUser().GetString(),
                                                 member ? kImageMember : kImageContact);
  if (row < 0) return row;
  // The article id is the row's key: the check for duplicates, CollectChecked and GetSelect all
  // find rows by it, so it must stay right when rows are sorted.
  SetItemData(row, static_cast<DWORD_PTR>(id));
  // A new event has id 0 and no answers to read, and contacts never show one.
  if (member && m_event && m_event->GetID() > 0) {
    switch (QelDataMan::CEvent(const_cast<MArticleEx*>(m_event)).GetAcceptParticipation(id)) {
      case apAccepted:
        SetItemImage(row, 1, kImageAccepted);
        break;
      case apDecline:
        SetItemImage(row, 1, kImageDeclined);
        break;
      case apUndef:
        SetItemImage(row, 1, kImageUnanswered);
        break;
      // A member who does not take part gets no image, which sets it apart from one who has not
      // answered yet.
      default:
        break;
    }
  }
  m_toolTips[id] = article.GetTextTransformed(tetPlainText);
  return row;
}

// With 4, 8 and 15 selected and only rows 8 (unchecked) and 16 (checked) listed, the result is 4,
// 15 and 16.
void CParticipantsListView::CollectChecked(std::vector<long>& selection) const {
  for (int row = 0; row < GetItemCount(); ++row) {
    const long id = static_cast<long>(GetItemData(row));
    auto it = std::find(selection.begin(), selection.end(), id);
    if (IsRowChecked(row)) {
      if (it == selection.end()) selection.push_back(id);
    } else if (it != selection.end()) {
      selection.erase(it);
    }
  }
}

// ---------------------------------------------------------------- the dialog

CEventParticipantsDlg::CEventParticipantsDlg(MManagerEx& man, const MArticleEx* event, bool readOnly)
    : CSelectRolesDlg(man, std::make_unique<CParticipantsListView>(man, event), srtCheckBoxes | srtEmptyAllowed),
      m_man(man), m_readOnly(readOnly) {
  IDD = kDialog;
}

long CEventParticipantsDlg::ComboMode() const {
  const CString key = ComboBoxReg_GetCurSel(GetDlgItem(kMode), kModes);
  // No selection in the combo counts as members, the same default as for a theme without a stored
  // setting.
  return key.IsEmpty() ? CParticipantsListView::modeMembers : std::strtol(key.ToUtf8().c_str(), nullptr, 10);
}

LRESULT CEventParticipantsDlg::OnInitDialog(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&) {
  long mode = CParticipantsListView::modeMembers;
  try {
    MThemeExPtr theme = m_man.GetCurrentTheme();
    const CString stored = theme.get() ? theme->GetSetting(kModeSetting) : CString();
    if (!stored.IsEmpty()) mode = std::strtol(stored.ToUtf8().c_str(), nullptr, 10);
  } catch (const mySTL::Error&) {
    LogCaughtError("participants: reading the list's stored kind");
  }
  HWND combo = GetDlgItem(kMode);
  ComboBoxReg_Init(combo, kModes, -1);
  ComboBoxReg_SetCurSel(combo, kModes, static_cast<int>(mode));
  // The mode has to be set before the base class handles the message and sets up the list.
  Participants().SetMode(mode);
  m_selection = m_initial;
  LRESULT result = TRUE;
  m_settingChecks = true;
  // This handler takes the message, so the base class would not see it through the chained map and
  // is called directly. The flag lets its initial checks through on a read-only event.
  CSelectRolesDlg::ProcessWindowMessage(m_hWnd, msg, wParam, lParam, result);
  m_settingChecks = false;
  if (m_readOnly) {
    ::ShowWindow(GetDlgItem(kCheckAll), SW_HIDE);
    ::ShowWindow(GetDlgItem(kClearAll), SW_HIDE);
  }
  return result;
}

void CEventParticipantsDlg::InitSelectionImpl(const std::vector<long>& ids) {
  // The earlier value is restored instead of false, because this may run inside a caller that has
  // raised the flag already.
  const bool setting = m_settingChecks;
  m_settingChecks = true;
  CSelectRolesDlg::InitSelectionImpl(ids);
  CRolesListView& list = List();
  if (list.GetExtendedListViewStyle() & LVS_EX_CHECKBOXES) {
    // The participants first, then by name.
    list.SortItemsEx(
        [](LPARAM lhs, LPARAM rhs, LPARAM self) -> int {
          // SortItemsEx passes row numbers, not item data, so checks and names can be read from
          // the list. The checks must be set before sorting; a checked row against an unchecked
          // one gives -1 and goes first.
          const CRolesListView& l = *reinterpret_cast<const CRolesListView*>(self);
          const bool a = l.GetCheckState(static_cast<int>(lhs)) != FALSE, b = l.GetCheckState(static_cast<int>(rhs)) != FALSE;
          if (a != b) return a ? -1 : 1;
          return CContact::CompareSortImpl(l.GetItemText(static_cast<int>(lhs), 0),
                                           l.GetItemText(static_cast<int>(rhs), 0));
        },
        reinterpret_cast<LPARAM>(&list));
    list.SelectItem(0);
  }
  m_settingChecks = setting;
}

LRESULT CEventParticipantsDlg::OnModeChange(WORD, WORD, HWND, BOOL&) {
  CParticipantsListView& list = Participants();
  // Must precede the refill, which deletes the rows and their checks with them.
  list.CollectChecked(m_selection);
  list.SetMode(ComboMode());
  m_settingChecks = true;
  list.FillItems();
  for (int row = 0; row < list.GetItemCount(); ++row) list.SetCheckState(row, FALSE);
  m_settingChecks = false;
  // Checks the listed part of the selection again and sorts the new rows.
  InitSelectionImpl(m_selection);
  return 0;
}

LRESULT CEventParticipantsDlg::OnItemChanging(int, LPNMHDR hdr, BOOL& handled) {
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(hdr);
  if (!m_readOnly || m_settingChecks || !(change->uChanged & LVIF_STATE)) {
    handled = FALSE;
    return 0;
  }
  const UINT before = change->uOldState & LVIS_STATEIMAGEMASK, after = change->uNewState & LVIS_STATEIMAGEMASK;
  // Only a switch between the two check images is refused. Selecting a row leaves the image bits
  // equal, and a new row's first image goes from 0 to 0x1000, so both pass.
  const bool toggled = (before == kUnchecked && after == kChecked) || (before == kChecked && after == kUnchecked);
  if (!toggled) handled = FALSE;
  // TRUE refuses the change.
  return toggled ? TRUE : FALSE;
}

bool CEventParticipantsDlg::GetSelect() {
  Participants().CollectChecked(m_selection);
  m_answer.clear();
  for (long id : m_selection) {
    // A selected id that is not listed at the moment still goes into the answer, with an empty
    // name.
    const long row = List().FindItemByData(id);
    m_answer.emplace_back(id, row >= 0 ? List().GetItemText(static_cast<int>(row), 0) : CString());
  }
  return true;
}

void CEventParticipantsDlg::EndDialog(int result) {
  // The list mode is the theme's, however the dialog ends.
  try {
    // The combo is read before the base class ends the dialog. A failure to store the kind is only
    // logged and does not keep the dialog open.
    if (MThemeExPtr theme = m_man.GetCurrentTheme(); theme.get()) theme->SetSettingL(kModeSetting, ComboMode());
  } catch (const mySTL::Error&) {
    LogCaughtError("participants: storing the list's kind");
  }
  CSelectRolesDlg::EndDialog(result);
}
