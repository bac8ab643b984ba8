/*
 * Lists a document and its older versions, newest first, and does the work on them: opening an old
 * version, moving comments, deleting versions and replacing the document's file. Open reads the
 * document, and FillRowsImpl follows its previous versions into m_versions and m_articles, two
 * lists that share their indexes. A dropped document or file is noted by SetPendingDrop and
 * handled from the timer, which leads through ReplaceWith to ReplaceFile. FillRows puts a new
 * object into m_document, so a reference to the old one must not be used after a refill.
 */
#include "client/views/VersionsPane.h"

#include <set>

#include "client/ArticleCmd.h"
#include "client/ClientLog.h"
#include "client/ClientProgram.h"
#include "client/DocFetch.h"
#include "client/WaitDlg.h"
#include "client/views/ListCommandIds.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/progress/ProgressBar.h"
#include "kelmirshare/controls/transfer/OleDropTarget.h"
#include "kelmirshare/controls/transfer/OleDropTargetOuter.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/PermTool.h"
#include "kelmirshare/services/QuandelClient.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/shell/ShellOpen.h"
#include "platform/time/Clock.h"

using namespace QelDataMan;

namespace {
enum : UINT { kQuestionRunnable = 1568 };
// Measured in whole days from a group's oldest version, so a difference of six days still joins
// and one of seven starts a new group.
constexpr long kGroupDays = 7;
enum : int {
  kServerRowTexts = 2186,   // line 1: the server's version
  kQuestionDeleteLocal = 2172,
  kInfoLocalNotDeleted = 1547,
  kInfoNotTheDocument = 2116,
  kInfoNoDeleteRight = 2074,
  kQuestionReplace = 2227,
  kWaitFetchMaster = 2228,
};
// What fetches the master copy at once (FetchMLocNow, or a test's probe).
bool (*g_fetchMaster)(long themeId, long documentId) = FetchMLocNow;
// The main frame's article action that shows the document again.
constexpr LPARAM kActionShowArticle = 1;
constexpr UINT kQuestionButtons = 0x124;  // yes and no, question icon, no the default

// The file's name without folder and extension.
CString BareName(const CString& path) {
  CString name = CFile(path).GetNameWithouPath();
  const int dot = name.ReverseFind(u'.');
  // Just the last extension goes: "plan.v2.doc" gives "plan.v2". A name that starts with its only
  // dot, such as ".cfg", is kept whole.
  return dot > 0 ? name.Left(dot) : name;
}

}  // namespace

// Documents and files dropped onto the pane: kept for the timer, which replaces the
// document's file after the question.
struct CLinksListWnd::Drops {
  // Takes a single dragged document. DragEnter reads the ids early so that the pointer already
  // shows whether this pane would accept them.
  struct Articles : COleDropTrgtKelmirArts {
    explicit Articles(CLinksListWnd& p) : pane(p) {}
    DWORD DragEnter(IDataObject* data, DWORD keyState, POINTL& point) override {
      if (COleDropTrgtKelmirArts::DragEnter(data, keyState, point) == 0) return DROPEFFECT_NONE;
      OleDropTarget::CStgMedium medium;
      std::unique_ptr<VyxClipboard::CItems> items = GetItems(data, medium);
      std::vector<long> ids;
      if (items) *items >> ids;
      if (items) items->Clean();
      return pane.AcceptsDrag(ids) ? DROPEFFECT_LINK : DROPEFFECT_NONE;
    }
    bool OnDropItems(DWORD, POINTL&, VyxClipboard::CItems& items) override {
      std::vector<long> ids;
      items >> ids;
      // The check is repeated because the drop delivers its own items, and ids.front() needs the
      // list of exactly one id that AcceptsDrag guarantees.
      if (!pane.AcceptsDrag(ids)) return false;
      pane.SetPendingDrop(ids.front(), CString());
      return true;
    }
    CLinksListWnd& pane;
  };
  struct Files : OleDropTarget::COleDropTargetFiles {
    explicit Files(CLinksListWnd& p) : pane(p) {}
    bool OnDropFiles(std::list<OleDropTarget::CDropFile>& files, POINTL&, DWORD) override {
      // Exactly one existing file is taken, since the document has a single file to replace.
      if (files.size() != 1 || !CFile(files.front().GetName()).IsFileExists()) return false;
      pane.SetPendingDrop(0, files.front().GetName());
      return true;
    }
    CLinksListWnd& pane;
  };
  // The target is counted by COM references, so it is given back with Release in the destructor
  // and not deleted.
  explicit Drops(CLinksListWnd& pane) : articles(pane), files(pane), target(new OleDropTarget::COleDropTarget()) {}
  ~Drops() {
    // The destructor body runs before the members go, so the target is unregistered while the two
    // handlers it was given still exist.
    target->UnRegister();
    target->Release();
  }
  Articles articles;
  Files files;
  OleDropTarget::COleDropTarget* target;
};

