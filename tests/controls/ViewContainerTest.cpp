// Page parameters, the page history and the refresh-hint senders, with a recording
// main window of the host and a real database for the article form.
#include <gtest/gtest.h>

#include "kelmirshare/controls/views/ViewContainer.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "tests/controls/HintRecorder.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

TEST(PageParms, CopiesDropInterValuesAndAssignmentKeepsThem) {
  MPageParms p(33205);
  p[u"FldId"] = 12L;
  // Returns a reference, so the assignment creates the value. Inter values are kept apart from the
  // ordinary ones set with the index operator.
  p.GetInterValR(u"ShowPreview") = 1L;
  MPageParms copy(p);
  EXPECT_EQ(copy.GetViewID(), 33205u);
  EXPECT_EQ(copy.GetValueL(u"FldId"), 12);
  EXPECT_FALSE(copy.GetInterValues().GetSize());
  // Assignment to an existing object is deliberately separate from the copy construction above:
  // the first keeps the inter values, the second drops them.
  MPageParms assigned;
  assigned = p;
  EXPECT_EQ(assigned.GetInterValueL(u"ShowPreview"), 1);
  EXPECT_TRUE(copy == p) << "inter values are not compared";

  MPageStack history;
  history.Append(p);
  // A second entry is needed so that GoBack returns to p, the page that carried an inter value
  // when it was appended.
  history.Append(MPageParms(34240));
  EXPECT_EQ(history.GoBack().GetInterValues().GetSize(), 0) << "the history keeps no inter values";
}

TEST(PageParms, ValuesReadAsNumberOrTextByHowTheyWereSet) {
  MPageParms p(1);
  p[u"FindXML"] = CString(u"<KelmirFind/>");
  p[u"FldId"] = 7L;
  // A value of the wrong kind and a missing one differ when read as a number: text gives -1, an
  // absent key gives 0. Read as text, both a number and an absent key give an empty string.
  EXPECT_EQ(p.GetValueL(u"FindXML"), -1);
  EXPECT_EQ(p.GetValue(u"FindXML"), CString(u"<KelmirFind/>"));
  EXPECT_EQ(p.GetValue(u"FldId"), CString());
  EXPECT_EQ(p.GetValueL(u"Missing"), 0);
  EXPECT_EQ(p.GetValue(u"Missing"), CString());
  EXPECT_FALSE(p.IsSetVal(u"Missing")) << "reading adds nothing";
  EXPECT_TRUE(p.IsSetVal(u"FldId"));
  EXPECT_FALSE(p.IsSetVal(u"fldid")) << "keys keep their case";
}

TEST(PageParms, EqualityIsOrderFreeExactAndCountsMissingKeys) {
  // The left side has view id 5 in every case; rightView sets the other. The pairs go in through
  // the index operator, in the order listed.
  struct Case {
    const char* what;
    std::vector<std::pair<const char16_t*, MPageParms::Val>> left, right;
    UINT rightView;
    bool equal;
  };
  // The two rows with a default have one pair on each side, so a comparison of counts cannot tell
  // them apart. A lookup that read the missing key as 0 would match it with the stored 0, which is
  // why both directions are listed.
  const Case cases[] = {
      {"same pairs, other order", {{u"A", 1L}, {u"B", u"x"}}, {{u"B", u"x"}, {u"A", 1L}}, 5, true},
      {"other view id", {{u"A", 1L}}, {{u"A", 1L}}, 6, false},
      {"key differs in case", {{u"FldId", 3L}}, {{u"fldid", 3L}}, 5, false},
      {"number against text", {{u"A", 1L}}, {{u"A", u"1"}}, 5, false},
      {"missing key against a default on the left", {{u"A", 0L}}, {{u"B", 5L}}, 5, false},
      {"missing key against a default on the right", {{u"B", 5L}}, {{u"A", 0L}}, 5, false},
      {"more pairs on one side", {{u"A", 1L}}, {{u"A", 1L}, {u"B", 2L}}, 5, false},
      {"both empty", {}, {}, 5, true},
  };
  for (const Case& c : cases) {
    MPageParms l(5), r(c.rightView);
    for (auto& [k, v] : c.left) l[k] = v;
    for (auto& [k, v] : c.right) r[k] = v;
    // Both operators are checked for each case, so that one cannot drift from being the negation
    // of the other.
    EXPECT_EQ(l == r, c.equal) << c.what;
    EXPECT_EQ(l != r, !c.equal) << c.what;
  }
}

