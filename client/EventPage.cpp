/*
 * Moves one event between its article and the controls of the page. Exchange fills the controls
 * for toControls and otherwise writes them into the article; SavePage then updates the article and
 * stores new relations, participants and the user's answer, in that order. OnInitDialog has to
 * read m_ownContact before it calls Refill, because filling the page uses that id for the
 * participants and the answer. After that the participants field is the working copy: the dialog,
 * the meeting button and the save all read it, and the stored relations change only on saving.
 */
#include "client/EventPage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "client/ClientLog.h"
#include "client/EventParticipantsDlg.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/controls/input/ColorCombo.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/DefItemEvents.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/OnlineSupport.h"
#include "kelmirshare/services/ShareTool.h"
#include "platform/win/controls/BasicControls.h"

using namespace QelDataMan;

namespace {
// Read and reference: what a member's role may do with an event it takes part in.
constexpr VyxPermissionType kParticipantRights = static_cast<VyxPermissionType>(17);
}  // namespace

CEventPage::CEventPage(MManagerEx* man, long articleId)
    : CFloatPage(man, kDialog, queryEvents, u"events"), m_editor(std::make_unique<CHtmlEditDlgItem>()) {
  // The editor object is made in the initialiser list, so it already exists when Load runs; its
  // window is set up later, in OnInitDialog.
  Load(articleId);
}

// The window goes while the members still exist: messages sent during its destruction run through
// the message map, which chains to m_times.
CEventPage::~CEventPage() {
  m_participants.UnsubclassWindow();
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

LRESULT CEventPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  SetPageIcon(1);
  m_editor->Init(m_hWnd);
  m_relations.CreateAt(m_hWnd, kRelationsPlace, kRelationsAfter);
  m_times.Init(m_hWnd, kStartDate, kEndDate, kStartTime, kEndTime);
  m_reminder.SetStyle(CTimeDistCbo::tdsEmptyValid);
  m_reminder.SubclassWindow(GetDlgItem(kReminder));
  ComboBoxReg_Init(GetDlgItem(kAnswer), kAnswerList, -1);
  ComboBoxReg_Init(GetDlgItem(kBusyStatus), kBusyList, -1);
  m_participants.SubclassWindow(GetDlgItem(kParticipants));
  ::ShowWindow(GetDlgItem(kMeeting), SW_HIDE);

  m_layout.Initialize(m_hWnd);
  for (int id : {1086, static_cast<int>(kTitle), static_cast<int>(kLocation), static_cast<int>(kParticipants), 1087})
    m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::TOP_RIGHT, id);
  m_layout.AnchorControl(CUILayout::TOP_RIGHT, CUILayout::TOP_RIGHT, static_cast<int>(kChooseParticipants));
  // The editor ends at the middle of the page and the relations list begins there, so the two
  // share a change in height.
  m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::MIDDLE_RIGHT, m_editor->m_hWnd);
  m_layout.AnchorControl(CUILayout::MIDDLE_LEFT, CUILayout::MIDDLE_RIGHT, static_cast<int>(kRelationsAfter));
  m_layout.AnchorControl(CUILayout::MIDDLE_LEFT, CUILayout::MIDDLE_RIGHT, 1218);
  if (m_relations.GetHwnd())
    m_layout.AnchorControl(CUILayout::MIDDLE_LEFT, CUILayout::BOTTOM_RIGHT, m_relations.GetHwnd());
  for (int id : {static_cast<int>(kOk), static_cast<int>(kCancel)})
    m_layout.AnchorControl(CUILayout::BOTTOM_RIGHT, CUILayout::BOTTOM_RIGHT, id);
  for (int id : {static_cast<int>(kPrint), static_cast<int>(kCategories), static_cast<int>(kShare),
                 static_cast<int>(kOutlookItem), static_cast<int>(kMeeting)})
    m_layout.AnchorControl(CUILayout::BOTTOM_LEFT, CUILayout::BOTTOM_LEFT, id);

  try {
    // Without a theme, role or contact the id stays 0, which the rest of the page takes as "the
    // user has no contact": no default participant and no answer.
    MThemeExPtr theme = m_man ? m_man->GetCurrentTheme() : MThemeExPtr();
    MRoleExPtr role = theme.get() ? theme->GetCurrentRole() : MRoleExPtr();
    MArticleExPtr contact = role.get() ? role->GetContact() : MArticleExPtr();
    m_ownContact = contact.get() ? contact->GetID() : 0;
    // Members first, then contacts: the names the participants field completes.
    for (long kinds : {long{queryMembers}, long{queryContacts}})
      for (MArticleEnumPtr all = m_man->GetArticles(kinds)->GetEnumerator(); all->MoveNext();)
        m_participants.AddPattern(all->GetCurrent()->GetTitleUser(), static_cast<int>(all->GetCurrent()->GetID()));
  } catch (const mySTL::Error&) {
    LogCaughtError("event page: reading the names of members and contacts");
  }
  // Set-up errors leave the page usable.
  if (m_article) Refill();
  // Has to follow Refill: m_otherParticipants is set when Exchange shows a stored event. On a new
  // event it stays false, so the button stays hidden.
  try {
    // Decided once, when the page opens.
    m_meeting = m_otherParticipants && m_man && VoxDefEvent::IsPosCreateVOX(*m_man, false);
  } catch (const mySTL::Error&) {
    m_meeting = false;
  }
  ::ShowWindow(GetDlgItem(kMeeting), m_meeting ? SW_SHOW : SW_HIDE);
  ::EnableWindow(GetDlgItem(kMeeting), m_meeting);
  // The window gives the keyboard to the first field once it is shown: a field
  // focused now would activate the window before the screen has it, and the window
  // manager would leave the keyboard where it was.
  return FALSE;
}