CLinksListWnd::CLinksListWnd(MManagerEx* man) : CArticleListWnd(queryAllTypes, kMenuId, man) {
  SetFlatHeader();
  SetSort(false);
  m_dragEnabled = false;
}

CLinksListWnd::~CLinksListWnd() {
  // The drop registration is tied to the window handle, so it has to end before the window is
  // destroyed.
  m_drops.reset();
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

void CLinksListWnd::Open(const MPageParms& parms) {
  CArticleListWnd::Open(parms);
  // The old document is dropped first. If the new one cannot be read, m_document stays empty and
  // FillRowsImpl builds no versions instead of showing those of the previous document.
  m_document.reset();
  if (m_man) {
    try {
      auto document = std::make_unique<MArticleEx>();
      if (m_man->GetArticles(queryDocuments)->Read(parms.GetValueL(u"ArtId"), *document)) m_document = std::move(document);
    } catch (const mySTL::Error& e) {
      ShowInfo(e);
    }
  }
  FillRows();
}

// Folds versions by the same role that lie close together in time into one group, whose newest
// member becomes the visible head. The input must be ordered from newest to oldest. With one role
// and day numbers 100, 98, 95, 90, the pass starts at 90, takes in 95 and stops at 98, eight days
// away; then 98 and 100 form the next group. So 100 and 95 are heads, and 98 and 90 are folded.
void CLinksListWnd::GroupVersions(std::vector<Version>& versions) {
  for (Version& v : versions) v.folded = v.head = false;
  // From the oldest (the end) to the newest (the start).
  size_t end = versions.size();
  while (end > 0) {
    const Version& oldest = versions[end - 1];
    size_t start = end - 1;
    while (start > 0) {
      const Version& next = versions[start - 1];
      // The small addition keeps a difference of exactly seven days from being cut to six when the
      // subtraction of two doubles comes out slightly low.
      const long days = static_cast<long>(next.date - oldest.date + 1e-8);
      if (next.role != oldest.role || (days < 0 ? -days : days) >= kGroupDays) break;
      --start;
    }
    // A single version forms no group: it gets neither flag and shows as a plain row.
    if (end - start >= 2) {
      versions[start].head = true;
      for (size_t i = start + 1; i < end; ++i) versions[i].folded = true;
    }
    end = start;
  }
}

void CLinksListWnd::FillRows() {
  CArticleListWnd::FillRows();
  // The right to write may differ after a refill, so drop handling is set up anew each time.
  RegisterDrops();
}

// Rebuilds the versions and the rows from the stored document. The lists are cleared before the
// early returns, so a document that is missing or unreadable leaves no old versions behind.
void CLinksListWnd::FillRowsImpl() {
  m_sortedQuery = false;
  m_versions.clear();
  m_articles.clear();
  m_serverRow = false;
  if (!m_document || !m_man) return;
  // The document as stored now: its state decides about the server row.
  auto document = std::make_unique<MArticleEx>(m_man);
  if (!m_man->GetArticles(queryDocuments)->Read(m_document->GetID(), *document)) return;
  m_document = std::move(document);
  // A document on hold gets the extra server row in any case. Otherwise it must both need a sync
  // and have modification info marked dirty.
  if (m_document->GetSharedState() == shrOnHold) {
    m_serverRow = true;
  } else if (m_document->SyncNeed()) {
    MModInfoExPtr info = CDocument(m_document.get()).GetModifyInfo();
    m_serverRow = info.get() && info->GetDirty() != 0;
  }
  // The ids already visited end the walk if the chain of previous versions ever leads back to one
  // of them.
  std::set<long> seen;
  auto current = std::make_unique<MArticleEx>(*m_document);
  while (current && seen.insert(current->GetID()).second) {
    Version v;
    v.id = current->GetID();
    if (MModInfoExPtr info = CDocument(current.get()).GetModifyInfo(); info.get()) {
      v.role = info->GetModifier();
      v.date = info->GetDateUpdate();
    }
    m_versions.push_back(v);
    auto previous = std::make_unique<MArticleEx>();
    const bool more = CDocument(current.get()).GetPrevVersion(*previous);
    // Moving leaves current null, so the loop ends unless an older version was found to take its
    // place. The article is stored in the same pass as its Version, which keeps both lists equal
    // in length.
    m_articles.push_back(std::move(current));
    if (more) current = std::move(previous);
  }
  if (m_serverRow) {
    // The local copy takes no part in the groups; it stands above the server's row.
    std::vector<Version> older(m_versions.begin() + 1, m_versions.end());
    GroupVersions(older);
    std::copy(older.begin(), older.end(), m_versions.begin() + 1);
    m_versions[0].folded = m_versions[0].head = false;
    AppendVersion(0, -1);
    // The flag tells ReadRowData and FillItem that the row being added stands for the server's
    // version. Both rows use the same article and id, so the id cannot tell them apart.
    m_readingServerRow = true;
    AppendVersion(0, -1);
    m_readingServerRow = false;
    for (size_t i = 1; i < m_versions.size(); ++i)
      if (!m_versions[i].folded) AppendVersion(i, -1);
    return;
  }
  GroupVersions(m_versions);
  for (size_t i = 0; i < m_versions.size(); ++i)
    if (!m_versions[i].folded) AppendVersion(i, -1);
}

// Adds the row of one version: at the end for a row of -1, otherwise at the given position. It
// returns the row used, or a negative number when adding failed.
int CLinksListWnd::AppendVersion(size_t index, int row) {
  MArticleEx& article = *m_articles[index];
  // Inserting needs an empty row at that place first, which the next call then fills.
  if (row >= 0) row = CMultiLinesListBoxImpl::InsertItem(row, CString(), article.GetID(), CString());
  row = AddItemFull(MListRecord(article.GetID(), &article), row);
  if (row < 0) return row;
  const Version& v = m_versions[index];
  // The second value is the image's data, which OnNotify gets back on a click. A plain version has
  // -1 there, so clicking its image opens no group.
  if (m_colTitle >= 0) AddImage(row, m_colTitle, CMLImage(v.head ? kImageHead : kImageVersion, v.head ? kImageHead : -1));
  // A folded version shows up only inside an opened group, one level below its head.
  if (v.folded) SetItemLevel(row, 1);
  return row;
}

void CLinksListWnd::FillItem(long row, const MListRecord& record) {
  CArticleListWnd::FillItem(row, record);
  MArticleEx& article = record.Item<MArticleEx>();
  if (m_colTitle < 0) return;
  // The server row gets a fixed text in italics instead of title and size, since the article at
  // hand describes the local copy.
  if (m_readingServerRow) {
    SetItemValue(static_cast<int>(row), m_colTitle, CStringResArray(kServerRowTexts)[1]);
    SetItemTextItalic(static_cast<int>(row), true);
    return;
  }
  const CString size = CFile::GetFileSizeCaption(static_cast<ULONGLONG>(CDocument(&article).GetSize()));
  SetItemValue(static_cast<int>(row), m_colTitle, article.GetTitleUser() + u" (" + size + u")");
}

void CLinksListWnd::ReadRowData(MRowData* data, const MListRecord& record) {
  if (!m_readingServerRow) {
    CArticleListWnd::ReadRowData(data, record);
    return;
  }
  // The server's version: its date, no person.
  MArticleEx& article = record.Item<MArticleEx>();
  data->SetArtID(article.GetID());
  const double date = CDocument(&article).GetServerDate();
  // The cell keeps the date as its value, but a date of 25570 or less shows as empty text.
  data->Add(new CCellValue(m_colModified, date, date > 25570 ? CDateTime(date).FormatDate() : CString()));
  data->Add(new CCellValue(m_colModifier, CString()));
}

// Opens or closes the group whose head stands in the row. Returns false when the row is no head,
// and callers use that to let the event pass on. Rows are matched by id, because opened groups
// shift row numbers away from version indexes.
bool CLinksListWnd::OpenGroup(int row, bool open) {
  const long id = row >= 0 && row < GetItemCount() ? GetItemData(row) : 0;
  size_t index = 0;
  while (index < m_versions.size() && m_versions[index].id != id) ++index;
  if (index >= m_versions.size() || !m_versions[index].head) return false;
  CWaitCursorScope wait;
  if (m_colTitle >= 0) {
    // The old image is removed first, so that the cell does not keep the closed image next to the
    // open one.
    if (CColumn* images = GetImages(row, m_colTitle); images && !images->empty()) images->clear();
    AddImage(row, m_colTitle, CMLImage(open ? kImageOpen : kImageHead, open ? kImageOpen : kImageHead));
  }
  int at = row + 1;
  // The folded versions directly after the head belong to it, and the first one that is not folded
  // ends the group. One that is already listed is not added twice.
  for (size_t i = index + 1; i < m_versions.size() && m_versions[i].folded; ++i) {
    if (open && FindItemByData(m_versions[i].id) < 0)
      at = AppendVersion(i, at) + 1;
    else if (!open)
      RemoveItems(m_versions[i].id);
  }
  Invalidate();
  return true;
}

// Opens a copy of an old version's file, so edits in the started program do not reach the stored
// version. An empty result means that nothing was opened: the version is unknown, its file is
// missing, copying failed or the user declined.
CString CLinksListWnd::OpenVersionReadOnly(long versionId) {
  size_t index = 0;
  while (index < m_articles.size() && m_articles[index]->GetID() != versionId) ++index;
  if (index >= m_articles.size()) return CString();
  const CString link = m_articles[index]->GetDocLink();
  if (link.IsEmpty() || !CFile(link).IsFileExists()) return CString();
  // The copy keeps the file's name at its end, so that its program is chosen by it.
  CFile copy(MakeTempFileName(CString(u"-") + CFile(link).GetNameWithouPath()));
  if (copy.GetPath().IsEmpty() || !CFile(link).CopyFileW(copy.GetPath(), false)) return CString();
  copy.SetReadOnly();
  const CString path = copy.GetPath();
  // A file that would run as a program is started only after the user agrees.
  if (IsRunnableFile(path) &&
      ShowQuestionBtnType(m_hWnd, MB_OKCANCEL | MB_ICONEXCLAMATION, kQuestionRunnable, path.GetString()) != IDOK)
    return CString();
  ShellExecuteW(m_hWnd, nullptr, path.GetString(), nullptr, nullptr, SW_SHOWNORMAL);
  return path;
}

LRESULT CLinksListWnd::OnNotify(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  const auto* n = reinterpret_cast<const NOTIFY*>(lParam);
  if (n && n->hdr.code == MLN_LBUTTONDOWN && n->pos.m_column == m_colTitle &&
      (n->pos.m_imageData == kImageHead || n->pos.m_imageData == kImageOpen)) {
    // A click on the closed image opens the group, a click on the open image closes it.
    OpenGroup(n->pos.m_row, n->pos.m_imageData == kImageHead);
    return 0;
  }
  // FillRowsImpl adds the server row second, directly under the local copy, so with m_serverRow
  // set it is row 1.
  if (n && n->hdr.code == MLN_LDBLCLK && m_serverRow && n->pos.m_row == 1) {
    ChooseLocalCopy();
    return 0;
  }
  // The document's own row is left to the base class; the read-only copy is meant for older
  // versions.
  if (n && n->hdr.code == MLN_LDBLCLK && n->pos.m_row >= 0 && GetItemData(n->pos.m_row) != GetDocumentID()) {
    OpenVersionReadOnly(GetItemData(n->pos.m_row));
    return 0;
  }
  handled = FALSE;
  return 0;
}

BOOL CLinksListWnd::PreTranslateMessage(MSG* msg) {
  // The right arrow opens the selected group and the left arrow closes it. When OpenGroup finds no
  // head, the key goes on to the base class.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RIGHT || msg->wParam == VK_LEFT) && GetSelCount() == 1 &&
      (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd)))
    if (OpenGroup(GetSingleSelItem(), msg->wParam == VK_RIGHT)) return TRUE;
  return CArticleListWnd::PreTranslateMessage(msg);
}

