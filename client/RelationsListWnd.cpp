/*
 * Lists the relations of one article and changes them by removing, pasting and dropping.
 * SetArticle loads m_article, GetCollection turns its relations into rows, and each change goes to
 * the data manager and to the rows, mostly followed by a refresh hint for the other views. The
 * editor variant also works while m_article is null: its rows are then a mere collection, and its
 * overrides touch only the list. That is why nearly every method first looks at m_article and
 * m_man.
 */
#include "client/RelationsListWnd.h"

#include <algorithm>

#include "client/ArticleCmd.h"
#include "client/ClientLog.h"
#include "client/PasteArticlesCmd.h"
#include "client/RelatedDropTarget.h"
#include "client/views/ListCommandIds.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/progress/ProgressBar.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Message.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/services/SharedStaff.h"

using namespace QelDataMan;

namespace {

enum : int { kQuestionRemoveOne = 1511, kQuestionRemoveMany = 1512, kProgressRelate = 2044 };
// The pane's background: a pale green.
constexpr COLORREF kPaneColour = RGB(200, 253, 184);
constexpr DWORD kPaneStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;

}  // namespace

// ---------------------------------------------------------------- the pane

CRelationsListWnd::CRelationsListWnd(long kinds, MManagerEx* man)
    : CArticleListWnd(queryAll, kMenuId, man), m_kinds(kinds) {
  SetFlatHeader();
  m_reportName = u"articles";
}

CRelationsListWnd::~CRelationsListWnd() {
  // The drop target goes before the window it serves.
  m_drops.reset();
  // The parent may have destroyed the window already, hence the IsWindow test. Destroying it here,
  // in the destructor's body, lets messages sent meanwhile still find m_article and m_relations
  // alive.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

LRESULT CRelationsListWnd::OnCreate() {
  const LRESULT r = CArticleListWnd::OnCreate();
  SetBkColor(kPaneColour);
  MPageParms page(kViewId);
  // The pane is part of its window: the frame's status bar counts the main view's rows.
  page[u"SBInfoOnlyFocused"] = 1L;
  Open(page);
  // Needs the window handle, so it cannot move to the constructor; there the virtual call would
  // also miss the editor pane's override.
  RegisterDrops();
  return r;
}

void CRelationsListWnd::RegisterDrops() {
  m_drops = std::make_unique<CRelatedDropTarget>(*this, false, [this] { return AcceptsArticles(); });
  m_drops->Register(m_hWnd);
}

IDropTarget* CRelationsListWnd::GetDropTarget() const { return m_drops ? m_drops->Get() : nullptr; }

HWND CRelationsListWnd::CreatePane(HWND parent) {
  RECT rc{0, 0, 0, 0};
  if (!CArticleListWnd::Create(parent, rc, nullptr, kPaneStyle, 0)) return nullptr;
  // Reads rows only if an article was set before the pane was created; otherwise it returns
  // without doing anything.
  Refresh(nullptr);
  return m_hWnd;
}

HWND CRelationsListWnd::Create(HWND parent, const RECT& rc, int id) {
  RECT r = rc;
  return CArticleListWnd::Create(parent, r, nullptr, kPaneStyle, WS_EX_CLIENTEDGE, static_cast<UINT>(id));
}

HWND CRelationsListWnd::CreateAt(HWND dialog, int placeholderId, int afterId) {
  HWND place = ::GetDlgItem(dialog, placeholderId);
  if (!place) return nullptr;
  // GetWindowRect gives screen coordinates, but a child is placed in client ones, so both corners
  // are mapped. With the dialog's client area starting at (100,50), a placeholder at
  // (300,250)-(500,400) gives (200,200)-(400,350).
  RECT rc{};
  ::GetWindowRect(place, &rc);
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rc), 2);
  ::ShowWindow(place, SW_HIDE);
  // The id is derived from the placeholder's, so several panes in one dialog stay distinct:
  // placeholder 1005 gives 2305.
  if (!Create(dialog, rc, kPaneId + placeholderId)) return nullptr;
  // The tab order of a dialog follows the z-order of its controls. If the control is missing, the
  // pane keeps the place it got at creation.
  if (HWND after = ::GetDlgItem(dialog, afterId))
    ::SetWindowPos(m_hWnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return m_hWnd;
}

