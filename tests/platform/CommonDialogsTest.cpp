// The common dialogs' Win32 functions and WTL classes over the recording service:
// what the caller's structures ask for, and how the answer comes back into them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/CommonDialogs.h"
#include "platform/win/CommDlg.h"
#include "platform/wtl/AtlCommDlgs.h"

namespace {

using kel::ui::FileFilter;

// Patterns of one entry are split at ';' and lose the blank after it, so "*.png; *.JPG" gives two.
// A separator at the end adds no empty entry, and a name with no patterns behind it gives no entry
// at all.
TEST(FileFilters, FilterTextsBecomeNamedPatternLists) {
  struct Case {
    // Kept as a string with its own length, since the null-separated case would stop at its first
    // null if built from a bare pointer. Its 21 is 20 written characters plus the literal's own
    // terminator.
    std::u16string text;
    char16_t separator;
    std::vector<FileFilter> expected;
  } cases[] = {
      {u"All Files (*.*)|*.*", u'|', {{u"All Files (*.*)", {u"*.*"}}}},
      {u"All Files (*.*)|*.*|", u'|', {{u"All Files (*.*)", {u"*.*"}}}},
      {u"*.doc|*.doc", u'|', {{u"*.doc", {u"*.doc"}}}},
      {u"Pictures|*.png; *.JPG|Text|*.txt", u'|', {{u"Pictures", {u"*.png", u"*.JPG"}}, {u"Text", {u"*.txt"}}}},
      {std::u16string(u"Text\0*.txt\0All\0*.*\0\0", 21), u'\0', {{u"Text", {u"*.txt"}}, {u"All", {u"*.*"}}}},
      {u"No patterns|", u'|', {}},
      {u"", u'|', {}},
  };
  for (const Case& c : cases) EXPECT_EQ(kel::ui::ParseFileFilters(c.text, c.separator), c.expected);
}

// As a plain wildcard "*.*" would need a dot in the name; here it must also accept "README" and
// "x", as Windows users expect.
TEST(FileFilters, StarDotStarMatchesEveryFileOtherPatternsMatchWithoutCase) {
  const FileFilter all{u"All Files (*.*)", {u"*.*"}};
  for (const char16_t* name : {u"README", u"a.txt", u".profile", u"archive.tar.gz", u"x"})
    EXPECT_TRUE(kel::ui::FilterMatches(all, name)) << std::string(name, name + std::char_traits<char16_t>::length(name));
  const FileFilter pictures{u"Pictures", {u"*.png", u"img?.jpg"}};
  EXPECT_TRUE(kel::ui::FilterMatches(pictures, u"Holiday.PNG"));
  EXPECT_TRUE(kel::ui::FilterMatches(pictures, u"img1.jpg"));
  // '?' stands for exactly one character, so "img?.jpg" takes "img1.jpg" but not the two digits of
  // "img12.jpg".
  EXPECT_FALSE(kel::ui::FilterMatches(pictures, u"img12.jpg"));
  // The pattern has to cover the whole name: ".png" in the middle is not enough.
  EXPECT_FALSE(kel::ui::FilterMatches(pictures, u"notes.png.txt"));
  EXPECT_FALSE(kel::ui::FilterMatches(pictures, u"README"));
}

// Dialogs opened in these tests are answered from the queue in service_, which also records what
// was asked. With nothing queued a dialog counts as cancelled.
class CommonDialogs : public ::testing::Test {
 protected:
  kel::ui::RecordingCommonDialogService service_;
  // Declared after service_, whose address it takes, so it is destroyed first and never outlives
  // the service it points to.
  kel::ui::ScopedCommonDialogService scope_{&service_};
};

// Fields not set here are zero: no flags, no folder, no title, filter index 0. The structure keeps
// only the pointers, so the buffer and the filter text must outlive the call it is used for.
OPENFILENAMEW OpenRequest(WCHAR* buffer, DWORD size, LPCWSTR filter) {
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFile = buffer;
  ofn.nMaxFile = size;
  ofn.lpstrFilter = filter;
  return ofn;
}

TEST_F(CommonDialogs, OpenDialogAsksWithTheCallersFiltersAndReturnsThePathAndItsParts) {
  // The written null at the end and the literal's own terminator together make the double null
  // that ends a filter list.
  static const char16_t kFilter[] = u"Text\0*.txt\0All Files (*.*)\0*.*\0";
  WCHAR file[MAX_PATH] = u"start.txt";
  WCHAR title[64] = {};
  OPENFILENAMEW ofn = OpenRequest(file, MAX_PATH, kFilter);
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = 64;
  // The structure counts filters from 1 and the service from 0: 2 goes out as request index 1, and
  // the queued answer's index 1 comes back as 2.
  ofn.nFilterIndex = 2;
  ofn.lpstrInitialDir = u"/data/notes";
  ofn.lpstrTitle = u"Choose a file";
  ofn.Flags = OFN_FILEMUSTEXIST;
  // A bare name is answered, so the full path has to be built from the initial folder. "README"
  // fits only the second filter.
  service_.QueueFile({true, {u"README"}, 1});
  ASSERT_TRUE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(std::u16string(file), u"/data/notes/README");
  EXPECT_EQ(std::u16string(title), u"README");
  // "/data/notes/" has 12 characters, so the name starts at index 12. The extension offset is 0
  // because the name has no dot.
  EXPECT_EQ(ofn.nFileOffset, 12);
  EXPECT_EQ(ofn.nFileExtension, 0);
  EXPECT_EQ(ofn.nFilterIndex, 2u);
  const kel::ui::FileDialogRequest r = service_.FileRequests().at(0);
  EXPECT_FALSE(r.save);
  EXPECT_TRUE(r.fileMustExist);
  EXPECT_EQ(r.fileName, u"start.txt");
  EXPECT_EQ(r.folder, u"/data/notes");
  EXPECT_EQ(r.title, u"Choose a file");
  EXPECT_EQ(r.filterIndex, 1);
  ASSERT_EQ(r.filters.size(), 2u);
  EXPECT_EQ(r.filters[1].patterns, std::vector<std::u16string>{u"*.*"});
}

TEST_F(CommonDialogs, ACancelledOrRefusedDialogLeavesTheBuffersAsTheyWere) {
  static const char16_t kFilter[] = u"Text\0*.txt\0";
  WCHAR file[MAX_PATH] = u"keep.txt";
  OPENFILENAMEW ofn = OpenRequest(file, MAX_PATH, kFilter);
  EXPECT_FALSE(GetOpenFileNameW(&ofn));  // nothing queued: cancelled
  // A zero error code is how a caller tells a cancelled dialog from a failed one, as both return
  // FALSE.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  service_.QueueFile({true, {u"README"}, 0});  // does not match "*.txt"
  ofn.lpstrInitialDir = u"/data";
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  WCHAR small[8] = u"keep";
  OPENFILENAMEW tight = OpenRequest(small, 8, kFilter);
  // This name does match "*.txt", so only its length can refuse it: 19 characters and a terminator
  // against a buffer of 8.
  service_.QueueFile({true, {u"/data/long-name.txt"}, 0});
  EXPECT_FALSE(GetOpenFileNameW(&tight));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  EXPECT_EQ(std::u16string(file), u"keep.txt");
  EXPECT_EQ(std::u16string(small), u"keep");
}

TEST_F(CommonDialogs, SeveralFilesComeBackAsTheFolderThenEachName) {
  WCHAR file[MAX_PATH] = {};
  OPENFILENAMEW ofn = OpenRequest(file, MAX_PATH, nullptr);
  ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER;
  service_.QueueFile({true, {u"/data/a.txt", u"/data/b.doc"}, 0});
  ASSERT_TRUE(GetOpenFileNameW(&ofn));
  // The literal holds 19 written characters plus its terminator, 20 in all. Comparing 24
  // characters also shows that the rest of the zeroed buffer was not touched.
  EXPECT_EQ(std::u16string(file, 24), std::u16string(u"/data\0a.txt\0b.doc\0\0", 20) + std::u16string(4, u'\0'));
  // The offset points at the first name: five characters of "/data" and the null after them.
  EXPECT_EQ(ofn.nFileOffset, 6);
  EXPECT_TRUE(service_.FileRequests().at(0).multiple);
}

// The extension is added only when the chosen name has none and the default is plain text; a
// default with a wildcard, or none, leaves the name as chosen.
TEST_F(CommonDialogs, SaveAddsAPlainDefaultExtensionButNoWildcard) {
  struct Case {
    const char16_t* defExt;
    const char16_t* chosen;
    const char16_t* expected;
  } cases[] = {
      {u"txt", u"/d/notes", u"/d/notes.txt"},
      {u"txt", u"/d/notes.md", u"/d/notes.md"},
      {u"*.*", u"/d/notes", u"/d/notes"},
      {u"*.txt", u"/d/notes", u"/d/notes"},
      {nullptr, u"/d/notes", u"/d/notes"},
  };
  for (const Case& c : cases) {
    WCHAR file[MAX_PATH] = {};
    OPENFILENAMEW ofn = OpenRequest(file, MAX_PATH, nullptr);
    ofn.lpstrDefExt = c.defExt;
    service_.QueueFile({true, {c.chosen}, 0});
    ASSERT_TRUE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(std::u16string(file), c.expected);
  }
}

TEST_F(CommonDialogs, FontColourAndFolderDialogsCarryTheirValuesBothWays) {
  LOGFONTW initial{};
  initial.lfHeight = -16;
  // Twelve characters are the eleven of the name and its terminator.
  std::copy_n(u"DejaVu Sans", 12, initial.lfFaceName);
  WTL::CFontDialog font(&initial);
  LOGFONTW chosen = initial;
  chosen.lfWeight = 700;
  // The last value is the size in tenths of a point, so 120 means 12 points.
  service_.QueueFont({true, chosen, RGB(1, 2, 3), 120});
  ASSERT_EQ(font.DoModal(nullptr), IDOK);
  EXPECT_EQ(service_.FontRequests().at(0).font.lfHeight, -16);
  EXPECT_TRUE(service_.FontRequests().at(0).effects);
  LOGFONTW got{};
  font.GetCurrentFont(&got);
  EXPECT_EQ(got.lfWeight, 700);
  EXPECT_EQ(font.GetSize(), 120);
  EXPECT_EQ(font.GetColor(), RGB(1, 2, 3));

  WTL::CColorDialog colour(RGB(10, 20, 30));
  std::vector<COLORREF> custom(16, RGB(9, 9, 9));
  service_.QueueColor({true, RGB(200, 100, 0), custom});
  ASSERT_EQ(colour.DoModal(nullptr), IDOK);
  EXPECT_EQ(service_.ColorRequests().at(0).color, RGB(10, 20, 30));
  EXPECT_EQ(colour.GetColor(), RGB(200, 100, 0));
  // The custom colours are read from the class and not from the dialog object, so they outlast one
  // dialog. Index 15 is the last of the 16 queued.
  EXPECT_EQ(WTL::CColorDialog::CustomColors()[15], RGB(9, 9, 9));
  // The queued colour was used up by the dialog above, so this one is cancelled.
  EXPECT_EQ(WTL::CColorDialog(0).DoModal(nullptr), IDCANCEL);

  WTL::CFolderDialog folder(nullptr, u"Backup folder");
  folder.SetInitialFolder(u"/data");
  service_.QueueFolder({true, u"/data/backups"});
  ASSERT_EQ(folder.DoModal(nullptr), IDOK);
  EXPECT_EQ(std::u16string(folder.GetFolderPath()), u"/data/backups");
  EXPECT_EQ(service_.FolderRequests().at(0).title, u"Backup folder");
  EXPECT_EQ(service_.FolderRequests().at(0).folder, u"/data");
}

}  // namespace
