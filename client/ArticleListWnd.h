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
// CFoldersListWnd (33207) lists the folders of a folder (or the top-level ones); the
// folder contents and full-text results are query views (views/QueryViews.h).
#pragma once

#include <map>

#include <functional>
#include <memory>
#include <vector>

#include "client/ArticleDropTarget.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/graphics/ArticleIcon.h"
#include "kelmirshare/controls/lists/BaseListWnd.h"
#include "kelmirshare/services/ShareTool.h"

class CArticleListWnd : public MBaseListWndXMLQuery {
 public:
  // A row value for the cell of one column: a text, or a number (a date, a size) with
  // its display text. FillColumn writes it; a column of -1 takes nothing.
  struct CCellValue : MColumn {
    CCellValue(int column, const CString& text) : m_column(column), m_text(text) {}
    CCellValue(int column, double number, const CString& text)
        : m_column(column), m_number(number), m_text(text), m_isNumber(true) {}
    int m_column;
    double m_number = 0;
    CString m_text;
    bool m_isNumber = false;
  };

  // The row's second line (the auto-preview) and its colour (CLR_INVALID: the list's).
  struct CPreviewValue : MColumn {
    explicit CPreviewValue(const CString& text, COLORREF colour = CLR_INVALID) : m_text(text), m_colour(colour) {}
    CString m_text;
    COLORREF m_colour;
  };

  CArticleListWnd(long kinds, QelDataMan::MManagerEx* man);
  // menuId: the resource id of the view's context menu (0: none).
  CArticleListWnd(long kinds, long menuId, QelDataMan::MManagerEx* man);

  void Refresh(MRefreshHint* hint) override;
  // New articles that the view's query finds get their rows (at the top while the list
  // shows the newest first), shown ones are read again; they are then selected.
  virtual void InsertItems(const std::vector<long>& ids);
  // Reads the article of a shown row again and fills the row in place.
  void RefreshItems(const long& id) override;
  using MBaseListWndXMLQuery::RefreshItems;
  int InsertItem(const MListRecord& record) override;
  using MBaseListWnd::InsertItem;
  void FillItem(long row, const MListRecord& record) override;
  // Title and icons: no text (CDiscussionsListWnd shows it in its rows).
  bool FillItemReadsText() const override { return false; }
  // The row's second part: the article's text as plain lines, read only while the
  // list shows that part.
  void ReadRowData(MRowData* data, const MListRecord& record) override;
  // The text and colour of the row's second line: the article's text in the list's
  // colour.
  virtual void ReadPreviewText(QelDataMan::MArticleEx& article, CString& text, COLORREF& colour);
  void FillColumn(long row, const MColumn* value) override;
  MListRecord GetCurrent(QelDataMan::IEnumerator& items) override;
  void StoreColumns() override;
  // With the page values "PersistColumnsSetting" and "PersistColumnsFolderID" the
  // layout is kept in that folder (property 70), written only with the right to
  // change the folder; otherwise in the settings.
  void InitColumnsGetData(bool resetToDefault, CListColumns& columns) const override;
  void StoreColumns(CListColumns& columns) const override;
  // After a fill: the context pane and, unless the page shows it only while the list
  // has the keyboard ("SBInfoOnlyFocused"), the row count in the status bar.
  void FillRows() override;
  // The selection comes back after the rows: the status bar counts it too.
  void FillRowsKeepSelection() override;
  // The status bar's count of rows (and of selected rows).
  void ShowRowCount() const;
  // After rows came or went by a change elsewhere, in a list of the main view (not
  // "SBInfoOnlyFocused"): the status bar counts them, and after new rows the context
  // pane and the preview show the row now selected.
  void ShowChangedRows(bool added);
  // The folder the list shows (page value "FldId"; 0 for none).
  virtual long GetShownFolder() const { return GetParams().GetValueL(u"FldId"); }

  // ---- the view's query: the page's "FindXML", else the shown folder's, else the
  // view's kinds; sorted by the general column the list is sorted by.
  CString GetXMLQuery() const override;
  virtual bool AddFolderQuery(CXMLQueryBuild& builder) const;
  void AddSortQueryImpl(CXMLQueryBuild& builder) const override;
  // A row value of images (and a text) for the cell of one column.
  struct CImagesValue : MColumn {
    CImagesValue(int column, const CMLImages& images, const CString& text)
        : m_column(column), m_images(images), m_text(text) {}
    int m_column;
    CMLImages m_images;
    CString m_text;
  };
  // The general columns beside "Img", "Title" and "Sharing": "Modified", "Created",
  // "Modifier" and "Creator" from the article's change record; "SeeAlso" (the related
  // articles' icons, at most 5, "..." for more), "HotLink" and "Categories" (the
  // categories' shapes, and the names of those without one).
  int InsertColumn(const CString& name) override;
  CString GetColumnTitle(const CString& name) override;
  void DeleteAllColumns() override;

