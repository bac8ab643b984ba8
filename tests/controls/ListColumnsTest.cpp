// Column layouts: the layout text read and written, the default layout by view id,
// and the once-per-process upgrade of stored layouts (settings under the test's own
// KELMIR_ROOT).
#include <gtest/gtest.h>

#include "kelmirshare/controls/lists/ListColumns.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"

namespace kel::test {
namespace {

using Impl = CMultiLinesListBoxImpl;

// Checks how CListColumns parses and writes layout text, chooses between a stored layout and the
// default, and upgrades stored layouts. The stored ones live in the Views settings under the view
// id, next to the version number ViewsVer, so the later tests share that state and set it up
// themselves. The upgrade runs once per process, started by a constructor or by VersUpdate, and
// needs ResetVersUpdate before it can run again.
TEST(ListColumnsText, ReadsTheItemsAndWritesThemBackClean) {
  CListColumns columns(0, false, false);
  // Items are split at semicolons. X has no equals sign and the item after Img is empty, so both
  // are dropped, while hideautopreview sets a flag instead of adding a column.
  ASSERT_TRUE(columns.Load(CString(u"Title=200,fixed,desc;X;Img=20;;hideautopreview")));
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0], CListColumn(u"Title", 200, true, Impl::SortDesc));
  EXPECT_EQ(columns[1], CListColumn(u"Img", 20, false, 0));
  EXPECT_FALSE(columns.IsAutoPrev());
  EXPECT_EQ(columns.GetStoreData(), CString(u"Title=200,fixed,desc;Img=20;hideautopreview"));

  struct Case {
    const char16_t* text;
    const char16_t* written;
  };
  const Case cases[] = {
      {u"Img=20,fixed;Title=250,asc;Modified=120", u"Img=20,fixed;Title=250,asc;Modified=120"},
      {u"A=-120;B=10,FIXED,Asc,zzz", u"A=-120;B=10"},  // values compare exactly
      {u"A=,fixed", u"A=0,fixed"},
      {u"=5;A=1", u"=5;A=1"},  // names are taken as they stand
  };
  // Text with nothing unknown in it must come back unchanged; none of these holds hideautopreview,
  // so the preview stays on.
  for (const Case& c : cases) {
    CListColumns l(0, false, false);
    l.Load(CString(c.text));
    EXPECT_EQ(l.GetStoreData(), CString(c.written)) << CString(c.text).ToUtf8();
    EXPECT_TRUE(l.IsAutoPrev());
  }
  // A negative width hides a column but remembers its size: -120 is hidden, and MakeVisible turns
  // it into 120.
  CListColumns hidden(0, false, false);
  hidden.Load(CString(u"A=-120"));
  EXPECT_FALSE(hidden[0].IsVisible());
  hidden[0].MakeVisible();
  EXPECT_EQ(hidden[0].m_width, 120);
  EXPECT_FALSE(CListColumns(0, false, false).Load(CString(u"X;;hideautopreview"))) << "no column";
}

TEST(ListColumnsText, DefaultLayoutByViewId) {
  const std::pair<UINT, UINT> table[] = {
      {33202, 7000}, {33100, 7009}, {33200, 7013}, {33214, 7013}, {33217, 7013}, {33218, 7009},
      {33405, 7018}, {33410, 7036}, {33411, 7018}, {32795, 7020}, {33910, 7020}, {33906, 7033},
      {33904, 7009}, {34014, 7012}, {0, 7009},
  };
  // Views can share a string, as 33200, 33214 and 33217 do; view 0 gets 7009, like 33100.
  for (auto [view, string] : table) EXPECT_EQ(CListColumns::DefaultStringId(view), string) << view;
  EXPECT_EQ(CListColumns::GetDeault(33100), CString(CStringResource(7009)));
  // Two empty strings would also compare equal above, so the resource must be shown to hold text.
  EXPECT_FALSE(CListColumns::GetDeault(33100).IsEmpty());
}

