// The library's process-wide tables, as set up at load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kelmirshare/dialogs/SharingDlg.h"
#include "kelmirshare/foundation/StaticTables.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(StaticTables, NamedColoursInOrder) {
  const char16_t* names[] = {u"Black", u"Maroon", u"Green", u"Olive",   u"Navy",    u"Purple", u"Teal",  u"Grey",
                             u"Silver", u"Red",   u"Lime",  u"Yellow",  u"Blue",    u"Magenta", u"Cyan", u"White"};
  // COLORREF holds blue, green and red from the high byte down, so Red is 0x0000FF and Blue
  // 0xFF0000. Position matters: entry i here belongs to names[i]. Green and Lime share one value.
  const COLORREF colours[] = {0x000000, 0x000080, 0x00FF00, 0x008080, 0x800000, 0xDB7093, 0x808000, 0x808080,
                              0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  for (int i = 0; i < kKelmirNamedColorCount; ++i) {
    EXPECT_EQ(gKelmirNamedColors[i].name, CString(names[i])) << i;
    EXPECT_EQ(gKelmirNamedColors[i].color, colours[i]) << i;
  }
}

// 0x00FF00 stands at index 2 as Green and at index 10 as Lime; the search runs from the front and
// gives Green. A colour with no exact match, such as 0x800080, gives -1 and not the nearest entry.
TEST(StaticTables, ColourSelectionTakesTheFirstEqualEntry) {
  struct Case {
    COLORREF colour;
    const char16_t* selects;  // null: nothing
  } cases[] = {{0x00FF00, u"Green"}, {0xDB7093, u"Purple"}, {0x800080, nullptr}, {0x008000, nullptr},
               {0xFFFFFF, u"White"}, {0x000000, u"Black"}};
  for (const auto& c : cases) {
    const int index = FindKelmirNamedColor(c.colour);
    if (!c.selects) {
      EXPECT_EQ(index, -1) << std::hex << c.colour;
    } else {
      // Fatal, because a negative index would read before the table on the next line.
      ASSERT_GE(index, 0) << std::hex << c.colour;
      EXPECT_EQ(gKelmirNamedColors[index].name, CString(c.selects));
    }
  }
}

TEST(StaticTables, ClipboardFormatsAndVirtualFileDescriptions) {
  // Windows gives registered clipboard formats numbers from 0xC000 up.
  EXPECT_GE(gKelmirArtsClipFrmt, 0xC000u);
  // Registering a name a second time returns the number it already has, so this compares without
  // changing anything.
  EXPECT_EQ(gKelmirArtsClipFrmt, RegisterClipboardFormatW(u"KelmirArtsClipFrmt"));
  EXPECT_EQ(gKelmirViewsClipFrmt, RegisterClipboardFormatW(u"KelmirViewsClipFrmt"));
  EXPECT_EQ(gKelmirThemesClipFrmt, RegisterClipboardFormatW(u"KelmirThemesClipFrmt"));

  // An lindex of -1 stands for the whole data, while 0 picks the first file's contents, which
  // arrive as a stream.
  struct Case {
    const OleDropTarget::CFormatEtc& fmt;
    const char16_t* name;
    LONG index;
    DWORD medium;
  } cases[] = {{gFileGroupDescriptorFmt, u"FileGroupDescriptor", -1, TYMED_HGLOBAL},
               {gFileGroupDescriptorWFmt, u"FileGroupDescriptorW", -1, TYMED_HGLOBAL},
               {gFileContentsFmt, u"FileContents", 0, TYMED_ISTREAM}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.fmt.cfFormat, RegisterClipboardFormatW(c.name));
    EXPECT_EQ(c.fmt.ptd, nullptr);
    EXPECT_EQ(c.fmt.dwAspect, static_cast<DWORD>(DVASPECT_CONTENT));
    EXPECT_EQ(c.fmt.lindex, c.index);
    EXPECT_EQ(c.fmt.tymed, c.medium);
  }
}

// Another process loading the library gets the same three numbers.
TEST(StaticTables, SecondProcessGetsTheSameFormatNumbers) {
  std::string out;
  // Runs this same test program again, limited to the child case below. The variable is what makes
  // that case print instead of skipping.
  const std::string cmd = "KEL_PRINT_CLIP_FORMATS=1 '" + kel::test::SelfPath() +
                          "' --gtest_filter=StaticTablesChild.PrintFormats 2>&1";
  ASSERT_EQ(kel::test::RunCommand(cmd, &out), 0) << out;
  const std::string expected = "formats " + std::to_string(gKelmirArtsClipFrmt) + " " +
                               std::to_string(gKelmirViewsClipFrmt) + " " + std::to_string(gKelmirThemesClipFrmt);
  // A skipped child also exits with 0, so only the printed line proves that the numbers were
  // compared. It is searched for because the test framework prints around it.
  EXPECT_NE(out.find(expected), std::string::npos) << out;
}

// In an ordinary run the variable is not set and the case skips itself.
TEST(StaticTablesChild, PrintFormats) {
  if (!std::getenv("KEL_PRINT_CLIP_FORMATS")) GTEST_SKIP() << "runs as a child of SecondProcessGetsTheSameFormatNumbers";
  std::printf("formats %u %u %u\n", gKelmirArtsClipFrmt, gKelmirViewsClipFrmt, gKelmirThemesClipFrmt);
}

TEST(StaticTables, ListColoursAndShortcutNames) {
  EXPECT_EQ(CMultiLinesListBoxImpl::m_DefClrBackGorund, 0xFFFFFFu);
  EXPECT_EQ(CMultiLinesListBoxImpl::m_DefClrText, 0x000000u);
  EXPECT_EQ(CPermListBox::m_clrDisable, 0x6D6D6Du);
  // No class keys for the shortcut types: the fallback names.
  EXPECT_EQ(CIEFavorites::m_IntShortCutTag, CString(u"Internet Shortcut"));
  EXPECT_EQ(CIEFavorites::m_ChanShortcutTag, CString(u"Channel Shortcut"));
}

}  // namespace
