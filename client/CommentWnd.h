// The comment window (kinds 2 and 5): a comment, new or stored, edited as rich text in
// an editor pane (dialog 410: a labelled subject field, the HTML editor, the related
// articles) under the toolbar 283: save and close, print, new comment on it, bold,
// italic and underline, previous and next entry of the discussion, the expiry period.
//
// The subject follows the text: while the subject field is empty or holds what the
// text's first line gives, typing in the text writes that line into it; typing in the
// subject field stops that unless the typed subject equals the derived one. The window
// title is the kind's name, the subject (as it is typed) and the articles the comment
// belongs to. Closing a changed comment asks question 2142 however the close comes;
// WM_CLOSE with wParam 1 saves without asking. The expiry period (none, 7, 30, 91 or
// 365 days, the kind's default in "FloatWnd\<kind>"/"DefExpired") is written only by
// a user with delete permission. Articles, files, Outlook items and mail messages
// dropped on the window become related articles (RelatedDropTarget.h).
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "client/FloatWnd.h"
#include "client/RelationsListWnd.h"
#include "kelmirshare/foundation/UILayout.h"
#include "platform/atl/AtlDialog.h"
#include "platform/wtl/BarWrappers.h"

class CHtmlEditDlgItem;
class CRelatedDropTarget;
namespace QelDataMan {
class MArticleEx;
}

// The editor pane: a child dialog that hands its commands and the editor's change
// notices to the window.
class CFloatEditPane : public ATL::CDialogImpl<CFloatEditPane> {
 public:
  explicit CFloatEditPane(UINT dialogId);
  ~CFloatEditPane() override;
  UINT IDD;

  CHtmlEditDlgItem& Editor() const { return *m_editor; }
  CRelationsEditListWnd& Relations() { return m_relations; }
  // Anchors the controls of the pane's template (the subject field and the editor
  // stretch, the buttons keep to the bottom).
  virtual void AnchorControls();

  BEGIN_MSG_MAP(CFloatEditPane)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 protected:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);

  std::unique_ptr<CHtmlEditDlgItem> m_editor;
  CUILayout m_layout;
  CRelationsEditListWnd m_relations;
  COLORREF m_background;
};

class CFloatArticleWnd : public CFloatWndBase {
 public:
  enum {
    kDialog = 410,
    kRelationsPlace = 1006,
    kRelationsLabel = 1222,
    kPrint = 57607,
    kExpiry = 34197,
    kExpiry7 = 34198,
    kExpiry30 = 34199,
    kExpiryNone = 34200,
    kExpiry91 = 34201,
    kExpiry365 = 34202,
    kExpiryDefault = 34203,
    kExpiryMenu = 357,
    kHelpId = 33701,
    kTitles = 2087,
    kDaysText = 2182,
    kReadOnlyText = 2067,
    kInfoEmptyTitle = 1014,
    kInfoEmptyText = 2091,
    kInfoDefaultKept = 2189,
    kPrevious = 34054,
    kNext = 34055,
    kChildMessage = 34170,
    kParentMessage = 34171,
    kDiscussionView = 34014,
    kToolbar = 283,
    kToolbarId = 0xE800,
    kBold = 34078,
    kItalic = 34079,
    kUnderline = 34080,
    kNewComment = 34067,
    kReplyAll = 34269,
    kForward = 34096,
    kSendCommand = 34062,
  };
  static constexpr UINT kMsgTextChanged = 2359;
  // Posted when the shown article was changed elsewhere while the window held
  // unsaved changes: the question comes once the change's notice has gone round.
  static constexpr UINT kMsgChangedElsewhere = WM_APP + 0x2A0;

  CFloatArticleWnd(long kind, long articleId, QelDataMan::MManagerEx* man, UINT dialogId = kDialog);
  ~CFloatArticleWnd() override;

  // The pane's template with the window's frame.
  SIZE GetDefaultSize() const override;
  CString GetTitle() const override;
  bool SaveModified() override;
  void SetNewItemInit(const NewItem::CNewItemInit& init) override;
  void AddRelatedArticles(const std::vector<long>& ids) override;
  void OnRefreshHint(const MRefreshHint& hint) override;
  bool PreTranslateMessage(MSG* msg) override;
  CHtmlEditDlgItem* GetEditor() const override;
  // The toolbar, where the save button is.
  HWND GetSaveButton() const override;
  POINT GetSaveButtonPoint() const override;
  HWND GetToolbar() const { return m_toolbar.m_hWnd; }
  // True when the window may close; a changed window asks first.
  bool CloseQuery();
  long GetHelpId() const override { return kHelpId; }

