#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kelmirshare/datamanager/CredentialStore.h"
#include "kelmirshare/foundation/QelErrDataMan.h"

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

}  // namespace
