#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "kelmirshare/foundation/Paths.h"
#include "tests/support/TestSupport.h"

namespace {

CString PathsU(const std::string& s) { return CString::FromUtf8(s); }

}  // namespace

TEST(Paths, MappingToPosix) {
  EXPECT_EQ(kel::ToPosixPath(u"/home/u/My Kelmir/a.txt"), "/home/u/My Kelmir/a.txt");
  EXPECT_EQ(kel::ToPosixPath(u".\\Slot1\\a.txt"), "./Slot1/a.txt");
  EXPECT_EQ(kel::ToPosixPath(u"/data\\theme/x\\y.doc"), "/data/theme/x/y.doc");
  EXPECT_EQ(kel::ToPosixPath(u"Gr\u00FC\u00DFe.txt"), "Gr\xC3\xBC\xC3\x9F" "e.txt");
  // No file on Linux has a drive letter or a network path.
  EXPECT_EQ(kel::ToPosixPath(u"C:\\Windows\\x"), "");
  EXPECT_EQ(kel::ToPosixPath(u"d:/x"), "");
  EXPECT_EQ(kel::ToPosixPath(u"\\\\server\\share\\x"), "");
  EXPECT_EQ(kel::ToPosixPath(u""), "");

  EXPECT_EQ(kel::AppendPath(u"/a/b", u"c.txt"), u"/a/b/c.txt");
  EXPECT_EQ(kel::AppendPath(u"/a/b/", u"\\c.txt"), u"/a/b/c.txt");
  EXPECT_EQ(kel::AppendPath(u"D:\\x", u"a.txt"), u"D:\\x\\a.txt");
  EXPECT_EQ(kel::AppendPath(u"", u"a.txt"), u"a.txt");

  std::string cwd = kel::NormalizePath(".");
  EXPECT_EQ(kel::NormalizePath("/a/./b//c/../d/"), "/a/b/d");
  EXPECT_EQ(kel::NormalizePath("/../.."), "/");
  EXPECT_EQ(kel::NormalizePath("x/y/.."), cwd == "/" ? "/x" : cwd + "/x");
}

// The one containment test: separators, "." and "..", links of the existing part.
TEST(Paths, ContainmentAfterNormalising) {
  std::string root = kel::test::NewTempDir("contain");
  std::string folder = root + "/theme";
  std::string outside = root + "/outside";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink(outside.c_str(), (folder + "/out-link").c_str()), 0);
  ASSERT_EQ(symlink((folder + "/sub").c_str(), (root + "/in-link").c_str()), 0);
  ASSERT_EQ(symlink((root + "/nowhere").c_str(), (folder + "/dangling").c_str()), 0);
  ASSERT_EQ(symlink("sub", (folder + "/rel-link").c_str()), 0);
  ASSERT_EQ(symlink("loop2", (folder + "/loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", (folder + "/loop2").c_str()), 0);
  CString f = PathsU(folder);

  struct Case {
    std::string path;
    bool inside;
  };
  const Case cases[] = {
      {folder + "/a.txt", true},
      {folder + "\\Slot1\\a.txt", true},             // backslashes, not yet existing
      {folder + "/sub/../sub/x", true},
      {folder + "/new/../a.txt", true},
      {folder + "/rel-link/x.txt", true},            // a link that stays inside
      {root + "/in-link/x.txt", true},               // reached through a link from outside
      {folder, false},                               // the folder itself
      {folder + "/", false},
      {folder + "/.", false},
      {folder + "/..\\outside\\x", false},
      {folder + "/sub/../../outside/x", false},
      {folder + "/out-link/x.txt", false},           // a link that leads out
      {folder + "/dangling", false},                 // a link to a place outside that does not exist
      {folder + "/loop1/x", false},                  // links that loop
      {root + "/themeX/a.txt", false},               // a sibling whose name starts the same
      {"C:\\theme\\a.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(kel::IsPathInside(f, PathsU(c.path)), c.inside) << c.path;
  // The folder given with backslashes and a trailing separator is the same folder.
  CString fWin = f;
  fWin.Replace(u'/', u'\\');
  fWin += u'\\';
  EXPECT_TRUE(kel::IsPathInside(fWin, PathsU(folder + "/sub/x")));

  // Building a path from outside text.
  EXPECT_EQ(kel::MakePathInside(f, u"Slot1\\a.txt"), PathsU(folder + "/Slot1/a.txt"));
  EXPECT_EQ(kel::MakePathInside(f, u".\\Slot2\\b.txt"), PathsU(folder + "/Slot2/b.txt"));
  EXPECT_EQ(kel::MakePathInside(f, u"sub/../c.txt"), PathsU(folder + "/c.txt"));
  for (const char16_t* bad : {u"..\\outside\\x", u"../../etc/passwd", u"/etc/passwd", u"\\etc\\passwd", u"C:\\x",
                              u"out-link/x", u"", u".", u"sub/.."})
    EXPECT_EQ(kel::MakePathInside(f, bad), u"") << CString(bad);
}
