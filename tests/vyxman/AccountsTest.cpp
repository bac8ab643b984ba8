// Busy plans, instant members, servers, article lists, full-text hits and smart copies,
// called by name.
#include <gtest/gtest.h>

#include "tests/vyxman/ObjectModelFixture.h"

namespace {

using kel::test::DataManHr;
using kel::test::Dsp;
using kel::test::ObjectModel;
using kel::test::Outcome;
using kel::test::StoredText;

// A successful call that returned nothing: an empty variant or a null object. A failed call is not
// "none", and the object pointer is read just when the variant is not empty.
bool IsNone(const Outcome& out) { return out.hr == S_OK && (out.value.vt == VT_EMPTY || !out.value.pdispVal); }

TEST_F(ObjectModel, BusyPeriodsAreWrittenOnlyWhenChangedAndDeleteKeepsTheRow) {
  Dsp fresh = manager.Obj(u"NewObject", {_variant_t(long{objBusyPlan})});
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh.Hr(u"Delete"), DataManHr(12009)) << "never stored";
  // Update succeeds here but stores nothing, so the ID stays 0 until a period is given.
  fresh.Put(u"GUID", u"outlook-1");
  EXPECT_EQ(fresh.Hr(u"Update"), S_OK);
  EXPECT_EQ(fresh.Long(u"ID"), 0) << "a GUID alone is no change";
  // Dates are days with the time as a fraction: .25 is six in the morning and .5 is noon of the
  // same day.
  fresh.Put(u"Start", _variant_t(46000.25, VT_DATE));
  fresh.Put(u"End", _variant_t(46000.5, VT_DATE));
  EXPECT_EQ(fresh.Hr(u"Update"), S_OK);
  const long id = fresh.Long(u"ID");
  EXPECT_GT(id, 0);

  // A second object, to show that the period is found again by its GUID and was not just kept in
  // the first.
  Dsp found = manager.Obj(u"NewObject", {_variant_t(long{objBusyPlan})});
  EXPECT_EQ(found.Long(u"Read", {_variant_t(u"outlook-1")}), VARIANT_TRUE);
  // A failed Read leaves the object on the row it had: the Delete that follows clears the dates of
  // the row found before.
  EXPECT_EQ(found.Long(u"Read", {_variant_t(u"no such")}), VARIANT_FALSE);
  EXPECT_EQ(found.Hr(u"Delete"), S_OK);
  // StoredText gives an empty string for a cleared column and "<no row>" when the row is missing,
  // so it takes both queries to tell a cleared period from a removed one.
  EXPECT_EQ(StoredText(manager, "SELECT BPlanFrom FROM BusyPlan WHERE BPlanID = ?", id), "") << "dates cleared";
  EXPECT_NE(StoredText(manager, "SELECT BPlanID FROM BusyPlan WHERE BPlanID = ?", id), "<no row>") << "row kept";

  Dsp plans = manager.Obj(u"NewObject", {_variant_t(long{objBusyPlans})});
  // A lower bound, so that other periods in the store do not matter.
  EXPECT_GE(plans.Obj(u"GetEnumerator").Long(u"Count"), 1);
  EXPECT_EQ(plans.Hr(u"Read", {_variant_t(id)}), E_NOTIMPL);
  EXPECT_EQ(plans.Hr(u"New"), E_NOTIMPL);

  // A value other than zero counts as set, and zero takes it back.
  found.Get(u"SetWorkingDays", {_variant_t(31L)});
  EXPECT_EQ(found.Long(u"IsSetWorkingDays"), VARIANT_TRUE);
  found.Get(u"SetWorkingDays", {_variant_t(0L)});
  EXPECT_EQ(found.Long(u"IsSetWorkingDays"), VARIANT_FALSE);
}

