// The client's lists filled from a query: the results of the find dialog (33198), the
// special selections (33199 and their theme-top forms 33400-33499), the lists of a
// stored query code (problem items 33112, sync problems 33005, broken document links
// 33600), the recently used articles (33049, 33099), the today overview (33229) and
// the search on the theme server (34288). An empty list says why it is empty instead
// of showing nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/ArticleListWnd.h"
#include "kelmirshare/find/StoredQuery.h"

// The view of the find dialog's results of several kinds (also the stand-in for a
// kind whose own list is missing).
inline constexpr UINT kFindResultsView = 33198;

// The lines of the empty-list texts.
enum EmptyListText : int { kEmptyDefault = 0, kEmptyNoHits = 1, kEmptyNothingFound = 2 };
// Line n of the empty-list texts, for the list.
void SetEmptyListText(CMultiLinesListBoxImpl& list, EmptyListText line);
// The compact look of the theme-top forms: flat header, no selection shown without
// the focus.
void InitQueryListLook(CMultiLinesListBoxImpl& list);

// The articles of every kind that the page's query document ("FindXML") finds; a
// document row shows its file size after its title. New items and pasting as related
// only where a plain folder is shown.
class CQueryListWnd : public CArticleListWnd {
 public:
  explicit CQueryListWnd(QelDataMan::MManagerEx* man, long kinds = QelDataMan::queryAllTypes);
  void Open(const MPageParms& parms) override;
  void FillItem(long row, const MListRecord& record) override;
  // "FindXML" when the page has one; else the articles of the shown folder or, without
  // one, every article of the list's kinds; then the list's sort.
  CString GetXMLQuery() const override;
  void NewItemOfView() override;
  void InitSelectionMenu(HMENU menu, const std::vector<long>& ids) override;
  bool CanPasteAsRelation() const override;
};

// A folder's articles or the full-text hits of a text. The find type's low byte 5
// asks the search for hit contexts, shown as the rows' second line with the hits in
// bold (34312 switches them on and off); above it the bits of the search (0x200 the
// text, 0x2000 exactly that text).
class CFullTextListWnd : public CQueryListWnd {
 public:
  enum : UINT { kCmdHitContext = 34312 };
  enum : long { kFindText = QelDataMan::fndText, kFindExact = QelDataMan::fndEqualExactly,
                kFindContext = QelDataMan::fndTextWithContext };
  using CQueryListWnd::CQueryListWnd;
  void Open(const MPageParms& parms) override;
  QelDataMan::IEnumerator* GetCollection() override;
  void FillColumn(long row, const MColumn* value) override;
  void AdjustContextMenu(HMENU menu) override;
  // Switches the hit contexts on or off and fills the list again.
  void ToggleHitContext();
  long GetFindType() const { return m_findType; }
  bool IsTextMode() const { return m_textMode; }
  const CString& GetSearchText() const { return m_searchText; }
  // The preview text with its hit marks as HTML bold.
  static CString HitsAsHtml(const CString& text);

  BEGIN_MSG_MAP(CFullTextListWnd)
    COMMAND_ID_HANDLER(kCmdHitContext, OnHitContext)
    CHAIN_MSG_MAP(CQueryListWnd)
  END_MSG_MAP()

 protected:
  CString m_searchText;
  bool m_textMode = false;
  long m_findType = kFindText;

 private:
  LRESULT OnHitContext(WORD, WORD, HWND, BOOL&) {
    ToggleHitContext();
    return 0;
  }
};

// What a folder holds (page value "FldId"; 32782, 33210, 34351), or without a folder
// the full-text hits of the page value "text" (34351: exactly that text). A change of
// the shown folder itself fills the list again.
class CFolderContentsWnd : public CFullTextListWnd {
 public:
  explicit CFolderContentsWnd(QelDataMan::MManagerEx* man);
  QelDataMan::IEnumerator* GetCollection() override;
  void Open(const MPageParms& parms) override;
  void Refresh(MRefreshHint* hint) override;
};

// A special selection: the page value "type" (33199) or the view id itself names it.
class CSpecialViewWnd : public CQueryListWnd {
 public:
  using CQueryListWnd::CQueryListWnd;
  void Open(const MPageParms& parms) override;
  CString GetXMLQuery() const override;
  virtual long GetSpecialViewID() const;
  // The unread selection refuses deletion with warning 5036: reading an article is
  // what takes it out of that list.
  virtual bool CanDelete();
  bool IsUnreadSelection() const;
};

