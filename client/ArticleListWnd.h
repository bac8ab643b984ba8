// The client's article lists. CArticleListWnd is their base: rows are articles with
// their icon and title, a double click opens the article (Open of the article
// command, else its properties), and refresh hints keep the rows current: a hint
// the list itself sent is ignored, a change to the shown folder fills the list
// again, a new article goes to the top only while the list is sorted by creation
// date, newest first (elsewhere the list fills again), deleted articles go.
// The column layout is stored only with the right to write the theme. Under its
// first line a row shows the article's text (the auto-preview), never the title again;
// an article without text has no second line.
//
// CFoldersListWnd (33207) lists the folders of a folder (or the top-level ones);
// CFolderContentsWnd (32782, 33210, 34351) lists what a folder holds (page value
// "FldId") or what the full-text search finds (page value "text").
#pragma once

#include <memory>
#include <vector>

#include "client/ArticleDropTarget.h"
#include "kelmirshare/controls/lists/BaseListWnd.h"

class CArticleListWnd : public MBaseListWndXMLQuery {
 public:
  CArticleListWnd(long kinds, QelDataMan::MManagerEx* man);

  void Refresh(MRefreshHint* hint) override;
  int InsertItem(const MListRecord& record) override;
  using MBaseListWnd::InsertItem;
  void FillItem(long row, const MListRecord& record) override;
  // The row's second part: the article's text as plain lines, read only while the
  // list shows that part.
  void ReadRowData(MRowData* data, const MListRecord& record) override;
  void FillColumn(long row, const MColumn* value) override;
  MListRecord GetCurrent(QelDataMan::IEnumerator& items) override;
  void StoreColumns() override;
  using MBaseListWnd::StoreColumns;
  // The folder the list shows (0 for none).
  virtual long GetShownFolder() const { return 0; }
  // Takes articles and message files dropped onto the list into the shown folder.
  void AcceptDrops();
  // Opens the article of the row as a double click does.
  void OpenRow(int row);
  // The ids of the selected rows, in the list's order.
  std::vector<long> SelectedIds() const;
  // The bits of the sharing menu for the selection (ArticleCmd_GetShareMenuState).
  int ShareMenuState();

  BEGIN_MSG_MAP(CArticleListWnd)
    MESSAGE_HANDLER(OCM__BASE + WM_NOTIFY, OnReflectedNotify)
    MESSAGE_HANDLER(WM_COMMAND, OnShareCommand)
    CHAIN_MSG_MAP(MBaseListWndXMLQuery)
  END_MSG_MAP()

 protected:
  LRESULT OnReflectedNotify(UINT, WPARAM, LPARAM, BOOL&);
  // 34074 answers the sharing menu's bits; the sharing commands and role items act on
  // the selection.
  LRESULT OnShareCommand(UINT, WPARAM, LPARAM, BOOL&);
  // The folder whose articles are being enumerated.
  std::unique_ptr<QelDataMan::MArticleEx> m_folder;
  // Whether the list is sorted by creation date, newest first.
  bool IsSortedNewestFirst() const;

 private:
  std::unique_ptr<CArticleDropTarget> m_drop;
};

class CFolderContentsWnd : public CArticleListWnd {
 public:
  explicit CFolderContentsWnd(QelDataMan::MManagerEx* man);
  QelDataMan::IEnumerator* GetCollection() override;
  long GetShownFolder() const override { return GetParams().GetValueL(u"FldId"); }
  void Open(const MPageParms& parms) override;
};

class CFoldersListWnd : public CArticleListWnd {
 public:
  explicit CFoldersListWnd(QelDataMan::MManagerEx* man);
  QelDataMan::IEnumerator* GetCollection() override;
  long GetShownFolder() const override { return GetParams().GetValueL(u"FldId"); }
};
