// The article windows beside the main frame: a comment editor (kinds 2 and 5) and the
// windows of the editor pages (kinds 6 to 9, FloatPageWnd.h), each a top-level tool
// window owned by the frame. One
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

#include "kelmirshare/datamanager/DataManDefs.h"

#include "kelmirshare/datamanager/NewItem.h"
#include "platform/atl/AtlWin.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class MManagerEx;
class MArticleEx;
}  // namespace QelDataMan
class MRefreshHint;

class CHtmlEditDlgItem;

class CFloatWndBase : public ATL::CWindowImpl<CFloatWndBase> {
 public:
  DECLARE_WND_CLASS(u"KELMIR_FloatWnd")
  static constexpr UINT kMsgCloseMe = 2347;
  enum { kTitleEdit = 1003, kSaveClose = 57603, kHelp = 57666 };

  CFloatWndBase(long kind, long articleId, QelDataMan::MManagerEx* man);
  ~CFloatWndBase() override;

  HWND CreateFloat(HWND owner);
  long GetKind() const { return m_kind; }
  long GetArticleId() const { return m_articleId; }
  bool IsClosing() const { return m_closing; }

  virtual void OnRefreshHint(const MRefreshHint&) {}
  virtual bool IsModified() const { return m_modified; }
  // Stores the changes; false (with the error shown) when that failed.
  virtual bool SaveModified() { return true; }
  virtual CString GetTitle() const { return CString(); }
  virtual SIZE GetDefaultSize() const { return SIZE{400, 160}; }
  virtual void SetNewItemInit(const NewItem::CNewItemInit& init) { m_newItem = init; m_hasNewItem = true; }
  // Articles the new article is to be related to (the kinds' own rules).
  virtual void AddRelatedArticles(const std::vector<long>&) {}
  // The window's keys before the program's loop dispatches the message (true:
  // handled): Esc closes the window as its close box does (WM_CLOSE with wParam 2).
  virtual bool PreTranslateMessage(MSG* msg);
  // Whether the message is for this window or one of its children.
  bool IsOwnMessage(const MSG* msg) const;
  // The parents of a new article's data (the deletion rule).
  const NewItem::CNewItemInit& GetNewItemInit() const { return m_newItem; }
  NewItem::CNewItemInit& NewItemInit() { return m_newItem; }

  // The fields, for the windows' users and the tests: the title field, the text
  // editor, the button that saves and closes.
  void SetTitleText(const CString& text);
  CString GetTitleText() const;
  HWND GetTitleEdit() const { return m_title; }
  virtual CHtmlEditDlgItem* GetEditor() const { return nullptr; }
  virtual HWND GetSaveButton() const { return nullptr; }
  // Where in GetSaveButton a click saves (client coordinates): its middle unless the
  // window says otherwise.
  virtual POINT GetSaveButtonPoint() const;
  // The text as plain text (empty without an editor); SetBodyText shows a plain text.
  CString GetBodyText() const;
  virtual void SetBodyText(const CString& text);

  BEGIN_MSG_MAP(CFloatWndBase)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_ACTIVATE, OnActivateBase)
    COMMAND_ID_HANDLER(kHelp, OnHelp)
  END_MSG_MAP()

  // The article the main frame's context tree shows while the window is active (0:
  // none; the editor pages' article).
  virtual long GetContextArticleId() const { return 0; }
  // The window's local help topic (0: the main frame's help).
  virtual long GetHelpId() const { return 0; }

 protected:
  virtual void LoadArticle() { SetWindowText(GetTitle()); }
  // The children of the window (WM_CREATE).
  virtual void CreateContent() {}
  virtual void Layout() {}
  // Whether a close by the user (not by OK or Cancel of a page) may go ahead.
  virtual bool QueryClose(WPARAM) { return true; }

  friend class CFloatWndManager;
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnActivateBase(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnHelp(WORD, WORD, HWND, BOOL&);

  long m_kind;
  long m_articleId;
  QelDataMan::MManagerEx* m_man;
  NewItem::CNewItemInit m_newItem;
  bool m_hasNewItem = false;
  bool m_modified = false;
  bool m_closing = false;
  HWND m_title = nullptr;
};

class CFloatWndManager {
 public:
  static constexpr long kAnyKind = 10;
  static constexpr int kCascade = 20;

  CFloatWndManager() = default;
  virtual ~CFloatWndManager();
  CFloatWndManager(const CFloatWndManager&) = delete;
  CFloatWndManager& operator=(const CFloatWndManager&) = delete;

  // Its windows are then the message windows other dialogs open (VoxWndInit.h).
  void SetManager(QelDataMan::MManagerEx* man);
  // The window of the article and kind (an open one brought forward), or null for
  // a kind this program has no window for (0, 10 and above).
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
  static void DestroyQuietly(CFloatWndBase& wnd);

  QelDataMan::MManagerEx* m_man = nullptr;
  std::vector<std::unique_ptr<CFloatWndBase>> m_wnds;
  bool m_hidden = false;
  bool m_closingAll = false;
};

namespace gShowFloatWndInit {
struct CNewMessageRequest;
}
// The window a request of message 2358 asks for (an e-mail or an internal message,
// new, an answer or a forward), once the theme allows creating it (a refusal says
// why); true when a window opened.
bool OpenArticleWndByKind(CFloatWndManager& manager, HWND frame, QelDataMan::MManagerEx& man,
                          const gShowFloatWndInit::CNewMessageRequest& request);

// Opens a new article window of the kind for the new-item data through the main
// frame (2341); null when the parents' permissions refuse it.
CFloatWndBase* NewItemWndFromMainFrame(QelDataMan::MManagerEx& man, long kind, NewItem::CNewItemInit init);
// A new article window of the kind under the parent (none when 0), its permissions
// and flow control copied from the parent with the masks.
CFloatWndBase* NewArticleWnd(QelDataMan::MManagerEx& man, long kind, long parentId,
                             QelDataMan::VyxPermissionType permission, QelDataMan::VyxFlowControlType flow);
// A new comment under the parents with the plain text (when given) in its editor.
CFloatWndBase* NewArticleWndTitled(QelDataMan::MManagerEx& man, const CString* text, const std::vector<long>& parents,
                                   QelDataMan::VyxPermissionType permission, QelDataMan::VyxFlowControlType flow);
// A new event window for a prepared, unsaved event (taken over), with the contacts of
// the roles as its participants.
CFloatWndBase* NewEventWnd(QelDataMan::MManagerEx& man, std::unique_ptr<QelDataMan::MArticleEx> event,
                           const std::vector<long>& participantRoles = {});
// A new task made from the articles (the first gives its title and text; all are
// related).
CFloatWndBase* NewTaskWndLinked(QelDataMan::MManagerEx& man, const std::vector<long>& articleIds);

// The windows of every kind come with the manager that makes them.
#include "client/CommentWnd.h"    // IWYU pragma: export
#include "client/FloatListWnd.h"  // IWYU pragma: export
#include "client/FloatPageWnd.h"  // IWYU pragma: export
