// The discussion page of the client: a topic with its replies as an indented tree,
// the entries' open and folded states kept in the articles, stepping through the
// entries, and the topic's mark cleared when its last reply goes.
#include <gtest/gtest.h>

#include "client/views/DiscussionPage.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "tests/client/ClientViewsFixture.h"
#include "tests/ui/ModalSteps.h"

namespace {

using namespace QelDataMan;

// Each test starts from the same four-entry discussion. Tree shows what the page lists, while Prop
// shows what an article stores, so a test can check the two sides separately.
class DiscussionPageTest : public kel::test::ClientViewsFixture {
 protected:
  // The topic of the fixture with two replies, the first with a reply of its own.
  void SetUp() override {
    ClientViewsFixture::SetUp();
    a = OpenFixtureTheme();
    // The order matters: the id of the first reply must exist before the deeper one can be hung
    // below it. The second reply has an empty text on purpose, as an entry without text is
    // expected to show as open.
    first = Reply(a.topic, u"First answer", u"Yes, let us.");
    second = Reply(a.topic, u"Second answer", u"");
    deeper = Reply(first, u"Deeper", u"And more.");
  }
  // Stores a comment, then reads parent and comment back by id and adds the comment to the
  // parent's relations; that relation is what makes it a reply. The returned id can serve as the
  // parent of a further reply.
  long Reply(long parent, const CString& title, const CString& text) {
    const long id = Store(artComment, title, 0, [&](MArticleEx& r) { r.SetTextUser(text); });
    MArticleEx p(man.get()), r(man.get());
    man->GetArticles(queryAll)->Read(parent, p);
    man->GetArticles(queryAll)->Read(id, r);
    p.GetRelations(queryAll)->GetCollection()->Add(r);
    return id;
  }
  // The cast gives null when no page or one of another type was opened, so callers assert the
  // result before using it.
  CDiscussionsListWnd* Page(long articleId, long selType = 2) {
    MPageParms page(34014);
    page[u"ArtId"] = articleId;
    page[u"DiscSelType"] = selType;
    return dynamic_cast<CDiscussionsListWnd*>(Open(page));
  }
  // The rows as id and level, top to bottom.
  static std::vector<std::pair<long, int>> Tree(const CDiscussionsListWnd& page) {
    std::vector<std::pair<long, int>> rows;
    for (int r = 0; r < page.GetItemCount(); ++r)
      rows.emplace_back(static_cast<long>(page.GetItemData(r)), page.GetItemLevel(r));
    return rows;
  }
  // Reads the article afresh by id, so the answer does not depend on what the page's rows show.
  bool Prop(long id, long prop) {
    MArticleEx x(man.get());
    man->GetArticles(queryAll)->Read(id, x);
    return x.GetValueB(prop);
  }

  Articles a;
  long first = 0, second = 0, deeper = 0;
};

TEST_F(DiscussionPageTest, AReplyOpensTheWholeDiscussionOfItsTopic) {
  CDiscussionsListWnd* page = Page(deeper);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetTopicId(), a.topic);
  EXPECT_EQ(page->GetTitle(), CString(u"Discussion"));
  // Each reply directly below its parent: the later of two replies comes first.
  const std::vector<std::pair<long, int>> tree = Tree(*page);
  ASSERT_EQ(tree.size(), 4u);
  EXPECT_EQ(tree[0], std::make_pair(a.topic, 0));
  // Keyed by id, the levels can be checked whichever reply is listed first. A reply missing from
  // the page would read as level 0 here and fail the checks for 1 and 2.
  std::map<long, int> levels(tree.begin(), tree.end());
  EXPECT_EQ(levels[first], 1);
  EXPECT_EQ(levels[second], 1);
  EXPECT_EQ(levels[deeper], 2);
  // With the second reply on top the rows are topic 0, second 1, first 2, deeper 3, so the deeper
  // reply is found at 2 + 1.
  const int firstRow = page->FindItemByData(first);
  EXPECT_EQ(page->FindItemByData(deeper), firstRow + 1) << "a sub-thread follows its entry";
  EXPECT_EQ(page->GetRowState(page->FindItemByData(second)), CDiscussionsListWnd::kOpen) << "no text: shown open";
  EXPECT_EQ(page->GetRowState(firstRow), CDiscussionsListWnd::kClosed);
  EXPECT_EQ(page->GetSingleSelItemData(), deeper) << "the entry asked for is selected";
}

