/*
 * Checks the small helpers around the desktop shell: a rotating index, icon handles and their
 * cache, opening files and URLs, starting programs and making links. Icon tests compare
 * process-wide counters before and after, so they measure differences and not absolute values. The
 * opening and starting tests put a RecordingLauncher in place for the length of a scope and read
 * back what it was handed. The link test works on real files in temporary folders.
 */
#include <gtest/gtest.h>

#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/ShellLink.h"
#include "kelmirshare/foundation/ShellUtils.h"
#include "kelmirshare/foundation/UrlTool.h"
#include "platform/text/Codec.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

namespace {

using KelmirIcon::CIcon;
using KelmirIcon::CRotateIndex;

CString UtilC(const std::string& s) { return CString::FromUtf8(s); }

// Both ends of the range belong to it: after 3, 4, 5 the next call wraps to 3. Init returns true
// only when the range changes, and then starts again at the first index.
TEST(RotateIndex, CyclesFromFirstToLast) {
  CRotateIndex r;
  EXPECT_TRUE(r.IsEmpty());
  ASSERT_TRUE(r.Init(3, 5));
  std::vector<int> got;
  for (int i = 0; i < 5; ++i) got.push_back(r.GetNext());
  EXPECT_EQ(got, (std::vector<int>{3, 4, 5, 3, 4}));
  // The same range again changes nothing and keeps the position.
  EXPECT_FALSE(r.Init(3, 5));
  EXPECT_EQ(r.GetNext(), 5);
  // Goes back to the first index without touching the range.
  r.GoFisrt();
  EXPECT_EQ(r.GetNext(), 3);
  EXPECT_TRUE(r.Init(3, 6));
  EXPECT_EQ(r.GetNext(), 3);
  r.Clear();
  EXPECT_TRUE(r.IsEmpty());
}

TEST(ShellIcon, IconLocationsSplitIntoFileAndIndex) {
  // The commas in the folder and file names are deliberate: they would mislead a parser that
  // ignored the quotes.
  std::string dir = kel::test::NewTempDir("icons,set");
  std::string lib = dir + "/lib,icons.so";
  kel::test::WriteFile(lib, "x");
  struct Row {
    std::string location;
    int index;
  };
  // The index may be negative and may follow a space; it is kept as written.
  const Row rows[] = {
      {"\"" + lib + "\",-102", -102},  // a quoted path holding a comma
      {"\"" + lib + "\", 12", 12},
  };
  for (const Row& r : rows) {
    CIcon icon;
    ASSERT_TRUE(icon.ExtractIconW(UtilC(r.location))) << r.location;
    kel::shell::IconSource source;
    ASSERT_TRUE(kel::shell::GetIconSource(icon, &source));
    EXPECT_EQ(source.file, kel::Utf8ToUtf16(lib)) << r.location;
    EXPECT_EQ(source.index, r.index) << r.location;
  }
  // Without quotes the first comma splits: here inside the folder's name.
  CIcon icon;
  // Here the path breaks off at "icons" and names no file, so the extraction fails.
  EXPECT_FALSE(icon.ExtractIconW(UtilC(lib + ",2")));
  std::string plain = kel::test::NewTempDir("icons") + "/app.png";
  kel::test::WriteFile(plain, "x");
  ASSERT_TRUE(icon.ExtractIconW(UtilC(plain + ", 7")));
  kel::shell::IconSource source;
  ASSERT_TRUE(kel::shell::GetIconSource(icon, &source));
  EXPECT_EQ(source.index, 7);
  // The icon still holds the one taken from app.png. A failed extraction drops it too, so IsNull
  // is true afterwards and no stale icon remains.
  EXPECT_FALSE(icon.ExtractIconW(UtilC(plain + ".missing,1")));
  EXPECT_TRUE(icon.IsNull());
}

TEST(ShellIcon, HoldersOwnTheirIcons) {
  std::string file = kel::test::NewTempDir("icons") + "/a.png";
  kel::test::WriteFile(file, "x");
  // Icons held elsewhere in the process count as well, hence the comparison with this starting
  // value.
  size_t before = kel::shell::LiveIconCount();
  {
    CIcon a;
    ASSERT_TRUE(a.ExtractIconW(UtilC(file)));
    CIcon b(a);  // a copy of its own
    EXPECT_NE(b.GetHandle(), a.GetHandle());
    CIcon c;
    c = b;
    c = static_cast<HICON>(nullptr);
    a.Delete();
    EXPECT_TRUE(a.IsNull());
    // Only b still holds an icon: a was deleted, and assigning null to c released the one it had
    // from b. The end of the block releases the last.
    EXPECT_EQ(kel::shell::LiveIconCount(), before + 1);
  }
  EXPECT_EQ(kel::shell::LiveIconCount(), before);
}

TEST(ShellImageList, CachesIconIndexesPerExtensionWithRegardToCase) {
  CShellImageList list;
  HIMAGELIST handle = list;
  ASSERT_NE(handle, nullptr);
  unsigned start = kel::shell::FileInfoQueryCount();
  int upper = list.GetAssociatedICO(u"C:\\docs\\a.DOC");
  int lower = list.GetAssociatedICO(u"/docs/b.doc");
  // The cache keys .DOC and .doc apart, which costs two queries, though both lead to the same
  // image. The next .doc path is answered without a query.
  EXPECT_EQ(kel::shell::FileInfoQueryCount(), start + 2);
  EXPECT_EQ(list.GetAssociatedICO(u"c.doc"), lower);
  EXPECT_EQ(kel::shell::FileInfoQueryCount(), start + 2);
  EXPECT_GE(upper, 0);
  EXPECT_EQ(upper, lower);  // one kind, one image
  HICON icon = list.GetIcon(lower, ILD_NORMAL);
  EXPECT_NE(icon, nullptr);
  // The icon from GetIcon belongs to the caller, who must destroy it.
  DestroyIcon(icon);
  CShellImageList copy(list);
  EXPECT_EQ(copy.GetAssociatedICO(u"d.doc"), lower);
  // The count has not moved, so the copy took the cached indexes along with the list.
  EXPECT_EQ(kel::shell::FileInfoQueryCount(), start + 2);
}

TEST(ShellOpen, HandsPathsAndUrlsToTheUsersProgram) {
  kel::test::RecordingLauncher launcher;
  EXPECT_TRUE(kel::ShellOpen(u"https://example.org/a b"));
  EXPECT_TRUE(kel::ShellOpen(u"\\home\\user\\a.txt"));
  EXPECT_FALSE(kel::ShellOpen(u"C:\\a.txt"));  // names no file here
  EXPECT_FALSE(kel::ShellOpen(u""));
  // Refused calls never reach the launcher. The URL keeps its space, while the backslashes of the
  // path become slashes.
  EXPECT_EQ(launcher.opened, (std::vector<std::string>{"https://example.org/a b", "/home/user/a.txt"}));
}

TEST(StartAppProgram, StartsProgramsOfTheProgramFolderOnly) {
  {
    // Lives only to the end of the inner block, so that the last call of the test meets the real
    // launcher.
    kel::test::RecordingLauncher launcher;
    ASSERT_TRUE(kel::StartAppProgram(u"KelmirUpdate", {CString(u"-KelmirHelp")}));
    ASSERT_EQ(launcher.started.size(), 1u);
    // The bare name is resolved against the program folder before it is handed on.
    EXPECT_EQ(kel::FromPosixPath(launcher.started[0].program), MakeAppPath(u"KelmirUpdate"));
    EXPECT_EQ(launcher.started[0].args, std::vector<std::string>{"-KelmirHelp"});
    EXPECT_FALSE(launcher.started[0].wait);
  }
  // With the real launcher a program that is not there is not started.
  EXPECT_FALSE(kel::StartAppProgram(u"NoSuchKelmirProgram", {}));
}

TEST(CShellLink, CreatesLinksUnderTheNamesTheShellChooses) {
  std::string dir = kel::test::NewTempDir("links");
  std::string target = kel::test::NewTempDir("docs") + "/Plan.odt";
  kel::test::WriteFile(target, "plan");
  CShellLink link;
  // The text "The plan" does not decide the file name: the link is called Plan.odt.lnk after its
  // target. The second link finds that name taken and becomes "Plan.odt (2).lnk".
  ASSERT_TRUE(link.CreateLink(UtilC(target), UtilC(dir), u"The plan"));
  ASSERT_TRUE(link.CreateLink(UtilC(target), UtilC(dir), nullptr));
  EXPECT_TRUE(CFile(UtilC(dir + "/Plan.odt.lnk")).IsFileExists());
  EXPECT_TRUE(CFile(UtilC(dir + "/Plan.odt (2).lnk")).IsFileExists());
  CUrlTool tool;
  CString resolved;
  ASSERT_TRUE(tool.ResolveLink(UtilC(dir + "/Plan.odt.lnk"), resolved));
  EXPECT_EQ(resolved, UtilC(target));
  // A missing folder is not created; the call fails.
  EXPECT_FALSE(link.CreateLink(UtilC(target), UtilC(dir + "/missing-folder"), nullptr));
}

}  // namespace
