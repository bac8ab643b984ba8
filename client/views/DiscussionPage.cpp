/*
 * Shows a discussion as an indented tree, with the topic at level 0 and its replies below it. Open
 * works out the topic and the entry to select, then FillRows saves the open texts, refills the
 * list and restores a selection. AddItem hangs the replies under each added row through
 * InsertReplies, which calls itself for deeper levels. Rows are found by article id, because
 * inserting and removing replies shifts their numbers. Open text and folded replies are kept as
 * marks on the articles, and the first image of the title cell shows both.
 */
#include "client/views/DiscussionPage.h"

#include "client/ArticleCmd.h"
#include "client/ArticleCommands.h"
#include "client/ClientLog.h"
#include "client/views/ListCommandIds.h"
#include "kelmirshare/controls/graphics/ArticleIcon.h"
#include "kelmirshare/datamanager/ArtPropValues.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/QuandelClient.h"

using namespace QelDataMan;

namespace {

// Local marks of a discussion entry: its text was left open, its replies are folded.
constexpr long kPropPreviewOpen = 0x10007;
constexpr long kPropCollapsed = 0x10008;
// The entry to select when the page opens with selection type 1.
constexpr long kPropSelectEntry = 0x10016;
constexpr long kMenuId = 234;
constexpr int kTitleString = 2099;
constexpr long kRepliesKinds = queryComments | queryVOX;
constexpr COLORREF kTopRowColour = RGB(220, 220, 220);

// Takes a plain state. An image that is already a folded one must not be passed, since
// kOpenCollapsed would come out as kClosedCollapsed.
int Collapsed(int state) { return state == CDiscussionsListWnd::kOpen ? CDiscussionsListWnd::kOpenCollapsed
                                                                      : CDiscussionsListWnd::kClosedCollapsed; }
bool IsCollapsedImage(int image) {
  return image == CDiscussionsListWnd::kOpenCollapsed || image == CDiscussionsListWnd::kClosedCollapsed;
}

}  // namespace

CDiscussionsListWnd::CDiscussionsListWnd(MManagerEx* man) : CArticleListWnd(queryAll, kMenuId, man) {
  m_reportName = u"discuss";
  SetSingleSelMode();
  // Sorting stays off because a reply's place in the tree is its position right below its parent.
  SetSort(false);
  SetMaxItemInPreview(10);
}

