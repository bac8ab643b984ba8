// The article windows beside the main frame: a comment editor (kinds 2 and 5) and a
// task window (kind 6) whose only child is the task's editor page (TaskPage.h), each
// a top-level tool window owned by the frame. One
// CFloatWndManager per frame keeps the open windows, opens them by article id and
// kind (bringing an open one forward instead of making a second), cascades new ones
// by 20 pixels, closes them on request (2347) and hands them the refresh hints.
//
// A window never destroys itself: on WM_CLOSE it stores its size under its kind and
// posts 2347 with its address to its owner, which closes it. When articles are
// deleted, their windows close; a window of a new comment closes only when it had
// parents and every one of them was deleted (a new comment that never had a parent
// keeps its typed text).
#pragma once

#include <memory>
#include <vector>

#include "kelmirshare/datamanager/NewItem.h"
#include "platform/atl/AtlWin.h"
#include "platform/text/CString.h"

class CTaskPage;

namespace QelDataMan {
class MManagerEx;
class MArticleEx;
}  // namespace QelDataMan
class MRefreshHint;

class CFloatWndBase : public ATL::CWindowImpl<CFloatWndBase> {
 public:
  DECLARE_WND_CLASS(u"KELMIR_FloatWnd")
  static constexpr UINT kMsgCloseMe = 2347;
  enum { kTitleEdit = 1003, kTextEdit = 1004, kSaveClose = 57603 };

  CFloatWndBase(long kind, long articleId, QelDataMan::MManagerEx* man);
  ~CFloatWndBase() override;

  HWND CreateFloat(HWND owner);
  long GetKind() const { return m_kind; }
  long GetArticleId() const { return m_articleId; }
  bool IsClosing() const { return m_closing; }

  virtual void OnRefreshHint(const MRefreshHint& hint);
  virtual bool IsModified() const { return m_modified; }
  // Stores the article; false (with the error shown) when that failed.
  virtual bool SaveModified();
  virtual CString GetTitle() const;
  virtual SIZE GetDefaultSize() const { return SIZE{400, 160}; }
  virtual void SetNewItemInit(const NewItem::CNewItemInit& init) { m_newItem = init; m_hasNewItem = true; }
  // The window's keys before the program's loop dispatches the message (true:
  // handled).
  virtual bool PreTranslateMessage(MSG*) { return false; }
  // The parents of a new article's data (the deletion rule).
  const NewItem::CNewItemInit& GetNewItemInit() const { return m_newItem; }
  NewItem::CNewItemInit& NewItemInit() { return m_newItem; }
  bool HadParents() const { return m_hadParents; }

  // The fields, for the windows' users and the tests.
  void SetTitleText(const CString& text);
  void SetBodyText(const CString& text);
  CString GetTitleText() const;
  CString GetBodyText() const;
  HWND GetTitleEdit() const { return m_title; }
  HWND GetTextEdit() const { return m_text; }

  BEGIN_MSG_MAP(CFloatWndBase)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_ACTIVATE, OnActivate)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
  END_MSG_MAP()

 protected:
  // What the base's own fields edit (a comment): the query kind of a new article and
  // the window title's first part. A window with an editor page has its own title and
  // saving.
  long ArticleKinds() const;
  CString TitlePrefix() const;
  virtual void LoadArticle();
  // The children of the window (WM_CREATE): a title, a text and a save button here.
  virtual void CreateContent();
  virtual void Layout();
  // Whether a close by the user (not by OK or Cancel of a page) may go ahead.
  virtual bool QueryClose(WPARAM) { return true; }
  // Where the keyboard goes when the window gets it and held it nowhere before: the
  // title field here.
  virtual HWND FirstField() const { return m_title; }

  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  // The window keeps the child that had the keyboard when it was left and gives the
  // keyboard back to it (else to the first field) when it gets it again.
  LRESULT OnActivate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);

  long m_kind;
  long m_articleId;
  QelDataMan::MManagerEx* m_man;
  NewItem::CNewItemInit m_newItem;
  bool m_hasNewItem = false;
  bool m_hadParents = false;
  bool m_modified = false;
  bool m_closing = false;
  bool m_loading = false;
  HWND m_title = nullptr;
  HWND m_text = nullptr;
  HWND m_save = nullptr;
  HWND m_focusKeeper = nullptr;
};