// The view id is the same for all these pages, so two of them compare equal exactly when their
// folder ids do.
MPageParms Page(long id) {
  MPageParms p(33200);
  p[u"FldId"] = id;
  return p;
}

TEST(PageStack, BackForwardAndAppendCutsTheFuture) {
  MPageStack stack;
  EXPECT_FALSE(stack.CanGoBack());
  EXPECT_FALSE(stack.CanGoForward());
  stack.Append(Page(1));
  EXPECT_FALSE(stack.CanGoBack()) << "one entry";
  EXPECT_EQ(stack.GoBack(), Page(1)) << "a single entry comes back unchanged";
  stack.Append(Page(2));
  // The history is now 1, 2, 3 with 3 as the current page, so there is a way back but none
  // forward.
  stack.Append(Page(3));
  EXPECT_TRUE(stack.CanGoBack());
  EXPECT_FALSE(stack.CanGoForward());
  EXPECT_EQ(stack.GoBack(), Page(2));
  EXPECT_EQ(stack.GoBack(), Page(1));
  EXPECT_FALSE(stack.CanGoBack());
  EXPECT_TRUE(stack.CanGoForward());
  EXPECT_EQ(stack.GoForward(), Page(2));
  EXPECT_EQ(stack.GoBack(), Page(1));
  // The current page is 1, with 2 and 3 ahead of it. Appending 4 erases those two and leaves 1, 4
  // with 4 current, hence the count of 2.
  stack.Append(Page(4));
  EXPECT_EQ(stack.GetCount(), 2u) << "P2 and P3 were erased";
  EXPECT_FALSE(stack.CanGoForward());
  EXPECT_EQ(stack.GoBack(), Page(1));
  EXPECT_EQ(stack.GoForward(), Page(4));
  stack.Empty();
  EXPECT_EQ(stack.GetCount(), 0u);
  EXPECT_FALSE(stack.CanGoBack());
}

TEST(RefreshHintTest, IdsAndTypes) {
  MRefreshHint none;
  // The cast calls the hint's conversion to its action, which for a default hint is None.
  EXPECT_EQ(static_cast<MRefreshHint::Action>(none), MRefreshHint::None);
  EXPECT_EQ(none.GetID(), 0);
  EXPECT_FALSE(none.IsIDsSet());
  MRefreshHint hint(MRefreshHint::Changed, 4, entCategory);
  EXPECT_TRUE(hint.IsOneID());
  // Adds to the list, giving 4 and 9, whereas SetID below replaces the whole list with 11.
  hint.AddID(9);
  EXPECT_FALSE(hint.IsOneID());
  EXPECT_EQ(static_cast<const std::vector<LONG>&>(hint), (std::vector<LONG>{4, 9}));
  hint.SetID(11);
  EXPECT_EQ(static_cast<const std::vector<LONG>&>(hint), (std::vector<LONG>{11}));
  // Sets two fields: the hint was made for a category, and giving it an article type also turns
  // the entity type into article.
  hint.SetArtType(artTask);
  EXPECT_EQ(hint.entityType, entArticle);
  EXPECT_EQ(hint.articleType, artTask);
}

// The senders are given no target window, yet their hints arrive in this recorder. It must
// therefore exist before the first send, which its place as a fixture member ensures.
struct Senders : ::testing::Test {
  HintRecorder main;
};

