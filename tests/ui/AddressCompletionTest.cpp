// The shell's completion of addresses in an edit: the typed-URL list it completes from,
// and the edit that completes the typing as the person writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/shell/AutoComplete.h"
#include "platform/shell/ShellOpen.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "platform/win/controls/BasicControls.h"

namespace {

using kel::shell::CompleteAddress;

// Checks address completion at three levels: the matching function on a fixed list, the stored
// list of typed addresses, and an edit control that uses both. The fixture deletes the stored list
// and builds a parent with two edits, so a test first notes addresses, then attaches completion
// and sends characters. The messages are sent, not posted, so text and selection can be read
// straight after. The second edit exists to take the focus away, which is what makes an address be
// remembered.
TEST(AddressCompletion, TheFirstAddressThatBeginsWithTheTextCompletesIt) {
  const std::vector<std::u16string> known = {u"https://example.org/plans", u"http://www.kelmir.test/", u"ftp://files.test"};
  struct Case {
    const char16_t* typed;
    const char16_t* completed;  // "" none
  };
  const Case cases[] = {
      {u"https://ex", u"https://example.org/plans"},
      {u"exa", u"example.org/plans"},            // after the scheme
      {u"EXA", u"EXAmple.org/plans"},            // the typed part as typed
      {u"kel", u"kelmir.test/"},                 // after the scheme and "www."
      {u"www.k", u"www.kelmir.test/"},
      {u"ftp://f", u"ftp://files.test"},
      {u"files", u""},                           // only http, https and www. are passed over
      {u"https://example.org/plans", u""},       // nothing longer
      {u"zz", u""},
      {u"", u""},
  };
  // The trace names the typed text when a case fails; copying it char by char into a narrow string
  // works because the cases are plain ASCII.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)));
    EXPECT_EQ(CompleteAddress(c.typed, known), std::u16string(c.completed));
  }
}

class AddressEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list lives in the registry and outlasts a test, so addresses noted by an earlier one
    // would otherwise change the newest entry and the counts.
    RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Internet Explorer\\TypedURLs");
    parent = CreateWindowExW(0, u"Static", u"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 100, nullptr, nullptr, nullptr, nullptr);
    edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 280, 20, parent, nullptr,
                           nullptr, nullptr);
    other = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 0, 30, 280, 20, parent, nullptr, nullptr, nullptr);
  }
  // Destroying the parent destroys both child edits with it.
  void TearDown() override { DestroyWindow(parent); }
  std::u16string Text() {
    char16_t buf[512] = {};
    GetWindowTextW(edit, buf, 511);
    return buf;
  }
  std::pair<DWORD, DWORD> Selection() {
    DWORD start = 0, end = 0;
    // Start and end come back through the pointers as full DWORDs; the message's return value
    // would pack them into 16 bits each.
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {start, end};
  }
  // Sends the characters without key-down messages, which is enough for text; the Backspace below
  // needs both and is sent by hand.
  void Type(const char16_t* keys) {
    for (const char16_t* k = keys; *k; ++k) SendMessageW(edit, WM_CHAR, *k, 1);
  }
  HWND parent = nullptr, edit = nullptr, other = nullptr;
};

TEST_F(AddressEdit, TheListKeepsWebAddressesNewestFirstOnceEachAndAtMost25) {
  kel::shell::NoteTypedUrl(u"https://one.test/");
  kel::shell::NoteTypedUrl(u"notes.txt");  // no web address
  kel::shell::NoteTypedUrl(u"https://two.test/");
  // The same address in other case replaces the earlier entry, moves to the front and keeps its
  // new spelling.
  kel::shell::NoteTypedUrl(u"HTTPS://ONE.TEST/");
  EXPECT_EQ(kel::shell::TypedUrls(), (std::vector<std::u16string>{u"HTTPS://ONE.TEST/", u"https://two.test/"}));
  // 26 more addresses on top of the 2 kept make 28; the limit of 25 drops the two old ones and
  // "a", leaving z down to b.
  for (char16_t c = u'a'; c <= u'z'; ++c) kel::shell::NoteTypedUrl(u"https://site.test/" + std::u16string(1, c));
  const std::vector<std::u16string> urls = kel::shell::TypedUrls();
  ASSERT_EQ(urls.size(), 25u);
  EXPECT_EQ(urls.front(), u"https://site.test/z");
  EXPECT_EQ(urls.back(), u"https://site.test/b") << "the oldest went";
}

// Typing at the end completes and selects the added part; typing on replaces it; the
// Backspace and a caret inside the text complete nothing; the address left in the edit
// is remembered.
TEST_F(AddressEdit, TypingCompletesFromTheListAndTheAddressLeftIsRemembered) {
  kel::shell::NoteTypedUrl(u"https://example.org/plans");
  kel::shell::NoteTypedUrl(u"https://example.net/");
  ASSERT_EQ(SHAutoComplete(edit, SHACF_URLHISTORY | SHACF_URLMRU), S_OK);
  EXPECT_EQ(SHAutoComplete(edit, SHACF_URLALL), S_OK) << "again: no harm";
  // The edit must hold the focus now, so that moving it to the other edit at the end counts as
  // leaving.
  SetFocus(edit);

  Type(u"ex");
  EXPECT_EQ(Text(), u"example.net/") << "the newest first";
  // The selection runs from the 2 typed characters to the end of the 12 in "example.net/", so the
  // next key overwrites the proposal.
  EXPECT_EQ(Selection(), (std::pair<DWORD, DWORD>{2, 12}));
  // With the "o" the text no longer fits example.net, and the older example.org takes over: 9
  // characters typed, 17 in all.
  Type(u"ample.o");
  EXPECT_EQ(Text(), u"example.org/plans");
  EXPECT_EQ(Selection(), (std::pair<DWORD, DWORD>{9, 17}));
  SendMessageW(edit, WM_KEYDOWN, VK_BACK, 1);
  SendMessageW(edit, WM_CHAR, VK_BACK, 1);
  EXPECT_EQ(Text(), u"example.o") << "Backspace removes the completion and adds none";
  // Puts the caret after "ex" with nothing selected, so the x is inserted there.
  SendMessageW(edit, EM_SETSEL, 2, 2);
  Type(u"x");
  EXPECT_EQ(Text(), u"exxample.o") << "not at the end: no completion";

  SetWindowTextW(edit, u"https://new.test/page");
  SetFocus(other);
  EXPECT_EQ(kel::shell::TypedUrls().front(), u"https://new.test/page");
}

// The three refusals differ in cause: a window that is not an edit, a source other than addresses,
// and no window at all.
TEST_F(AddressEdit, OnlyEditsAndAddressSourcesAreTaken) {
  EXPECT_EQ(SHAutoComplete(parent, SHACF_URLALL), E_INVALIDARG);
  EXPECT_EQ(SHAutoComplete(edit, SHACF_FILESYSTEM), E_INVALIDARG);
  EXPECT_EQ(SHAutoComplete(nullptr, SHACF_URLALL), E_INVALIDARG);
}

}  // namespace