// A comment (article type 7), new or stored.
class CFloatArticleWnd : public CFloatWndBase {
 public:
  CFloatArticleWnd(long kind, long articleId, QelDataMan::MManagerEx* man) : CFloatWndBase(kind, articleId, man) {}
  SIZE GetDefaultSize() const override { return SIZE{420, 300}; }
};

// A task (article type 19), new or stored: the window around its editor page. The
// page fills the client area; the window cannot be made smaller than the page's
// dialog plus the frame. Ctrl+S clicks the page's OK; Esc closes the window (asking
// first when the page changed).
class CFloatTaskWnd : public CFloatWndBase {
 public:
  CFloatTaskWnd(long articleId, QelDataMan::MManagerEx* man);
  ~CFloatTaskWnd() override;
  SIZE GetDefaultSize() const override;
  bool IsModified() const override;
  bool SaveModified() override;
  CString GetTitle() const override;
  void SetNewItemInit(const NewItem::CNewItemInit& init) override;
  void OnRefreshHint(const MRefreshHint& hint) override;
  bool PreTranslateMessage(MSG* msg) override;
  void AddRelatedArticles(const std::vector<long>& ids);
  CTaskPage& GetPage() const { return *m_page; }

  BEGIN_MSG_MAP(CFloatTaskWnd)
    MESSAGE_HANDLER(WM_GETMINMAXINFO, OnGetMinMaxInfo)
    CHAIN_MSG_MAP(CFloatWndBase)
  END_MSG_MAP()

 protected:
  void LoadArticle() override;
  void CreateContent() override;
  void Layout() override;
  bool QueryClose(WPARAM wParam) override;
  // The page (which gives it to its own first control).
  HWND FirstField() const override;

 private:
  LRESULT OnGetMinMaxInfo(UINT, WPARAM, LPARAM, BOOL&);

  std::unique_ptr<CTaskPage> m_page;
  int m_minWidth = 0;
  int m_minHeight = 0;
};

class CFloatWndManager {
 public:
  static constexpr long kAnyKind = 10;
  static constexpr int kCascade = 20;

  CFloatWndManager() = default;
  virtual ~CFloatWndManager();
  CFloatWndManager(const CFloatWndManager&) = delete;
  CFloatWndManager& operator=(const CFloatWndManager&) = delete;

  void SetManager(QelDataMan::MManagerEx* man) { m_man = man; }
  // The window of the article and kind (an open one brought forward), or null for
  // a kind this program has no window for (0, 1, 3, 4, 7, 8, 9, 11 and above).
  CFloatWndBase* OpenWnd(HWND frame, long articleId, long kind);
  CFloatWndBase* FindWnd(long articleId, long kind) const;
  void CloseWnd(CFloatWndBase* wnd);
  void CloseAll();
  void OnRefreshHint(const MRefreshHint& hint);
  void ShowAll(bool show);
  void SetHidden(bool hidden);
  bool IsAnyModified() const;
  // Saves every modified window in order; false at the first that fails.
  bool SaveAllModified();
  // The window holding the keyboard focus (a child of it), or null.
  CFloatWndBase* GetFocusWnd() const;
  // Offers a message for one of the windows to it (true: handled).
  bool PreTranslateMessage(MSG* msg);
  const std::vector<std::unique_ptr<CFloatWndBase>>& Windows() const { return m_wnds; }

 private:
  void CloseDeleted(const std::vector<long>& ids);

  QelDataMan::MManagerEx* m_man = nullptr;
  std::vector<std::unique_ptr<CFloatWndBase>> m_wnds;
  bool m_hidden = false;
  bool m_closingAll = false;
};

// Opens a new article window of the kind for the new-item data through the main
// frame (2341); null when the parents' permissions refuse it.
CFloatWndBase* NewItemWndFromMainFrame(QelDataMan::MManagerEx& man, long kind, NewItem::CNewItemInit init);
