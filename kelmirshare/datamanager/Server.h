// Theme servers: the user's accounts on theme servers (table Servers), one row per
// server with its address, the user's login and password digest. The row
// (MServerBinder), the record over it (MServer), the server object (MServerEx), the
// collection (MServerCol) with its enumerator and holders. Servers are local data:
// they have no change records and are never synchronised.
//
// The password digest is password-equivalent for the server, so, as for themes, it
// lives only in the user's credential file (CredentialStore.h): the Password column
// is always written Null; an old file's digest found there is taken over and moved to
// the credential file when the server is stored.
#pragma once

#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/PManHandler.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "kelmirshare/datamanager/ServIdent.h"
#include "platform/text/CString.h"

namespace QelDataMan {

// One row of table Servers.
class MServerBinder : public MBoundRow {
 public:
  MRowLife m_rowLife;  // first: see MBoundRow

 public:
  static const char16_t* GetTableName() { return u"Servers"; }
  static const VYXBIND* GetBindMap();
  MBoundRow* GetBindData() { return this; }
  const MBoundRow* GetBindData() const { return this; }

  long GetServerID() const { return ServerID; }
  const CString& GetName() const { return Name; }
  void SetName(const CString& name) { Name = name; }
  const CString& GetServer() const { return m_ident.GetServer(); }
  void SetServer(const CString& server) { m_ident.SetServer(server); }
  const CString& GetLogin() const { return m_ident.GetLogin(); }
  const CString& GetPassword() const { return m_ident.GetPassword(); }
  CServIdent& GetServIdent() { return m_ident; }
  const CServIdent& GetServIdent() const { return m_ident; }

  LONG ServerID = 0;
  CServIdent m_ident;  // Server, Login, password digest (not a column: see above)
  CString Name;
  CString m_passwordColumn;  // what the Password column held (nothing, or an old file's digest)
};

// The record template over the row: no change tracking.
using MServer = MRecordImpl<MServerBinder, entUndefined, 1>;

class MServerCol;

class MServerEx : public MServerBinder, public MPManHandler {
 public:
  using BinderType = MServerBinder;

  explicit MServerEx(const MManager* man = nullptr) : MPManHandler(man) {}
  // A server read from a query row: its digest comes from the credential file.
  MServerEx(const MServerBinder& row, const MManager* man);
  // The record's row and data manager; a row without a digest takes the stored one.
  explicit MServerEx(const MServer& record);
  MServerEx(const MServerEx&) = default;
  MServerEx& operator=(const MServerEx&) = default;
  virtual ~MServerEx() = default;

  // Stores the row (ServerID 0: a new row, which gets its id) and its digest.
  void Update();
  // A non-empty password is kept as its digest (PasswordToString), an empty one as
  // empty.
  void SetPasswordUser(const CString& plain);

 private:
  friend class MServerCol;
  // Reads the row by key: false (row untouched) for an id below 1; false with
  // ServerID 0 for a missing row.
  bool Read(long id);
  // The digest of the row: an old file's column digest, else the credential file's.
  void LoadPassword();
};

class MServerEnum : public IEnumeratorImpl<MServerEx> {
 public:
  explicit MServerEnum(const MManager* man = nullptr) : IEnumeratorImpl<MServerEx>(man) {}
};

KEL_DECLARE_HOLDER(MServerExPtr, MServerEx, 1);
KEL_DECLARE_HOLDER(MServerEnumPtr, MServerEnum, 1);

// The servers of a data manager. Each operation first binds what it fills to the
// collection's data manager.
class MServerCol : public MPManHandler {
 public:
  explicit MServerCol(const MManager* man = nullptr) : MPManHandler(man) {}

  void New(MServerEx& server) const;
  MServerExPtr New() const;
  bool Read(long id, MServerEx& server) const;
  // Holds a server whatever the read gave: ServerID 0 when it does not exist.
  MServerExPtr Read(long id) const;
  // Deletes the server (12010 "Servers", id when it does not exist) and its digest.
  // When it was the default server, the first remaining one becomes the default;
  // with none left the default keeps the removed id.
  void Remove(long id) const;
  void GetEnumerator(MServerEnum& servers) const;
  MServerEnumPtr GetEnumerator() const;

  // The first server (in listing order) whose address is the given one, compared as
  // MakeComparableQelServer makes them (without "http://" or "https://", in lower
  // case); false when there is none or the address is empty.
  bool FindByAddress(const CString& address, MServerEx& server) const;
  // The login and digest of the server at the identity's address, given to the
  // identity unchanged (CServIdent::SetLoginPass); false (identity untouched) when no
  // server has that address.
  bool FindLogin(CServIdent& ident) const;
};

KEL_DECLARE_HOLDER(MServerColPtr, MServerCol, 1);

}  // namespace QelDataMan