TEST(ListColumnsStore, StoredLayoutWinsUnlessEmptyOrForcedOrUnreadable) {
  // Clears what an earlier run may have left, so the first object really finds nothing stored.
  CListColumns::DeleteSetting(33601);
  EXPECT_EQ(CListColumns(33601, false, true).GetStoreData(), CListColumns::GetDeault(33601)) << "nothing stored";
  CListColumns stored(33601, false, false);
  stored.Load(CString(u"Title=99;hideautopreview"));
  stored.Store();
  EXPECT_EQ(ReadAppString(u"Views", u"33601"), CString(u"Title=99;hideautopreview"));
  EXPECT_EQ(CListColumns(33601, false, true).GetStoreData(), CString(u"Title=99;hideautopreview"));
  EXPECT_EQ(CListColumns(33601, true, true).GetStoreData(), CListColumns::GetDeault(33601)) << "forced default";
  // Neither item has an equals sign, so no column results and the default is used as if nothing
  // were stored.
  WriteAppString(u"Views", u"33601", u"nothing;here");
  EXPECT_EQ(CListColumns(33601, false, true).GetStoreData(), CListColumns::GetDeault(33601));
  CListColumns::DeleteSetting(33601);
}

TEST(ListColumnsUpgrade, EmptiesTheChangedViewsFromTheStoredVersionOnOnce) {
  const UINT views[] = {33906, 33907, 32795, 33110, 33410, 33901, 33209, 33003};
  auto storeAll = [&] {
    for (UINT v : views) {
      CString key;
      key.Format(u"%u", v);
      WriteAppString(u"Views", key, u"Title=1");
    }
  };
  auto stored = [&](UINT v) {
    CString key;
    key.Format(u"%u", v);
    return ReadAppString(u"Views", key);
  };
  storeAll();
  WriteAppLong(u"Views", u"ViewsVer", 9);
  // An earlier test may already have used up this process's one upgrade.
  CListColumns::ResetVersUpdate();
  // Constructing an object is enough to start the upgrade, whatever its view id.
  CListColumns first(0, false, false);
  EXPECT_EQ(ReadAppLong(u"Views", u"ViewsVer", 0), 12);
  for (UINT v : {33906u, 33907u, 32795u, 33110u, 33410u}) EXPECT_EQ(stored(v), CString()) << v;
  for (UINT v : {33901u, 33209u, 33003u}) EXPECT_EQ(stored(v), CString(u"Title=1")) << v << " changed before version 9";

  // Everything is put back to version 9 but without a reset, so neither the layouts nor the
  // version may change.
  storeAll();
  WriteAppLong(u"Views", u"ViewsVer", 9);
  CListColumns second(0, false, false);
  EXPECT_EQ(stored(33906), CString(u"Title=1")) << "once per process";
  EXPECT_EQ(ReadAppLong(u"Views", u"ViewsVer", 0), 9);

  struct Case {
    LONG version;
    LONG after;
    bool emptied33003;
  };
  // Versions 0 and -4 are raised to 12 without emptying a layout, and 14, being newer, is left
  // alone. From 2 the upgrade passes more steps than from 9, so 33003 is emptied as well.
  for (const Case& c : {Case{0, 12, false}, Case{-4, 12, false}, Case{14, 14, false}, Case{2, 12, true}}) {
    storeAll();
    WriteAppLong(u"Views", u"ViewsVer", c.version);
    CListColumns::ResetVersUpdate();
    CListColumns::VersUpdate();
    EXPECT_EQ(ReadAppLong(u"Views", u"ViewsVer", 0), c.after) << c.version;
    EXPECT_EQ(stored(33003).IsEmpty(), c.emptied33003) << c.version;
    EXPECT_EQ(stored(33906).IsEmpty(), c.version == 2) << c.version;
  }
}

TEST(ListColumnsUpgrade, FromVersionFiveShowsWarning5032Again) {
  // Switched off first, so that only the upgrade can account for the warning being on again.
  SetNeedShowWarning(5032, false);
  WriteAppLong(u"Views", u"ViewsVer", 5);
  CListColumns::ResetVersUpdate();
  CListColumns::VersUpdate();
  EXPECT_TRUE(IsNeedShowWarning(5032));
  EXPECT_EQ(ReadAppLong(u"Views", u"ViewsVer", 0), 12);
}

}  // namespace
}  // namespace kel::test
