// The facade base over an article (pointer checks, the type check of SetPArt) and
// the plain data of stored queries.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ItemImpl.h"
#include "kelmirshare/find/StoredQuery.h"
#include "tests/datamanager/ArticleTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Facades of one or two article types, as the typed facades check.
class FolderFacade : public CItemImpl {
 public:
  using CItemImpl::CItemImpl;

 protected:
  // CheckArticleType gets the list of accepted types. Because it has to read the article's type,
  // SetPArt(nullptr) fails here with 12000, while the same call on a plain CItemImpl passes.
  void CheckItem() const override { CheckArticleType({artFolder}); }
};

// Two accepted types show that the list means "one of these": a contact and a member both pass, a
// task fails with 12049.
class PersonFacade : public CItemImpl {
 public:
  using CItemImpl::CItemImpl;

 protected:
  void CheckItem() const override { CheckArticleType({artContact, artMember}); }
};

TEST(ItemImpl, AFacadeWithoutArticleCanBeCopiedButNotUsed) {
  FolderFacade empty;
  // Copying and assigning run no pointer check, so an empty facade can be passed around; the error
  // comes at the first use of the article.
  FolderFacade copy(empty);
  FolderFacade assigned;
  assigned = copy;
  CString text;
  EXPECT_EQ(DataManErrorOf([&] { assigned.GetPArt(); }, &text), 12000);
  EXPECT_GE(text.Find(u"The pointer to an article is not initialized"), 0) << text.ToUtf8();
  EXPECT_EQ(DataManErrorOf([&] { assigned.GetEntID(); }), 12000);
  EXPECT_EQ(DataManErrorOf([&] { assigned.GetPMan(); }), 12000);
  EXPECT_EQ(DataManErrorOf([&] { assigned.SetPArt(nullptr); }), 12000) << "the type check needs an article";
  CItemImpl base;
  base.SetPArt(nullptr);  // the base checks nothing
}

TEST(ItemImpl, SetPArtChecksTheTypeAndKeepsThePointer) {
  MArticleEx event;
  event.ArtType = artEvent;
  event.ArtID = 42;
  FolderFacade folder(&event);
  // An override in a derived class cannot run while the base constructor runs, so a facade can
  // hold an article of the wrong type until SetPArt is called.
  EXPECT_EQ(folder.GetEntID(), 42) << "construction does not check";
  EXPECT_EQ(DataManErrorOf([&] { folder.SetPArt(&event); }), 12049);
  // The failed check does not clear the pointer. Code that catches 12049 still holds a facade over
  // the event and must not take it for a folder.
  EXPECT_EQ(folder.GetPArt(), &event) << "the pointer stays stored";

  CItemImpl any;
  any.SetPArt(&event);
  EXPECT_EQ(any.GetPArt(), &event);

  MArticleEx contact, member, task;
  contact.ArtType = artContact;
  member.ArtType = artMember;
  task.ArtType = artTask;
  PersonFacade person;
  person.SetPArt(&contact);
  person.SetPArt(&member);
  EXPECT_EQ(DataManErrorOf([&] { person.SetPArt(&task); }), 12049);

  // The copy is made from a facade whose article has the wrong type, and still nothing is thrown.
  // Both facades point to the same local article, so it must outlive them.
  FolderFacade copy(folder);
  EXPECT_EQ(copy.GetPArt(), &event) << "copies share the article";
}

TEST(ItemImpl, TheFacadeReachesTheArticlesDataManager) {
  Manager m = OpenManager();
  // The article gets its manager at construction; the facade has none of its own and asks the
  // article. GetPMan gives the pointer and GetRMan a reference to the same object.
  MArticleEx article(m.get());
  CItemImpl item(&article);
  EXPECT_EQ(item.GetPMan(), m.get());
  EXPECT_EQ(&item.GetRMan(), m.get());
}

TEST(QueryData, EmptinessAndFilters) {
  CVyxQueryData data;
  EXPECT_TRUE(data.IsEmpty());
  // Parent and theme only narrow a query. IsEmpty stays true until XML text or an article type is
  // set.
  data.SetParentID(5);
  data.SetTheme(3);
  EXPECT_TRUE(data.IsEmpty()) << "parent and theme do not count";
  EXPECT_FALSE(data.IsCodeFltr());
  data.SetXMLQuery(u"<KelmirFind/>");
  EXPECT_FALSE(data.IsEmpty());
  EXPECT_TRUE(data.IsXMLFilter());
  CVyxQueryData kinds;
  kinds.SetArtType(queryTasks);
  EXPECT_FALSE(kinds.IsEmpty());
  CVyxQueryData code;
  code.SetCode(qcdOnHold);
  EXPECT_TRUE(code.IsCodeFltr());
  CVyxQueryData copy(data);
  EXPECT_EQ(copy.GetXMLQuery(), CString(u"<KelmirFind/>"));
  EXPECT_EQ(copy.GetParentID(), 5);
  EXPECT_EQ(copy.GetTheme(), 3);
}

TEST(QueryData, TheHolderIsTheParent) {
  CQuery query(nullptr, qcdFolder, queryFolders);
  EXPECT_EQ(query.GetCode(), qcdFolder);
  EXPECT_EQ(query.GetArtType(), queryFolders);
  // Holder and parent are one value under two names: setting 12 here makes GetParentID return 12,
  // and resetting it to 0 below clears both.
  query.SetQueryHolder(12);
  EXPECT_EQ(query.GetQueryHolder(), 12);
  EXPECT_EQ(query.GetParentID(), 12);
  CQuery copy(query);
  EXPECT_EQ(copy.GetQueryHolder(), 12);
  query.SetQueryHolder(0);
  EXPECT_EQ(query.GetQueryHolder(), 0);
  EXPECT_EQ(query.GetParentID(), 0);
  // The type of the second argument picks the overload: a long sets the parent and leaves the
  // code, a query code sets the code and leaves the parent. So 7 survives the next Initialize.
  query.Initialize(nullptr, 7L, queryAll);
  EXPECT_EQ(query.GetParentID(), 7);
  EXPECT_EQ(query.GetCode(), qcdFolder) << "the parent form keeps the code";
  query.Initialize(nullptr, qcdUnread, queryTasks);
  EXPECT_EQ(query.GetCode(), qcdUnread);
  EXPECT_EQ(query.GetParentID(), 7);
}

}  // namespace
}  // namespace kel::test
