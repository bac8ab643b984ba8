/*
 * Checks the texts loaded from resources and the string helpers built around them. Cases on
 * WithTestResources first install a test resource library as the host's module, then read strings
 * and line lists by id; the thread case swaps in a loader of its own instead. The remaining cases
 * are mostly tables of input and expected output for joining and splitting lists, number
 * conversion, trimming, address comparison and modifier keys. Resource module, string loader and
 * key source are process-wide settings, so each is put back after use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/win/Keyboard.h"
#include "platform/win/Module.h"
#include "tests/foundation/ScopedStringLoader.h"

namespace {

std::vector<CString> L(std::initializer_list<const char16_t*> items) {
  std::vector<CString> v;
  for (const char16_t* s : items) v.emplace_back(s);
  return v;
}

// The tests of line lists read the texts of the test resource library, handed over
// as a host's resources.
class WithTestResources : public ::testing::Test {
 protected:
  void SetUp() override {
    m_res = LoadLibraryW(u"KelTestRes.dll");
    // A failure here skips the test body, but TearDown still runs, which is why it checks m_res
    // before freeing it.
    ASSERT_NE(m_res, nullptr);
    m_base.SetResourceInstance(m_res);
    KelmirShare::InitKelmirShare(nullptr, &m_base);
  }
  void TearDown() override {
    // The library's own resources are restored before the handle is freed, so nothing loads
    // strings from an unloaded module.
    KelmirShare::RestoreDefKelmirShare();
    if (m_res) FreeLibrary(m_res);
  }
  CAtlBaseModule m_base{GetModuleHandleW(nullptr)};
  HMODULE m_res = nullptr;
};

using StringResArray = WithTestResources;

TEST_F(StringResArray, SplitsAtEveryLineFeed) {
  // A text with n line feeds gives n + 1 items, so a trailing feed adds an empty one and a lone
  // feed gives two. A carriage return stays part of its item.
  struct Case {
    int id;
    std::vector<CString> items;
  } cases[] = {
      {1, L({u"alpha", u"beta"})},
      {2, L({u"alpha", u"", u"beta"})},
      {3, L({u"alpha", u"beta", u""})},
      {4, L({u"alpha\r", u"beta"})},
      {5, L({u"single"})},
      {6, L({u"", u""})},
      {999, L({u""})},  // no text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CStringResArray list(c.id, true);
    ASSERT_EQ(list.size(), c.items.size());
    EXPECT_EQ(std::vector<CString>(list.begin(), list.end()), c.items);
    for (size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(list[i], c.items[i]);
    // Reading at or past the end gives an empty string, so callers need no range check of their
    // own.
    EXPECT_TRUE(list[list.size()].IsEmpty());
    EXPECT_TRUE(list[1000].IsEmpty());
  }
}

TEST_F(StringResArray, CopiesKeepTheirItems) {
  CStringResArray a(2);
  CStringResArray b = a;  // copied before loading: loads on its own
  EXPECT_EQ(b.size(), 3u);
  CStringResArray c(5, true);
  // Assignment replaces what c had already loaded: its single item gives way to the three of text
  // 2, so index 2 is "beta".
  c = a;
  EXPECT_EQ(c[2], u"beta");
}

// Counts its loads and takes its time over each, so that threads arriving together
// all find the list still unloaded.
std::atomic<int> g_slowLoads{0};
// Answers for id 77 only and reports failure for the rest, so the counter rises for this one list
// alone.
bool SlowLoader(UINT id, CString& out) {
  if (id != 77) return false;
  ++g_slowLoads;
  ::Sleep(20);
  out = u"one\ntwo\nthree\nfour";
  return true;
}

TEST(StringResArrayThreads, ThreadsReadingAFreshSharedListAtOnceLoadItOnceAndAllSeeIt) {
  const kel::test::ScopedStringLoader strings(&SlowLoader);  // later cases read the library's texts again
  g_slowLoads = 0;
  const CStringResArray shared(77);  // as a function's static list, read by workers
  // The threads report in through ready and then spin until go is set, so that their first reads
  // fall together.
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::vector<CString>> seen(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    // t is captured by value because the loop changes it. Each thread writes only its own element
    // of seen, which has its full size beforehand, so no lock is needed.
    threads.emplace_back([&, t] {
      ++ready;
      while (!go.load()) std::this_thread::yield();
      for (size_t i = 0; i < 4; ++i) seen[t].push_back(shared[i]);
      seen[t].push_back(CString());
      // The size goes in as a fifth item, "4", and is compared with the texts in one step.
      seen[t].back().Format(u"%d", static_cast<int>(shared.size()));
    });
  }
  while (ready.load() < static_cast<int>(seen.size())) std::this_thread::yield();
  go = true;
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(g_slowLoads.load(), 1);
  for (const std::vector<CString>& items : seen) EXPECT_EQ(items, L({u"one", u"two", u"three", u"four", u"4"}));
}

using StringResource = WithTestResources;

TEST_F(StringResource, LoadsByIdAndConverts) {
  EXPECT_EQ(CStringResource(5), u"single");
  // Zero, a negative id and an id without a text all give an empty string and no error.
  EXPECT_TRUE(CStringResource(0).IsEmpty());
  EXPECT_TRUE(CStringResource(-5).IsEmpty());
  EXPECT_TRUE(CStringResource(999).IsEmpty());
  EXPECT_EQ(CStringResource(reinterpret_cast<const char16_t*>(5)), u"single");  // an id in a pointer
  EXPECT_EQ(CStringResource(u"plain"), u"plain");

  CStringResource s;
  // Assigning a number loads the text with that id; it does not format the number.
  s = 1;
  EXPECT_EQ(s, u"alpha\nbeta");
  s = 0;
  EXPECT_TRUE(s.IsEmpty());
  s = 5;
  _variant_t v = s;
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(v.bstrVal), u"single");
  _bstr_t b = s;
  EXPECT_TRUE(b == u"single");
}

TEST(ComaSepStr, AddingItems) {
  // Without the flag empty items are dropped; with true they are kept. A separator goes in only
  // when the text is no longer empty, so leading empty items leave no trace even when kept.
  struct Case {
    CComaSepStr list;
    std::vector<const char16_t*> items;
    const char16_t* text;
  } cases[] = {
      {CComaSepStr(), {u"x", u"", u"y"}, u"x, y"},
      {CComaSepStr(CString(u", "), true), {u"x", u"", u"y"}, u"x, , y"},
      {CComaSepStr(u';', false), {u"a", u"b", u"c"}, u"a;b;c"},
      {CComaSepStr(CString(u" AND "), false), {u"", u"A=1", u"", u"B=2"}, u"A=1 AND B=2"},
      {CComaSepStr(u'\n', true), {u"", u"", u"z"}, u"z"},  // nothing to separate yet
      {CComaSepStr(), {}, u""},
  };
  for (Case& c : cases) {
    for (const char16_t* item : c.items) c.list.Add(item);
    EXPECT_EQ(static_cast<const CString&>(c.list), c.text);
  }

  CComaSepStr list;
  list.Add(CString(u"one"));
  list.Add(_bstr_t(u"caf\u00e9 \u4e2d"));  // through ANSI: what 1252 lacks becomes '?'
  EXPECT_EQ(static_cast<const CString&>(list), u"one, caf\u00e9 ?");
  // Assigning a text replaces the contents but keeps the separator, as the next Add shows.
  list = CString(u"fresh");
  list.Add(u"more");
  EXPECT_EQ(static_cast<const CString&>(list), u"fresh, more");
}

TEST(ComaSepStr, SplittingTexts) {
  // A separator ends an item, so one at the very end adds nothing: "a,,b," gives three items and
  // "," gives one empty item. Spaces stay, and an empty separator leaves the text whole.
  struct Case {
    const char16_t* text;
    const char16_t* separator;
    std::vector<CString> items;
  } cases[] = {
      {u"a,,b,", u",", L({u"a", u"", u"b"})},
      {u",a", u",", L({u"", u"a"})},
      {u"", u",", L({})},
      {u",", u",", L({u""})},
      {u"a, b", u",", L({u"a", u" b"})},
      {u"x->y->z", u"->", L({u"x", u"y", u"z"})},
      {u"{0,1}{1,7}", u"}", L({u"{0,1", u"{1,7"})},
      {u"abc", u"", L({u"abc"})},
  };
  for (const Case& c : cases) {
    // The old entry must be gone afterwards: the output is replaced and not appended to.
    std::vector<CString> out = L({u"stale"});
    CComaSepStr::ComaSepToVStrings(c.text, out, c.separator);
    EXPECT_EQ(out, c.items) << CString(c.text);
  }

  CComaSepStr list(CString(u"; "), true);
  list.Add(u"p");
  list.Add(u"");
  list.Add(u"q");
  std::vector<CString> out;
  // This form splits the list's own text at its own separator, "; ".
  list.ComaSepToVStrings(out);
  EXPECT_EQ(out, L({u"p", u"", u"q"}));
}

TEST(ComaSepStr, NumbersToAndFromLists) {
  // Empty fields are skipped, but a field without digits counts as 0, be it "x" or a single space.
  // Reading stops at the first character that does not fit, so 5x6 gives 5. Values out of range
  // are held at the 32-bit limits, even where long is wider.
  struct Case {
    const char16_t* text;
    std::vector<long> ids;
  } cases[] = {
      {u",12, 7,x", {12, 7, 0}},
      {u"", {}},
      {u",,,", {}},
      {u"-3,+4,5x6,  \t9", {-3, 4, 5, 9}},
      {u"99999999999,-99999999999", {2147483647, -2147483647 - 1}},
      {u" ,1", {0, 1}},
  };
  for (const Case& c : cases) {
    std::vector<long> ids = {42};
    CComaSepStr::ComaSepToCIDs(c.text, ids);
    EXPECT_EQ(ids, c.ids) << CString(c.text);
  }

  EXPECT_EQ(CComaSepStr::CIDsToComaSep({}, u","), u"");
  EXPECT_EQ(CComaSepStr::CIDsToComaSep({5}, u", "), u"5");
  EXPECT_EQ(CComaSepStr::CIDsToComaSep({1, -2, 30}, u", "), u"1, -2, 30");
  // Empty strings are left out of the joined text, so this does not reverse a split that produced
  // empty items.
  EXPECT_EQ(CComaSepStr::CVStringsToComaSep(L({u"", u"a", u"", u"b", u""})), u"a, b");
  EXPECT_EQ(CComaSepStr::CVStringsToComaSep({}), u"");
}

TEST(StringHelpers, TrimVariantTextAndNumbers) {
  EXPECT_EQ(CStringTrim(u" \t a b \r\n"), u"a b");
  // Trimming covers Unicode blanks as well, here the ideographic space and the no-break space.
  EXPECT_EQ(CStringTrim(CString(u"\u3000x\u00a0")), u"x");
  CStringTrim t(u"");
  t = u"  y ";
  EXPECT_EQ(t, u"y");

  BSTR held = SysAllocString(u"by ref");
  VARIANT ref;
  VariantInit(&ref);
  // A by-reference variant holds only the address of the string, so held stays owned by the test
  // and must live until the last use of ref.
  ref.vt = VT_BSTR | VT_BYREF;
  ref.pbstrVal = &held;
  _variant_t nullText;
  // A null BSTR is a valid empty string and must not be dereferenced.
  nullText.vt = VT_BSTR;
  nullText.bstrVal = nullptr;
  // Only string variants give text; a number is not converted and comes out empty.
  EXPECT_EQ(CStringVar(_variant_t(u"text")), u"text");
  EXPECT_EQ(CStringVar(_variant_t(ref)), u"by ref");
  EXPECT_TRUE(CStringVar(_variant_t(42)).IsEmpty());
  EXPECT_TRUE(CStringVar(_variant_t(1.5)).IsEmpty());
  EXPECT_TRUE(CStringVar(nullText).IsEmpty());
  SysFreeString(held);

  // The smallest int is written as a subtraction because 2147483648 does not fit an int literal.
  struct Case {
    int n;
    const char16_t* text;
  } numbers[] = {{0, u"0"}, {-1, u"-1"}, {2147483647, u"2147483647"}, {-2147483647 - 1, u"-2147483648"}};
  for (const Case& c : numbers) {
    EXPECT_EQ(sitoa(c.n), c.text);
    EXPECT_TRUE(bsitoa(c.n) == c.text);
  }

  const GUID g = {0x9061846D, 0x41D0, 0x11D4, {0x89, 0xF4, 0x00, 0x60, 0x8C, 0xDF, 0xDC, 0xF8}};
  EXPECT_EQ(StringFromGuid(g), u"{9061846D-41D0-11D4-89F4-00608CDFDCF8}");
  EXPECT_EQ(StringFromGuid(GUID_NULL), u"{00000000-0000-0000-0000-000000000000}");
}

TEST(StringHelpers, ComparableServerAddresses) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"HTTP://Sync.Example.COM/Kelmir/", u"sync.example.com/kelmir/"},
      {u"https://Host:8443/Path", u"host:8443/path"},
      {u"Ftp://Host/Path", u"ftp://host/path"},
      {u"http:/Host", u"http:/host"},
      {u"Host", u"host"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    CString s(c.in);
    MakeComparableQelServer(s);
    EXPECT_EQ(s, c.out);
  }
}

TEST(StringHelpers, QuotesAndDigits) {
  CString s(u"\u201CQuoted\u201D and \u201Eleft\u201D");
  // Turns the curly double quotes U+201C and U+201D into plain ones; the low quote U+201E stays.
  StringTool::RemoveSpecialWindowsChars(s);
  EXPECT_EQ(s, u"\"Quoted\" and \u201Eleft\"");

  // An empty text passes, so callers that need a number must check for it themselves. Only 0 to 9
  // count: the Arabic-Indic digit U+0663 is refused, as are signs and spaces.
  struct Case {
    const char16_t* text;
    bool digits;
  } cases[] = {{u"", true}, {u"0123", true}, {u"12a", false}, {u" 1", false}, {u"-1", false}, {u"\u0663", false}};
  for (const Case& c : cases) EXPECT_EQ(cs_isdigit(c.text), c.digits) << CString(c.text);
}

int g_keys = 0;  // bit 0 Shift, 1 Ctrl, 2 Alt
// VK_SHIFT, VK_CONTROL and VK_MENU are consecutive codes, so the difference gives bit 0, 1 or 2.
// With g_keys at 6, Ctrl and Alt are down and Shift is up.
bool TestKeys(int vk) { return (g_keys >> (vk - VK_SHIFT)) & 1; }

TEST(StringHelpers, ModifierKeys) {
  // Replaces the real keyboard for the whole process; the former source is put back at the end, or
  // later code would go on reading g_keys.
  kel::win::KeyStateSource old = kel::win::SetKeyStateSource(&TestKeys);
  // The Only forms need the key to be down alone: 2 is Ctrl by itself, while 3 adds Shift and 6
  // adds Alt, and both make IsCntrOnly false.
  struct Case {
    int keys;
    bool cntr, shift, menu, cntrOnly, menuOnly;
  } cases[] = {
      {0, false, false, false, false, false}, {2, true, false, false, true, false},
      {3, true, true, false, false, false},   {4, false, false, true, false, true},
      {6, true, false, true, false, false},   {5, false, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    g_keys = c.keys;
    EXPECT_EQ(KeyState::IsCntr(), c.cntr);
    EXPECT_EQ(KeyState::IsShift(), c.shift);
    EXPECT_EQ(KeyState::IsMenu(), c.menu);
    EXPECT_EQ(KeyState::IsCntrOnly(), c.cntrOnly);
    EXPECT_EQ(KeyState::IsMenuOnly(), c.menuOnly);
  }
  kel::win::SetKeyStateSource(old);
}

}  // namespace