// ---------------------------------------------------------------- keeping current

void CLinksListWnd::Refresh(MRefreshHint* hint) {
  if (!m_hWnd) return;
  try {
    // Hints this pane sent itself are ignored, because MoveComments has already redrawn the rows
    // concerned.
    if (hint && hint->sourceWnd == m_hWnd) return;
    if (hint && m_document && hint->entityType == entArticle && !hint->ids.empty() &&
        (hint->action == MRefreshHint::Changed || hint->action == MRefreshHint::StateChanged) &&
        hint->ids.front() == m_document->GetID()) {
      // A change of the shown document can alter its versions and the server row, so the whole
      // list is rebuilt. Other hints go to the base class.
      FillRows();
      return;
    }
    CArticleListWnd::Refresh(hint);
  } catch (const mySTL::Error&) {
    LogCaughtError("document links: refreshing");
  }
}

// The server row carries the document's id, so it yields the same article as row 0. The pointer
// belongs to m_articles and ends with the next FillRowsImpl.
MArticleEx* CLinksListWnd::VersionOfRow(int row) const {
  if (row < 0 || row >= GetItemCount()) return nullptr;
  const long id = GetItemData(row);
  for (const auto& article : m_articles)
    if (article->GetID() == id) return article.get();
  return nullptr;
}

