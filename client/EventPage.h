// The editor page of an event (article type 12) in the event window (kind 7): title,
// location, participants (members and contacts by name, or free text), start and end
// or a whole day, private flag, reminder, busy status, the user's own answer, the
// text and the related articles.
//
// A new event starts with the user's own contact as its participant and the answer
// "accepted". Saving stores the participants as relations of the event: a
// participant removed from the field loses its relation; a new one becomes a relation
// only where the user may share (the event is then published, and a member's role may
// read and refer to it), else it stays in the participants text. A read-only event
// still stores the reminder, the busy status and the user's answer.
#pragma once

#include <memory>
#include <vector>

#include "client/FloatPage.h"
#include "kelmirshare/controls/input/AutoComplEdit.h"
#include "kelmirshare/controls/input/DatePicker.h"
#include "kelmirshare/controls/input/TimeDistCbo.h"

class CHtmlEditDlgItem;

class CEventPage : public CFloatPage {
 public:
  enum {
    kDialog = 221,
    kTitle = 1003,
    kLocation = 1004,
    kParticipants = 1005,
    kChooseParticipants = 1253,
    kStartDate = 1055,
    kEndDate = 1056,
    kStartTime = 1044,
    kEndTime = 1046,
    kAllDay = 1333,
    kPrivate = 1329,
    kReminder = 1255,
    kBusyStatus = 1341,
    kAnswer = 1047,
    kRelationsAfter = 1222,
    kMeeting = 57610,
    kAnswerList = 2250,
    kBusyList = 2255,
    kNewTitles = 2161,
    kEventText = 2025,
    kInfoEmptyTitle = 1014,
  };

  CEventPage(QelDataMan::MManagerEx* man, long articleId);
  ~CEventPage() override;

  CString GetTitle() override;
  int PreTranslateMessage(MSG* msg) override;
  CHtmlEditDlgItem* GetEditor() const override { return m_editor.get(); }
  // The contacts of the roles become the participants (roles without a contact are
  // left out).
  void SetParticipantRoles(const std::vector<long>& roleIds);

  // For the window and the tests.
  CHtmlEditDlgItem& Editor() const { return *m_editor; }
  CDTIntervalPicker& Times() { return m_times; }
  CAutoComplEdit& Participants() { return m_participants; }
  long OwnContact() const { return m_ownContact; }

  BEGIN_MSG_MAP(CEventPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(kAllDay, OnAllDay)
    CHAIN_MSG_MAP_MEMBER(m_times)
    CHAIN_MSG_MAP(CFloatPage)
  END_MSG_MAP()

 protected:
  bool Validate(bool show) override;
  void Exchange(Direction direction) override;
  bool SavePage() override;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnAllDay(WORD, WORD, HWND, BOOL&);
  // The participant relations of the stored event (ids).
  std::vector<long> ParticipantIds() const;
  // The answer combo is for the user's own contact among the participants only.
  void UpdateAcceptanceState();
  void StoreNewRelations();
  void StoreParticipants();

  std::unique_ptr<CHtmlEditDlgItem> m_editor;
  CDTIntervalPicker m_times;
  CAutoComplEdit m_participants;
  CTimeDistCbo m_reminder;
  long m_ownContact = 0;
  bool m_otherParticipants = false;
};