// Reads the stored relations, not the field. A new event gives an empty list, so on a first save
// StoreParticipants treats each selected id as one to add.
std::vector<long> CEventPage::ParticipantIds() const {
  std::vector<long> ids;
  if (!m_article || m_isNew) return ids;
  MArticleCol participants;
  participants.Initialize(m_man, queryContacts | queryMembers, m_article->GetID(), qcdEventParticips);
  for (MArticleEnumPtr all = participants.GetEnumerator(); all->MoveNext();) ids.push_back(all->GetCurrent()->GetID());
  return ids;
}

void CEventPage::Exchange(Direction direction) {
  if (!m_article) return;
  QelDataMan::CEvent event(m_article.get());
  if (direction == toControls) {
    ::EnableWindow(GetDlgItem(kOk), TRUE);
    ::EnableWindow(GetDlgItem(kChooseParticipants), TRUE);
    ::EnableWindow(m_reminder.m_hWnd, TRUE);
    // A new event opens with its times showing. For a stored whole day 1.0 is one day: a start of
    // 45000.0 and an end of 45001.0 put 45000.0 in both date pickers.
    const bool allDay = !m_isNew && event.IsAllDay();
    m_times.SetStartDate(event.GetStartTime());
    // A whole day's stored end is the midnight after it: the picker shows the day.
    m_times.SetEndDate(allDay ? event.GetEndTime() - 1.0 : event.GetEndTime());
    ::SendDlgItemMessageW(m_hWnd, kAllDay, BM_SETCHECK, allDay ? BST_CHECKED : BST_UNCHECKED, 0);
    m_times.ShowTime(!allDay);
    ::SetDlgItemTextW(m_hWnd, kLocation, event.GetLocation().GetString());
    ::SendDlgItemMessageW(m_hWnd, kPrivate, BM_SETCHECK, event.IsPrivate() ? BST_CHECKED : BST_UNCHECKED, 0);
    ::SetDlgItemTextW(m_hWnd, kTitle, m_article->GetTitleUser().GetString());
    m_editor->ShowText(m_article->GetText(), CHtmlEdit::showStream);
    // A period of zero or less means no reminder and leaves the combo as it is. Saving writes -1.0
    // for a distance below 1e-8, which fails this test on the next load.
    const double period = event.GetReminderPeriod();
    if (period > 1e-8) m_reminder.SetDistance(period);
    if (m_isNew) {
      if (m_ownContact > 0) m_participants.SetText(m_ownContact);
    } else {
      std::vector<long> stored = ParticipantIds();
      // With two ids at least one is somebody else, whether or not the user's own contact is among
      // them.
      m_otherParticipants = stored.size() >= 2;
      std::vector<int> ids(stored.begin(), stored.end());
      m_participants.SetText(ids, event.GetParticipantsEx());
    }
    // A new event has no id to relate to yet, so the list starts with article 0 and
    // StoreNewRelations stores its entries after the first update.
    m_relations.SetArticle(m_man, m_isNew ? 0 : m_article->GetID(), true);
    // Comes after the participants are set, because it asks the field for the user's contact, and
    // before the answer is selected, because it resets the combo when that contact is absent.
    UpdateAcceptanceState();
    HWND answer = GetDlgItem(kAnswer);
    if (m_isNew) {
      ComboBoxReg_SetCurSel(answer, kAnswerList, apAccepted);
    } else if (m_ownContact > 0) {
      // For a non-participant the combo is disabled and no answer selected. UpdateAcceptanceState
      // enables it again once the user's contact is in the field.
      const VyxEventAcceptParticip stored = event.GetAcceptParticipation(m_ownContact);
      if (stored == apNotParticipant)
        ::EnableWindow(answer, FALSE);
      else
        ComboBoxReg_SetCurSel(answer, kAnswerList, stored);
    }
    ComboBoxReg_SetCurSel(GetDlgItem(kBusyStatus), kBusyList, event.GetBusyStatus());
    return;
  }

  if (!m_readOnly) {
    m_article->SetTitleUser(kel::dialogs::ControlText(m_hWnd, kTitle));
    // An untouched text is not written back, so the stored one stays exactly as it was.
    if (m_editor->IsChanged()) m_article->SetTextUser(m_editor->GetText(true));
    // The end picker holds the last day itself while a whole day is stored up to the following
    // midnight, so these two calls alone would leave it 1.0 short. MakeAllDay therefore runs after
    // both.
    event.SetStartTime(m_times.GetStartDate());
    event.SetEndTime(m_times.GetEndDate());
    if (::IsDlgButtonChecked(m_hWnd, kAllDay) == BST_CHECKED) event.MakeAllDay();
    event.SetLocation(kel::dialogs::ControlText(m_hWnd, kLocation));
    event.SetPrivate(::IsDlgButtonChecked(m_hWnd, kPrivate) == BST_CHECKED);
  }
  // Also on a read-only event: the user's own reminder and busy status.
  const double distance = m_reminder.GetDistance();
  event.SetReminderPeriod(distance < 1e-8 ? -1.0 : distance);
  // The key is the status number as text. An empty key means that nothing is selected, and the
  // stored status is kept.
  const CString busy = ComboBoxReg_GetCurSel(GetDlgItem(kBusyStatus), kBusyList);
  if (!busy.IsEmpty()) event.SetBusyStatus(static_cast<VyxEventBusyStatus>(std::atol(busy.ToUtf8().c_str())));
}

