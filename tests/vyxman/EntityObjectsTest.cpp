// Roles, permissions, change records and categories, called by name.
#include <gtest/gtest.h>

#include "tests/vyxman/ObjectModelFixture.h"

namespace {

using kel::test::DataManHr;
using kel::test::Dsp;
using kel::test::ForeignArticle;
using kel::test::Outcome;
using kel::test::ObjectModel;

// Each case starts a theme and calls the entity objects by name, as a script would, comparing the
// values read back and the exact HRESULT of refusals. Objects come from a collection's New, Read
// or GetEnumerator, and some calls are refused until Update has stored the object. Direct
// interface calls appear only where an exact flag value or an object of another kind has to reach
// the member.
TEST_F(ObjectModel, PermissionRightsShowAsScriptsKnowThem) {
  NewTheme();
  Dsp article = NewArticle(u"Shared");
  Dsp permission = article.Obj(u"Permissions").Obj(u"New");
  ASSERT_TRUE(permission);
  // What is read need not be what was put. For 16, 2 and 4 the value 1 is added, giving 17, 3 and
  // 5; 1 stays 1, and 8 reads as 0. The cases run on one permission object, so each put must fully
  // replace the one before.
  struct Case {
    long put, read;
  } rights[] = {{16, 17}, {8, 0}, {2, 3}, {4, 5}, {1, 1}};
  for (const Case& c : rights) {
    permission.Put(u"Permission", c.put);
    EXPECT_EQ(permission.Long(u"Permission"), c.read) << "put " << c.put;
  }
  // 15 is 8+4+2+1 and reads back as 7, so the bit worth 8 is dropped while the lower three are
  // kept.
  permission.Put(u"FlowControl", 15L);
  EXPECT_EQ(permission.Long(u"FlowControl"), 7);
  EXPECT_EQ(permission.Hr(u"Article"), E_NOTIMPL);
  EXPECT_EQ(permission.Hr(u"ModifyInfo"), DataManHr(12009)) << "never stored";
}

TEST_F(ObjectModel, RolesAreListedReadAndRefusedByTheirRules) {
  NewTheme();
  Dsp roles = manager.Obj(u"Roles");
  Dsp all = roles.Obj(u"GetEnumerator");
  EXPECT_GE(all.Long(u"Count"), 1);
  // An unknown role ID is an error, unlike an unknown category ID, whose Read further down gives
  // no object.
  EXPECT_EQ(roles.Hr(u"Read", {_variant_t(987654L)}), DataManHr(12003));
  EXPECT_EQ(roles.Hr(u"Find", {_variant_t(u"x"), _variant_t(3L)}), DataManHr(12014));
  EXPECT_EQ(roles.Hr(u"New"), E_NOTIMPL);
  Dsp mine = manager.Obj(u"CurrentTheme").Obj(u"CurrentRole");
  ASSERT_TRUE(mine);
  EXPECT_GT(mine.Long(u"ID"), 0);
  EXPECT_EQ(roles.Obj(u"Read", {_variant_t(mine.Long(u"ID"))}).Text(u"Name"), mine.Text(u"Name"));
}

TEST_F(ObjectModel, AChangeRecordIsASnapshot) {
  NewTheme();
  Dsp article = NewArticle(u"Tracked");
  Dsp info = article.Obj(u"ModifyInfo");
  ASSERT_TRUE(info);
  EXPECT_GT(info.Long(u"ID"), 0);
  // 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters.
  EXPECT_EQ(info.Text(u"GUID").size(), 38u) << "a braced GUID";
  Dsp creator = info.Obj(u"CreatorRole");
  ASSERT_TRUE(creator);
  EXPECT_EQ(creator.Long(u"ID"), info.Long(u"CreatorID"));
  Dsp fresh = manager.Obj(u"Articles", {_variant_t(long{queryTasks})}).Obj(u"New");
  Outcome none = fresh.Call(u"ModifyInfo", DISPATCH_PROPERTYGET);
  EXPECT_EQ(none.hr, S_OK);
  // Success without a record may come as an empty variant or as a null object. The type is tested
  // first, so pdispVal is looked at only when the variant is not empty.
  EXPECT_TRUE(none.value.vt == VT_EMPTY || !none.value.pdispVal) << "an unsaved article has none";
}

TEST_F(ObjectModel, CategoriesKeepTheirValueAndAssignmentRules) {
  NewTheme();
  Dsp themeCats = manager.Obj(u"Categories", {_variant_t(0L)});
  // Each level is stored before the next is made, because the child's Parent takes the ID of a
  // stored category. The result is a chain: Top, Middle, Bottom.
  Dsp top = themeCats.Obj(u"New");
  top.Put(u"Name", u"Top");
  EXPECT_EQ(top.Hr(u"Update"), S_OK);
  Dsp middle = themeCats.Obj(u"New");
  middle.Put(u"Name", u"Middle");
  middle.Put(u"Parent", top.Long(u"ID"));
  EXPECT_EQ(middle.Hr(u"Update"), S_OK);
  Dsp bottom = themeCats.Obj(u"New");
  bottom.Put(u"Name", u"Bottom");
  bottom.Put(u"Parent", middle.Long(u"ID"));
  EXPECT_EQ(bottom.Hr(u"Update"), S_OK);
  EXPECT_EQ(top.Long(u"HasChildren"), VARIANT_TRUE);
  EXPECT_EQ(themeCats.Long(u"ParentID"), 0);
  EXPECT_EQ(themeCats.Hr(u"Add", {_variant_t(top.get())}), DataManHr(12015)) << "no article";
  EXPECT_EQ(themeCats.Hr(u"Find", {_variant_t(u"Top")}), E_NOTIMPL);

  Dsp article = NewArticle(u"Filed");
  // Obtained from an article, the collection holds that article's assignments and its ParentID is
  // the article's ID. The theme's own collection above has ParentID 0.
  Dsp assigned = article.Obj(u"Categories", {_variant_t(0L)});
  Dsp unsaved = themeCats.Obj(u"New");
  EXPECT_EQ(assigned.Hr(u"Add", {_variant_t(unsaved.get())}), DataManHr(12009)) << "never stored";
  EXPECT_EQ(assigned.Hr(u"Add", {_variant_t(article.get())}), E_POINTER) << "no category";
  EXPECT_EQ(assigned.Hr(u"Add", {_variant_t(bottom.get())}), S_OK);
  EXPECT_EQ(assigned.Long(u"ParentID"), article.Long(u"ID"));
  EXPECT_EQ(bottom.Obj(u"Articles", {_variant_t(long{queryAll})}).Long(u"Count"), 1);

  top.Put(u"ValueL", 5L, {_variant_t(70L)});
  EXPECT_EQ(top.Long(u"ValueL", {_variant_t(70L)}), 5);
  top.Put(u"ValueL", 0L, {_variant_t(70L)});
  EXPECT_EQ(top.Long(u"ValueL", {_variant_t(70L)}), 0);
  IVyxCategory* early = nullptr;
  ASSERT_EQ(top.get()->QueryInterface(IID_IVyxCategory, reinterpret_cast<void**>(&early)), S_OK);
  // Storing true first gives the second call something to remove. The direct interface keeps the 1
  // as it is; a late-bound number would normally be coerced to -1.
  EXPECT_EQ(early->put_ValueB(71, VARIANT_TRUE), S_OK);
  EXPECT_EQ(early->put_ValueB(71, static_cast<VARIANT_BOOL>(1)), S_OK);
  early->Release();
  EXPECT_EQ(top.Long(u"ValueB", {_variant_t(71L)}), VARIANT_FALSE) << "1 is no VARIANT_TRUE: the value goes";
  EXPECT_EQ(top.Hr(u"Value", {_variant_t(71L)}), E_NOTIMPL);

  // Removing the top category from the theme removes all three levels and the assignment.
  EXPECT_EQ(themeCats.Hr(u"Remove", {_variant_t(top.Long(u"ID")), _variant_t(short{0})}), S_OK);
  // Asking for all levels matters: a collection limited to one level could miss Middle and Bottom
  // even if they still existed.
  Dsp allLevels = manager.Obj(u"Categories", {_variant_t(long{ctyAll} | long{ctyAllLevels})});
  for (const Dsp& gone : {top, middle, bottom})
    EXPECT_FALSE(Dsp(allLevels.Get(u"Read", {_variant_t(gone.Long(u"ID"))}))) << "deleted";
  EXPECT_EQ(article.Obj(u"Categories", {_variant_t(0L)}).Obj(u"GetEnumerator").Long(u"Count"), 0);
}

TEST_F(ObjectModel, ThemeSpecialArticleTakesOnlyOwnArticles) {
  NewTheme();
  Dsp theme = manager.Obj(u"CurrentTheme");
  IVyxTheme* early = nullptr;
  ASSERT_EQ(theme.get()->QueryInterface(IID_IVyxTheme, reinterpret_cast<void**>(&early)), S_OK);
  ForeignArticle foreign;
  // The cast bypasses type checking, so put_SpecialArt itself must find out that the object is not
  // one of its own before treating it as an article.
  EXPECT_EQ(early->put_SpecialArt(static_cast<SpecialArtType>(0), reinterpret_cast<IVyxArticle*>(&foreign)), E_POINTER)
      << "an object of another server is never taken for an article";
  early->Release();
  EXPECT_TRUE(theme.Obj(u"GroupRole"));
}

}  // namespace