TEST_F(ObjectModel, AServerNeverHandsOutItsPasswordDigest) {
  Dsp servers = manager.Obj(u"Servers");
  Dsp first = servers.Obj(u"New");
  first.Put(u"Server", u"https://one.example");
  first.Put(u"Login", u"Anna@Example.ORG");
  // The login is read back in lower case, already before the Update.
  EXPECT_EQ(first.Text(u"Login"), u"anna@example.org");
  EXPECT_EQ(first.Text(u"Password"), u"") << "none stored";
  first.Put(u"Password", u"secret");
  EXPECT_EQ(first.Text(u"Password"), u"********") << "a marker, not the digest the server accepts";
  EXPECT_EQ(first.Hr(u"Update"), S_OK);
  const long firstId = first.Long(u"ID");
  // Read into a new object, so the marker comes from what was stored and not from the assignment
  // above.
  Dsp reread = servers.Obj(u"Read", {_variant_t(firstId)});
  EXPECT_EQ(reread.Text(u"Password"), u"********");
  EXPECT_EQ(StoredText(manager, "SELECT Password FROM Servers WHERE ServerID = ?", firstId), "")
      << "the digest lives in the credential file";
  // An empty password removes the stored one from the object: it reads back empty, as before one
  // was set, and no longer as the marker.
  reread.Put(u"Password", u"");
  EXPECT_EQ(reread.Text(u"Password"), u"");

  // A second server has to exist before the first is removed, or the default would have nowhere to
  // move.
  Dsp second = servers.Obj(u"New");
  second.Put(u"Server", u"https://two.example");
  EXPECT_EQ(second.Hr(u"Update"), S_OK);
  manager.Put(u"DefaultServer", firstId);
  EXPECT_EQ(servers.Hr(u"Remove", {_variant_t(firstId), _variant_t(short{0})}), S_OK);
  // Just the change is checked, not which of the remaining servers is chosen.
  EXPECT_NE(manager.Long(u"DefaultServer"), firstId) << "the default moves to a remaining server";
  EXPECT_EQ(servers.Hr(u"Find", {_variant_t(u"x")}), E_NOTIMPL);
}

TEST_F(ObjectModel, InstantMembersNeedAnAccountToBeStored) {
  Dsp members = manager.Obj(u"InstMembers");
  // Members may already be stored, so the counts below are compared with this one.
  const long before = members.Obj(u"GetEnumerator").Long(u"Count");
  Dsp member = members.Obj(u"New");
  member.Put(u"Name", u"Anna");
  EXPECT_EQ(member.Hr(u"Update"), S_OK);
  EXPECT_EQ(members.Obj(u"GetEnumerator").Long(u"Count"), before) << "no account id: nothing stored";
  // The account id is what lets the member be stored; the name set earlier is still on the object
  // and goes with it.
  member.Put(u"AccountID", 42L);
  EXPECT_EQ(member.Hr(u"Update"), S_OK);
  member.Put(u"Name", u"Anna B.");
  EXPECT_EQ(member.Hr(u"Update"), S_OK);
  // One more and not two: the second Update with the same account id changed the row it had.
  EXPECT_EQ(members.Obj(u"GetEnumerator").Long(u"Count"), before + 1);
  // The collection's Read takes the account id, 42, as its key; Remove below does too.
  EXPECT_EQ(members.Obj(u"Read", {_variant_t(42L)}).Text(u"Name"), u"Anna B.");
  // A role asked for with an unknown id gives 0 and no error.
  EXPECT_EQ(member.Long(u"RoleID", {_variant_t(999999L)}), 0);
  EXPECT_EQ(members.Hr(u"Add", {_variant_t(member.get())}), E_NOTIMPL);
  EXPECT_EQ(members.Hr(u"Remove", {_variant_t(42L), _variant_t(short{0})}), S_OK);
}

