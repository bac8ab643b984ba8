// Setting up a user for local themes (kelmir-local-user): what the manager's start
// reads afterwards, and what is left alone.
#include <gtest/gtest.h>

#include "deploy/common/Settings.h"
#include "deploy/localuser/LocalUser.h"
#include "platform/registry/Registry.h"

namespace {

// Deletes the program's settings of the current user when it goes out of scope, so nothing stays
// behind even if a check fails.
struct ProgramKey {
  ~ProgramKey() { RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Kelmir Ltd\\Kelmir"); }
};

// FirstStart 0 means set up. The wizard row shows the address trimmed and lowered before it is
// stored. " a@b. " has both an '@' and a '.', but just 4 characters once trimmed, so its length
// alone rules it out.
TEST(LocalUser, SetsUpTheFirstStartOnce) {
  struct Case {
    const char* name;
    long firstStart;  // stored before; -1: nothing stored (a new user)
    const char16_t* storedId;
    const char16_t* address;
    LocalUserResult result;
    long firstStartAfter;
    const char16_t* idAfter;
  } cases[] = {
      {"a new user", -1, u"", u"ann@local.invalid", LocalUserResult::setUp, 0, u"ann@local.invalid"},
      {"an address as the wizard stores it", -1, u"", u"  Ann.Lee@Example.ORG ", LocalUserResult::setUp, 0,
       u"ann.lee@example.org"},
      {"a wizard left on its account page", 2, u"", u"ann@local.invalid", LocalUserResult::setUp, 0,
       u"ann@local.invalid"},
      {"a user of a theme server keeps the account", 0, u"ann@server.example", u"bob@local.invalid",
       LocalUserResult::alreadySetUp, 0, u"ann@server.example"},
      {"no '@'", -1, u"", u"ann.local", LocalUserResult::badAddress, 1, u""},
      {"no '.'", -1, u"", u"ann@local", LocalUserResult::badAddress, 1, u""},
      {"shorter than 5 characters", -1, u"", u" a@b. ", LocalUserResult::badAddress, 1, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramKey clean;
    // Cleared before the case as well, since settings from before this run would make a new user
    // look set up.
    RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Kelmir Ltd\\Kelmir");
    if (c.firstStart >= 0) Deploy::WriteSettingLong(u"Initial", u"FirstStart", c.firstStart);
    if (*c.storedId) Deploy::WriteSettingString(u"Initial", u"UserID", CString(c.storedId));
    CString userId;
    EXPECT_EQ(SetUpLocalUser(CString(c.address), &userId), c.result);
    // The default of 1 comes back when nothing is stored. The rows with a bad address expect that
    // 1, which shows that a refused address leaves FirstStart unwritten.
    EXPECT_EQ(Deploy::ReadSettingLong(u"Initial", u"FirstStart", 1), c.firstStartAfter);
    EXPECT_EQ(Deploy::ReadSettingString(u"Initial", u"UserID"), CString(c.idAfter));
    if (c.result != LocalUserResult::badAddress) {
      EXPECT_EQ(userId, CString(c.idAfter));
    }
  }
}

TEST(LocalUser, TheDefaultAddressIsOneTheWizardWouldTake) {
  ProgramKey clean;
  const CString address = DefaultLocalAddress();
  // 14 is the length of "@local.invalid"; the part before it depends on the machine and is left to
  // the check below.
  EXPECT_EQ(address.Right(14), CString(u"@local.invalid"));
  CString userId;
  EXPECT_EQ(SetUpLocalUser(address, &userId), LocalUserResult::setUp);
}

}  // namespace