TEST_F(Senders, FolderHintsCarryTheFolderAndNothingIsSentForNoIds) {
  SendRefreshHintAddTo(12, {5, 6});
  SendRefreshHintRemoveFrom(13, {7});
  // An empty id list sends nothing, so the four calls leave two hints. The ASSERT on the count
  // protects the indexing that follows.
  SendRefreshHintAddTo(12, {});
  SendRefreshHint(MRefreshHint::Deleted, std::vector<long>{}, entArticle, nullptr);
  ASSERT_EQ(main.hints.size(), 2u);
  // Each recorded hint is optional, since a refresh of everything is recorded without one; it may
  // be dereferenced here because these calls carry a hint.
  const MRefreshHint& add = *main.hints[0];
  EXPECT_EQ(add.action, MRefreshHint::AddedTo);
  EXPECT_EQ(add.ids, (std::vector<LONG>{5, 6}));
  EXPECT_EQ(add.entityType, entArticle);
  EXPECT_EQ(add.articleType, 0);
  EXPECT_EQ(add.sourceWnd, nullptr);
  // The folder's id travels in the extra parameter, apart from ids, which holds the articles that
  // were added.
  EXPECT_EQ(add.GetLParam(), 12);
  EXPECT_EQ(main.hints[1]->action, MRefreshHint::RemovedFrom);
  EXPECT_EQ(main.hints[1]->GetLParam(), 13);
}

TEST_F(Senders, EachFormFillsItsFields) {
  // Any window handle would do as the source; the test checks that it is passed on unchanged.
  HWND src = main.m_hWnd;
  SendRefreshHint();
  // The type of the third argument decides which field is filled: an article type such as artEvent
  // also implies entArticle, while entRole in the next call sets the entity type directly.
  SendRefreshHint(MRefreshHint::Created, 8, artEvent, src);
  SendRefreshHint(MRefreshHint::Changed, 3, entRole, nullptr);
  // This form has no ids, so the receiver learns that themes changed state but not which ones.
  SendRefreshHint(MRefreshHint::StateChanged, src, entTheme);
  SendRefreshHint(MRefreshHint::Deleted, std::vector<long>{1, 2}, entCategory, src);
  ASSERT_EQ(main.hints.size(), 5u);
  EXPECT_FALSE(main.hints[0].has_value()) << "refresh everything: lParam 0";
  EXPECT_EQ(main.hints[1]->ids, (std::vector<LONG>{8}));
  EXPECT_EQ(main.hints[1]->entityType, entArticle);
  EXPECT_EQ(main.hints[1]->articleType, artEvent);
  EXPECT_EQ(main.hints[1]->sourceWnd, src);
  EXPECT_EQ(main.hints[2]->entityType, entRole);
  EXPECT_EQ(main.hints[2]->GetID(), 3);
  EXPECT_FALSE(main.hints[3]->IsIDsSet());
  EXPECT_EQ(main.hints[3]->entityType, entTheme);
  EXPECT_EQ(main.hints[4]->ids, (std::vector<LONG>{1, 2}));
}

TEST_F(Senders, ManagerFormReadsOneArticleAndSendsNoIdsForSeveral) {
  std::string path = NewDatabaseFile("hints");
  MManagerEx man;
  man.Open(CString::FromUtf8(path));
  long theme = AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team");
  man.Login(theme, false);
  // Made through the task query, so the article type stored with it is artTask, which the first
  // hint below must report without being told.
  MArticleExPtr task = man.GetArticles(queryTasks)->New();
  task->SetTitleUser(u"Call back");
  task->Update();

  // With one id the article is read to find its type, so the hint carries both the id and artTask.
  // With two ids, as in the next call, a hint is still sent but holds just the entity type.
  SendRefreshHint(man, {task->GetID()}, MRefreshHint::Created, nullptr, entArticle);
  SendRefreshHint(man, {task->GetID(), 99}, MRefreshHint::Changed, nullptr, entArticle);
  // No article has this id, so the read fails and the hint is dropped. The two recorded hints
  // therefore belong to the first two calls.
  SendRefreshHint(man, {987654}, MRefreshHint::Changed, nullptr, entArticle);
  SendRefreshHint(man, {}, MRefreshHint::Changed, nullptr, entArticle);
  ASSERT_EQ(main.hints.size(), 2u) << "an unreadable article and no ids send nothing";
  // The cast prevents a narrowing inside the braces on platforms where long is wider than LONG.
  EXPECT_EQ(main.hints[0]->ids, (std::vector<LONG>{static_cast<LONG>(task->GetID())}));
  EXPECT_EQ(main.hints[0]->articleType, artTask);
  EXPECT_FALSE(main.hints[1]->IsIDsSet());
  EXPECT_EQ(main.hints[1]->entityType, entArticle);
}

}  // namespace
}  // namespace kel::test
