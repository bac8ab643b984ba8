// The versions of one document (the page value "ArtId"), newest first, in the pane of
// its links window. Versions by one person within a week fold into a group under the
// newest of them; a group opens and closes by its image or the Right and Left keys. A
// double click opens an older version as a read-only copy, so that the old file is
// seen without being changed; the document itself opens as usual.
//
// While the document is on hold or has local changes not synced yet, the first row is
// the local copy and the second stands for the version on the server; a double click
// on it chooses between dropping the local copy and keeping it as a version of its
// own. The user moves comments between neighbouring versions, deletes older versions
// (32844; never the document itself), makes an older version's file the current one
// (34347) and, with the right to write the document, drops another document or a file
// onto the pane as its new content (asked first).
#pragma once

#include <memory>
#include <vector>

#include "client/ArticleListWnd.h"
#include "platform/atl/AtlDialog.h"

class CLinksListWnd : public CArticleListWnd {
 public:
  static constexpr UINT kViewId = 33003;
  // One version in chain order: its modifier and date of change, and whether it is
  // folded into a group or heads one.
  struct Version {
    long id = 0;
    long role = 0;
    double date = 0;
    bool folded = false;
    bool head = false;
  };

  static constexpr long kMenuId = 301;
  enum : UINT { kCmdMoveNewer = 34213, kCmdMoveOlder = 34214, kCmdMoveClickedNewer = 34256,
                kCmdMoveClickedOlder = 34257, kCmdMakeCurrent = 34347, kTimerDrop = 301 };

  explicit CLinksListWnd(QelDataMan::MManagerEx* man);
  ~CLinksListWnd() override;
  void Open(const MPageParms& parms) override;
  void FillRows() override;
  void FillRowsImpl() override;
  void FillItem(long row, const MListRecord& record) override;
  void ReadRowData(MRowData* data, const MListRecord& record) override;
  void Refresh(MRefreshHint* hint) override;
  void InitSelectionMenu(HMENU menu, const std::vector<long>& ids) override;
  bool CanDelete() override { return false; }
  bool RemoveSelected(bool permanent, bool deleteFiles, std::vector<long>& removed) override;
  // The first row is the local copy and the second the server's version.
  bool HasServerRow() const { return m_serverRow; }
  // The user may write the document: drops are taken.
  bool CanDrop() const;
  // Whether the dragged articles may be dropped: one document with its file here,
  // not the document itself.
  bool AcceptsDrag(const std::vector<long>& ids) const;
  // What a drop leaves for the timer: another document, or a file (the other goes).
  void SetPendingDrop(long documentId, const CString& file);
  // The pending drop now (as the timer does it).
  void ProcessPendingDrop();
  // Moves the comments of the selected row's version to its newer (-1) or older (+1)
  // neighbour: all of them, or only the clicked comment. False when refused.
  bool MoveComments(int direction, bool clickedOnly);
  // The comment under the pointer when the context menu opened (0: none).
  long GetClickedComment() const { return m_clickedComment; }
  void SetClickedComment(long id) { m_clickedComment = id; }
  // Replaces the document's file by the source file after the question (and the right
  // to change it); true when replaced.
  bool ReplaceWith(const CString& sourcePath, const CString& sourceText);
  IDropTarget* GetDropTarget() const;
  // What fetches the document's master copy from the server before its file is
  // replaced (FetchMLocNow: false after its error was shown); null puts that back.
  static void SetMasterFetch(bool (*fetch)(long themeId, long documentId));
  const std::vector<Version>& GetVersions() const { return m_versions; }
  long GetDocumentID() const { return m_document ? m_document->GetID() : 0; }
  // Opens (true) or closes the group headed by the row; false when the row heads none.
  bool OpenGroup(int row, bool open);
  // Copies the version's file into the temporary folder, makes the copy read-only and
  // opens it; the copy's path, empty when the version has no file or the user
  // declined to start it.
  CString OpenVersionReadOnly(long versionId);
  // Folds the versions (given newest first): a run of versions by one person, each
  // less than seven whole days after the run's oldest, folds under its newest.
  static void GroupVersions(std::vector<Version>& versions);

  BEGIN_MSG_MAP(CLinksListWnd)
    MESSAGE_HANDLER(OCM__BASE + WM_NOTIFY, OnNotify)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenuPoint)
    COMMAND_ID_HANDLER(kCmdMoveNewer, OnMoveComments)
    COMMAND_ID_HANDLER(kCmdMoveOlder, OnMoveComments)
    COMMAND_ID_HANDLER(kCmdMoveClickedNewer, OnMoveComments)
    COMMAND_ID_HANDLER(kCmdMoveClickedOlder, OnMoveComments)
    COMMAND_ID_HANDLER(kCmdMakeCurrent, OnMakeCurrent)
    CHAIN_MSG_MAP(CArticleListWnd)
  END_MSG_MAP()

  BOOL PreTranslateMessage(MSG* msg) override;

 private:
  enum : int { kImageHead = 14, kImageOpen = 15, kImageVersion = 30 };
  struct Drops;
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnContextMenuPoint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMoveComments(WORD, WORD, HWND, BOOL&);
  LRESULT OnMakeCurrent(WORD, WORD, HWND, BOOL&);
  int AppendVersion(size_t index, int row);
  // The version article of a row (null when the row shows none).
  QelDataMan::MArticleEx* VersionOfRow(int row) const;
  // Whether the user may change the document's file (its master copy fetched first
  // where others may write it too).
  bool MayReplace();
  // Asks about replacing the document's file by the source; true on yes.
  bool ConfirmReplace(const CString& sourcePath, CString sourceText);
  void ReplaceFile(const CString& sourcePath);
  // The choice about the local copy (server row double click).
  void ChooseLocalCopy();
  void RegisterDrops();
  bool m_serverRow = false;
  bool m_readingServerRow = false;
  long m_pendingDocument = 0;
  CString m_pendingFile;
  long m_clickedComment = 0;
  POINT m_menuPoint{-1, -1};
  std::unique_ptr<Drops> m_drops;
  std::unique_ptr<QelDataMan::MArticleEx> m_document;
  std::vector<Version> m_versions;
  std::vector<std::unique_ptr<QelDataMan::MArticleEx>> m_articles;  // the versions' rows read from
};

// What becomes of the local copy of a document whose server version differs: 1 drop
// the local copy (1267), 2 keep it as a version of its own (1268, the default); 0 when
// cancelled.
class CVersionChoiceDlg : public ATL::CDialogImpl<CVersionChoiceDlg> {
 public:
  static constexpr UINT IDD = 1069;
  enum : int { kIcon = 1061, kDropLocal = 1267, kKeepLocal = 1268 };
  int GetChoice() const { return m_choice; }

  BEGIN_MSG_MAP(CVersionChoiceDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnEnd)
    COMMAND_ID_HANDLER(IDCANCEL, OnEnd)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEnd(WORD, WORD id, HWND, BOOL&);
  int m_choice = 0;
};