void CRelationsListWnd::SetArticle(MManagerEx* man, long articleId, bool refresh) {
  // A null manager keeps the one the pane already has.
  if (man) SetVyxManager(man);
  SetArticle(articleId, refresh);
}

void CRelationsListWnd::SetArticle(long articleId, bool refresh) {
  // Dropped before reading, so that a failed read, an error or a missing manager leaves no article
  // rather than the previous one.
  m_article.reset();
  if (articleId > 0 && m_man) {
    try {
      auto article = std::make_unique<MArticleEx>(m_man);
      if (m_man->GetArticles(queryAll)->Read(articleId, *article)) m_article = std::move(article);
    } catch (const mySTL::Error&) {
      // The pane stays without article.
      LogCaughtError("related articles: reading the article");
    }
  }
  if (refresh) Refresh(nullptr);
}

long CRelationsListWnd::GetArticleID() const { return m_article ? m_article->GetID() : -1; }

// Collects the ids that GetRelations may return but the pane must not list: the SMS recipients of
// an artVOX article and the contacts and members taking part in an event. For other types the
// result is empty. Errors go to the caller.
std::vector<long> CRelationsListWnd::NotRelated(MArticleEx& article) const {
  std::vector<long> ids;
  MArticleEnumPtr others;
  if (article.GetType() == artVOX) {
    others = CMessage(&article).GetSMSRecipients()->GetEnumerator();
  } else if (article.GetType() == artEvent) {
    MArticleCol participants;
    participants.Initialize(m_man, queryContacts | queryMembers, article.GetID(), qcdEventParticips);
    others = participants.GetEnumerator();
  }
  if (others.get())
    for (others->Reset(); others->MoveNext();) ids.push_back(others->GetCurrent()->GetID());
  return ids;
}

// The caller takes over the returned enumerator; null means no article or an error. Ids from
// NotRelated are erased from its items first: relations 5, 8 and 9 with 8 left out give rows for 5
// and 9. The query is kept in m_relations, so it outlives this call.
IEnumerator* CRelationsListWnd::GetCollection() {
  if (!m_article) return nullptr;
  try {
    m_relations = m_article->GetRelations(m_kinds);
    MArticleEnumPtr related = m_relations->GetEnumerator();
    const std::vector<long> leftOut = NotRelated(*m_article);
    if (!leftOut.empty()) {
      std::vector<MArticleEx>& items = related->GetItems();
      std::erase_if(items, [&leftOut](const MArticleEx& item) {
        return std::find(leftOut.begin(), leftOut.end(), item.GetID()) != leftOut.end();
      });
    }
    return related.release();
  } catch (const mySTL::Error&) {
    return nullptr;
  }
}

void CRelationsListWnd::Refresh(MRefreshHint* hint) {
  // Without an article there is nothing to read again: collected rows stay.
  if (!m_hWnd || !m_article) return;
  // A hint this pane sent under its own window is not taken here but goes on to the list, as do
  // hints that do not name the pane's article.
  if (hint && hint->sourceWnd != m_hWnd && hint->action == MRefreshHint::Changed &&
      std::find(hint->ids.begin(), hint->ids.end(), m_article->GetID()) != hint->ids.end()) {
    // The article itself changed: its relations may have.
    FillRowsKeepSelection();
    return;
  }
  CArticleListWnd::Refresh(hint);
}