// ---------------------------------------------------------------- the context menu

LRESULT CLinksListWnd::OnContextMenuPoint(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  // Just notes the pointer's place for InitSelectionMenu and leaves the message unhandled, so the
  // menu still opens. Windows sends -1, -1 when the menu was called by keyboard.
  m_menuPoint = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  handled = FALSE;
  return 0;
}

void CLinksListWnd::InitSelectionMenu(HMENU menu, const std::vector<long>& ids) {
  CArticleListWnd::InitSelectionMenu(menu, ids);
  // A comment's image under the pointer: the commands move that comment alone.
  if (m_menuPoint.x != -1 || m_menuPoint.y != -1) {
    POINT client = m_menuPoint;
    ::ScreenToClient(GetListHwnd(), &client);
    NOTIFYPOSITION pos;
    m_clickedComment = 0;
    // The image data in the comments column is taken as an article id, and reading the article
    // confirms that it really is a comment.
    if (HitTest(client, pos) && pos.m_column >= 0 && pos.m_column == m_colSeeAlso && pos.m_imageData > 0 && m_man) {
      MArticleEx article(m_man);
      if (m_man->GetArticles(queryAll)->Read(pos.m_imageData, article) && article.GetType() == artComment)
        m_clickedComment = pos.m_imageData;
    }
  }
  // The point is used up, so a later menu without a new click does not test an old position.
  m_menuPoint = POINT{-1, -1};
  const int row = GetSelCount() == 1 ? GetSingleSelItem() : -1;
  bool newer = false, older = false;
  if (!IsReadOnlyTheme() && row >= 0) {
    // The newest version stands at the top, so the first row has no newer neighbour and the last
    // row no older one. A version without comments has nothing to move either.
    newer = row > 0;
    older = row < GetItemCount() - 1;
    const CItem* item = GetItemP(row);
    const CColumn* comments = item && m_colSeeAlso >= 0 ? item->FindCell(m_colSeeAlso) : nullptr;
    if (!comments || comments->empty()) newer = older = false;
  }
  const bool clicked = m_clickedComment > 0;
  auto keep = [menu](UINT id, bool stays) {
    if (!stays) ::DeleteMenu(menu, id, MF_BYCOMMAND);
  };
  // The plain and the clicked commands exclude each other. With a comment clicked on a middle row,
  // both clicked entries stay and both plain ones are deleted.
  keep(kCmdMoveNewer, newer && !clicked);
  keep(kCmdMoveClickedNewer, newer && clicked);
  keep(kCmdMoveOlder, older && !clicked);
  keep(kCmdMoveClickedOlder, older && clicked);
  bool current = false;
  if (row > 0 && m_document && !IsReadOnlyTheme()) {
    const MArticleEx* version = VersionOfRow(row);
    const short state = m_document->GetSharedState();
    // Offered for an older version whose file exists, and only while the document is published or
    // not published, so not while it is on hold.
    current = version && version->GetID() != m_document->GetID() && CFile(version->GetDocLink()).IsFileExists() &&
              (state == shrNotPublished || state == shrPublished);
  }
  keep(kCmdMakeCurrent, current);
  ::EnableMenuItem(menu, ListCmd::DeleteNoCheck, MF_BYCOMMAND | (ids.empty() ? MF_GRAYED : MF_ENABLED));
}