TEST_F(ObjectModel, ArticleListsFileUnlinkAndDelete) {
  NewTheme();
  Dsp top = manager.Obj(u"DefaultThemeTop");
  ASSERT_TRUE(top);
  // Three kinds of list are compared: the articles filed in the top folder, its subfolders, and
  // further down a query over all tasks that has no parent to file under.
  Dsp filed = top.Obj(u"Articles", {_variant_t(long{queryAll})});
  Dsp subfolders = top.Obj(u"Children");
  Dsp task = NewArticle(u"Filed task");
  EXPECT_EQ(subfolders.Hr(u"Add", {_variant_t(task.get())}), DataManHr(12016)) << "only folders there";
  // New alone gives the article no row, so there is nothing yet that a list could file.
  Dsp unsaved = manager.Obj(u"Articles", {_variant_t(long{queryTasks})}).Obj(u"New");
  EXPECT_EQ(filed.Hr(u"Add", {_variant_t(unsaved.get())}), DataManHr(12009)) << "never stored";
  Dsp all = manager.Obj(u"Articles", {_variant_t(long{queryTasks})});
  EXPECT_EQ(all.Hr(u"Add", {_variant_t(task.get())}), DataManHr(12015)) << "no parent";
  EXPECT_EQ(all.Long(u"ParentID"), 0);

  EXPECT_EQ(filed.Hr(u"Add", {_variant_t(task.get())}), S_OK);
  const long id = task.Long(u"ID");
  EXPECT_EQ(filed.Obj(u"Find", {_variant_t(u"Filed task")}).Long(u"Count"), 1) << "titles and texts by default";
  // The second argument decides what Remove does with the article itself; the two calls in this
  // test differ just in it.
  EXPECT_EQ(filed.Hr(u"Remove", {_variant_t(id), _variant_t(short{-1})}), S_OK);
  EXPECT_TRUE(Dsp(all.Get(u"Read", {_variant_t(id)}))) << "-1 only unlinks";
  EXPECT_EQ(filed.Obj(u"GetEnumerator").Long(u"Count"), 0);
  // Filed again, so that the deleting form starts from the same state as the unlinking one.
  EXPECT_EQ(filed.Hr(u"Add", {_variant_t(task.get())}), S_OK);
  EXPECT_EQ(filed.Hr(u"Remove", {_variant_t(id), _variant_t(short{1})}), S_OK);
  // Reading a deleted article succeeds and returns no object, so the result is tested with IsNone
  // and not for an error.
  EXPECT_TRUE(IsNone(all.Call(u"Read", DISPATCH_METHOD, {_variant_t(id)}))) << "1 deletes";
}