  // ---- commands of the list (ArticleListCommands.cpp)
  // Whether the opened theme is read-only (also when that cannot be told).
  static bool IsReadOnlyTheme();
  long GetMenuId() const { return GetSecondID(); }
  const CString& GetReportName() const { return m_reportName; }
  // The shown folder when it is one articles may be filed into: the theme is not
  // read-only and the folder has no stored query. False on any error.
  bool IsPlainFolderShown() const;
  virtual void ShowProperties(long id);
  // A new article of the kinds, under the shown folder when one is shown.
  virtual void NewItem(long kinds);
  virtual void NewItemOfView() { NewItem(GetQueryArtType()); }
  // A new article of the kinds from a view that shows no folder (the new-item commands
  // of the frame's menus and buttons): true when the view made it itself (a category's
  // list gives it the category); false leaves it to the frame.
  virtual bool NewItemWithoutFolder(long /*kinds*/) { return false; }
  // The view's context menu (its first submenu) prepared for the selection; null
  // without a menu id. The caller destroys it through the holder.
  HMENU LoadContextMenu(HMENU* holder);
  virtual void InitSelectionMenu(HMENU menu, const std::vector<long>& ids);
  virtual void AdjustContextMenu(HMENU menu);
  // Ordering missing files (34104), removing hot links (34125) and sharing like the
  // folders (34268), each where the selection allows it.
  void PrepareDocumentAndLinkCommands(HMENU menu, const std::vector<long>& ids);
  // Taking off hold (34073, greyed without a shared row), moving document files
  // (34138, only for a document row whose file is here) and fetching the master copy
  // (34147, one article whose master copy is elsewhere and that the user may change).
  void PrepareFileAndMasterCommands(HMENU menu, const std::vector<long>& ids);
  virtual bool CanPasteIntoDocument(const std::vector<long>& ids);
  virtual void DeleteSelected();
  virtual bool CanDelete() { return true; }
  // Removes the selected articles (permanently, or out of the shown folder). The ids
  // removed go to removed. False on an error or when the folder refused.
  virtual bool RemoveSelected(bool permanent, bool deleteFiles, std::vector<long>& removed);
  virtual bool CanPaste() const;
  virtual bool CanPasteAsRelation() const;
  bool CanPasteAsShortcut() const;
  virtual void Paste();
  virtual void PasteAsRelation();
  // With a plain folder shown and no articles on the clipboard: a text becomes a new
  // comment (about the selected articles, else in the folder), a picture a document.
  void PasteOtherContent();
  // The clipboard pasted into one article (34150): articles become related to it, a
  // text a new comment about it, a picture a document related to it (filed in the
  // folder as well when one is given). Nothing in a read-only theme.
  void PasteInto(long articleId, long folderId);
  // A text or a picture on the clipboard pasted for the articles (none: into the
  // folder), as PasteOtherContent does for the selection.
  void PasteOtherContentFor(const std::vector<long>& ids, long folderId);
  // The articles on the clipboard become related to each of the articles.
  void RelateClipboardArticles(const std::vector<long>& ids);
  // Each of the articles gets the others as related articles (never itself).
  void RelateArticles(const std::vector<long>& ids, const std::vector<long>& others);
  void Cut();
  // Only when the context menu has 32810: a comment on the articles. True when a
  // window was opened.
  virtual bool NewLinkedArticle(const std::vector<long>& ids);
  virtual void OnDoubleClickItem(const NOTIFYPOSITION& pos);
  virtual bool OpenSelectedInPage();
  // The view's report (its report name's template) over all rows, or over the
  // selected ones; a template that does not parse is named (information 1540).
  virtual void ShowReport(bool selectedOnly);
  // The action on each selected article, the row refreshed after each; the refresh
  // hint of the action (0: none) for what was done. An action answering false ends
  // the loop.
  void ForEachSelectedArticle(UINT command, const std::function<bool(QelDataMan::MArticleEx&)>& action,
                              MRefreshHint::Action refresh);
  // Shows the single selected row's article in the context pane while the list has
  // the keyboard focus.
  void UpdateContextPane();
  // Handles the keys of the list: Space marks read (when the option says so), Delete,
  // F2 and the clipboard keys run their commands. True when consumed.
  BOOL PreTranslateMessage(MSG* msg) override;
  void ShowContextMenu(POINT screen, bool fromKeyboard);
  // Takes articles and message files dropped onto the list into the shown folder.
  void AcceptDrops();
  // Opens the article of the row as a double click does.
  void OpenRow(int row);
  // The ids of the selected rows, in the list's order.
  std::vector<long> SelectedIds() const;
  // Whether the article has a history to show (34126): a document, or any article of a
  // theme that keeps histories.
  bool HasHistory(long id) const;
  // The bits of the sharing menu for the selection (ArticleCmd_GetShareMenuState).
  int ShareMenuState();