// The enabled state set here is more than display: SavePage stores an answer only while the combo
// is enabled.
void CEventPage::UpdateAcceptanceState() {
  HWND answer = GetDlgItem(kAnswer);
  const bool own = m_ownContact > 0 && m_participants.m_hWnd && m_participants.IsSelect(m_ownContact);
  ::EnableWindow(answer, own);
  if (!own) ComboBoxReg_SetCurSel(answer, kAnswerList, apUndef);
}

void CEventPage::SetParticipantRoles(const std::vector<long>& roleIds) {
  try {
    // The ids are gathered before the field is touched, so an error while reading a role leaves
    // the participants as they were. SetText then replaces the whole selection.
    std::vector<int> ids;
    for (long roleId : roleIds) {
      MRoleEx role(m_man);
      role.Initialize(roleId);
      // A role that could not be read does not carry the requested id and is skipped.
      if (role.GetRoleID() != roleId) continue;
      if (MArticleExPtr contact = role.GetContact(); contact.get()) ids.push_back(static_cast<int>(contact->GetID()));
    }
    m_participants.SetText(ids);
    UpdateAcceptanceState();
  } catch (const mySTL::Error&) {
    LogCaughtError("event page: setting the participants");
  }
}

LRESULT CEventPage::OnAllDay(WORD, WORD, HWND, BOOL& handled) {
  // Only the time pickers change here. The article learns of the whole day when Exchange reads the
  // check box.
  m_times.ShowTime(::IsDlgButtonChecked(m_hWnd, kAllDay) != BST_CHECKED);
  MarkModified();
  handled = TRUE;
  return 0;
}

// Returns true only when the dialog ended with OK and the field was set. A read-only event can
// still be looked at this way, but the page is not marked as modified.
bool CEventPage::ChooseParticipants() {
  if (!m_man) return false;
  std::vector<int> ids;
  std::list<CString> texts;
  // The dialog knows ids only, so the free texts are taken out here and put back beside the chosen
  // ids.
  m_participants.GetItems(ids, texts);
  try {
    CEventParticipantsDlg dialog(*m_man, m_article.get(), m_readOnly);
    dialog.InitSelection(std::vector<long>(ids.begin(), ids.end()));
    if (dialog.DoModal(::GetActiveWindow()) != IDOK) return false;
    std::vector<long> chosen;
    dialog.GetSelIDs(chosen);
    m_participants.SetText(std::vector<int>(chosen.begin(), chosen.end()), texts);
    UpdateAcceptanceState();
    if (!m_readOnly) MarkModified();
    return true;
  } catch (const mySTL::Error&) {
    return false;
  }
}

LRESULT CEventPage::OnChooseParticipants(WORD, WORD, HWND, BOOL&) {
  ChooseParticipants();
  return 0;
}