// ---------------------------------------------------------------- moving comments

bool CLinksListWnd::MoveComments(int direction, bool clickedOnly) {
  // Moves the comments of the selected version to the row above for a direction of -1, or to the
  // row below for 1. The clicked comment is taken and cleared at once, so a later command cannot
  // move it by mistake.
  const long clicked = m_clickedComment;
  m_clickedComment = 0;
  if (!m_man || GetSelCount() != 1) return false;
  const int row = GetSingleSelItem();
  const int target = row + direction;
  MArticleEx* from = VersionOfRow(row);
  MArticleEx* to = VersionOfRow(target);
  // With a server row, rows 0 and 1 both lead to the document itself. Comparing the pointers stops
  // a move from an article onto itself.
  if (!from || !to || from == to || (clickedOnly && clicked <= 0)) return false;
  try {
    // Both ends change, since one loses relations and the other gains them, so both must allow it
    // before anything is moved.
    if (!CArticleCmd(m_man, from->GetID()).IsPossibleChgRel(true) ||
        !CArticleCmd(m_man, to->GetID()).IsPossibleChgRel(true))
      return false;
    CWaitCursorScope wait;
    CQueryPtr fromQuery = from->GetRelations(queryComments);
    CQueryPtr toQuery = to->GetRelations(queryComments);
    const MArticleCol source(m_man, fromQuery.get()), destination(m_man, toQuery.get());
    std::vector<long> comments;
    if (clickedOnly) {
      comments.push_back(clicked);
    } else {
      // The ids are collected before the move, because the loop below removes entries from the
      // very relation that is listed here.
      for (MArticleEnumPtr all = fromQuery->GetEnumerator(); all->MoveNext();) comments.push_back(all->GetCurrent()->GetID());
    }
    // The command id is also the id of the string resource, whose item 1 is the progress text.
    const UINT command = direction < 0 ? kCmdMoveNewer : kCmdMoveOlder;
    SharedProgressBar::CProgress progress(static_cast<int>(comments.size()), CStringResArray(static_cast<int>(command))[1]);
    for (long id : comments) {
      MArticleEx comment(m_man);
      if (!m_man->GetArticles(queryComments)->Read(id, comment)) continue;
      source.Remove(id, 0);
      destination.Add(comment);
      progress.NextStep(1);
    }
    // Naming this window as the source makes Refresh skip the hint here; the loop below updates
    // the two rows instead of rebuilding the list.
    SendRefreshHint(MRefreshHint::Changed, std::vector<long>{from->GetID(), to->GetID()}, entArticle, m_hWnd);
    for (int r : {row, target}) {
      if (MArticleEx* version = VersionOfRow(r)) AddItemFull(MListRecord(version->GetID(), version), r);
      InvalidateItem(r);
    }
    Quandel::AGMarkDiscTopic(m_man->GetCurrentThemeID());
    return true;
  } catch (const mySTL::Error&) {
    return false;
  }
}