// The theme-top form of a special selection (33400-33499): the selection of its full
// view (id - 300).
class CSpecialViewMiniWnd : public CSpecialViewWnd {
 public:
  explicit CSpecialViewMiniWnd(QelDataMan::MManagerEx* man);
  long GetSpecialViewID() const override;
};

// The articles of one stored query code; the page values "QueryCode", "QueryArtTypes",
// "QueryXML" and "QueryParentID" change the query, "FindXML" replaces it.
class CQueryCodeListWnd : public CQueryListWnd {
 public:
  CQueryCodeListWnd(QelDataMan::MManagerEx* man, long code);
  void Open(const MPageParms& parms) override;
  CString GetXMLQuery() const override;
  const QelDataMan::CVyxQueryData& GetQueryData() const { return m_query; }

 protected:
  QelDataMan::CVyxQueryData m_query;
};

// Articles the background manager's scans marked as problem items; the row's second
// line says what is wrong. Closing the view rescans (theme setting 64 set) or clears
// the marks.
class CProblemItemsWnd : public CQueryCodeListWnd {
 public:
  explicit CProblemItemsWnd(QelDataMan::MManagerEx* man);
  ~CProblemItemsWnd() override;
  void Open(const MPageParms& parms) override;
  void ReadPreviewText(QelDataMan::MArticleEx& article, CString& text, COLORREF& colour) override;
  // What closing the view does for the theme: rescan or clear the marks.
  static void OnClosed(QelDataMan::MManagerEx& man);

 private:
  // Only a view that was opened closes: one made just to learn whether the view
  // can be made (the frame's command states) leaves the marks alone.
  bool m_opened = false;
};

// Articles whose last synchronisation failed, with the problem as their second line;
// a second after it opens the view offers to restore them all from the server.
class CSyncProblemsWnd : public CQueryCodeListWnd {
 public:
  static constexpr long kMenuId = 369;
  enum : UINT { kCmdRestore = 34191 };
  explicit CSyncProblemsWnd(QelDataMan::MManagerEx* man);
  // The restore (34191) greyed without a selection.
  void InitSelectionMenu(HMENU menu, const std::vector<long>& ids) override;
  void Refresh(MRefreshHint* hint) override;
  void ReadPreviewText(QelDataMan::MArticleEx& article, CString& text, COLORREF& colour) override;
  // Restore tasks for the articles (the background manager fetches them again).
  void Restore(const std::vector<long>& ids);
  void AskRestoreAll();

  BEGIN_MSG_MAP(CSyncProblemsWnd)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    COMMAND_ID_HANDLER(kCmdRestore, OnRestore)
    CHAIN_MSG_MAP(CQueryCodeListWnd)
  END_MSG_MAP()

 protected:
  LRESULT OnCreate() override;

 private:
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRestore(WORD, WORD, HWND, BOOL&);
};

// Documents whose files are missing (stored query 35). A second after it opens, the
// view offers its ways of repair (dialog 348). The user points a document at its file
// by hand (34178, also a double click), and the move carries over to the other
// documents that lay in the same folder and whose content is found at the new place;
// or gives up the links of published documents (34177). The list that empties
// returns to the theme top page; closing it after a change asks the background
// manager to mark the broken links anew. The search (34184) looks for the files by
// content in the folders they lay in and, when the user wants it, on every local disk,
// behind a progress window.
class CBrokenLinksListWnd : public CQueryCodeListWnd {
 public:
  static constexpr long kMenuId = 337;
  enum : UINT { kCmdRemoveLinks = 34177, kCmdRelink = 34178, kCmdSearch = 34184, kTimerNotice = 1, kTimerSearch = 2 };
  // From the search's thread: the choice after the folders were searched (dialog
  // 1066 with the option flags of wParam): 1 search the disks, 2 give up the links,
  // 3 leave them.
  static constexpr UINT kMsgSearchChoice = 2354;
  // The choice without its first option (the disks were searched already).
  static constexpr UINT kChoiceDisksSearched = 0x10;
  // The roots a search of every local disk starts from.
  using DiskRootsFn = std::vector<std::string> (*)();
  static DiskRootsFn s_diskRoots;
  explicit CBrokenLinksListWnd(QelDataMan::MManagerEx* man);
  ~CBrokenLinksListWnd() override;
  void InitSelectionMenu(HMENU menu, const std::vector<long>& ids) override;
  void DeleteSelected() override;
  void OnDoubleClickItem(const NOTIFYPOSITION& pos) override;
  // The document's link becomes the file when it holds the document's content (or
  // the user agrees, when asking is allowed; a document on hold takes it as it is).
  bool Relink(QelDataMan::MArticleEx& document, const CString& path, bool mayAsk);
  // Relinks the single selected document to a file the user chooses, then the other
  // rows whose files lay where the chosen one's did.
  void RelinkByHand();
  // Gives up the links of the selected documents; stops at the first that is not
  // published (notice 1064).
  void RemoveLinks();
  // The notice of the ways of repair: 1 search, 6 by hand, 2 the theme top page.
  void ShowNotice();
  // Searches the files of the selected rows (all rows when none is selected) and then
  // does what the user chose for the rest.
  void Search();
  // The prefixes of the old and the new path that a move replaced: from their ends
  // backwards while they agree, then forward to the next separator.
  static void MovedPrefixes(const CString& oldPath, const CString& newPath, CString& oldPrefix, CString& newPrefix);
  bool IsChanged() const { return m_changed; }
  // Sends the main window to the theme top page when no row is left; true then.
  bool GoHomeIfEmpty();

