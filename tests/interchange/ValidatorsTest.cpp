// The telephone number check: the international form, the country code of a number's
// own "+" or of the settings, separators, rejected texts left unchanged, the warning
// when no country code is configured, and the form that accepts an empty number;
// national numbers, lists of e-mail addresses, theme names and HTML colours.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "kelmirshare/controls/Validators.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"

namespace {

using kel::ui::RecordingMessageBoxService;
using kel::ui::ScopedMessageBoxService;

// Every test starts without a configured country code and with the warning switched
// on, and shows its boxes to a recorder.
class PhoneTest : public ::testing::Test {
 protected:
  PhoneTest() {
    SetCountry(nullptr);
    DeleteAppKey(u"ShowInfo", u"1576");
    DeleteAppKey(u"Options", u"ShowHelpInfo");
  }
  ~PhoneTest() override { SetCountry(nullptr); }

 public:
  // nullptr: not configured.
  static void SetCountry(const char16_t* code) {
    if (code)
      WriteAppString(kPhoneSettingsSection, kPhoneCountryCodeValue, code);
    else
      DeleteAppKey(kPhoneSettingsSection, kPhoneCountryCodeValue);
  }

 protected:
  RecordingMessageBoxService m_recorder;
  ScopedMessageBoxService m_use{&m_recorder};
};

struct PhoneCase {
  const char16_t* country;   // the configured country code, nullptr for none
  const char16_t* input;
  const char16_t* expected;  // nullptr: rejected, the text left unchanged
  bool countryAdded;
};

void CheckPhoneCases(const PhoneCase* cases, size_t count, bool emptyOK) {
  for (size_t k = 0; k < count; ++k) {
    const PhoneCase& c = cases[k];
    PhoneTest::SetCountry(c.country);
    CString number(c.input);
    bool added = true;  // must be cleared on every path
    const bool ok = emptyOK ? ValidatePhoneEmptyOK(number, &added, false) : ValidatePhone(number, &added, false);
    const std::string what = CString(c.input).ToUtf8() + " with country " + (c.country ? CString(c.country).ToUtf8() : "none");
    if (c.expected) {
      EXPECT_TRUE(ok) << what;
      EXPECT_EQ(number, CString(c.expected)) << what << " gave " << number.ToUtf8();
    } else {
      EXPECT_FALSE(ok) << what;
      EXPECT_EQ(number, CString(c.input)) << what;
    }
    EXPECT_EQ(added, c.countryAdded) << what;
  }
  PhoneTest::SetCountry(nullptr);
}

TEST_F(PhoneTest, NumbersBecomeInternationalOrAreRejectedUnchanged) {
  const PhoneCase cases[] = {
      // A national number takes the configured country code; its trunk "0" goes.
      {u"49", u"089 1234567", u"+49 89 123 4567", true},
      {u"49", u"89 1234567", u"+49 89 123 4567", true},
      {u"49", u"0 (89) 1234567", u"+49 89 123 4567", true},  // separators after the "0" go with it
      {u"49", u"  (0)89/123-4567", u"+49 89 123 4567", true},
      {u"49", u"12345", u"+49 12 345", true},  // five characters are enough
      {nullptr, u"089 1234567", nullptr, false},  // no country code configured
      // A number with its own "+" keeps its country code, configured or not.
      {nullptr, u"+41 (44) 1234567", u"+41 44 123 4567", false},
      {u"49", u"+41 (44) 1234567", u"+41 44 123 4567", false},
      {nullptr, u"+ (41) 44-123/4567", u"+41 44 123 4567", false},  // separators right after the "+"
      {nullptr, u"  +49 170 5551234", u"+49 17 055 51234", false},
      // A code beginning 38 ends after those two digits.
      {nullptr, u"+380441234567", u"+38 04 412 34567", false},
      {nullptr, u"+385 1 234 5678", u"+38 51 234 5678", false},
      {nullptr, u"+12345", u"+12345", false},  // nothing after the code: no blank
      // Four characters or fewer after leading separators.
      {u"49", u"123", nullptr, false},
      {u"49", u"1234", nullptr, false},
      {u"49", u"  ( 1234", nullptr, false},
      {u"49", u"+49 ", nullptr, false},
      {u"49", u"", nullptr, false},
      {u"49", u"(((((-", nullptr, false},
      // Any other character among the digits.
      {nullptr, u"+49 170 55x1234", nullptr, false},
      {u"49", u"089 12a4567", nullptr, false},  // rejected after the country code was chosen
      {u"49", u"089.1234567", nullptr, false},
      {nullptr, u"+49 170 5551234 ext", nullptr, false},
      {u"49", u"089 \uFF11\uFF12\uFF13\uFF14", nullptr, false},  // full-width digits are no digits
  };
  CheckPhoneCases(cases, std::size(cases), false);
  EXPECT_TRUE(m_recorder.Warnings().empty());
}

TEST_F(PhoneTest, EmptyOKAcceptsEmptyAndBlankTexts) {
  const PhoneCase cases[] = {
      {nullptr, u"", u"", false},
      {nullptr, u"   ", u"", false},  // leading white space trimmed away in the caller's text
      {nullptr, u" \t ", u"", false},
      {u"49", u"  089 1234567", u"+49 89 123 4567", true},
      {nullptr, u"+41 44 1234567", u"+41 44 123 4567", false},
      {nullptr, u"089 1234567", nullptr, false},
      {u"49", u"089 12a4567", nullptr, false},
  };
  CheckPhoneCases(cases, std::size(cases), true);

  // A rejected number keeps the trimming of its leading white space.
  CString number(u"  1234");
  EXPECT_FALSE(ValidatePhoneEmptyOK(number, nullptr, false));
  EXPECT_EQ(number, CString(u"1234"));
}

TEST_F(PhoneTest, WithoutCountryCodeTheWarningIsShownOnlyWhenAsked) {
  CString number(u"089 1234567");
  EXPECT_FALSE(ValidatePhone(number, nullptr, false));
  EXPECT_TRUE(m_recorder.Warnings().empty());

  EXPECT_FALSE(ValidatePhone(number, nullptr, true));
  EXPECT_EQ(number, CString(u"089 1234567"));
  auto warnings = m_recorder.Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  CString text;
  ASSERT_TRUE(text.LoadString(kPhoneNoCountryWarning));
  EXPECT_EQ(warnings[0].warningId, kPhoneNoCountryWarning);
  EXPECT_EQ(warnings[0].text, text.Str());
  EXPECT_TRUE(warnings[0].showCheckBox);  // the user can switch it off
  EXPECT_EQ(warnings[0].heightPercent, 80);

  // The same through the form that accepts empty numbers; an empty one warns nothing.
  CString empty(u"  ");
  EXPECT_TRUE(ValidatePhoneEmptyOK(empty, nullptr, true));
  EXPECT_FALSE(ValidatePhoneEmptyOK(number, nullptr, true));
  EXPECT_EQ(m_recorder.Warnings().size(), 2u);

  // Numbers rejected for another reason, or with their own "+", never warn.
  CString shortNumber(u"0891"), own(u"+49 89 1234567");
  EXPECT_FALSE(ValidatePhone(shortNumber, nullptr, true));
  EXPECT_TRUE(ValidatePhone(own, nullptr, true));
  EXPECT_EQ(m_recorder.Warnings().size(), 2u);

  // Ticked "do not show again": rejected silently from then on.
  m_recorder.QueueWarningAnswer({IDOK, true});
  EXPECT_FALSE(ValidatePhone(number, nullptr, true));
  EXPECT_FALSE(ValidatePhone(number, nullptr, true));
  EXPECT_EQ(m_recorder.Warnings().size(), 3u);
  EXPECT_FALSE(IsNeedShowWarning(kPhoneNoCountryWarning));

  // With a country code configured the warning has no reason.
  SetNeedShowWarning(kPhoneNoCountryWarning, true);
  SetCountry(u"49");
  EXPECT_TRUE(ValidatePhone(number, nullptr, true));
  EXPECT_EQ(number, CString(u"+49 89 123 4567"));
  EXPECT_EQ(m_recorder.Warnings().size(), 3u);
}

TEST_F(PhoneTest, CountryCodeIsASettingThatDefaultsToNone) {
  EXPECT_TRUE(GetTelephonyCountryCode().IsEmpty());
  SetCountry(u"43");
  EXPECT_EQ(GetTelephonyCountryCode(), CString(u"43"));
  CString number(u"01 5123456");
  EXPECT_TRUE(ValidatePhone(number));
  EXPECT_EQ(number, CString(u"+43 15 123 456"));
}

}  // namespace