LRESULT CLinksListWnd::OnMoveComments(WORD, WORD id, HWND, BOOL&) {
  const int direction = id == kCmdMoveNewer || id == kCmdMoveClickedNewer ? -1 : 1;
  MoveComments(direction, id == kCmdMoveClickedNewer || id == kCmdMoveClickedOlder);
  return 0;
}

// ---------------------------------------------------------------- deleting versions

bool CLinksListWnd::RemoveSelected(bool permanent, bool deleteFiles, std::vector<long>& removed) {
  // Deletes the selected versions and reports the ids in removed. An early stop leaves there the
  // ones deleted so far, so callers should look at it even when the result is false.
  removed.clear();
  if (!m_man || !m_document) return false;
  const std::vector<long> ids = SelectedIds();
  // The document itself must not be among them. One match refuses the whole selection before
  // anything is deleted.
  if (std::find(ids.begin(), ids.end(), m_document->GetID()) != ids.end()) {
    ShowInfo(kInfoNotTheDocument, m_document->GetTitleUser().GetString());
    return false;
  }
  bool result = true;
  // Drawing is held back while rows disappear one by one. It has to be switched on again on each
  // way out, as done below.
  m_list.SendMessage(WM_SETREDRAW, FALSE);
  try {
    SharedProgressBar::CProgress progress(static_cast<int>(ids.size()), ListCmd::ProgressDelete);
    for (long id : ids) {
      MArticleEx version(m_man);
      if (!m_man->GetArticles(queryDocuments)->Read(id, version)) continue;
      if (permanent && !PermTool::CheckPerm(version, prmDelete, 0)) {
        // Drawing comes back before the message box, so that the list behind it can repaint while
        // the box is open.
        m_list.SendMessage(WM_SETREDRAW, TRUE);
        ShowInfo(kInfoNoDeleteRight, version.GetTitleUser().GetString());
        result = false;
        break;
      }
      CDocument(&version).Delete(deleteFiles);
      RemoveItems(id);
      removed.push_back(id);
      progress.NextStep(1);
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    result = false;
  }
  m_list.SendMessage(WM_SETREDRAW, TRUE);
  Invalidate();
  return result;
}

// ---------------------------------------------------------------- the local copy

void CLinksListWnd::ChooseLocalCopy() {
  // Settles a local copy that differs from the server's version. Cancelling the dialog or
  // declining the deletion leaves everything as it was and sends no hint.
  if (!m_document || !m_man) return;
  CVersionChoiceDlg dialog;
  if (dialog.DoModal(m_hWnd) != IDOK) return;
  const long id = m_document->GetID();
  try {
    if (dialog.GetChoice() == 1) {
      const CString path = m_document->GetDocLink();
      if (ShowQuestion(kQuestionDeleteLocal, path.GetString()) != IDYES) return;
      CFile file(path);
      if (!file.DeleteFileW()) {
        ShowInfo(kInfoLocalNotDeleted, path.GetString(), MLastSysError::GetErrText(::GetLastError()));
        return;
      }
      // The state changes only after the local file is really gone; a failed deletion returns
      // above with the document untouched.
      m_document->SetSharedStateUser(shrPublished);
      m_document->Update();
    } else {
      CDocument(m_document.get()).MakeObsolete();
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return;
  }
  // No source window is named, so this pane does not skip the hint as its own, unlike in
  // MoveComments.
  SendRefreshHint(MRefreshHint::Changed, id, entArticle, nullptr);
  if (HWND frame = Kelmir::GetMainFrameWnd()) ::SendMessageW(frame, 2349, static_cast<WPARAM>(id), kActionShowArticle);
}

LRESULT CVersionChoiceDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  ::SendDlgItemMessageW(m_hWnd, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_QUESTION)), 0);
  ::CheckRadioButton(m_hWnd, kDropLocal, kKeepLocal, kKeepLocal);
  return TRUE;
}

LRESULT CVersionChoiceDlg::OnEnd(WORD, WORD id, HWND, BOOL&) {
  // 0 stands for cancelled, 1 for dropping the local copy and 2 for keeping it. OnInitDialog
  // preselects keeping, so confirming without a change deletes nothing.
  m_choice = id != IDOK ? 0 : ::IsDlgButtonChecked(m_hWnd, kDropLocal) == BST_CHECKED ? 1 : 2;
  EndDialog(id);
  return 0;
}

