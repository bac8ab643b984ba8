// The related articles of an article, in a pane of its window: a client article list
// (the columns of view 33211) whose rows are the relations of one article. The user
// removes relations (34008, Delete: asked first), pastes or drops articles of the
// theme to relate them, and pastes a picture as a new related document.
//
// CRelationsListWnd is the pane of the related-articles window and of any window whose
// article is stored. CRelationsEditListWnd serves the editor pages: while the edited
// article is new (no id) it only collects rows (AddArticles, drops, a pasted picture's
// new document), which the page relates when it saves the article (GetArticles); once
// the page sets the stored article, it edits relations like the plain pane and also
// takes dropped files, Outlook items and mail messages as new related articles.
//
// A pane without an article has no relations to read again: a refresh keeps the rows
// it collected.
#pragma once

#include <memory>
#include <vector>

#include "client/ArticleListWnd.h"
#include "kelmirshare/find/StoredQuery.h"

namespace VyxClipboard {
class CItems;
}

class CRelationsListWnd : public CArticleListWnd {
 public:
  static constexpr int kPaneId = 1300;
  static constexpr UINT kViewId = 33211;
  static constexpr long kMenuId = 233;
  enum : UINT { kCmdRemove = 34008 };

  // kinds: the relations listed (a VyxQueryArtType mask); man: the data manager (also
  // given by SetArticle).
  explicit CRelationsListWnd(long kinds = QelDataMan::queryAll, QelDataMan::MManagerEx* man = nullptr);
  ~CRelationsListWnd() override;

  // Creates the pane as a visible child with a tab stop and fills it.
  HWND CreatePane(HWND parent);
  // Creates the pane over the rectangle of the dialog's placeholder control (which is
  // hidden) and puts it after the control `after` in the tab order; null when the
  // placeholder is missing.
  HWND CreateAt(HWND dialog, int placeholderId, int afterId);
  // Creates the pane as a child of the window over the rectangle, with the control id.
  HWND Create(HWND parent, const RECT& rc, int id);
  using CArticleListWnd::Create;
  HWND GetHwnd() const { return m_hWnd; }

  // The pane's article: an id of 0 or less empties it. With refresh the rows are read
  // again. Errors leave the pane without article.
  void SetArticle(long articleId, bool refresh);
  void SetArticle(QelDataMan::MManagerEx* man, long articleId, bool refresh);
  // The pane's article id, -1 without one.
  long GetArticleID() const;
  // Shows the relations of the given article once (the pane keeps its own article).
  void ShowArticle(QelDataMan::MArticleEx& article);
  // Only without an article: a row for each id not listed yet; nothing is related.
  void AddArticles(const std::vector<long>& ids);
  // The listed ids in row order.
  std::vector<long> GetArticles() const;
  // Adds every listed article, in row order, to the collection.
  void GetArticles(const QelDataMan::MArticleCol& collection) const;
  bool Contains(long id) const { return m_hWnd && FindItemByData(id) >= 0; }
  void Repaint() const;
  // The title of the first listed document whose file is not here; empty for none.
  CString FindDocumentNotReady();
  // Relates the ids (a row for each not listed yet) and tells the views (action 2).
  void InsertRelated(const std::vector<long>& ids);
  // Relates pasted or dropped articles of the current theme; items of another theme
  // relate nothing.
  void RelateItems(const VyxClipboard::CItems& items);

  using CArticleListWnd::Refresh;
  void Refresh() { Refresh(nullptr); }
  void Refresh(MRefreshHint* hint) override;

  // Removes the relations of the ids from the pane's article and their rows; false on
  // an error.
  virtual bool RemoveRelations(const std::vector<long>& ids);
  // A picture on the clipboard becomes a new document related to the article.
  virtual void PasteBitmap();
  virtual bool CanChangeRelations() const;

  QelDataMan::IEnumerator* GetCollection() override;
  void NewItemOfView() override {}
  void InitSelectionMenu(HMENU menu, const std::vector<long>& ids) override;
  // Asks (1511 for one row, 1512 with the count), then removes the relations.
  void DeleteSelected() override;
  bool CanPaste() const override;
  void Paste() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  // The pane's drop target (for the drags of the tests and of the platform).
  IDropTarget* GetDropTarget() const;

  BEGIN_MSG_MAP(CRelationsListWnd)
    COMMAND_ID_HANDLER(kCmdRemove, OnRemove)
    CHAIN_MSG_MAP(CArticleListWnd)
  END_MSG_MAP()

 protected:
  struct Drops;
  LRESULT OnCreate() override;
  // The drop targets: the program's articles (the editor variant adds outside items).
  virtual void RegisterDrops();
  // Articles dropped onto the pane.
  virtual void OnDropArticles(const VyxClipboard::CItems& items);
  // Appends a row for the article when it is not listed; false when it was.
  bool AppendRow(long id);
  // Whether the drag of articles may end here.
  bool AcceptsArticles() const { return CanChangeRelations(); }

  std::unique_ptr<QelDataMan::MArticleEx> m_article;
  QelDataMan::CQueryPtr m_relations;  // the query the rows are read through
  long m_kinds;
  std::unique_ptr<Drops> m_drops;

 private:
  LRESULT OnRemove(WORD, WORD, HWND, BOOL&);
};

class CRelationsEditListWnd : public CRelationsListWnd {
 public:
  using CRelationsListWnd::CRelationsListWnd;
  bool OpenSelectedInPage() override { return false; }
  bool RemoveRelations(const std::vector<long>& ids) override;
  void PasteBitmap() override;
  bool CanChangeRelations() const override;
  void Refresh(MRefreshHint* hint) override;
  using CRelationsListWnd::Refresh;

 protected:
  void RegisterDrops() override;
  void OnDropArticles(const VyxClipboard::CItems& items) override;
};
