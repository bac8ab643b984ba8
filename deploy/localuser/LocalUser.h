// Setting up a user of this computer for local themes, without a theme server: the
// first start counts as done ("Initial"/"FirstStart" 0) with the user's address as
// the user id ("Initial"/"UserID"), as the first-start wizard leaves them, but with no
// account on a server. The manager then starts without the wizard, and the user keeps
// themes of his own on this computer; an account can be added later in the options.
#pragma once

#include "platform/text/CString.h"

enum class LocalUserResult {
  setUp,         // the first start is marked done with the address
  alreadySetUp,  // the first start was done before: nothing changed
  badAddress,    // the address is no e-mail address: nothing changed
  notWritten     // the settings could not be written
};

// The address of a local user: the login name at a domain that never names a server.
CString DefaultLocalAddress();
// Sets up the user with the address (trimmed and in lower case, as the wizard stores
// it; it must have 5 characters or more, an '@' and a '.'); userId receives the user
// id in force afterwards.
LocalUserResult SetUpLocalUser(const CString& address, CString* userId);