// ---------------------------------------------------------------- a new content

bool CLinksListWnd::CanDrop() const {
  // A right that cannot be read counts as no right, so the pane then takes no drops.
  if (!m_document) return false;
  try {
    return (m_document->GetUserPermission(0) & prmWrite) != 0;
  } catch (const mySTL::Error&) {
    return false;
  }
}

bool CLinksListWnd::AcceptsDrag(const std::vector<long>& ids) const {
  // The size test must come first because front() needs an element. The shown document cannot
  // replace itself.
  if (ids.size() != 1 || !m_document || !m_man || ids.front() == m_document->GetID() || !CanDrop()) return false;
  try {
    MArticleEx article(m_man);
    if (!m_man->GetArticles(queryAll)->Read(ids.front(), article) || article.GetType() != artDocument) return false;
    return CDocument(&article).GetState(dcsExists) == dcsExists;
  } catch (const mySTL::Error&) {
    return false;
  }
}

void CLinksListWnd::RegisterDrops() {
  // The old registration has to go first, since Windows refuses a second drop target on the same
  // window.
  m_drops.reset();
  if (!m_hWnd || !CanDrop()) return;
  m_drops = std::make_unique<Drops>(*this);
  // If registering fails, the target gets no handlers and the pane simply accepts no drops.
  if (!m_drops->target->Register(m_hWnd)) return;
  m_drops->target->Add(&m_drops->articles);
  m_drops->target->Add(&m_drops->files);
}

IDropTarget* CLinksListWnd::GetDropTarget() const { return m_drops ? m_drops->target : nullptr; }

// Notes the source and returns at once, so the drag source is not kept waiting while the question
// is open. A document is given by its id and a file by its path, with the other value empty.
// Setting the running timer again restarts it, so of two quick drops the last one counts.
void CLinksListWnd::SetPendingDrop(long documentId, const CString& file) {
  m_pendingDocument = documentId;
  m_pendingFile = file;
  if (m_hWnd) SetTimer(kTimerDrop, 100);
}

LRESULT CLinksListWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != kTimerDrop) {
    handled = FALSE;
    return 0;
  }
  // A Windows timer repeats, so it is stopped before the question opens; otherwise it would keep
  // firing behind the box.
  KillTimer(kTimerDrop);
  ProcessPendingDrop();
  return 0;
}

