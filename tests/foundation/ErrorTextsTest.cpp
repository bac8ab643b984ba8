#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "kelmirshare/foundation/MessageBoxes.h"

namespace {

TEST(VyxManErrText, MainPartEndsAtTheFirstMarker) {
  struct Case {
    const char16_t* text;
    const char16_t* main;
  } cases[] = {
      {u"No marker here", u"No marker here"},
      {u"#Exten#Details:starts with it", u""},
      {u"Main#Exten#Details:ext#Exten#Details:more", u"Main"},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetVyxManErrMain(c.text), c.main) << CString(c.text);
}

TEST(VyxManErrText, ExtendedPartSkipsTheMarkerAndEightCharacters) {
  struct Case {
    const char16_t* text;
    const char16_t* extended;
  } cases[] = {
      {u"No marker here", u"No marker here"},
      {u"Main#Exten#Details:The file is locked.", u"The file is locked."},
      {u"Main#Exten#Details:", u""},
      {u"Main#Exten#Det", u""},  // shorter than the skipped part
      {u"A#Exten#12345678x#Exten#Details:y", u"x#Exten#Details:y"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetVyxManErrExt(c.text, false), c.extended) << CString(c.text);
}

// The cut word is the word after "#Exten#Details:" in message 12034.
TEST(VyxManErrText, CutEndsTheExtendedPartBeforeTheLastCutWord) {
  CString message;
  message.LoadString(12034);
  int marker = message.Find(u"#Exten#");
  ASSERT_GE(marker, 0) << message;
  CString rest = message.Mid(marker + 15);
  CString word = rest.Left(rest.Find(u' '));
  ASSERT_FALSE(word.IsEmpty()) << message;

  CString text = u"Main#Exten#Details:The file is locked. " + word + u" 5 and " + word + u" 32 from the server.";
  EXPECT_EQ(GetVyxManErrExt(text, true), u"The file is locked. " + word + u" 5 and ");
  EXPECT_EQ(GetVyxManErrExt(text, false), text.Mid(19));
  // Without the word in the extended part, or without a marker, nothing is cut.
  EXPECT_EQ(GetVyxManErrExt(u"M#Exten#Details:plain words", true), u"plain words");
  CString noMarker = u"M " + word + u" 5";
  EXPECT_EQ(GetVyxManErrExt(noMarker, true), noMarker);
  // The word found in the main part does not count.
  CString mainOnly = word + u" M#Exten#Details:tail";
  EXPECT_EQ(GetVyxManErrExt(mainOnly, true), u"tail");
}

CString ErrText(DWORD number) { return MLastSysError::GetErrText(number); }

TEST(SystemErrorText, NumbersAreLookedUpByTheirRange) {
  // The Internet messages for 12000-12174, the network messages for 2100-2999.
  EXPECT_EQ(ErrText(12029), u"A connection with the server could not be established.");
  EXPECT_EQ(ErrText(12002), u"The operation timed out.");
  EXPECT_EQ(ErrText(12174), u"The login attempt failed.");
  EXPECT_EQ(ErrText(2102), u"The workstation driver is not installed.");
  EXPECT_EQ(ErrText(2250), u"The network connection could not be found.");
  // Outside their ranges those tables are not asked.
  EXPECT_TRUE(ErrText(12175).IsEmpty());
  EXPECT_TRUE(ErrText(3000).IsEmpty());
  // The system's own texts, also for numbers in those ranges that the tables lack.
  EXPECT_EQ(ErrText(2), u"The system cannot find the file specified.");
  EXPECT_EQ(ErrText(5), u"Access is denied.");
  EXPECT_EQ(ErrText(0), u"The operation completed successfully.");
  EXPECT_EQ(ErrText(112), CString::FromUtf8(std::strerror(ENOSPC)));
  EXPECT_EQ(ErrText(10061), CString::FromUtf8(std::strerror(ECONNREFUSED)));
  EXPECT_TRUE(ErrText(2999).IsEmpty());
  EXPECT_TRUE(ErrText(12035).IsEmpty());
  EXPECT_TRUE(ErrText(99999).IsEmpty());
}

TEST(SystemErrorText, OtherThreadsDoNotOverwriteTheText) {
  LPCWSTR first = MLastSysError::GetErrText(12029);
  CString copy = first;
  std::thread other([] { MLastSysError::GetErrText(2102); });
  other.join();
  EXPECT_EQ(CString(first), copy);  // another thread's call leaves it
}

}  // namespace
