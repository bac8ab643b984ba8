#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/CredentialStore.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "platform/paths/KeptFiles.h"
#include "platform/text/Codec.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/TestSupport.h"

namespace {

using QelDataMan::CCredentialStore;

TEST(CredentialStore, KeepsDigestsPerRowAndAccount) {
  CCredentialStore::Write(u"/data/Kelmir.mdb", u"Themes", 7, u"themes.example", u"anna", u"digest-a");
  EXPECT_EQ(CCredentialStore::Read(u"/data/Kelmir.mdb", u"Themes", 7, u"themes.example", u"anna"), u"digest-a");
  // Another login or server on the same row gets nothing.
  EXPECT_EQ(CCredentialStore::Read(u"/data/Kelmir.mdb", u"Themes", 7, u"themes.example", u"bert"), u"");
  CCredentialStore::Remove(u"/data/Kelmir.mdb", u"Themes", 7);
  EXPECT_EQ(CCredentialStore::Read(u"/data/Kelmir.mdb", u"Themes", 7, u"themes.example", u"anna"), u"");
}

// A database moved onto the path of another takes its place: the moved digests are
// read there, not what was kept for the file it replaced; moving onto itself keeps all.
TEST(CredentialStore, AMovedDatabaseReplacesWhatWasKeptForItsNewPath) {
  CCredentialStore::Write(u"/data/Old.mdb", u"Themes", 2, u"srv", u"anna", u"replaced file's");
  CCredentialStore::Write(u"/data/Old.mdb", u"Themes", 3, u"srv", u"anna", u"replaced file's too");
  CCredentialStore::Write(u"/data/New.mdb", u"Themes", 2, u"srv", u"anna", u"moved");
  CCredentialStore::MoveDatabase(u"/data/New.mdb", u"/data/Old.mdb");
  EXPECT_EQ(CCredentialStore::Read(u"/data/Old.mdb", u"Themes", 2, u"srv", u"anna"), u"moved");
  EXPECT_EQ(CCredentialStore::Read(u"/data/Old.mdb", u"Themes", 3, u"srv", u"anna"), u"");
  EXPECT_EQ(CCredentialStore::Read(u"/data/New.mdb", u"Themes", 2, u"srv", u"anna"), u"");
  CCredentialStore::MoveDatabase(u"/data/Old.mdb", u"/data/Old.mdb");
  EXPECT_EQ(CCredentialStore::Read(u"/data/Old.mdb", u"Themes", 2, u"srv", u"anna"), u"moved");
  CCredentialStore::RemoveDatabase(u"/data/Old.mdb");
}

TEST(CredentialStore, AFailedWriteIsAnErrorAndKeepsTheOldFile) {
  CCredentialStore::Write(u"/data/Kelmir.mdb", u"Servers", 3, u"srv", u"anna", u"old");
  // The temporary name taken by a folder makes the write fail.
  const std::string blocker = CCredentialStore::FilePath() + ".new";
  ASSERT_EQ(mkdir(blocker.c_str(), 0700), 0);
  EXPECT_THROW(CCredentialStore::Write(u"/data/Kelmir.mdb", u"Servers", 3, u"srv", u"anna", u"new"),
               KelmirShare::QelErrDataMan);
  rmdir(blocker.c_str());
  EXPECT_EQ(CCredentialStore::Read(u"/data/Kelmir.mdb", u"Servers", 3, u"srv", u"anna"), u"old");
}

// Credential files that are no file the system wrote: an escape that is none (once an
// uncaught exception that ended every process that synchronised), lines of another
// shape among good ones, random bytes, a pipe, a link to an endless device. The good
// entries are read, the damaged file is kept beside the file that replaces it, and the
// user is told of it once.
TEST(CredentialStore, ADamagedFileIsKeptBesideItsGoodEntries) {
  const std::string file = CCredentialStore::FilePath();
  CCredentialStore::Write(u"/data/Kelmir.mdb", u"Servers", 5, u"srv", u"anna", u"good digest");
  const std::string good = kel::test::ReadFile(file);
  ASSERT_FALSE(good.empty());
  std::mt19937 random(11);
  std::string noise(16 * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::unique_ptr<kel::test::PipeWatch> pipe;
  struct Case {
    const char* name;
    std::function<void()> make;
    mode_t kept;    // the kind of entry kept
    bool goodRead;  // the good entry is read
  };
  const Case cases[] = {
      {"an escape that is none", [&] { kel::test::WriteFile(file, good + "db%zz\tServers\t6\tsrv\tbert\td\n"); },
       S_IFREG, true},
      {"lines of another shape", [&] { kel::test::WriteFile(file, "one\ttwo\n" + good + "\t\t\t\n"); }, S_IFREG, true},
      {"random bytes", [&] { kel::test::WriteFile(file, noise); }, S_IFREG, false},
      {"a pipe", [&] { pipe = kel::test::ReplaceWithPipe(file); }, S_IFIFO, false},
      {"a link to an endless device", [&] { kel::test::ReplaceWithLinkToZero(file); }, S_IFLNK, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    const CString read = CCredentialStore::Read(u"/data/Kelmir.mdb", u"Servers", 5, u"srv", u"anna");
    if (pipe) {
      EXPECT_FALSE(pipe->Waited()) << "the read waited on the pipe";
    }
    EXPECT_EQ(read, c.goodRead ? u"good digest" : u"");
    const std::vector<kel::KeptFile> kept = kel::TakeKeptFiles();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].original, file);
    struct stat st {};
    ASSERT_EQ(lstat(kept[0].kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.kept);
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ((st.st_mode & 0777), 0600u);
    EXPECT_EQ(kel::test::ReadFile(file), c.goodRead ? good : "") << "the good entries, nothing else";
    unlink(kept[0].kept.c_str());
    pipe.reset();
    // Written and read again: nothing more to keep.
    CCredentialStore::Write(u"/data/Kelmir.mdb", u"Servers", 5, u"srv", u"anna", u"good digest");
    EXPECT_TRUE(kel::TakeKeptFiles().empty());
  }
}

// The settings files kept since the user was last told are listed in one box, once.
TEST(CredentialStore, TheUserIsToldOfKeptFilesOnce) {
  const std::string file = CCredentialStore::FilePath();
  kel::test::WriteFile(file, "%zz\n");
  EXPECT_EQ(CCredentialStore::Read(u"/data/Kelmir.mdb", u"Servers", 5, u"srv", u"anna"), u"");
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService scoped(&boxes);
  TellKeptDamagedFiles();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find(kel::Utf8ToUtf16(file + ".damaged-")), std::u16string::npos)
      << CString(boxes.Boxes()[0].text.c_str()).ToUtf8();
  TellKeptDamagedFiles();
  EXPECT_EQ(boxes.Boxes().size(), 1u) << "once";
}

}  // namespace
