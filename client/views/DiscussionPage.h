// The discussion page (view 34014): one topic as the first row and its replies below
// it as an indented tree. Each entry's title cell starts with its state image: 14
// preview closed, 15 open, 61 and 62 the same with the sub-thread collapsed (an entry
// without text always shows 15); a click on it opens or closes the entry's text.
// Preview and collapse states are kept in the articles (0x10007, 0x10008). The
// comment window steps through the entries with SelectNext and SelectPrev.
#pragma once

#include "client/ArticleListWnd.h"

class CDiscussionsListWnd : public CArticleListWnd {
 public:
  enum : int { kClosed = 14, kOpen = 15, kClosedCollapsed = 61, kOpenCollapsed = 62 };
  enum : UINT {
    kOpenPreviews = 34015,
    kClosePreviews = 34016,
    kToggleCollapse = 34017,
    kOpenAll = 34018,
    kCloseAll = 34019,
    kNextUnread = 34135
  };

  explicit CDiscussionsListWnd(QelDataMan::MManagerEx* man);

  void Open(const MPageParms& parms) override;
  QelDataMan::IEnumerator* GetCollection() override;
  void FillRows() override;
  void FillRowsKeepSelection() override;
  int AddItem(const MListRecord& record, int row) override;
  void FillItem(long row, const MListRecord& record) override;
  bool FillItemReadsText() const override { return true; }
  void InitColumns(bool resetToDefault) override;
  void RemoveItem(int row) override;
  void InitSelectionMenu(HMENU menu, const std::vector<long>& ids) override;
  bool NewLinkedArticle(const std::vector<long>& ids) override;
  void OnDoubleClickItem(const NOTIFYPOSITION& pos) override;
  void DeleteSelected() override;
  void Refresh(MRefreshHint* hint) override;
  using IViewContainerItem::Refresh;

  // The entry after (before) the one of the article, selected; -1 when there is none.
  long SelectNext(long articleId);
  long SelectPrev(long articleId);
  long GetTopicId() const { return m_topicId; }
  // The state a row shows (14, 15, 61 or 62); -1 without one.
  int GetRowState(int row) const;

  BEGIN_MSG_MAP(CDiscussionsListWnd)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(OCM__BASE + WM_NOTIFY, OnNotify)
    COMMAND_RANGE_HANDLER(kOpenPreviews, kCloseAll, OnEntryCommand)
    COMMAND_ID_HANDLER(kNextUnread, OnEntryCommand)
    CHAIN_MSG_MAP(CArticleListWnd)
  END_MSG_MAP()

 private:
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEntryCommand(WORD, WORD id, HWND, BOOL&);
  // Puts the row into the state 14 or 15, keeping a collapsed mark it shows.
  void SetRowState(int row, int state);
  // The state image from the article: its text and its collapse mark.
  void SetStateFromArticle(int row, const QelDataMan::MArticleEx& article);
  // A new row's state: open when the article's preview was left open.
  void SetNewRowState(int row, const QelDataMan::MArticleEx& article);
  void InsertReplies(QelDataMan::MArticleEx& article, bool recurse);
  void StorePreviews();
  void SelectAfterFill();
  void SelectRow(int row);

  long m_topicId = -1;
  long m_selectId = -1;
};