LRESULT CEventPage::OnMeeting(WORD, WORD, HWND, BOOL&) {
  if (!m_meeting || !m_man) return 0;
  // The field is read at the click, so participants chosen but not yet saved are invited too. Free
  // texts have no id and are left out, as is the user: with own contact 9, the ids 5, 9 and 12
  // give 5 and 12.
  std::vector<int> ids;
  std::list<CString> texts;
  m_participants.GetItems(ids, texts);
  std::vector<long> others;
  for (int id : ids)
    if (id != m_ownContact) others.push_back(id);
  try {
    OnlineSupport::InitOne2Meet(others, *m_man);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
  return 0;
}

// Stops at the first invalid control, so the later ones are not asked to show a message. The times
// report 0 when valid, the reverse of the other checks.
bool CEventPage::Validate(bool show) {
  if (!ValidateTitle(show)) return false;
  if (!m_reminder.IsValid(show)) return false;
  return m_times.IsValid(show) == 0;
}

bool CEventPage::SavePage() {
  if (!Validate(true) || !m_article) return false;
  try {
    Exchange(toArticle);
    // The first update gives a new event its id, which the relations and participants below are
    // stored under.
    m_article->Update();
    if (!m_readOnly) {
      StoreNewRelations();
      StoreParticipants();
    }
    // The field decides again whether the user may answer, and the answer is stored after the
    // participants, when the user's contact has had its relation made. Enabled also means that
    // m_ownContact is above 0.
    UpdateAcceptanceState();
    HWND answer = GetDlgItem(kAnswer);
    if (::IsWindowEnabled(answer)) {
      const CString key = ComboBoxReg_GetCurSel(answer, kAnswerList);
      if (!key.IsEmpty())
        QelDataMan::CEvent(m_article.get()).SetAcceptParticipation(m_ownContact, static_cast<VyxEventAcceptParticip>(std::atol(key.ToUtf8().c_str())));
    }
    InitNewItem();
    SendSavedHint();
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

void CEventPage::StoreNewRelations() {
  // Depends on m_isNew still being set after the article's update, as does ParticipantIds.
  if (!m_isNew) return;
  RelateListedArticles();
  ShareTool::SetRecentlyUsed(*m_article, false);
}

// Compares the stored relations with the field. With 3 and 7 stored and 7 and 9 in the field, 3 is
// removed, 7 is dropped from the selection and 9 is left to be added.
void CEventPage::StoreParticipants() {
  std::vector<int> selected;
  std::list<CString> texts;
  m_participants.GetItems(selected, texts);
  MArticleCol participants;
  participants.Initialize(m_man, queryContacts | queryMembers, m_article->GetID(), qcdEventParticips);
  // A stored participant that is no longer in the field loses its relation; one that
  // is needs no new one.
  for (long stored : ParticipantIds()) {
    auto it = std::find(selected.begin(), selected.end(), static_cast<int>(stored));
    if (it == selected.end())
      participants.Remove(stored, 0);
    else
      selected.erase(it);
  }
  QelDataMan::CEvent(m_article.get()).SetParticipantsEx(CAutoComplEdit::GetText(texts));
  // Without a new participant the shared state is left alone: removing somebody or changing a free
  // text does not publish the event.
  if (!selected.empty() && CVyxManLight(*m_man).IsPossibleShare()) {
    m_article->SetSharedStateUser(shrPublished);
    ShareTool::InitSharedArt(*m_article);
    for (int id : selected) {
      MArticleEx participant;
      // An id whose article cannot be read is passed over and the others are still added.
      if (!m_man->GetArticles(-1)->Read(id, participant)) continue;
      participants.Add(participant, MArticleCol::addRelationOnly);
      // Only members get rights, granted to the creator recorded for the member's article. A
      // contact gets the relation alone.
      if (participant.GetType() == artMember) {
        MModInfoExPtr info = participant.GetModifyInfo();
        if (info.get() && info->GetCreator() > 0) m_article->GrantPermission(info->GetCreator(), kParticipantRights);
      }
    }
  }
  // Writes what has changed since the update in SavePage: the texts, the shared state and the
  // permissions. The links' permissions follow, once the event's own are complete.
  m_article->Update();
  ShareTool::CopyLinksPerm(*m_article, false);
}

CString CEventPage::GetTitle() {
  if (m_isNew) return NewItemTitle(1);
  return CStringResource(kEventText) + u" - " + (m_article ? m_article->GetTitleUser() : CString());
}

int CEventPage::PreTranslateMessage(MSG* msg) {
  // The editor sees each message first, and a nonzero result ends the handling before the page can
  // use the key for itself.
  if (const int r = OfferToEditor(*m_editor, msg)) return r;
  return CFloatPage::PreTranslateMessage(msg);
}
