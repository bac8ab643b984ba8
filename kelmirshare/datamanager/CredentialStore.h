// Where the password digests of the user's accounts on theme servers are kept at
// rest. The digest is password-equivalent for the servers, so it never lies in the
// database (its Password columns stay empty), in logs or in exports: it lives in
// one file of the user's settings folder, readable by the user only (mode 0600),
// keyed by the database file, the table and the row id, and bound to the server
// address and login it was stored with. A "database" written in parentheses, as
// "(account)" for the account stored on this computer, is a name, not a path: one
// entry per user, whatever the folder a program was started in.
#pragma once

#include "platform/text/CString.h"

namespace QelDataMan {

class CCredentialStore {
 public:
  // The digest stored for the row; empty when there is none, or when it was
  // stored for another server or login.
  static CString Read(const CString& database, const char16_t* table, long id, const CString& server,
                      const CString& login);
  // Stores the digest for the row (an empty digest removes the entry).
  static void Write(const CString& database, const char16_t* table, long id, const CString& server,
                    const CString& login, const CString& digest);
  static void Remove(const CString& database, const char16_t* table, long id);
  // Every entry of the database file (a file written anew at that path).
  static void RemoveDatabase(const CString& database);
  // The entries of a database file that moved to a new path follow it.
  static void MoveDatabase(const CString& oldDatabase, const CString& newDatabase);
  // The file (POSIX path).
  static std::string FilePath();
};

}  // namespace QelDataMan