  BEGIN_MSG_MAP(CBrokenLinksListWnd)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(kMsgSearchChoice, OnSearchChoice)
    COMMAND_ID_HANDLER(kCmdRemoveLinks, OnCommand)
    COMMAND_ID_HANDLER(kCmdRelink, OnCommand)
    COMMAND_ID_HANDLER(kCmdSearch, OnCommand)
    CHAIN_MSG_MAP(CQueryCodeListWnd)
  END_MSG_MAP()

 protected:
  LRESULT OnCreate() override;

 private:
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(WORD, WORD id, HWND, BOOL&);
  LRESULT OnSearchChoice(UINT, WPARAM flags, LPARAM, BOOL&);
  // Gives up the links of every row.
  void RemoveAllLinks();
  bool m_changed = false;
};

// The 25 articles used last, most recent first; articles are taken out of the list
// (34008), never deleted from it.
class CRecentlyUsedWnd : public CQueryListWnd {
 public:
  static constexpr long kMenuId = 335;
  enum : UINT { kCmdRemove = 34008 };
  explicit CRecentlyUsedWnd(QelDataMan::MManagerEx* man);
  // Taking out (34008) only in a writable theme and for a selection.
  void InitSelectionMenu(HMENU menu, const std::vector<long>& ids) override;
  CString GetXMLQuery() const override;
  void Refresh(MRefreshHint* hint) override;
  virtual bool CanDelete();
  // Takes the articles out of the list: their date of last use goes; one refresh hint
  // names them all.
  void RemoveFromList(const std::vector<long>& ids);

  BEGIN_MSG_MAP(CRecentlyUsedWnd)
    COMMAND_ID_HANDLER(kCmdRemove, OnRemove)
    CHAIN_MSG_MAP(CQueryListWnd)
  END_MSG_MAP()

 private:
  LRESULT OnRemove(WORD, WORD, HWND, BOOL&);
};

// The overview of today: events, due tasks, documents and internal messages in titled
// groups, as the page value "ParamXML" chooses them.
class CTodayListWnd : public CArticleListWnd {
 public:
  explicit CTodayListWnd(QelDataMan::MManagerEx* man);
  void Open(const MPageParms& parms) override;
  void FillRowsImpl() override;
  // The query of a group (0 event, 1 task, 2 document, 3 message) for its mode; empty
  // for mode 0.
  CString GroupQuery(int group, long mode) const;
  long Mode(int group) const { return m_modes[group]; }

 private:
  void AddGroup(const CString& title, int image, const CString& query);
  long m_modes[4] = {0, 0, 0, 0};
  long m_today;
};

// The search on the theme server's full-text index (the page value "text").
class CServerFindWnd : public CFullTextListWnd {
 public:
  using CFullTextListWnd::CFullTextListWnd;
  void Open(const MPageParms& parms) override;
  QelDataMan::IEnumerator* GetCollection() override;
};

// The views of this directory by id: null for an id that is not theirs. The view is
// not created yet as a window.
std::unique_ptr<IViewContainerItem> MakeQueryViewItem(UINT viewId, QelDataMan::MManagerEx* man);