// GetCollection reads m_article, so a copy of the given article stands there while the rows are
// filled, and the pane's own article is put back afterwards. The rows then belong to the given
// article until the next full read.
void CRelationsListWnd::ShowArticle(MArticleEx& article) {
  std::unique_ptr<MArticleEx> own = std::move(m_article);
  m_article = std::make_unique<MArticleEx>(article);
  FillRows();
  m_article = std::move(own);
  std::vector<long> ids;
  GetAllItems(ids);
  RefreshItems(ids);
}

// False also comes from an id of 0 or less, a missing window or manager, and an article that can't
// be read. Errors of the data manager are not caught here, so callers need their own handler.
bool CRelationsListWnd::AppendRow(long id) {
  if (!m_man || id <= 0 || !m_hWnd || FindItemByData(id) >= 0) return false;
  MArticleEx article(m_man);
  if (!m_man->GetArticles(queryAll)->Read(id, article)) return false;
  return AddItemFull(MListRecord(id, &article), -1) >= 0;
}

void CRelationsListWnd::AddArticles(const std::vector<long>& ids) {
  // With a stored article, a bare row would look like a relation that doesn't exist.
  if (m_article) return;
  try {
    // Repeated ids do no harm, as AppendRow skips what is listed: {7, 7, 9} adds two rows. An
    // error ends the loop, and the rows added so far stay.
    for (long id : ids) AppendRow(id);
  } catch (const mySTL::Error&) {
    LogCaughtError("related articles: adding rows");
  }
}

std::vector<long> CRelationsListWnd::GetArticles() const {
  std::vector<long> ids;
  if (m_hWnd) GetAllItems(ids);
  return ids;
}

void CRelationsListWnd::GetArticles(const MArticleCol& collection) const {
  if (!m_man) return;
  for (long id : GetArticles()) {
    MArticleEx article(m_man);
    // Articles that can't be read are left out, so the collection may end up with fewer entries
    // than the list has rows.
    if (m_man->GetArticles(queryAll)->Read(id, article)) collection.Add(article);
  }
}

