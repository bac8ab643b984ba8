// The editor page of an article window: a modeless dialog that fills the window and
// edits one article (a task today). CFloatPage owns the article and the new-item
// data, loads or creates the article, tracks changes (" *" in the window title after
// the first change the user makes; filling the dialog is no change), shows the
// related articles, runs the buttons of its bottom row (print, categories, share)
// and OK and Cancel, and sends the refresh hint after a save. A page class supplies
// its dialog, the type of its new articles, Validate, Exchange, SavePage and GetTitle.
//
// OK saves (the page stays open when that fails) and asks the background manager to
// index the article again; OK and Cancel then destroy the dialog and post WM_CLOSE
// with wParam 1 to the window, which closes without a question.
#pragma once

#include <memory>
#include <vector>

#include "client/RelationsListWnd.h"
#include "kelmirshare/datamanager/NewItem.h"
#include "kelmirshare/foundation/UILayout.h"
#include "platform/atl/AtlDialog.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class MManagerEx;
class MArticleEx;
}  // namespace QelDataMan
class MRefreshHint;
class CHtmlEditDlgItem;

// The question asked before an article window with unsaved changes closes: "The
// changes you made have not been saved..." (Yes stores, No drops, Cancel stays).
constexpr int kQuestionSave = 2142;

class CFloatPage : public ATL::CDialogImpl<CFloatPage> {
 public:
  enum {
    kOk = 1,
    kCancel = 2,
    kPageIcon = 1061,
    kRelationsPlace = 1006,
    kPrint = 57607,
    kCategories = 57611,
    kShare = 57608,
    kOutlookItem = 57609,
    kRefreshTimer = 101,
  };
  enum Direction { toControls = 0, toArticle = 1 };
  // The dialog template (it may be chosen again before the dialog is made).
  UINT IDD;

  // newKinds: the query kind of a new article; reportName: the report template of
  // the print button (empty: no printing).
  CFloatPage(QelDataMan::MManagerEx* man, UINT dialogId, long newKinds, const char16_t* reportName);
  ~CFloatPage() override;

  // Reads the article (0: a new unsaved article of the page's kind) and, when the
  // dialog exists, fills it. Errors leave the page without article.
  void Load(long articleId);
  void ReadPermissions();
  // Takes a prepared, unsaved article of the page's kind over and, when the dialog
  // exists, fills it again.
  void SetArticle(std::unique_ptr<QelDataMan::MArticleEx> article);
  // The first fill of the dialog: editable by permission, Exchange to the controls,
  // and the page counts as unchanged afterwards.
  void Refill();
  // The page's SavePage; on success the page is unchanged and no longer new, and the
  // window title is the page's title when retitle is set.
  bool Save(bool retitle);
  // True for a read-only or stored article; else saves a valid new article (info
  // 1099 and false for an invalid one).
  bool SaveIfNew();
  // True when the window may close; a changed page asks question 2142 (Yes saves).
  bool CloseQuery(bool retitle);
  void MarkModified();
  void SendSavedHint();
  // Files a new article under its parents (permissions, keyword) after it is stored.
  void InitNewItem();
  void SetNewItemInit(const NewItem::CNewItemInit& init) { m_newItemInit = init; }
  const NewItem::CNewItemInit& GetNewItemInit() const { return m_newItemInit; }

  bool IsModified() const { return m_modified; }
  bool IsNew() const { return m_isNew; }
  bool IsReadOnly() const { return m_readOnly; }
  QelDataMan::MArticleEx* Article() const { return m_article.get(); }
  long GetArticleId() const;
  CRelationsEditListWnd& Relations() { return m_relations; }

  virtual CString GetTitle() = 0;
  // Offers the message to the page: 1 handled, 0 not, -1 not and not further.
  virtual int PreTranslateMessage(MSG* msg);
  // Creates the dialog as the window's child.
  virtual HWND CreatePage(HWND parent) { return Create(parent); }
  // Articles the new article is to be related to: into the related-articles pane.
  virtual void AddRelatedArticles(const std::vector<long>& ids);
  // The field of the article's title.
  virtual int TitleControl() const { return 1003; }
  // Where the keyboard goes when the window opens: the title.
  virtual int FirstFocusControl() const { return TitleControl(); }
  // A refresh hint of the theme: the page's lists.
  virtual void OnRefreshHint(const MRefreshHint& hint);
  // The page's HTML editor, when it has one.
  virtual CHtmlEditDlgItem* GetEditor() const { return nullptr; }
  // Shows the report template of the name for the article; errors are shown.
  static void PrintReport(QelDataMan::MManagerEx& man, long articleId, const CString& reportName);

  BEGIN_MSG_MAP(CFloatPage)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 protected:
  virtual bool Validate(bool show) = 0;
  virtual void Exchange(Direction direction) = 0;
  virtual bool SavePage() = 0;
  virtual void OnPageSize() {}

  void OnOkCancel(UINT id);
  void Print();
  void ShareWithTheme();
  // The item of the desktop's store (Outlook's) the article is linked to, in its
  // program (the button shows only for a linked article).
  void ShowOutlookItem();
  void AssignCategories();
  // The title of a new article: item `item` of the new-item titles followed by the
  // new article's parents (the separator left out when there is none).
  CString NewItemTitle(int item);
  // The trimmed title field must not be empty: info 1014 and the keyboard to the field
  // when show is set.
  bool ValidateTitle(bool show);
  // Every article listed in the related-articles pane becomes a related article of
  // the stored article (relations of kind 1).
  void RelateListedArticles();
  // Offers the message to the page's HTML editor while the keyboard is in it: 1
  // translated, -1 not to be offered further, 0 not taken.
  int OfferToEditor(CHtmlEditDlgItem& editor, MSG* msg) const;
  // The image of the large list-view image list as the page's icon.
  void SetPageIcon(int image);
  void InitButtons();

  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);

  QelDataMan::MManagerEx* m_man;
  std::unique_ptr<QelDataMan::MArticleEx> m_article;
  NewItem::CNewItemInit m_newItemInit;
  long m_newKinds;
  CString m_reportName;
  bool m_isNew = true;
  bool m_readOnly = true;
  bool m_modified = false;
  bool m_titleMarked = false;
  bool m_loading = false;
  CUILayout m_layout;
  CRelationsEditListWnd m_relations;
};