  BEGIN_MSG_MAP(CArticleListWnd)
    MESSAGE_HANDLER(OCM__BASE + WM_NOTIFY, OnReflectedNotify)
    MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
    MESSAGE_HANDLER(WM_NOTIFY, OnBeginDrag)
    MESSAGE_HANDLER(WM_COMMAND, OnListCommand)
    MESSAGE_HANDLER(WM_COMMAND, OnShareCommand)
    CHAIN_MSG_MAP(MBaseListWndXMLQuery)
  END_MSG_MAP()

 protected:
  LRESULT OnReflectedNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
  // 1228 from the inner list: the selected articles dragged out, from the shown folder.
  LRESULT OnBeginDrag(UINT, WPARAM, LPARAM, BOOL&);
  bool m_dragEnabled = true;
  // The commands on the selection (ArticleListCommands.cpp); unhandled ones go on.
  LRESULT OnListCommand(UINT, WPARAM, LPARAM, BOOL&);
  // Label editing of the title: allowed with the right to edit; a new title is stored.
  LRESULT OnLabelEdit(NMHDR* hdr);
  CString m_reportName = u"articles";
  int m_colModified = -1;
  int m_colCreated = -1;
  int m_colModifier = -1;
  int m_colCreator = -1;
  int m_colSeeAlso = -1;
  int m_colHotLink = -1;
  int m_colCategories = -1;
  // The index of the categories' shape list in the control (-1 until first needed).
  int m_shapesList = -1;
  // The index of the role pictures (the small faces) in the control (-1 until needed).
  int m_facesList = -1;
  // The system's file icons of document rows, and their index in the control (-1 until
  // the first document row).
  long m_shellList = -1;
  std::unique_ptr<CArticleIconsEntitiesWnd> m_fileIcons;
  // A role's name with its picture, when it has one, for the cell of a column.
  MColumn* RoleValue(int column, const RoleCache::MRoleInfo& role);
  // With "SBInfoOnlyFocused" the row count shows when the list gets the keyboard.
  void OnInnerFocus(bool gained) override;
  // The related articles' images of a row.
  virtual void ReadSeeAlso(MRowData* data, QelDataMan::MArticleEx& article);
  void OnToolTip(GETTOOLTIP& tip) override;
  // The column under the cursor while the context menu runs 32804.
  int m_menuColumn = -1;
  // 34074 answers the sharing menu's bits; the sharing commands and role items act on
  // the selection.
  LRESULT OnShareCommand(UINT, WPARAM, LPARAM, BOOL&);
  // The folder whose articles are being enumerated.
  std::unique_ptr<QelDataMan::MArticleEx> m_folder;
  // Whether the list is sorted by creation date, newest first.
  bool IsSortedNewestFirst() const;

 private:
  std::unique_ptr<CArticleDropTarget> m_drop;
  // The row being completed takes its article's property values from a block read for
  // it and the rows after it (one statement for many rows instead of one per row).
  void OnShowRowDataIter() override;
  void TakeBlockValues(QelDataMan::MArticleEx& article);
  std::map<long, QelDataMan::CVyxArtPropValues> m_blockValues;
  size_t m_blockRows = kFirstBlockRows;
  static constexpr size_t kFirstBlockRows = 32;
  static constexpr size_t kMostBlockRows = 512;
};

class CFoldersListWnd : public CArticleListWnd {
 public:
  explicit CFoldersListWnd(QelDataMan::MManagerEx* man);
  QelDataMan::IEnumerator* GetCollection() override;
};