void CRelationsListWnd::Repaint() const {
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// An empty result also comes from a missing manager or a caught error, so it does not prove that
// each file is here. Rows that can't be read or are no documents are passed over.
CString CRelationsListWnd::FindDocumentNotReady() {
  if (!m_man) return CString();
  try {
    for (long id : GetArticles()) {
      MArticleEx article(m_man);
      if (!m_man->GetArticles(queryAll)->Read(id, article) || article.GetType() != artDocument) continue;
      if (CDocument(&article).GetState(dcsExists) != dcsExists) return article.GetTitleUser();
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("related articles: checking their documents");
  }
  return CString();
}

void CRelationsListWnd::InsertRelated(const std::vector<long>& ids) {
  if (ids.empty() || !m_man) return;
  // Declared before relations so that it is destroyed after it, since the collection is built on
  // this query's pointer.
  CQueryPtr query;
  std::unique_ptr<MArticleCol> relations;
  if (m_article) {
    query = m_article->GetRelations(m_kinds);
    relations = std::make_unique<MArticleCol>(m_man, query.get());
  }
  for (long id : ids) {
    // Listed ids are taken as related already and are not added again. Without an article,
    // relations stays null and the ids only get rows.
    if (FindItemByData(id) >= 0) continue;
    MArticleEx article(m_man);
    if (!m_man->GetArticles(queryAll)->Read(id, article)) continue;
    if (relations) relations->Add(article);
    AddItemFull(MListRecord(id, &article), -1);
  }
  // Names the whole list, including ids skipped above, and gives this window as the sender. Errors
  // before this point leave the method, and MakeRelated shows them.
  SendRefreshHint(MRefreshHint::Created, ids, entArticle, m_hWnd);
}

void CRelationsListWnd::RelateItems(const VyxClipboard::CItems& items) {
  const long count = items.GetItemsCount();
  if (count <= 0 || !m_man || !m_article) return;
  if (items.GetThemeID() != m_man->GetCurrentThemeID()) return;
  try {
    SharedProgressBar::CProgress progress(static_cast<int>(count), kProgressRelate);
    // Opened for all kinds and not just m_kinds, so pasted or dropped articles of any type can be
    // related.
    CQueryPtr query = m_article->GetRelations(queryAll);
    const MArticleCol relations(m_man, query.get());
    for (long i = 0; i < count; ++i) {
      const long id = items[i].m_lID;
      // Stepped before the checks, so skipped items count as well: with five items, two of them
      // listed, the bar still makes five steps.
      progress.NextStep(1);
      // An article is never related to itself, nor a second time.
      if (id == m_article->GetID() || FindItemByData(id) >= 0) continue;
      MArticleEx article(m_man);
      if (!m_man->GetArticles(queryAll)->Read(id, article)) continue;
      relations.Add(article);
      AddItemFull(MListRecord(id, &article), -1);
    }
    SendRefreshHint(MRefreshHint::Changed, m_article->GetID(), entArticle, nullptr);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  ::SetFocus(GetListHwnd());
}

// The one answer behind the menu item, the remove command, pasting and drops. An error counts as
// no.
bool CRelationsListWnd::CanChangeRelations() const {
  if (!m_article || !m_man) return false;
  try {
    return CArticleCmd(m_man, m_article->GetID()).IsPossibleChgRel(false);
  } catch (const mySTL::Error&) {
    return false;
  }
}

bool CRelationsListWnd::RemoveRelations(const std::vector<long>& ids) {
  if (!m_article || !m_man) return false;
  try {
    CQueryPtr query = m_article->GetRelations(m_kinds);
    const MArticleCol relations(m_man, query.get());
    for (long id : ids) {
      // The relation goes before its row. If Remove throws at 6 for the ids {4, 6, 9}, then 4 is
      // gone from both, while 6 and 9 keep their rows and the result is false.
      relations.Remove(id, 0);
      RemoveItems(id);
    }
    SendRefreshHint(MRefreshHint::Changed, m_article->GetID(), entArticle, nullptr);
    return true;
  } catch (const mySTL::Error&) {
    return false;
  }
}

void CRelationsListWnd::DeleteSelected() {
  const std::vector<long> ids = SelectedIds();
  if (ids.empty() || !m_man) return;
  int answer = IDNO;
  if (ids.size() == 1) {
    CString title;
    MArticleEx article(m_man);
    // If the article can't be read, the question is still asked, with an empty title.
    if (m_man->GetArticles(queryAll)->Read(ids.front(), article)) title = article.GetTitleUser();
    answer = ShowQuestion(kQuestionRemoveOne, title.GetString());
  } else {
    answer = ShowQuestion(kQuestionRemoveMany, static_cast<int>(ids.size()));
  }
  if (answer == IDYES) RemoveRelations(ids);
}

LRESULT CRelationsListWnd::OnRemove(WORD, WORD, HWND, BOOL&) {
  // Checked here because DeleteSelected only asks the user. The Delete key and the menu item both
  // arrive through this command.
  if (CanChangeRelations()) DeleteSelected();
  return 0;
}

void CRelationsListWnd::PasteBitmap() {
  if (!m_article || !m_man || !ArticleCmd_IsClipboardBitmap()) return;
  try {
    ArticleCmd_PasteBitmapAsRelated(std::vector<long>{m_article->GetID()}, *m_man, nullptr);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

// Speaks of articles only: with just a picture on the clipboard it is false, though Paste still
// takes the picture.
bool CRelationsListWnd::CanPaste() const { return CanChangeRelations() && CVyxClipboard().IsDataSet(); }

void CRelationsListWnd::Paste() {
  if (CanPaste()) {
    VyxClipboard::CItems items(CVyxClipboard().GetArticles());
    RelateItems(items);
    items.Clean();
  } else if (CanChangeRelations()) {
    PasteBitmap();
  }
}

void CRelationsListWnd::OnDropArticles(const VyxClipboard::CItems& items) { RelateItems(items); }

void CRelationsListWnd::InitSelectionMenu(HMENU menu, const std::vector<long>& ids) {
  CArticleListWnd::InitSelectionMenu(menu, ids);
  ::EnableMenuItem(menu, kCmdRemove, MF_BYCOMMAND | (CanChangeRelations() && !ids.empty() ? MF_ENABLED : MF_GRAYED));
}

BOOL CRelationsListWnd::PreTranslateMessage(MSG* msg) {
  // Delete removes the relations; the pane's menu has no deleting of articles.
  if (m_hWnd && msg && msg->message == WM_KEYDOWN && msg->wParam == VK_DELETE && !GetLabelEditor() && msg->hwnd &&
      (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
    // Sent, not posted, so the question is answered before this returns. TRUE then keeps the key
    // from being dispatched to the list as well.
    SendMessage(WM_COMMAND, kCmdRemove);
    return TRUE;
  }
  return CArticleListWnd::PreTranslateMessage(msg);
}

// ---------------------------------------------------------------- the editor pages' pane

bool CRelationsEditListWnd::CanChangeRelations() const {
  if (!m_article) return true;  // a new article: the rows are only collected
  return CRelationsListWnd::CanChangeRelations();
}

bool CRelationsEditListWnd::RemoveRelations(const std::vector<long>& ids) {
  if (m_article) return CRelationsListWnd::RemoveRelations(ids);
  // Nothing is stored for a new article yet, so removing the rows is all there is to do.
  RemoveItems(ids);
  return true;
}

void CRelationsEditListWnd::PasteBitmap() {
  if (m_article) {
    CRelationsListWnd::PasteBitmap();
    return;
  }
  if (!m_man || !ArticleCmd_IsClipboardBitmap()) return;
  try {
    std::vector<long> made;
    // There is no article to relate to, hence the empty parent list; the ids of the new documents
    // come back in made and are collected as rows.
    ArticleCmd_PasteBitmapAsRelated(std::vector<long>(), *m_man, &made);
    for (long id : made) AppendRow(id);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void CRelationsEditListWnd::RegisterDrops() {
  m_drops = std::make_unique<CRelatedDropTarget>(*this, true, [this] { return AcceptsArticles(); });
  m_drops->Register(m_hWnd);
}

void CRelationsEditListWnd::OnDropArticles(const VyxClipboard::CItems& items) {
  if (m_article) {
    RelateItems(items);
    return;
  }
  try {
    for (long i = 0; i < items.GetItemsCount(); ++i) AppendRow(items[i].m_lID);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

// Without an article a null hint changes nothing, as reading again would lose the collected rows,
// but a Changed hint for articles still goes to the list. Actions other than Changed and Created
// are ignored.
void CRelationsEditListWnd::Refresh(MRefreshHint* hint) {
  if (!m_hWnd) return;
  if (!hint) {
    if (m_article) CArticleListWnd::Refresh(nullptr);
    return;
  }
  if (hint->entityType != entArticle || hint->ids.empty()) return;
  if (hint->action == MRefreshHint::Changed) {
    CArticleListWnd::Refresh(hint);
    return;
  }
  if (hint->action != MRefreshHint::Created || !m_article || !m_man) return;
  // A new article among whose parents the pane's article stands is one of its relations.
  try {
    MArticleEx first(m_man);
    // Only the first id of the hint is looked at. With the pane on article 12 and a hint for {40,
    // 41}, the parents of 40 are read; if 12 is among them, all rows are read again.
    if (!m_man->GetArticles(queryAll)->Read(hint->ids.front(), first)) return;
    MArticleColPtr parents = ArticleRellation::GetRelation(first, qcdParents, queryAll);
    MArticleEnumPtr all = parents.get() ? parents->GetEnumerator() : MArticleEnumPtr();
    while (all.get() && all->MoveNext()) {
      if (all->GetCurrent()->GetID() != m_article->GetID()) continue;
      CArticleListWnd::Refresh(nullptr);
      Invalidate();
      return;
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("related articles: refreshing after a new article");
  }
}