void CDiscussionsListWnd::Open(const MPageParms& parms) {
  CArticleListWnd::Open(parms);
  SetTitle(CStringResource(kTitleString));
  // Both ids start as the requested article and may part below. Opening comment 57 of topic 12
  // lists topic 12, while 57 remains the entry to select if the selection type is neither 0 nor 1.
  m_topicId = m_selectId = parms.GetValueL(u"ArtId");
  try {
    if (m_topicId > 0 && m_man) {
      MArticleEx article(m_man);
      if (m_man->GetArticles(queryAll)->Read(m_topicId, article)) {
        if (article.GetType() == artComment) {
          MArticleExPtr topic = CComment(&article).GetDiscTopic();
          if (topic.get()) m_topicId = topic->GetID();
        }
        const long selType = parms.GetValueL(u"DiscSelType");
        // Type 0 names no entry, so SelectAfterFill picks one. Type 1 takes the entry noted on the
        // requested article, if there is one.
        if (selType == 0) {
          m_selectId = -1;
        } else if (selType == 1) {
          const long entry = article.GetValueL(kPropSelectEntry, 0);
          if (entry > 0) m_selectId = entry;
        }
      }
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  FillRows();
}

// Delivers just the topic itself when one is set, as the replies are added by AddItem. Topic 0
// uses the base class's collection, and a negative id gives no rows.
IEnumerator* CDiscussionsListWnd::GetCollection() {
  if (!m_man) mySTL::ThrowNotInitialized();
  if (m_topicId < 0) return nullptr;
  if (m_topicId == 0) return CArticleListWnd::GetCollection();
  CString id;
  id.Format(u"%ld", m_topicId);
  return m_man->GetArticles(queryAllTypes | queryVersions)->Find(id, fndID).release();
}

void CDiscussionsListWnd::FillRows() {
  // Must run before the refill, since the open states are read from the rows that the refill
  // replaces.
  StorePreviews();
  CArticleListWnd::FillRows();
  SelectAfterFill();
}

void CDiscussionsListWnd::FillRowsKeepSelection() {
  // With no selection or several selected rows there is no single entry to return to, so
  // SelectAfterFill chooses.
  m_selectId = GetSelCount() == 1 ? GetSingleSelItemData() : -1;
  FillRows();
}

int CDiscussionsListWnd::AddItem(const MListRecord& record, int row) {
  // Noted before row is overwritten with the real index. An appended row gets its initial state
  // and its whole reply tree; an update leaves the open state to FillItem and adds missing direct
  // replies only.
  const bool appended = row == -1;
  row = CArticleListWnd::AddItem(record, row);
  if (row < 0) return row;
  MArticleEx& article = record.Item<MArticleEx>();
  if (appended) {
    SetNewRowState(row, article);
    if (m_colTitle >= 0) {
      CItem* item = GetItemP(row);
      // The article icon comes after the state image. SetRowState writes the first image of the
      // cell and OnNotify reacts to image 0, so the state has to stay in front.
      if (item) item->AddImage(m_colTitle, CMLImage(CArticleIcon::GetImage(article, false), article.GetID()));
    }
  }
  InsertReplies(article, appended);
  return row;
}

void CDiscussionsListWnd::FillItem(long row, const MListRecord& record) {
  CArticleListWnd::FillItem(row, record);
  const int r = static_cast<int>(row);
  MArticleEx& article = record.Item<MArticleEx>();
  // The plain text becomes the row's preview text, which OnNotify also checks before it lets a
  // click toggle the entry.
  SetItemText(r, article.GetTextTransformed(tetPlainText), CString());
  SetStateFromArticle(r, article);
  if (GetItemLevel(r) == 0)
    if (CItem* item = GetItemP(r)) item->SetBkColor(kTopRowColour);
}

void CDiscussionsListWnd::InitColumns(bool resetToDefault) {
  CArticleListWnd::InitColumns(resetToDefault);
  // Replies are indented in the title column, or in column 0 when the title is not shown.
  SetLevelColumn(m_colTitle >= 0 ? m_colTitle : 0);
  SetPreviewIndent(17);
}

// Replies go together with their entry; otherwise they would be left standing under an unrelated
// row.
void CDiscussionsListWnd::RemoveItem(int row) { RemoveItemWithSubLevels(row); }

// Returns the image on display, which may be a folded variant, not the plain state kept as the
// image's data. The result is -1 when the row, the title column or the image is missing.
int CDiscussionsListWnd::GetRowState(int row) const {
  const CItem* item = GetItemP(row);
  const CColumn* cell = item && m_colTitle >= 0 ? item->FindCell(m_colTitle) : nullptr;
  return cell && !cell->empty() ? cell->front().m_image : -1;
}

void CDiscussionsListWnd::SetRowState(int row, int state) {
  CItem* item = GetItemP(row);
  if (!item || m_colTitle < 0) return;
  CColumn* cell = item->Cell(m_colTitle);
  if (cell && !cell->empty()) {
    // Keeps the folded look while the text opens or closes. A row showing kOpenCollapsed that is
    // set to kClosed shows kClosedCollapsed, with plain kClosed as its data.
    const int shown = IsCollapsedImage(cell->front().m_image) ? Collapsed(state) : state;
    cell->front() = CMLImage(shown, state);
  } else {
    item->AddImage(m_colTitle, CMLImage(state, state));
  }
  SetPreviewMode(row, state == kOpen);
  InvalidateItem(row);
}

// Sets the image from the article's text and fold mark, without touching the preview itself.
// Unlike SetRowState it reads the fold mark afresh, so it is the way to show a changed mark.
void CDiscussionsListWnd::SetStateFromArticle(int row, const MArticleEx& article) {
  CItem* item = GetItemP(row);
  if (!item || m_colTitle < 0) return;
  // An entry without text has nothing to open and therefore counts as open.
  const bool empty = article.GetTextTransformed(tetPlainText).IsEmpty();
  const int state = empty ? kOpen : kClosed;
  const int shown = article.GetValueB(kPropCollapsed) ? Collapsed(state) : state;
  CColumn* cell = item->Cell(m_colTitle);
  if (cell && !cell->empty())
    cell->front() = CMLImage(shown, state);
  else
    item->AddImage(m_colTitle, CMLImage(shown, state));
}

// A stored open mark wins. Otherwise an entry with text starts closed and one without text starts
// open.
void CDiscussionsListWnd::SetNewRowState(int row, const MArticleEx& article) {
  if (article.GetValueB(kPropPreviewOpen))
    SetRowState(row, kOpen);
  else
    SetRowState(row, article.GetTextTransformed(tetPlainText).IsEmpty() ? kOpen : kClosed);
}

// Brings the rows below an entry in line with its replies. The entry itself must already be
// listed, or nothing happens.
void CDiscussionsListWnd::InsertReplies(MArticleEx& article, bool recurse) {
  try {
    const int row = FindItemByData(article.GetID());
    if (row < 0) return;
    // A folded entry loses the rows of its whole branch, and because of the return no replies are
    // read for it.
    if (article.GetValueB(kPropCollapsed)) {
      RemoveSubLevels(row);
      return;
    }
    MArticleEnumPtr replies = article.GetRelations(kRepliesKinds)->GetEnumerator();
    while (replies.get() && replies->MoveNext()) {
      MArticleEx& reply = *replies->GetCurrent();
      const int listed = FindItemByData(reply.GetID());
      // A reply already listed gets its text refreshed and is not descended into. This prevents
      // duplicate rows and also ends the recursion if relations lead back to an earlier entry.
      if (listed >= 0) {
        SetItemText(listed, reply.GetTextTransformed(tetPlainText), CString());
        continue;
      }
      const int parent = FindItemByData(article.GetID());
      // Each reply goes directly below its parent, above the siblings inserted before it. With the
      // parent in row 4, replies read as A, B, C end up as C, B, A from row 5 on, each keeping its
      // own replies beneath it.
      const int added = CMultiLinesListBoxImpl::InsertItem(parent + 1, CString(), reply.GetID(), CString());
      if (added < 0) continue;
      SetItemLevel(added, static_cast<short>(GetItemLevel(parent) + 1));
      const MListRecord record(reply.GetID(), &reply);
      FillItem(added, record);
      MRowData data;
      ReadRowData(&data, record);
      ShowRowData(&data, added);
      // Comes after FillItem, which has put the folded or unfolded image in place; SetRowState
      // looks at that image to keep the folded look.
      SetNewRowState(added, reply);
      if (recurse) InsertReplies(reply, true);
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("discussions: adding replies");
  }
}

// Saves which texts are open so that a later fill can restore them through SetNewRowState. It
// depends on the rows still being there, hence the calls before a refill and on destruction.
void CDiscussionsListWnd::StorePreviews() {
  if (!m_man || !m_hWnd) return;
  try {
    for (int row = 0; row < GetItemCount(); ++row) {
      MArticleEx article(m_man);
      if (!m_man->GetArticles(queryAll)->Read(static_cast<long>(GetItemData(row)), article)) continue;
      const bool open = IsPreviewMode(row);
      // Articles whose mark already matches are not written again.
      if (article.GetValueB(kPropPreviewOpen) == open) continue;
      article.PutValue(kPropPreviewOpen, open);
      article.Update();
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void CDiscussionsListWnd::SelectRow(int row) {
  // Lets callers pass -1 for an empty list.
  if (row < 0 || row >= GetItemCount()) return;
  SelectSingleItem(row);
  SetCaret(row);
  UpdateContextPane();
}

void CDiscussionsListWnd::SelectAfterFill() {
  int row = -1;
  if (m_selectId > 0) {
    row = FindItemByData(m_selectId);
    // Used once, so that a later fill does not jump back to this entry.
    m_selectId = -1;
    // The topic in row 0 does not count as a hit, so the first bold row is preferred to it. If the
    // topic was asked for and row 3 is the first bold one, row 3 is selected; with no bold row it
    // is row 0 after all.
    if (row <= 0) row = -1;
  }
  for (int r = 0; row < 0 && r < GetItemCount(); ++r)
    if (IsItemBold(r)) row = r;
  if (row < 0 && GetItemCount() > 0) row = 0;
  SelectRow(row);
}

void CDiscussionsListWnd::InitSelectionMenu(HMENU menu, const std::vector<long>& ids) {
  CArticleListWnd::InitSelectionMenu(menu, ids);
  for (UINT id : {kOpenPreviews, kClosePreviews, kToggleCollapse})
    ::EnableMenuItem(menu, id, MF_BYCOMMAND | (ids.empty() ? MF_GRAYED : MF_ENABLED));
  ::DeleteMenu(menu, ListCmd::OpenDiscussion, MF_BYCOMMAND);
  ::SetMenuDefaultItem(menu, ListCmd::NewLinkedComment, FALSE);
}

bool CDiscussionsListWnd::NewLinkedArticle(const std::vector<long>& ids) {
  if (ids.size() != 1 || !m_man) return false;
  try {
    return ArticleCmd_NewComment(ids, *m_man);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

void CDiscussionsListWnd::OnDoubleClickItem(const NOTIFYPOSITION& pos) {
  // These cases keep the base list's behaviour. The check for m_colSharing >= 0 prevents a missing
  // sharing column, held as a negative index, from matching a click outside the columns.
  if (!m_man || pos.m_row < 0 || KeyState::IsMenu() || (pos.m_column == m_colSharing && m_colSharing >= 0)) {
    CArticleListWnd::OnDoubleClickItem(pos);
    return;
  }
  try {
    CArticleCmd cmd(m_man, static_cast<long>(GetItemData(pos.m_row)));
    if (!cmd.Open(m_hWnd, true, false)) cmd.ShowProperties(0, true);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

void CDiscussionsListWnd::DeleteSelected() {
  CArticleListWnd::DeleteSelected();
  if (!m_man) return;
  try {
    // Without a single topic the marks are handled for the whole current theme.
    if (m_topicId <= 0) {
      Quandel::AGMarkDiscTopic(m_man->GetCurrentThemeID());
      return;
    }
    MArticleEx topic(m_man);
    if (!m_man->GetArticles(queryAll)->Read(m_topicId, topic)) return;
    // Asks for comments alone, so a remaining reply of the other kind in kRepliesKinds does not
    // keep the topic's mark. If any comment is left, the mark stays.
    MArticleEnumPtr replies = topic.GetRelations(queryComments)->GetEnumerator();
    if (replies.get() && replies->MoveNext()) return;
    topic.PutValue(propDiscTopicMark, 0L);
    topic.Update();
  } catch (const mySTL::Error&) {
    LogCaughtError("discussions: clearing the topic's mark");
  }
}

void CDiscussionsListWnd::Refresh(MRefreshHint* hint) {
  if (!hint || hint->ids.empty()) {
    CArticleListWnd::Refresh(hint);
    return;
  }
  if (hint->action == MRefreshHint::Used) return;
  if (hint->articleType == artComment && hint->action == MRefreshHint::Created) {
    // A refill walks the reply tree again and so places the new comment under its parent at any
    // depth.
    FillRowsKeepSelection();
  } else {
    CArticleListWnd::Refresh(hint);
  }
  // Runs after the update, so a single listed article named by the hint takes over the selection,
  // even from the entry that the refill had kept.
  if (hint->entityType == entArticle && hint->ids.size() == 1) {
    const int row = FindItemByData(hint->ids.front());
    if (row >= 0) SelectRow(row);
  }
}

long CDiscussionsListWnd::SelectNext(long articleId) {
  const int single = GetSelCount() == 1 ? GetSingleSelItem() : -1;
  // The selected row is taken when it holds the article; otherwise the article is looked up. In a
  // list of five rows, stepping on from row 4 returns -1 and leaves the selection alone.
  const int current = single >= 0 && GetItemData(single) == articleId ? single : FindItemByData(articleId);
  if (current < 0 || current + 1 >= GetItemCount()) return -1;
  SelectRow(current + 1);
  return static_cast<long>(GetItemData(current + 1));
}

// Steps back by one row and returns that article's id, or -1 at the top. From row 1 the step to
// the topic row is made only if that article is itself a comment.
long CDiscussionsListWnd::SelectPrev(long articleId) {
  const int single = GetSelCount() == 1 ? GetSingleSelItem() : -1;
  const int current = single >= 0 && GetItemData(single) == articleId ? single : FindItemByData(articleId);
  if (current <= 0) return -1;
  if (current == 1) {
    // The topic row counts only when the topic is a comment.
    try {
      MArticleEx first(m_man);
      if (!m_man || !m_man->GetArticles(queryAll)->Read(static_cast<long>(GetItemData(0)), first) ||
          first.GetType() != artComment)
        return -1;
    } catch (const mySTL::Error& e) {
      ShowInfo(e);
      return -1;
    }
  }
  SelectRow(current - 1);
  return static_cast<long>(GetItemData(current - 1));
}

LRESULT CDiscussionsListWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The window still has its rows at this point, so the open texts can be saved a last time.
  StorePreviews();
  try {
    if (m_man && GetSelCount() == 1) CArticleCmd(m_man, GetSingleSelItemData()).SetRecentlyUsed(true);
  } catch (const mySTL::Error&) {
    LogCaughtError("discussions: marking the article recently used");
  }
  // Passes the message on so that the base class can do its own cleanup.
  handled = FALSE;
  return 0;
}

LRESULT CDiscussionsListWnd::OnNotify(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (!hdr || hdr->code != MLN_LBUTTONDOWN) {
    handled = FALSE;
    return 0;
  }
  // A click on the state image opens or closes the entry's text.
  const NOTIFYPOSITION& pos = reinterpret_cast<const NOTIFY*>(lParam)->pos;
  // Compares the image's data, which holds the plain state even for a folded entry, so a click
  // toggles both looks alike. Entries without text are left as they are.
  if (pos.m_row >= 0 && pos.m_column == m_colTitle && pos.m_image == 0 && !GetItemText(pos.m_row).IsEmpty())
    SetRowState(pos.m_row, pos.m_imageData == kClosed ? kOpen : kClosed);
  (void)msg;
  (void)wParam;
  return 0;
}

LRESULT CDiscussionsListWnd::OnEntryCommand(WORD, WORD id, HWND, BOOL&) {
  switch (id) {
    case kOpenPreviews:
    case kClosePreviews: {
      CSelItems selected;
      GetSelIetms(selected);
      for (const CSelItem& s : selected) {
        SetRowState(s.m_index, id == kOpenPreviews ? kOpen : kClosed);
        CSelItems below;
        // The command reaches the whole branch below each selected entry, not just the entry.
        GetAllSubLevels(s.m_index, below);
        for (const CSelItem& b : below) SetRowState(b.m_index, id == kOpenPreviews ? kOpen : kClosed);
      }
      return 0;
    }
    case kOpenAll:
    case kCloseAll:
      for (int row = 0; row < GetItemCount(); ++row) SetRowState(row, id == kOpenAll ? kOpen : kClosed);
      return 0;
    case kToggleCollapse:
      try {
        // Works on ids, not row numbers, because folding or unfolding one entry moves the rows
        // after it.
        for (long articleId : SelectedIds()) {
          MArticleEx article(m_man);
          if (!m_man || !m_man->GetArticles(queryAll)->Read(articleId, article)) continue;
          article.PutValue(kPropCollapsed, !article.GetValueB(kPropCollapsed));
          article.Update();
          const int row = FindItemByData(articleId);
          if (row < 0) continue;
          // The image is renewed from the changed mark first. AddItem then updates the row and,
          // through InsertReplies, removes the branch if the entry is now folded.
          SetStateFromArticle(row, article);
          AddItem(MListRecord(articleId, &article), row);
          if (!article.GetValueB(kPropCollapsed)) InsertReplies(article, true);
        }
      } catch (const mySTL::Error& e) {
        ShowInfo(e);
      }
      return 0;
    case kNextUnread:
      try {
        CWaitCursorScope wait;
        // The search starts at the top of the list, whatever is selected. Bold rows that are not
        // comments are passed over.
        for (int row = 0; row < GetItemCount(); ++row) {
          if (!IsItemBold(row)) continue;
          MArticleEx article(m_man);
          if (m_man->GetArticles(queryAll)->Read(static_cast<long>(GetItemData(row)), article) &&
              article.GetType() == artComment) {
            SelectRow(row);
            return 0;
          }
        }
        // Reached only when the list holds no bold comment; the search then goes on in the theme's
        // discussion topics.
        MArticleEnumPtr topics = CVyxManLight::ExecQuery(*m_man, qcdDiscTopics, queryComments);
        while (topics.get() && topics->MoveNext())
          if (topics->GetCurrent()->GetValueB(propUnread)) ArticleCmd_OpenComment(topics->GetCurrent()->GetID(), 0, *m_man);
      } catch (const mySTL::Error& e) {
        ShowInfo(e);
      }
      return 0;
    default:
      return 0;
  }
}