TEST_F(DiscussionPageTest, FoldingKeepsTheEntryAndOpenTextsComeBack) {
  CDiscussionsListWnd* page = Page(a.topic, 0);
  ASSERT_NE(page, nullptr);
  page->SelectSingleItem(page->FindItemByData(first));
  // The command works on the selected entry, so the row is selected first. SendMessageW returns
  // only once the page has handled it, so the checks can follow directly.
  SendMessageW(page->m_hWnd, WM_COMMAND, CDiscussionsListWnd::kToggleCollapse, 0);
  EXPECT_LT(page->FindItemByData(deeper), 0) << "the sub-thread is folded away";
  ASSERT_GE(page->FindItemByData(first), 0);
  EXPECT_EQ(page->GetRowState(page->FindItemByData(first)), CDiscussionsListWnd::kClosedCollapsed);
  EXPECT_TRUE(Prop(first, 0x10008));
  // The row is looked up by id again, since folding and unfolding change the row numbers.
  page->SelectSingleItem(page->FindItemByData(first));
  SendMessageW(page->m_hWnd, WM_COMMAND, CDiscussionsListWnd::kToggleCollapse, 0);
  EXPECT_EQ(page->FindItemByData(deeper), page->FindItemByData(first) + 1) << "unfolded again";
  // The first answer's text opened: kept in the article when the page goes, shown
  // open when it comes back.
  page->SelectSingleItem(page->FindItemByData(first));
  SendMessageW(page->m_hWnd, WM_COMMAND, CDiscussionsListWnd::kOpenPreviews, 0);
  EXPECT_EQ(page->GetRowState(page->FindItemByData(first)), CDiscussionsListWnd::kOpen);
  EXPECT_EQ(page->GetRowState(page->FindItemByData(deeper)), CDiscussionsListWnd::kOpen) << "with its sub-thread";
  // Opening another page makes the discussion page go, so the old pointer must not be used until
  // Page returns a new one.
  ASSERT_TRUE(Frame().GetMainView().OpenPage(MPageParms(33206)));
  EXPECT_TRUE(Prop(first, 0x10007));
  page = Page(a.topic, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetRowState(page->FindItemByData(first)), CDiscussionsListWnd::kOpen);
  EXPECT_TRUE(page->IsPreviewMode(page->FindItemByData(first)));
}

TEST_F(DiscussionPageTest, SteppingThroughTheEntries) {
  CDiscussionsListWnd* page = Page(a.topic, 0);
  ASSERT_NE(page, nullptr);
  const std::vector<std::pair<long, int>> tree = Tree(*page);
  ASSERT_EQ(tree.size(), 4u);
  // The ids come from the rows as listed, so the steps hold whichever reply is on top. SelectNext
  // both selects the entry below and returns its id.
  EXPECT_EQ(page->SelectNext(tree[2].first), tree[3].first);
  EXPECT_EQ(page->GetSingleSelItemData(), tree[3].first);
  EXPECT_EQ(page->SelectNext(tree[3].first), -1) << "the last entry";
  EXPECT_EQ(page->SelectPrev(tree[1].first), a.topic) << "the topic is a comment";
  EXPECT_EQ(page->SelectPrev(a.topic), -1);
  // A topic that is no comment is not stepped to.
  const long task = Store(artTask, u"Plan the trip");
  const long answer = Reply(task, u"Answer", u"Fine.");
  page = Page(task, 0);
  ASSERT_NE(page, nullptr);
  // The answer in row 1 proves that a row lies above it, so the -1 below comes from the task's
  // type and not from the top of the list.
  ASSERT_EQ(page->FindItemByData(answer), 1);
  EXPECT_EQ(page->SelectPrev(answer), -1);
}

TEST_F(DiscussionPageTest, DeletingTheLastReplyClearsTheTopicsMark) {
  // The mark is set here by hand; without it the final check would pass even if the deletion
  // cleared nothing.
  const long task = Store(artTask, u"Plan the trip", 0, [](MArticleEx& t) { t.PutValue(propDiscTopicMark, 1L); });
  const long answer = Reply(task, u"Answer", u"Fine.");
  CDiscussionsListWnd* page = Page(task, 0);
  ASSERT_NE(page, nullptr);
  page->SelectSingleItem(page->FindItemByData(answer));
  SetFocus(page->GetListHwnd());
  // Has to exist before the command is sent: SendMessageW does not return until the question is
  // answered, and this answers it with Yes.
  kel::test::ModalSteps steps([](HWND dlg) { SendMessageW(dlg, WM_COMMAND, IDYES, 0); });
  SendMessageW(page->m_hWnd, WM_COMMAND, 32798, 0);
  EXPECT_LT(page->FindItemByData(answer), 0);
  EXPECT_FALSE(Prop(task, propDiscTopicMark));
}

}  // namespace