void CLinksListWnd::ProcessPendingDrop() {
  // The values are taken and cleared before the work, because the question box lets messages
  // through and a further call must not handle the same drop again.
  const long document = m_pendingDocument;
  const CString file = m_pendingFile;
  m_pendingDocument = 0;
  m_pendingFile = CString();
  try {
    if (document > 0 && m_man) {
      MArticleEx version(m_man);
      if (m_man->GetArticles(queryAll)->Read(document, version) && CFile(version.GetDocLink()).IsFileExists())
        ReplaceWith(version.GetDocLink(), version.GetTitleUser());
    }
    if (!file.IsEmpty()) ReplaceWith(file, file);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

LRESULT CLinksListWnd::OnMakeCurrent(WORD, WORD, HWND, BOOL&) {
  const MArticleEx* version = GetSelCount() == 1 ? VersionOfRow(GetSingleSelItem()) : nullptr;
  // Uses the path of a drop but runs it directly below. If the timer fires while the question is
  // open, it finds the values already cleared and does nothing.
  if (version && m_document && version->GetID() != m_document->GetID()) SetPendingDrop(version->GetID(), CString());
  ProcessPendingDrop();
  if (m_hWnd) KillTimer(kTimerDrop);
  return 0;
}

bool CLinksListWnd::ConfirmReplace(const CString& sourcePath, CString sourceText) {
  // When both names match apart from case and extension, the question would name the same thing
  // twice. The time and size of the source are added to tell them apart: "Plan.doc" against the
  // title "plan" gets them.
  if (BareName(sourceText).CompareNoCase(BareName(m_document->GetTitleUser())) == 0) {
    CFile file(sourcePath);
    sourceText += u" (" + CDateTime(static_cast<double>(file.GetModifyTime())).FormatWithoutSec() + u", " +
                  file.GetFileSizeCaption() + u")";
  }
  return ShowQuestionBtnType(m_hWnd, kQuestionButtons, kQuestionReplace, sourceText.GetString(),
                             m_document->GetTitleUser().GetString()) == IDYES;
}

// Decides whether the file may be replaced, fetching the master copy first where others could have
// changed the document. Two cases need no fetch: the master is already with this user, or, outside
// the mobile theme mode, others have no right to write.
bool CLinksListWnd::MayReplace() {
  auto mayWrite = [this] { return (m_document->GetUserPermission(0) & prmWrite) != 0; };
  if (m_document->GetMasterLoc() == mlcLocalUser) return mayWrite();
  if (!OpenedThemeGlobalCache::GetCache().IsMobilThemeMode() && (m_document->GetOthersPermission() & prmWrite) == 0)
    return mayWrite();
  // Others may write it too: the master copy comes from the server first, while the
  // please-wait box names the document; a refusal has been shown.
  try {
    {
      CString text;
      text.Format(CString(CStringResource(kWaitFetchMaster)).GetString(), m_document->GetTitleUser().GetString());
      CWaitDlg wait;
      wait.Show(CString(), text, m_hWnd);
      if (!g_fetchMaster(m_man->GetCurrentThemeID(), m_document->GetID())) return false;
    }
    // The fetch may have changed the stored document, so it is read again. The final check of
    // rights and ReplaceFile then work with the fresh record.
    auto again = std::make_unique<MArticleEx>(m_man);
    if (!m_man->GetArticles(queryDocuments)->Read(m_document->GetID(), *again)) return false;
    m_document = std::move(again);
  } catch (const mySTL::Error&) {
    return false;
  }
  return mayWrite();
}

void CLinksListWnd::SetMasterFetch(bool (*fetch)(long themeId, long documentId)) {
  // The function is shared by all panes of the process, and null restores the standard one.
  g_fetchMaster = fetch ? fetch : FetchMLocNow;
}

bool CLinksListWnd::ReplaceWith(const CString& sourcePath, const CString& sourceText) {
  if (!m_document || !m_man || !CFile(sourcePath).IsFileExists()) return false;
  // The question comes first, so a user who declines does not wait for a fetch from the server.
  if (!ConfirmReplace(sourcePath, sourceText) || !MayReplace()) return false;
  ReplaceFile(sourcePath);
  return true;
}

// Puts the source's content in place of the document's file, stores the changed record and
// publishes it. It relies on the checks in ReplaceWith for a document, a manager and an existing
// source.
void CLinksListWnd::ReplaceFile(const CString& sourcePath) {
  MArticleEx& document = *m_document;
  CDocument doc(&document);
  // Compared now, before the link and title are changed below, to decide whether the title should
  // follow the new file's name.
  const bool titleIsName = doc.GetDocName().CompareNoCase(document.GetTitleUser()) == 0;
  const CString sourceExt = CFile(sourcePath).GetFileExt();
  const CString link = document.GetDocLink();
  CString target;
  if (!link.IsEmpty()) {
    CFile old(link);
    old.DeleteFileW();
    target = link;
    // The same extension keeps the path, so the link stays valid. With another one, "plan.doc"
    // replaced by "new.docx" leads to a new place in the theme's data folder based on "plan.docx".
    if (old.GetFileExt().CompareNoCase(sourceExt) != 0) {
      MThemeExPtr theme = m_man->GetCurrentTheme();
      target = CFile::GetNewFilePos(theme->GetDataDir().GetString(), (BareName(link) + sourceExt).GetString());
    }
  } else {
    // A document without a file takes its own name, and the extension is adjusted to the source's
    // when they differ.
    CString name = doc.GetDocName();
    if (CFile(name).GetFileExt().CompareNoCase(sourceExt) != 0) name = BareName(name) + sourceExt;
    MThemeExPtr theme = m_man->GetCurrentTheme();
    target = CFile::GetNewFilePos(theme->GetDataDir().GetString(), name.GetString());
  }
  CFile source(sourcePath);
  if (!source.CopyFileW(target.GetString(), true)) {
    ShowInfo(kInfoLocalNotDeleted, target.GetString(), MLastSysError::GetErrText(::GetLastError()));
    return;
  }
  // The copy keeps the source's time, which may be the very time recorded for the
  // file it replaces: the sync, which reads a file again only when its time moved,
  // would take the new content for the old one. The replacement is a change made now.
  CFile(target).SetModifyTime(kel::OleNowLocal());
  // With an unchanged path, link and title stay as they are. Otherwise a title that equalled the
  // file name takes the source's name, while a title the user chose is kept.
  if (target != link) {
    document.SetLinkUser(target);
    if (titleIsName) document.SetTitleUser(CFile(sourcePath).GetNameWithouPath());
  }
  // Held back while the file changes, then published and synced.
  document.SetSharedStateUser(shrOnHold);
  document.Update();
  // The id is copied because FillRows replaces the object behind m_document; document and doc must
  // not be used after it.
  const long id = document.GetID();
  // While the document is on hold, this refill shows the server row under the local copy.
  FillRows();
  CArticleCmd cmd(m_man, id);
  cmd.Article().SetSharedStateUser(shrPublished);
  cmd.Article().Update();
  cmd.PutSharedFlag(true);
  Quandel::AGSyncArticle(m_man->GetCurrentThemeID(), id, false);
  // The state has changed again, so the rows are rebuilt to match what publishing and the sync
  // call left in the store.
  FillRows();
}