  // The stored id of the comment (0 until the first save).
  long GetStoredId() const { return m_storedId; }
  bool IsReadOnly() const { return m_readOnly; }
  bool IsFollowingText() const { return m_followText; }
  long GetExpiryDays() const { return m_expiryDays; }
  void SetExpiryDays(long days);
  // The label of the expiry button for the number of days.
  static CString ExpiryLabel(long days);
  // What the expiry button says.
  CString GetExpiryText() const;
  CFloatEditPane& Pane() const { return *m_pane; }
  // What dragged onto the window becomes a related article (registered on the
  // window; drops on the editor come here too).
  CRelatedDropTarget* GetDropTarget() const { return m_drop.get(); }
  // Whether articles may be related to the window's article: always while it is new,
  // else as the user may change its relations.
  bool CanDropRelated() const;
  // The window shows another stored article in place of its own (a changed one asks
  // first whether to keep the changes; Cancel stays); false when it stayed.
  virtual bool ShowArticle(long articleId);
  // Whether a command of the window is offered and can be chosen now.
  bool IsCommandShown(UINT id) const;
  bool IsCommandEnabled(UINT id) const;

  BEGIN_MSG_MAP(CFloatArticleWnd)
    MESSAGE_HANDLER(kMsgTextChanged, OnTextChanged)
    MESSAGE_HANDLER(kMsgChangedElsewhere, OnChangedElsewhere)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroyArticle)
    NOTIFY_CODE_HANDLER(TBN_DROPDOWN, OnToolbarDropDown)
    NOTIFY_CODE_HANDLER(TTN_GETDISPINFOW, OnToolTipText)
    CHAIN_MSG_MAP(CFloatWndBase)
  END_MSG_MAP()

 protected:
  void CreateContent() override;
  void Layout() override;
  void LoadArticle() override;
  bool QueryClose(WPARAM wParam) override;
  // The keyboard to where writing starts: the text (a message without recipients:
  // its recipients).
  virtual void FocusEditor();
  // Whether the user may not change the article.
  virtual bool ReadOnlyRule(QelDataMan::MArticleEx& article);
  // The query kind of a new article of the window.
  virtual long NewArticleKinds() const;
  // Checks before a save (messages shown); the command that started it, or 0.
  virtual bool Validate(UINT command);
  // Stores the article; false when it could not be stored (the error shown).
  virtual bool Save(UINT command);
  // The article (read once; a new unsaved one for a new comment); null on an error.
  QelDataMan::MArticleEx* Article();
  // Offers a command (shown or hidden, enabled or greyed).
  void SetCommandState(UINT id, bool shown, bool enabled);
  // Previous and next: offered for a stored comment, usable while the main view
  // shows a discussion, whose entries they step through.
  virtual void UpdateNavigation();
  // The entry before or after the shown one on the discussion page; 0 for none.
  long NeighbourInDiscussion(bool next) const;
  void ShowExpiry();
  void Retitle() { SetWindowText(GetTitle()); }

  LRESULT OnTextChanged(UINT, WPARAM, LPARAM, BOOL&);
  // The article changed elsewhere under unsaved changes: the question whether to
  // save them (Yes: stored over the changed article; No: the article as stored now is
  // shown; Cancel: the window goes on with what was typed).
  LRESULT OnChangedElsewhere(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroyArticle(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnToolbarDropDown(int, LPNMHDR, BOOL&);
  LRESULT OnToolTipText(int, LPNMHDR, BOOL&);
  // The menu a drop-down button of the toolbar opens (0: none).
  virtual UINT GetDropDownMenu(UINT button) const;
  // Shows the menu below the toolbar button and runs the command chosen.
  void TrackButtonMenu(UINT button, UINT menuId);
  // The commands of the toolbar as the article allows them.
  virtual void UpdateToolbar();
  // Gives a toolbar button a text beside its image.
  void SetButtonText(UINT id, const CString& text);

  std::unique_ptr<CFloatEditPane> m_pane;
  WTL::CToolBarCtrl m_toolbar;
  std::unique_ptr<CRelatedDropTarget> m_drop;
  std::unique_ptr<QelDataMan::MArticleEx> m_article;
  long m_storedId;
  // The kind as asked for: a new comment of kind 5 is a discussion topic.
  long m_askedKind;
  long m_expiryDays = 0;
  // The pane's template size (the window's default size around it).
  SIZE m_paneSize{0, 0};
  bool m_readOnly = false;
  bool m_deleteRight = true;
  bool m_followText = true;
  bool m_askingChangedElsewhere = false;  // the question is posted and not yet asked
  bool m_settingTitle = false;
  // The commands offered: shown and enabled.
  std::map<UINT, std::pair<bool, bool>> m_commands;
};

// The window of a comment kind (2 or 5), or of an internal message (3), not created
// yet.
std::unique_ptr<CFloatWndBase> MakeCommentWnd(long kind, long articleId, QelDataMan::MManagerEx* man);
