// The first pages of the simpler article types: the general page with the type's own
// template and, where needed, a field or a button of the type.
#pragma once

#include "kelmirshare/dialogs/sheets/GeneralPage.h"

class MEditTaskPage : public MEditDefPage1 {
 public:
  MEditTaskPage(QelDataMan::MArticleEx& article, QelDataMan::MArticleCol* col, unsigned templateId = 214);
};

class MEditCommentPage : public MEditDefPage1 {
 public:
  MEditCommentPage(QelDataMan::MArticleEx& article, QelDataMan::MArticleCol* col, unsigned templateId = 214);
};

class MEditEventPage : public MEditDefPage1 {
 public:
  MEditEventPage(QelDataMan::MArticleEx& article, QelDataMan::MArticleCol* col, unsigned templateId = 214);
};

// A link: the URL is exchanged before the general fields, and an empty title takes
// the URL when the URL field loses the focus.
class MEditUrlPage : public MEditDefPage1 {
 public:
  enum { kUrl = 1059 };
  MEditUrlPage(QelDataMan::MArticleEx& article, QelDataMan::MArticleCol* col);
  // The general page's, then the address completes from the addresses the user typed
  // and opened.
  void InitDialog() override;
  void DataExchange(DataExDirection dir) override;

  BEGIN_MSG_MAP(MEditUrlPage)
    COMMAND_HANDLER(kUrl, EN_KILLFOCUS, OnKillFocus)
    CHAIN_MSG_MAP(MEditDefPage1)
  END_MSG_MAP()

 protected:
  LRESULT OnKillFocus(WORD, WORD, HWND, BOOL&);
};

class MEditEmailPage : public MEditDefPage1 {
 public:
  enum { kSender = 1071 };
  MEditEmailPage(QelDataMan::MArticleEx& article, QelDataMan::MArticleCol* col);
  void DataExchange(DataExDirection dir) override;
};

// A business ticket shows its reference and never writes it back.
class MEditWFTicketPage : public MEditDefPage1 {
 public:
  enum { kReference = 1017 };
  MEditWFTicketPage(QelDataMan::MArticleEx& article, QelDataMan::MArticleCol* col);
  void DataExchange(DataExDirection dir) override;
};

// A business case: button 1030 asks the main window for a new ticket of the case.
class MEditWFCasePage : public MEditDefPage1 {
 public:
  enum { kNewItemMsg = 2343, kTicketWindowKind = 8 };
  MEditWFCasePage(QelDataMan::MArticleEx& article, QelDataMan::MArticleCol* col);
  void InitDialog() override;

  BEGIN_MSG_MAP(MEditWFCasePage)
    COMMAND_HANDLER(kCategories, BN_CLICKED, OnCreate)
    CHAIN_MSG_MAP(MEditDefPage1)
  END_MSG_MAP()

 protected:
  LRESULT OnCreate(WORD, WORD, HWND, BOOL&);
};

class MEditThemeShortcutPage : public MEditDefPage1 {
 public:
  enum { kReference = 1326 };
  MEditThemeShortcutPage(QelDataMan::MArticleEx& article, QelDataMan::MArticleCol* col);
  void DataExchange(DataExDirection dir) override;
};
