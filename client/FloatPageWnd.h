// The article windows whose only child is an editor page (FloatPage.h): tasks (kind
// 6), events (7), business tickets (8) and e-mails (9). The page fills the client
// area; the window cannot be made smaller than the page's dialog plus the frame, and
// a new window opens at that size. Ctrl+S clicks the page's OK; Esc and every other
// close ask the page first when it changed (question 2142), except the close that OK
// or Cancel of the page posts. The keyboard goes back to the control that had it when
// the window is activated again.
#pragma once

#include <memory>

#include "client/FloatWnd.h"

class CFloatPage;
class CTaskPage;
class CEventPage;
class CEmailPage;
class CTicketPage;

class CFloatPageWnd : public CFloatWndBase {
 public:
  CFloatPageWnd(long kind, long articleId, QelDataMan::MManagerEx* man, std::unique_ptr<CFloatPage> page);
  ~CFloatPageWnd() override;
  SIZE GetDefaultSize() const override;
  bool IsModified() const override;
  bool SaveModified() override;
  CString GetTitle() const override;
  void SetNewItemInit(const NewItem::CNewItemInit& init) override;
  void OnRefreshHint(const MRefreshHint& hint) override;
  bool PreTranslateMessage(MSG* msg) override;
  void AddRelatedArticles(const std::vector<long>& ids) override;
  CFloatPage& GetBasePage() const { return *m_page; }
  CHtmlEditDlgItem* GetEditor() const override;
  long GetContextArticleId() const override;
  long GetHelpId() const override;
  HWND GetSaveButton() const override;

  BEGIN_MSG_MAP(CFloatPageWnd)
    MESSAGE_HANDLER(WM_GETMINMAXINFO, OnGetMinMaxInfo)
    MESSAGE_HANDLER(WM_ACTIVATE, OnActivate)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    CHAIN_MSG_MAP(CFloatWndBase)
  END_MSG_MAP()

 protected:
  void LoadArticle() override;
  void CreateContent() override;
  void Layout() override;
  bool QueryClose(WPARAM wParam) override;

  std::unique_ptr<CFloatPage> m_page;

 private:
  LRESULT OnGetMinMaxInfo(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnActivate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);

  HWND m_focusKeeper = nullptr;
  int m_minWidth = 0;
  int m_minHeight = 0;
};

// A window of one page class, with the page by its own type.
template <class Page>
class CFloatPageWndT : public CFloatPageWnd {
 public:
  CFloatPageWndT(long kind, long articleId, QelDataMan::MManagerEx* man, std::unique_ptr<Page> page)
      : CFloatPageWnd(kind, articleId, man, std::move(page)) {}
  Page& GetPage() const { return static_cast<Page&>(*m_page); }
};

// A task (article type 19).
class CFloatTaskWnd : public CFloatPageWndT<CTaskPage> {
 public:
  CFloatTaskWnd(long articleId, QelDataMan::MManagerEx* man);
};

// An event (article type 12).
class CFloatEventWnd : public CFloatPageWndT<CEventPage> {
 public:
  CFloatEventWnd(long articleId, QelDataMan::MManagerEx* man);
};

// An e-mail (article type 9).
class CFloatEmailWnd : public CFloatPageWndT<CEmailPage> {
 public:
  CFloatEmailWnd(long articleId, QelDataMan::MManagerEx* man);
};

// A business ticket (article type 26). Message 2351 (wParam a business case id) fills
// a new ticket from the case.
class CFloatTicketWnd : public CFloatPageWndT<CTicketPage> {
 public:
  static constexpr UINT kMsgInitFromCase = 2351;
  CFloatTicketWnd(long articleId, QelDataMan::MManagerEx* man);

  BEGIN_MSG_MAP(CFloatTicketWnd)
    MESSAGE_HANDLER(kMsgInitFromCase, OnInitFromCase)
    CHAIN_MSG_MAP(CFloatPageWnd)
  END_MSG_MAP()

 private:
  LRESULT OnInitFromCase(UINT, WPARAM, LPARAM, BOOL&);
};

// The window of an editor page kind (6 to 9), not yet created; null for other kinds.
std::unique_ptr<CFloatWndBase> MakePageWnd(long kind, long articleId, QelDataMan::MManagerEx* man);