namespace {

TEST(EmailLists, EveryAddressOfTheListMustPass) {
  struct Case {
    const char16_t* list;
    bool emptyOK;
    bool valid;
  } cases[] = {
      {u"a@b.cd; x_y@mail.org", false, true},
      {u"a@b.cd,nobody", false, false},
      {u"a@b.cd  x@y.org", false, true},
      {u"   ", true, true},
      {u"   ", false, false},
      {u"a@b.c", true, false},
      {nullptr, true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ValidateEmails(c.list, c.emptyOK), c.valid) << (c.list ? CString(c.list).ToUtf8() : "null");
}

TEST(NationalPhones, AZeroThenDigitsAndSeparatorsOnly) {
  struct Case {
    const char16_t* text;
    bool national;
  } cases[] = {{u"089 1234567", true}, {u" (0)89-12", true}, {u"0891", false}, {u"+49 89 12345", false},
               {u"089 12a4567", false}, {u"12345", false}};
  for (const Case& c : cases) EXPECT_EQ(IsNotStandartPhone(c.text), c.national) << CString(c.text).ToUtf8();
}

TEST(ThemeNames, TheFirstFailingRuleIsShown) {
  RecordingMessageBoxService recorder;
  ScopedMessageBoxService use(&recorder);
  struct Case {
    CString name;
    int message;  // 0: accepted
  } cases[] = {
      {u"ab", kThemeNameTooShort},
      {CString(std::u16string(41, u'a').c_str()), kThemeNameTooLong},
      {u"two words", kThemeNameBadCharacter},
      {u"   ", kThemeNameEmpty},
      {u"Team-1.x_y", 0},
      {u"  Sales  ", 0},
  };
  for (const Case& c : cases) {
    recorder.Clear();
    EXPECT_EQ(ValidateThemeName(c.name, true), c.message == 0) << c.name.ToUtf8();
    const auto boxes = recorder.Boxes();
    if (c.message == 0) {
      EXPECT_TRUE(boxes.empty()) << c.name.ToUtf8();
    } else {
      ASSERT_EQ(boxes.size(), 1u) << c.name.ToUtf8();
      EXPECT_EQ(CString(boxes[0].text.c_str()), CString(CStringResource(c.message))) << c.name.ToUtf8();
    }
  }
  recorder.Clear();
  EXPECT_FALSE(ValidateThemeName(u"x", false));
  EXPECT_TRUE(recorder.Boxes().empty()) << "nothing shown when not asked";
}

TEST(HtmlColours, ReadAndWrittenAsHashAndThreeHexBytes) {
  EXPECT_EQ(SetColorHtml(u"#ff8000"), RGB(255, 128, 0));
  EXPECT_EQ(SetColorHtml(u"#FF8000"), RGB(255, 128, 0));
  EXPECT_EQ(SetColorHtml(u"ff8000"), 0u);
  EXPECT_EQ(SetColorHtml(u"#ff80"), 0u);
  EXPECT_EQ(SetColorHtml(u"#gg8000"), 0u);
  EXPECT_EQ(GetColorHtml(RGB(255, 128, 0)), CString(u"#ff8000"));
}

}  // namespace
