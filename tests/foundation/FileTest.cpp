/*
 * Runs the file and path code against real folders and checks the outcome on disk through separate
 * system calls, so an error shared by a setter and its getter does not cancel out. Paths are given
 * in Windows, POSIX and mixed form, since the code accepts them all. A file object stands for a
 * path and follows it: a successful copy or rename points it at the new place, and a failed one
 * leaves it alone. Several tests build on files left by their earlier steps, so the order of those
 * steps matters.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/Paths.h"
#include "platform/paths/Folders.h"
#include "platform/shell/ShellFiles.h"
#include "platform/time/Locale.h"
#include "tests/platform/TestLocales.h"
#include "tests/support/TestSupport.h"

namespace {

// Test folders are UTF-8 strings for the system calls, while the tested code takes wide text; this
// carries a path across unchanged, separators included.
CString U(const std::string& s) { return CString::FromUtf8(s); }

// Looks at the entry itself and does not follow links, so a link to nowhere exists here. That
// matches the rule for free places, where such a link also occupies its name.
bool Exists(const std::string& p) {
  struct stat st{};
  return lstat(p.c_str(), &st) == 0;
}



}  // namespace

TEST(File, PathParts) {
  struct Case {
    const char16_t* path;
    // The full path keeps its closing separator and the extension keeps its dot, so joining full,
    // name and ext gives back the original path.
    const char16_t *drive, *full, *name, *ext, *nameExt, *top;
  };
  // Both separators split a path and are kept as written. Only the last dot starts the extension,
  // so "a.b.txt" has the name "a.b". The top level is the first folder below the root or drive,
  // and just the root when the file lies directly on the drive.
  const Case cases[] = {
      {u"D:\\a\\b\\name.ext", u"D:", u"D:\\a\\b\\", u"name", u".ext", u"name.ext", u"D:\\a"},
      {u"D:\\file.txt", u"D:", u"D:\\", u"file", u".txt", u"file.txt", u"D:\\"},
      {u"/home/u/My Kelmir/a.b.txt", u"", u"/home/u/My Kelmir/", u"a.b", u".txt", u"a.b.txt", u"/home"},
      {u".\\Slot1\\doc", u"", u".\\Slot1\\", u"doc", u"", u"doc", u"."},
      {u"mixed/dir\\x.y", u"", u"mixed/dir\\", u"x", u".y", u"x.y", u"mixed"},
      {u"bare.txt", u"", u"", u"bare", u".txt", u"bare.txt", u""},
  };
  for (const Case& c : cases) {
    CFile f(c.path);
    EXPECT_EQ(f.GetDrive(), c.drive) << CString(c.path);
    EXPECT_EQ(f.GetFullPath(), c.full) << CString(c.path);
    EXPECT_EQ(f.GetFileName(), c.name) << CString(c.path);
    EXPECT_EQ(f.GetFileExt(), c.ext) << CString(c.path);
    EXPECT_EQ(f.GetNameWithouPath(), c.nameExt) << CString(c.path);
    EXPECT_EQ(f.GetTopLevelFolderPath(), c.top) << CString(c.path);
  }
}

TEST(File, NameRulesAndFolderComparisons) {
  // Characters that Windows forbids in names are removed, not replaced, and blanks at the ends are
  // trimmed.
  EXPECT_EQ(CFile::CorrectFileName(u" a:b?.txt "), u"ab.txt");
  EXPECT_EQ(CFile::CorrectFileName(u"\\/:*?\"<>|x"), u"x");
  CFile f(u"D:\\docs\\re: what?.txt");
  // The member form cleans the last part alone. Applied to the whole path, the same rule would
  // strip the drive's colon and the backslashes.
  EXPECT_EQ(f.CorrectFileName(), u"D:\\docs\\re what.txt");

  EXPECT_TRUE(CFile::IsParentDir(u"D:\\Data", u"D:\\Database\\x"));  // a plain prefix test
  // Letter case and a closing separator do not matter, and a folder counts as its own parent.
  EXPECT_TRUE(CFile::IsParentDir(u"D:\\Data\\", u"D:\\DATA"));
  EXPECT_FALSE(CFile::IsParentDir(u"D:\\Data\\x", u"D:\\Data"));
  EXPECT_TRUE(CFile::IsEqualDirPath(u"/a/B/", u"/a/b"));
  // Equality needs the complete path, unlike the prefix test above, so "/a/b" and "/a/bc" differ.
  EXPECT_FALSE(CFile::IsEqualDirPath(u"/a/b", u"/a/bc"));
}

TEST(File, FreePlaceCreatesSlotFolders) {
  std::string dir = kel::test::NewTempDir("slots");
  kel::test::WriteFile(dir + "/a.txt", "x");
  // The plain name is taken, so the answer lies in the first slot folder. The call creates that
  // folder but not the file, which is why the test writes Slot1/a.txt itself before asking again.
  EXPECT_EQ(CFile::GetNewFilePos(U(dir), u"a.txt"), U(dir + "/Slot1/a.txt"));
  EXPECT_TRUE(Exists(dir + "/Slot1"));
  kel::test::WriteFile(dir + "/Slot1/a.txt", "x");
  // Slot 2 is taken by a link to nowhere: any entry holds a place.
  ASSERT_EQ(mkdir((dir + "/Slot2").c_str(), 0700), 0);
  ASSERT_EQ(symlink("/nonexistent", (dir + "/Slot2/a.txt").c_str()), 0);
  // The search goes on to the first slot where the name is free, here the third. The closing slash
  // on the folder must not be doubled in the result.
  EXPECT_EQ(CFile::GetNewFilePos(U(dir + "/"), u"a.txt"), U(dir + "/Slot3/a.txt"));
  EXPECT_TRUE(Exists(dir + "/Slot3"));
  // A name that is still free in the folder itself gets no slot, even though slot folders exist by
  // now.
  EXPECT_EQ(CFile::GetNewFilePos(U(dir), u"b.txt"), U(dir + "/b.txt"));
  // The Windows form keeps its separators.
  EXPECT_EQ(CFile::GetNewFilePos(u"D:\\x", u"a.txt"), u"D:\\x\\a.txt");
}

TEST(File, SizeCaptionsInTheUsersLocale) {
  struct Case {
    ULONGLONG size;
    const char16_t* us;
    const char16_t* german;
  };
  // The rows sit on the borders. Below 800 the count is in bytes. From there it is whole
  // kilobytes, rounded: 1535 / 1024 is 1.499 and gives 1, while 1536 gives 2. From 1024000, which
  // is 1000 kilobytes, it is megabytes with two decimals, 0.98. There is no larger unit, so 5 GB
  // stays 5,120.00 MB.
  const Case cases[] = {
      {0, u"0 bytes", u"0 bytes"},
      {799, u"799 bytes", u"799 bytes"},
      {800, u"1 KB", u"1 KB"},
      {1535, u"1 KB", u"1 KB"},
      {1536, u"2 KB", u"2 KB"},
      {1023999, u"1,000 KB", u"1.000 KB"},
      {1024000, u"0.98 MB", u"0,98 MB"},
      {1048576, u"1.00 MB", u"1,00 MB"},
      {5368709120ULL, u"5,120.00 MB", u"5.120,00 MB"},
  };
  // The American captions have to be checked first, because the German locale set next stays in
  // force until the test ends.
  for (const Case& c : cases) EXPECT_EQ(CFile::GetFileSizeCaption(c.size), c.us) << c.size;
  kel::test::ScopedUserLocale german(kel::test::GermanLocale());
  for (const Case& c : cases) EXPECT_EQ(CFile::GetFileSizeCaption(c.size), c.german) << c.size;
  EXPECT_EQ(CFile::GetNumberFormatW(1234567), u"1.234.567");
  // Text input uses a point as its decimal mark whatever the locale and is written with two
  // decimals, whereas the integer form above has none. Text that is no number comes back as it
  // was.
  EXPECT_EQ(CFile::GetNumberFormatW(u"12.5"), u"12,50");
  EXPECT_EQ(CFile::GetNumberFormatW(u"not a number"), u"not a number");
}

TEST(File, SizeIs64Bit) {
  std::string dir = kel::test::NewTempDir("size");
  std::string path = dir + "/big.bin";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // 5 GB does not fit in 32 bits: cut to that width, the size would read as 1 GB, 1073741824.
  ASSERT_EQ(ftruncate(fd, 5368709120LL), 0);  // sparse: no disk used
  close(fd);
  CFile f(U(path));
  EXPECT_EQ(f.GetFileSize(), 5368709120ULL);
  EXPECT_EQ(f.GetFileSizeCaption(), u"5,120.00 MB");
  EXPECT_EQ(CFile(U(dir + "/missing")).GetFileSize(), 0u);
  // A missing file has no caption, whereas an existing empty one would show "0 bytes"; the size
  // alone cannot tell the two apart, as both give 0.
  EXPECT_EQ(CFile(U(dir + "/missing")).GetFileSizeCaption(), u"");
}

TEST(File, ExistenceAttributesAndFolders) {
  std::string dir = kel::test::NewTempDir("attr");
  std::string file = dir + "/f.txt";
  kel::test::WriteFile(file, "abc");
  CFile f(U(file));
  EXPECT_TRUE(f.IsFileExists());
  EXPECT_FALSE(f.IsDirectory());
  EXPECT_FALSE(f.IsReadOnly());
  EXPECT_TRUE(f.SetReadOnly());
  EXPECT_TRUE(f.IsReadOnly());
  // Clears the read-only state again, which the next line confirms.
  EXPECT_TRUE(f.SetNormalAtrib());
  EXPECT_FALSE(f.IsReadOnly());
  CFile missing(U(dir + "/none"));
  EXPECT_FALSE(missing.IsFileExists());
  // A file that does not exist reports itself as read-only, so a caller wanting to know whether it
  // is there must ask IsFileExists.
  EXPECT_TRUE(missing.IsReadOnly());
  EXPECT_FALSE(missing.SetReadOnly());
  EXPECT_FALSE(CFile(u"").IsFileExists());
  EXPECT_FALSE(CFile(u"").SetReadOnly());
  EXPECT_FALSE(CFile(u"C:\\autoexec.bat").IsFileExists());

  // Both separators may be mixed in one path, and each missing level is created, not just the
  // last.
  CFile deep(U(dir + "\\one\\two/three"));
  EXPECT_TRUE(deep.CreateDirectoryW());
  EXPECT_TRUE(deep.IsDirectory());
  EXPECT_TRUE(deep.IsEmptyDirectory());
  EXPECT_FALSE(CFile(U(dir)).IsEmptyDirectory());
  // A missing folder is not an empty one.
  EXPECT_FALSE(missing.IsEmptyDirectory());
  // A regular file stands where a parent folder would be needed, so creation has to fail.
  EXPECT_FALSE(CFile(U(file + "/sub")).CreateDirectoryW());
  // Takes the path of a future file and creates the folders above it.
  EXPECT_TRUE(CFile::CreateDirForNewFile(U(dir + "/four/five/x.txt")));
  EXPECT_TRUE(Exists(dir + "/four/five"));
  EXPECT_FALSE(f.IsRemoveable());
  EXPECT_NE(f.GetDriveTypeW(), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  // A drive letter has no root on this system, while a real path like the one above does report a
  // drive type.
  EXPECT_EQ(CFile(u"Q:\\x").GetDriveTypeW(), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
}

TEST(File, TimesAreLocalDatesOfTheZone) {
  kel::test::ScopedTimeZone tz("Europe/Berlin");
  std::string dir = kel::test::NewTempDir("times");
  std::string file = dir + "/t.txt";
  kel::test::WriteFile(file, "x");
  CFile f(U(file));
  // 2015-07-01 14:30:10 local (summer time, 12:30:10 UTC).
  double local = 42186.0 + (14 * 3600 + 30 * 60 + 10) / 86400.0;
  // The setter takes local time of the zone in force: 14:30:10 in Berlin in July must be stored as
  // 12:30:10 UTC.
  ASSERT_TRUE(f.SetModifyTime(local));
  EXPECT_NEAR(static_cast<double>(f.GetModifyTime()), local, 1e-9);
  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Reads the stored seconds directly. If setting and getting both left out the two-hour offset,
  // the check before this one would still pass.
  EXPECT_EQ(st.st_mtim.tv_sec, kel::DaysFromCivil(2015, 7, 1) * 86400 + 12 * 3600 + 30 * 60 + 10);
  // The static forms work on an open descriptor and must agree with those that go by path.
  int fd = open(file.c_str(), O_RDONLY);
  EXPECT_NEAR(static_cast<double>(CFile::GetModifyTime(fd)), local, 1e-9);
  // Day 40000 lies in 2009. The bound only has to tell a real date from the 0.0 that stands for no
  // time.
  EXPECT_GT(static_cast<double>(CFile::GetCreateTime(fd)), 40000.0);
  close(fd);
  EXPECT_GT(static_cast<double>(f.GetCreateTime()), 40000.0);
  EXPECT_GT(static_cast<double>(f.GetAccessTime()), 40000.0);
  EXPECT_FALSE(f.SetCreateTime(local));  // Linux keeps no settable creation time

  CFile missing(U(dir + "/missing"));
  EXPECT_EQ(static_cast<double>(missing.GetAccessTime()), 0.0);
  EXPECT_EQ(static_cast<double>(missing.GetModifyTime()), 0.0);
  EXPECT_EQ(static_cast<double>(missing.GetCreateTime()), 0.0);
  EXPECT_FALSE(missing.SetModifyTime(local));
}

TEST(File, CopyRenameAndTrash) {
  kel::test::ScopedTimeZone tz("Europe/Berlin");
  // 08:00 UTC on a May day is 10:00 in Berlin. Both the zone and the clock must be fixed, because
  // the trash record further down contains that local time.
  kel::ScopedFixedClock clock((kel::DaysFromCivil(2024, 5, 6) * 86400 + 8 * 3600) * 1000000LL);
  std::string dir = kel::test::NewTempDir("copy");
  std::string src = dir + "/src doc.txt";
  kel::test::WriteFile(src, "content");
  CFile f(U(src));
  // A date unlike the moment of the test, so the check after copying can tell a preserved time
  // from a newly made one.
  ASSERT_TRUE(f.SetModifyTime(45000.5));

  // Copy into a folder that does not exist yet, over nothing.
  ASSERT_TRUE(f.CopyFileW(U(dir + "\\out\\copy.txt"), false));
  // After a successful copy the object stands for the target, with the separators exactly as the
  // caller wrote them.
  EXPECT_EQ(f.GetPath(), U(dir + "\\out\\copy.txt"));
  EXPECT_EQ(kel::test::ReadFile(dir + "/out/copy.txt"), "content");
  EXPECT_NEAR(static_cast<double>(f.GetModifyTime()), 45000.5, 1e-9);

  // Over a read-only file, through either route.
  std::string ro = dir + "/ro.txt";
  kel::test::WriteFile(ro, "old");
  ASSERT_TRUE(CFile(U(ro)).SetReadOnly());
  for (bool shell : {false, true}) {
    // Each route needs a new object, because the first copy leaves its object pointing at the
    // target and it would then be copied onto itself.
    CFile g(U(src));
    ASSERT_TRUE(g.CopyFileW(U(ro), shell)) << shell;
    EXPECT_EQ(kel::test::ReadFile(ro), "content");
  }
  CFile self(U(src));
  // Copying a file onto itself is refused, and the content is checked because opening the target
  // for writing first would have emptied the source.
  EXPECT_FALSE(self.CopyFileW(U(src), false));
  EXPECT_EQ(kel::test::ReadFile(src), "content");
  CFile nothing(U(dir + "/none.txt"));
  EXPECT_FALSE(nothing.CopyFileW(U(dir + "/x.txt"), false));
  // The reason for the failure is left as the last error and has to be read before another call
  // can replace it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(nothing.GetPath(), U(dir + "/none.txt"));

  CFile p(U(src));
  // Takes a folder and adds the object's own file name, creating the folder when needed.
  ASSERT_TRUE(p.CopyFilePath(U(dir + "/folder"), false));
  EXPECT_EQ(p.GetPath(), U(dir + "/folder/src doc.txt"));
  CFile q(U(src));
  // The name is already taken in that folder by the previous copy, so the file goes to the first
  // slot. Without that step it would land in the folder itself.
  ASSERT_TRUE(q.CopyFilePathNewSlot(U(dir + "/folder"), false));
  EXPECT_EQ(q.GetPath(), U(dir + "/folder/Slot1/src doc.txt"));

  // Rename never replaces a file.
  CFile r(U(dir + "/folder/src doc.txt"));
  // ro.txt exists from the copy steps above. The refused rename leaves the object usable, so the
  // same r succeeds with a free name.
  EXPECT_FALSE(r.Rename(U(dir + "/ro.txt")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_TRUE(r.Rename(U(dir + "/renamed.txt")));
  EXPECT_EQ(r.GetPath(), U(dir + "/renamed.txt"));
  EXPECT_FALSE(Exists(dir + "/folder/src doc.txt"));

  // Deleting moves into the trash with its record; twice the same name gets a new one.
  ASSERT_TRUE(r.DeleteFileW());
  EXPECT_FALSE(Exists(dir + "/renamed.txt"));
  std::string trash = kel::HomeTrashFolder();
  EXPECT_EQ(trash, kel::UserDataFolder() + "/.local/share/Trash");
  EXPECT_EQ(kel::test::ReadFile(trash + "/files/renamed.txt"), "content");
  // The record holds the original full path and the deletion time as local time without a zone. It
  // bears the name of the trashed file plus its own ending, which is how the two are matched.
  EXPECT_EQ(kel::test::ReadFile(trash + "/info/renamed.txt.trashinfo"),
            "[Trash Info]\nPath=" + dir + "/renamed.txt\nDeletionDate=2024-05-06T10:00:00\n");
  kel::test::WriteFile(dir + "/renamed.txt", "second");
  ASSERT_TRUE(CFile(U(dir + "/renamed.txt")).DeleteFileW());
  // The number goes in front of the extension, so the file keeps its type, and the record takes
  // the same new name.
  EXPECT_EQ(kel::test::ReadFile(trash + "/files/renamed.2.txt"), "second");
  EXPECT_TRUE(Exists(trash + "/info/renamed.2.txt.trashinfo"));
  // A folder goes whole; a name that needs escaping is escaped in the record.
  std::string odd = dir + "/a folder%";
  ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
  kel::test::WriteFile(odd + "/in.txt", "x");
  ASSERT_TRUE(CFile(U(odd)).DeleteFileW());
  EXPECT_EQ(kel::test::ReadFile(trash + "/files/a folder%/in.txt"), "x");
  std::string info = kel::test::ReadFile(trash + "/info/a folder%.trashinfo");
  // In the record the blank becomes %20 and the percent sign %25, while the folder in the trash
  // keeps its real name. Left as it is, the percent sign would be read as the start of an escape.
  EXPECT_NE(info.find("/a%20folder%25\n"), std::string::npos) << info;
  // Nothing to delete is success.
  EXPECT_TRUE(CFile(u"").DeleteFileW());
  // A path that does not exist is treated like an empty one: there is nothing left to do.
  EXPECT_TRUE(CFile(U(dir + "/gone.txt")).DeleteFileW());
}

TEST(File, TemporaryFilesAreCreatedExclusivelyForTheUser) {
  CString a = MakeTempFileName(u".txt");
  CString b = MakeTempFileName(u".txt");
  ASSERT_FALSE(a.IsEmpty());
  EXPECT_NE(a, b);
  std::string pa = kel::ToPosixPath(a);
  // rfind with position 0 matches at the very start and nowhere else, so this tests for a prefix.
  EXPECT_EQ(pa.rfind(kel::TempFolder() + "/Qel", 0), 0u) << pa;
  // The wanted extension is added after ".tmp", and both together are the eight characters
  // compared.
  EXPECT_EQ(pa.substr(pa.size() - 8), ".tmp.txt");
  struct stat st{};
  // A link at that name would show up as a link here and fail the regular-file check. The file
  // must already exist, empty, with access for its owner alone, because a mere name could be taken
  // by another program before its first use.
  ASSERT_EQ(lstat(pa.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_TRUE(CFile(a).IsInTmpFldr());

  std::string dir = kel::test::NewTempDir("tmpname");
  CString inDir = CFile(U(dir)).GetTmpFileName();
  std::string pd = kel::ToPosixPath(inDir);
  EXPECT_EQ(pd.rfind(dir + "/tmp", 0), 0u) << pd;
  // This call only proposes a name and leaves nothing on disk, unlike MakeTempFileName.
  EXPECT_FALSE(Exists(pd));
  // When the object's path is not an existing folder, the name is placed in the general temporary
  // folder instead.
  CString inTemp = CFile(U(dir + "/not-a-folder.txt")).GetTmpFileName();
  EXPECT_EQ(kel::ToPosixPath(inTemp).rfind(kel::TempFolder() + "/tmp", 0), 0u);
  EXPECT_FALSE(CFile(U(dir + "/x.txt")).IsInTmpFldr());
  // Files below the browser cache count as temporary as well, not only those in the temporary
  // folder.
  EXPECT_TRUE(CFile(U(kel::CacheFolder() + "/browser/x.txt")).IsInTmpFldr());
}

TEST(File, StandardPaths) {
  CString app = MakeAppPath(u"SarvineRes.so");
  // Finds the folder of the library through the address of a function inside it, so the expected
  // path holds wherever the build places it.
  std::string lib = kel::ModuleFolderOf(reinterpret_cast<const void*>(&MakeTempFileName));
  EXPECT_EQ(app, U(lib + "/SarvineRes.so"));
  EXPECT_EQ(MakeAppPath(u""), U(lib + "/"));
  EXPECT_EQ(MakeDataPath(), U(lib + "/Data"));
  EXPECT_EQ(MakeDataPath(u"ZDUDef"), U(lib + "/Data/ZDUDef"));

  EXPECT_EQ(mySHGetFolderPath(CSIDL_PROFILE), U(kel::UserDataFolder()));
  char16_t buf[MAX_PATH];
  EXPECT_TRUE(mySHGetFolderPath(CSIDL_PERSONAL, buf));
  // The buffer still holds the path from the successful call before, so the empty text shows that
  // a failed call clears it.
  EXPECT_FALSE(mySHGetFolderPath(0x7777, buf));
  EXPECT_EQ(buf[0], 0);

  // A stored data path would override the default, so it has to be gone before the default is
  // checked.
  DeleteAppKey(u"", u"DefaultDataPath");
  EXPECT_EQ(MakeMyKelmirPath(), U(kel::UserDataFolder() + "/My Kelmir"));
  EXPECT_EQ(MakeMyKelmirPath(u"UserSettings.reg"), U(kel::UserDataFolder() + "/My Kelmir/UserSettings.reg"));
  ASSERT_EQ(WriteAppString(u"", u"DefaultDataPath", u"/srv/kelmir"), 1);
  EXPECT_EQ(MakeMyKelmirPath(u"x"), u"/srv/kelmir/My Kelmir/x");
  // The setting outlives this test, so it is removed again for later callers of the path
  // functions.
  DeleteAppKey(u"", u"DefaultDataPath");

  CString name;
  // Steps such as ".." are resolved in the text itself, without the folders having to exist:
  // "a\.." cancels out and b/c.txt remains below the base. The last part is also handed back
  // through the pointer.
  EXPECT_EQ(MakeFullPathName(u"a\\..\\b\\.\\c.txt", u"/base/dir", &name), u"/base/dir/b/c.txt");
  EXPECT_EQ(name, u"c.txt");
  EXPECT_EQ(MakeFullPathName(u"/abs/../x.doc"), u"/x.doc");
  EXPECT_EQ(MakeFullPathName(u"rel.txt"), U(kel::NormalizePath("rel.txt")));
  EXPECT_EQ(GetUNCFromLocalPath(u"/home/u/x.txt"), u"/home/u/x.txt");
}

TEST(File, DocumentTypeNames) {
  EXPECT_FALSE(CFile::GetDocumentTypeName(u"/x/readme.txt").IsEmpty());
  // The name depends on the extension alone, in any letter case; folder and file name do not
  // matter.
  EXPECT_EQ(CFile::GetDocumentTypeName(u"/x/readme.txt"), CFile::GetDocumentTypeName(u"C:\\other\\NOTES.TXT"));
  // An extension unknown to the system is named after itself in capitals; with no extension just
  // "File" is left, and an empty path has no type at all.
  EXPECT_EQ(CFile(u"/x/file.qqzq").GetDocumentTypeName(), u"QQZQ File");
  EXPECT_EQ(CFile::GetDocumentTypeName(u"/x/Makefile-like"), u"File");
  EXPECT_EQ(CFile::GetDocumentTypeName(u""), u"");
}
