// The date field's script properties over the date-time picker control: the value as
// text in the user's locale, no date only when allowed, the value set before the
// field is shown, and Enabled true only for -1.
#include <gtest/gtest.h>

#include "integrations/Sorvel/DTPickerSafe.h"
#include "platform/time/Locale.h"
#include "platform/win/controls/DateCtrls.h"

using Sorvel::CDTPickerSafe;

namespace {

class DTPickerSafeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kel::LocaleData us;
    kel::SetUserLocale(us);
    window = CreateWindowExW(0, u"Static", u"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 40, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    control.Deactivate();
    DestroyWindow(window);
    kel::ResetUserLocale();
  }
  CString Value() {
    CString v;
    EXPECT_EQ(control.get_Value(&v), S_OK);
    return v;
  }
  bool Show() { return control.Activate(window, RECT{0, 0, 120, 22}); }
  LONG Style() { return GetWindowLongW(control.Picker(), GWL_STYLE); }

  HWND window = nullptr;
  CDTPickerSafe control;
};

TEST_F(DTPickerSafeTest, AValueSetBeforeTheFieldIsShownIsTakenWhenItIsShown) {
  EXPECT_EQ(control.put_Value(u"3/14/2026"), S_OK);
  // Not reported before the picker exists.
  EXPECT_EQ(Value(), u"");
  ASSERT_TRUE(Show());
  EXPECT_EQ(Value(), u"3/14/2026");
  // Shown again, the field starts at the pending value again.
  EXPECT_EQ(control.put_Value(u"1/2/2027"), S_OK);
  control.Deactivate();
  ASSERT_TRUE(Show());
  EXPECT_EQ(Value(), u"3/14/2026");
}

TEST_F(DTPickerSafeTest, ValuesAreTakenOrRefusedByTheirText) {
  struct Case {
    const char16_t* what;
    bool allowEmpty;
    const char16_t* text;
    HRESULT result;
    const char16_t* after;  // the value read back; the field held 7/4/2026 before
  };
  const std::vector<Case> cases = {
      {u"a short date", true, u"12/31/2025", S_OK, u"12/31/2025"},
      {u"a time part is dropped", true, u"3/14/2026 10:30:00 AM", S_OK, u"3/14/2026"},
      {u"no date when allowed", true, u"", S_OK, u""},
      {u"no date when not allowed", false, u"", E_FAIL, u"7/4/2026"},
      {u"not a date", true, u"soon", E_FAIL, u"7/4/2026"},
      {u"a month that does not exist", true, u"13/1/2026", E_FAIL, u"7/4/2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.what).ToUtf8());
    control.Deactivate();
    control.put_AllowEmpty(c.allowEmpty ? VARIANT_TRUE : VARIANT_FALSE);
    ASSERT_TRUE(Show());
    EXPECT_EQ((Style() & DTS_SHOWNONE) != 0, c.allowEmpty);
    ASSERT_EQ(control.put_Value(u"7/4/2026"), S_OK);
    EXPECT_EQ(control.put_Value(c.text), c.result);
    EXPECT_EQ(Value(), c.after);
  }
}

TEST_F(DTPickerSafeTest, TheUsersLocaleDecidesTheText) {
  kel::LocaleData german;
  german.lcid = 0x0407;
  german.shortDate = u"dd.MM.yyyy";
  german.dateSeparator = u".";
  kel::SetUserLocale(german);
  ASSERT_TRUE(Show());
  ASSERT_EQ(control.put_Value(u"14.03.2026"), S_OK);
  EXPECT_EQ(Value(), u"14.03.2026");
}

TEST_F(DTPickerSafeTest, EnabledIsTrueOnlyForMinusOne) {
  ASSERT_TRUE(Show());
  struct Case {
    VARIANT_BOOL set;
    bool enabled;
  };
  for (const Case& c : {Case{1, false}, Case{VARIANT_TRUE, true}, Case{0, false}, Case{VARIANT_TRUE, true}}) {
    EXPECT_EQ(control.put_Enabled(c.set), S_OK);
    EXPECT_EQ(IsWindowEnabled(control.Picker()) != 0, c.enabled) << c.set;
    VARIANT_BOOL read = 0;
    control.get_Enabled(&read);
    EXPECT_EQ(read, c.enabled ? VARIANT_TRUE : VARIANT_FALSE);
  }
  // Disabled before the picker exists: it is made disabled.
  control.Deactivate();
  control.put_Enabled(1);
  ASSERT_TRUE(Show());
  EXPECT_FALSE(IsWindowEnabled(control.Picker()));
}

TEST_F(DTPickerSafeTest, AllowEmptyWaitsForTheNextCreation) {
  ASSERT_TRUE(Show());
  EXPECT_NE(Style() & DTS_SHOWNONE, 0);
  control.put_AllowEmpty(VARIANT_FALSE);
  EXPECT_NE(Style() & DTS_SHOWNONE, 0);
  control.Deactivate();
  ASSERT_TRUE(Show());
  EXPECT_EQ(Style() & DTS_SHOWNONE, 0);
  // The new size: the picker fills it from the corner.
  control.SetObjectRects(RECT{10, 10, 160, 40});
  RECT r{};
  GetWindowRect(control.Picker(), &r);
  EXPECT_EQ(r.right - r.left, 150);
  EXPECT_EQ(r.bottom - r.top, 30);
}

}  // namespace
