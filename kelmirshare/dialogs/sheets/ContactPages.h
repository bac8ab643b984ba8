// The two pages of a contact's or member's property sheet, both working on the card
// the sheet owns (MEditContact parses the article's vCard into it once).
//
// MEditContactPage (1101 for a member, 1102 for a contact) is the general page
// without title and text: its text area shows the card as the "contacts2.xml" report,
// rendered again each time the page is shown. For a member it also shows the alarm and
// notification addresses of the role that created the member; they are written to
// that role (not to the article) when the page is left, by a user with the write
// right or, in a theme that grants role administration, by anyone. A click on an item
// link in the card closes the sheet with OK, and the window the click opened is made
// active again once the sheet is gone (message 2375 to the main window).
//
// MEditVCardPage (1099) hosts the card editor, with a button for the contacts report
// (existing contacts only) and one for the linked Outlook item (only when the contact
// holds such a link).
#pragma once

#include <memory>

#include "kelmirshare/dialogs/sheets/ArtSheets.h"
#include "kelmirshare/dialogs/sheets/GeneralPage.h"
#include "kelmirshare/interchange/VCard.h"
#include "platform/wtl/CtrlWrappers.h"

namespace vCard {
class MEditVCardBaseDlg;
}

// The message the main window takes to make a window active again (wParam: it).
inline constexpr UINT WM_QEL_ACTIVATE_WINDOW = 2375;

class MEditContactPage : public MEditDefPage1 {
 public:
  enum Controls { kAlarm = 1012, kNotify = 1013 };

  MEditContactPage(vCard::CVcard& card, QelDataMan::MArticleEx& article, QelDataMan::MArticleCol* col);
  ~MEditContactPage() override;

  void InitDialog() override;
  void DataExchange(DataExDirection dir) override;
  void DataExchangeOutReadOnly() override;

  bool IsMember() const { return m_member; }
  bool IsRoleAdmin() const { return m_roleAdmin; }

  BEGIN_MSG_MAP(MEditContactPage)
    MESSAGE_HANDLER(WM_HTMLEDIT_SPECIALLINK_MSG, OnItemLink)
    CHAIN_MSG_MAP(MEditDefPage1)
  END_MSG_MAP()

 private:
  // The value of WM_HTMLEDIT_SPECIALLINK, kept here so this header needs no editor header.
  static constexpr UINT WM_HTMLEDIT_SPECIALLINK_MSG = WM_USER + 303;

  LRESULT OnItemLink(UINT, WPARAM, LPARAM, BOOL&);
  // Writes the two addresses to the member's creator role when they changed.
  void StoreAddresses();
  void ShowCard();

  vCard::CVcard& m_card;
  bool m_member;
  bool m_roleAdmin = false;
  HWND m_activate = nullptr;
  CString m_shownAlarm;
  CString m_shownNotify;
};

class MEditVCardPage : public MPropPage {
 public:
  enum Controls { kReport = 57607, kOutlook = 57609 };

  MEditVCardPage(vCard::CVcard& card, QelDataMan::MArticleEx& article, QelDataMan::MArticleCol* col);
  ~MEditVCardPage() override;

  void InitDialog() override;
  void DataExchange(DataExDirection dir) override;
  bool DataCheck() override;
  int TranslateAcceleratorW(MSG* msg) override;
  void FillDataAfterUpdate() override;

  vCard::MEditVCardBaseDlg& Card() const;
  // The tooltip control of the two buttons (null before InitDialog).
  HWND ToolTip() const { return m_tips.m_hWnd; }

  BEGIN_MSG_MAP(MEditVCardPage)
    COMMAND_ID_HANDLER(kReport, OnReport)
    COMMAND_ID_HANDLER(kOutlook, OnOutlook)
    if (CardMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
    CHAIN_MSG_MAP(MPropPageBase)
  END_MSG_MAP()

 private:
  class CPageCard;
  LRESULT OnReport(WORD, WORD, HWND, BOOL&);
  LRESULT OnOutlook(WORD, WORD, HWND, BOOL&);
  BOOL CardMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  void AddTip(int control, const CString& text);

  std::unique_ptr<CPageCard> m_editor;
  WTL::CToolTipCtrl m_tips;
};

// The sheet of a contact (type 13) or member (14): the contact page, the card page,
// then the common pages. A new contact opens on the card page.
class MEditContact : public MArtPropertyBase {
 public:
  MEditContact(QelDataMan::MManagerEx& man, QelDataMan::MArticleEx& article, QelDataMan::MArticleCol* col = nullptr);
  ~MEditContact() override;
  void Init(unsigned startPageId, bool makeRefresh) override;
  vCard::CVcard& GetCard() { return m_card; }

 protected:
  void InitPages() override;
  vCard::CVcard m_card;
};