TEST_F(ObjectModel, FullTextHitsComeOncePerVisibleArticle) {
  const long themeId = NewTheme();
  // The word stands once in the title and twice in the text, yet the search is to return the
  // article once.
  Dsp shown = NewArticle(u"Zebrafish notes");
  shown.Put(u"Text", u"the zebrafish swims; a zebrafish rests");
  EXPECT_EQ(shown.Hr(u"Update"), S_OK);
  EXPECT_EQ(shown.Hr(u"BuildSearchIndex"), S_OK);
  Dsp hidden = NewArticle(u"Hidden zebrafish");
  hidden.Put(u"Text", u"zebrafish");
  hidden.Put(u"Hidden", 1L);
  EXPECT_EQ(hidden.Hr(u"Update"), S_OK);
  // The hidden article is indexed as well, so its absence from the hits is the search's doing and
  // not a gap in the index.
  EXPECT_EQ(hidden.Hr(u"BuildSearchIndex"), S_OK);
  // The index's writer stays open with the theme: a new login lets the search read it.
  EXPECT_EQ(manager.Hr(u"Logout", {_variant_t(0L)}), S_OK);
  EXPECT_EQ(manager.Hr(u"Login", {_variant_t(themeId), _variant_t(false)}), S_OK);

  Dsp search = manager.Obj(u"NewObject", {_variant_t(long{objZendex})});
  ASSERT_TRUE(search);
  for (const char16_t* member : {u"GetEnumerator", u"New", u"ParentID"})
    EXPECT_EQ(search.Hr(member), E_NOTIMPL) << kel::Utf16ToUtf8(member);
  Dsp hits = search.Obj(u"Find", {_variant_t(u"zebrafish")});
  ASSERT_TRUE(hits);
  // A new search stands before its first hit. It runs at the first MoveNext, and until then Count
  // and Current fail, each with its own error.
  EXPECT_EQ(hits.Long(u"Index"), -1);
  EXPECT_EQ(hits.Hr(u"Count"), DataManHr(12009)) << "before the search ran";
  EXPECT_EQ(hits.Hr(u"Current"), static_cast<HRESULT>(0x80131509));
  std::vector<long> ids;
  while (hits.Long(u"MoveNext")) ids.push_back(hits.Obj(u"Current").Long(u"ID"));
  EXPECT_EQ(ids, std::vector<long>{shown.Long(u"ID")}) << "once, and never the hidden one";
  EXPECT_EQ(hits.Obj(u"Current").Long(u"ID"), shown.Long(u"ID"))
      << "the last article returned stays current, never a hidden hit read after it";
  hits.Reset();  // one search at a time reads the index

  // A search made before a change of login still reads the theme it was made in.
  Dsp context = search.Obj(u"Find", {_variant_t(u"swims"), _variant_t(5L)});
  // Making another theme and then logging in to the first again puts two changes between the
  // making of the search and its first MoveNext.
  const long other = NewTheme(u"Other");
  EXPECT_NE(other, themeId);
  EXPECT_EQ(manager.Hr(u"Logout", {_variant_t(0L)}), S_OK);
  EXPECT_EQ(manager.Hr(u"Login", {_variant_t(themeId), _variant_t(false)}), S_OK);
  // The search runs here for the first time, after the logins.
  ASSERT_TRUE(context.Long(u"MoveNext"));
  const std::u16string text = context.Obj(u"Current").Text(u"Text");
  // Text on a hit is an excerpt around the match, so it must contain the word but differ from the
  // whole text.
  EXPECT_NE(text, u"the zebrafish swims; a zebrafish rests") << "the hit's context, not the stored text";
  EXPECT_NE(text.find(u"swims"), std::u16string::npos);
}

TEST_F(ObjectModel, SmartCopiesBelongToTheirSource) {
  NewTheme();
  Dsp source = NewArticle(u"Source");
  Dsp copies = source.Obj(u"Shortcuts");
  ASSERT_TRUE(copies);
  EXPECT_EQ(copies.Long(u"ParentID"), source.Long(u"ID"));
  Dsp copy = copies.Obj(u"New");
  ASSERT_TRUE(copy);
  // The source is read again through another list and not from the object at hand. New alone has
  // marked it, before the copy's Update.
  EXPECT_EQ(Dsp(manager.Obj(u"Articles", {_variant_t(long{queryTasks})}).Get(u"Read", {_variant_t(source.Long(u"ID"))}))
                .Long(u"ValueL", {_variant_t(0x10026L)}),
            1)
      << "marked at once, also when the copy is never stored";
  EXPECT_EQ(copy.Hr(u"Update"), S_OK);
  EXPECT_EQ(copies.Obj(u"GetEnumerator").Long(u"Count"), 1);
  IVyxSmartCopy* view = nullptr;
  // The smart copy's own members are on a second interface, so it is asked for directly and then
  // called by name through its IDispatch.
  ASSERT_EQ(copy.get()->QueryInterface(IID_IVyxSmartCopy, reinterpret_cast<void**>(&view)), S_OK);
  Dsp smart(static_cast<IDispatch*>(view));
  EXPECT_EQ(smart.Obj(u"Original").Long(u"ID"), source.Long(u"ID"));
  IVyxSmartCopy* refused = nullptr;
  // An ordinary article refuses that interface with the data manager's own error and not with
  // E_NOINTERFACE.
  EXPECT_EQ(source.get()->QueryInterface(IID_IVyxSmartCopy, reinterpret_cast<void**>(&refused)), DataManHr(12049));
}

}  // namespace
