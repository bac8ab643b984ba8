// The opened-theme cache: defaults without a data manager, facts of the current
// theme, and new facts after a switch to another theme.
#include <gtest/gtest.h>

#include "kelmirshare/services/OpenedThemeCache.h"
#include "tests/datamanager/ManLightTestUtil.h"

namespace {

using OpenedThemeGlobalCache::GetCache;

// The cache is a global that keeps a pointer to the fixture's data manager, so it must not carry
// that pointer from one test into the next.
class OpenedThemeCacheTest : public kel::test::ManLightTestBase {
 protected:
  void TearDown() override {
    // The pointer is dropped before the base class takes its part down, so the cache is not left
    // with a manager that is going away.
    GetCache().SetVyxMan(nullptr);
    GetCache().Clean();
    ManLightTestBase::TearDown();
  }
};

TEST_F(OpenedThemeCacheTest, WithoutADataManagerReadOnlyAndLocalAreTrue) {
  GetCache().SetVyxMan(nullptr);
  GetCache().Clean();
  EXPECT_FALSE(GetCache().IsSet());
  EXPECT_TRUE(GetCache().IsReadOnlyThemeMode());
  EXPECT_TRUE(GetCache().IsLocalThemeMode());
  EXPECT_FALSE(GetCache().IsMobilThemeMode());
  EXPECT_FALSE(GetCache().IsWorkFlow());
}

TEST_F(OpenedThemeCacheTest, ASwitchToAnotherThemeReadsItsFacts) {
  GetCache().SetVyxMan(&man);
  ASSERT_TRUE(GetCache().IsSet());
  EXPECT_FALSE(GetCache().IsReadOnlyThemeMode());
  EXPECT_FALSE(GetCache().IsLocalThemeMode());  // a shared theme
  EXPECT_FALSE(GetCache().IsMobilThemeMode());
  EXPECT_FALSE(GetCache().IsWorkFlow());

  const long local = AddTheme(u"Local", QelDataMan::stLocal, 0);
  // The setting below is written to the current theme, so the login must come first.
  man.Login(local, false);
  man.GetCurrentTheme()->SetSettingL(34, 1);
  LoginTo(local);
  MakeArticle(QelDataMan::artBusinessCase, u"case");
  LoginTo(theme);
  // These are still the facts of the local theme, even after LoginTo(theme); they change with
  // man.Login(theme, false) below.
  EXPECT_TRUE(GetCache().IsLocalThemeMode());
  EXPECT_TRUE(GetCache().IsMobilThemeMode());
  EXPECT_TRUE(GetCache().IsWorkFlow());
  man.Login(theme, false);
  // Neither SetVyxMan nor Clean was called since the switch, so the cache has to notice the other
  // theme by itself.
  EXPECT_FALSE(GetCache().IsLocalThemeMode());
  EXPECT_FALSE(GetCache().IsWorkFlow());
}

}  // namespace
