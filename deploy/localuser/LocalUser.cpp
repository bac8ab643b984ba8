#include "deploy/localuser/LocalUser.h"

#include <pwd.h>
#include <unistd.h>

#include "deploy/common/Settings.h"

namespace {

// A reserved domain: the address of a local user never reaches anyone.
const char kLocalDomain[] = "local.invalid";
constexpr int kMinAddressLength = 5;
// "FirstStart" as the finished first start leaves it, and its default (not started).
constexpr long kFirstStartDone = 0;
constexpr long kFirstStartDefault = 1;

}  // namespace

CString DefaultLocalAddress() {
  const passwd* user = ::getpwuid(::getuid());
  const std::string login = user && user->pw_name && *user->pw_name ? user->pw_name : "user";
  return CString::FromUtf8(login + "@" + kLocalDomain);
}

LocalUserResult SetUpLocalUser(const CString& address, CString* userId) {
  *userId = Deploy::ReadSettingString(u"Initial", u"UserID");
  if (Deploy::ReadSettingLong(u"Initial", u"FirstStart", kFirstStartDefault) == kFirstStartDone)
    return LocalUserResult::alreadySetUp;
  CString id = address;
  id.Trim();
  if (id.GetLength() < kMinAddressLength || id.Find(u'@') < 0 || id.Find(u'.') < 0) return LocalUserResult::badAddress;
  id.MakeLower();
  // The user id first: a manager that sees the first start done finds it in place.
  if (!Deploy::WriteSettingString(u"Initial", u"UserID", id) ||
      !Deploy::WriteSettingLong(u"Initial", u"FirstStart", kFirstStartDone))
    return LocalUserResult::notWritten;
  *userId = id;
  return LocalUserResult::setUp;
}
