/*
 * Keeps each server account in two places: the row in table Servers, and the password digest in
 * the credential store under database name, table, row id, address and login. Loading a server
 * object joins the two, storing it splits them again, and removing a server deletes both. Listing,
 * address search and the choice of a new default server all run statement 179, so they work on the
 * same rows.
 */
#include "kelmirshare/datamanager/Server.h"

#include "kelmirshare/datamanager/CredentialStore.h"
#include "kelmirshare/datamanager/MDatabase.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/StringRes.h"

namespace QelDataMan {

namespace {
const char16_t kServersTable[] = u"Servers";
}

const VYXBIND* MServerBinder::GetBindMap() {
  static const VYXBIND map[] = {
      KEL_BIND(0x30007, u"ServerID", vbtLong, MServerBinder, ServerID),
      KEL_BIND(0x30000, u"Name", vbtText, MServerBinder, Name),
      KEL_BIND(0x30000, u"Server", vbtText, MServerBinder, m_ident.m_server),
      KEL_BIND(0x30000, u"Login", vbtText, MServerBinder, m_ident.m_login),
      // The digest is kept out of the database: the column is written Null, and read
      // only to take over what an old file holds.
      KEL_BIND(0x30018, u"Password", vbtText, MServerBinder, m_passwordColumn),
      KEL_BIND_END};
  return map;
}

// ---------------------------------------------------------------------------
// The server object.

MServerEx::MServerEx(const MServerBinder& row, const MManager* man) : MServerBinder(row), MPManHandler(man) {
  // Needs the row's id, address and login and the data manager, so it runs once both bases are
  // set.
  LoadPassword();
}

MServerEx::MServerEx(const MServer& record)
    : MServerBinder(record), MPManHandler(record.IsPManSet() ? record.GetPMan() : nullptr) {
  LoadPassword();
}

// A digest from the column wins over the stored one. It moves to m_ident and the column field is
// emptied, so the object holds it in one place.
void MServerEx::LoadPassword() {
  if (!m_passwordColumn.IsEmpty()) {
    m_ident.SetPassword(m_passwordColumn);
    m_passwordColumn.Empty();
    return;
  }
  // A digest already in memory is kept. Without a row id or a manager there is no key to look one
  // up with.
  if (!m_ident.GetPassword().IsEmpty() || ServerID <= 0 || !IsPManSet()) return;
  m_ident.SetPassword(CCredentialStore::Read(DatabaseOf(GetPMan())->GetName(), kServersTable, ServerID,
                                             m_ident.GetServer(), m_ident.GetLogin()));
}

bool MServerEx::Read(long id) {
  MServer record(GetPMan());
  if (!record.Read(id, this)) return false;
  // The object may have held another server before. Left in place, the old digest would make
  // LoadPassword skip the lookup for this row.
  m_ident.SetPassword(CString());
  LoadPassword();
  return true;
}

void MServerEx::Update() {
  const MDatabase* db = DatabaseOf(GetPMan());
  m_passwordColumn.Empty();
  MRecord rec(db);
  // The row goes first: a new one gets its ServerID here, and the credential entry is filed under
  // that id.
  rec.Update(GetBindData(), GetBindMap(), kServersTable);
  CCredentialStore::Write(db->GetName(), kServersTable, ServerID, m_ident.GetServer(), m_ident.GetLogin(),
                          m_ident.GetPassword());
}

void MServerEx::SetPasswordUser(const CString& plain) {
  // The digest stays in memory until Update writes it to the credential store.
  m_ident.SetPassword(plain.IsEmpty() ? CString() : PasswordToString(plain));
}

// ---------------------------------------------------------------------------
// The collection.

void MServerCol::New(MServerEx& server) const { server = MServerEx(GetPMan()); }

MServerExPtr MServerCol::New() const {
  MServerExPtr p;
  p.Renew();
  New(*p.CheckInitialized());
  return p;
}

bool MServerCol::Read(long id, MServerEx& server) const {
  // MServerEx::Read opens its record on the server's own manager, so that has to be set first.
  server.MPManHandler::Initialize(GetPMan());
  return server.Read(id);
}

MServerExPtr MServerCol::Read(long id) const {
  MServerExPtr p;
  p.Renew();
  Read(id, *p.CheckInitialized());
  return p;
}

void MServerCol::Remove(long id) const {
  const MManager* man = GetPMan();
  const long defaultServer = man->GetDefServer();
  MServerBinder row;
  row.ServerID = static_cast<LONG>(id);
  MRecord rec(DatabaseOf(man));
  // A missing row raises here, before the credential entry or the default server is touched.
  rec.Delete(row.GetBindData(), MServerBinder::GetBindMap(), kServersTable);  // 12010 when missing
  CCredentialStore::Remove(DatabaseOf(man)->GetName(), kServersTable, id);
  if (id != defaultServer) return;
  MRecord first(DatabaseOf(man));
  // With default 3, removing 8 changes nothing more; removing 3 makes the first row still listed
  // the default, say 5.
  if (first.ExecQueryStat(179)) man->PutProp(propDefServer, first.GetLong(u"ServerID"));
}

void MServerCol::GetEnumerator(MServerEnum& servers) const {
  servers.Initialize(GetPMan());
  servers.FillFromSQL(GetStatement(179));
}

MServerEnumPtr MServerCol::GetEnumerator() const {
  MServerEnumPtr p;
  p.Renew();
  GetEnumerator(*p.CheckInitialized());
  return p;
}

bool MServerCol::FindByAddress(const CString& address, MServerEx& server) const {
  CString wanted = address;
  MakeComparableQelServer(wanted);
  // Without this check an empty address would match a row that has no address.
  if (wanted.IsEmpty()) return false;
  const MManager* man = GetPMan();
  MRecord rec(DatabaseOf(man));
  if (!rec.ExecQueryStat(179)) return false;
  // A successful query already stands on its first row, so the row is tested before MoveNext.
  do {
    CString stored = rec.GetString(u"Server");
    MakeComparableQelServer(stored);
    if (stored == wanted) {
      MServerBinder row;
      rec.BindGet(row.GetBindData(), MServerBinder::GetBindMap());
      // This constructor also loads the digest, which FindLogin relies on. The server keeps its
      // address as stored, since only a copy was normalised.
      server = MServerEx(row, man);
      return true;
    }
  } while (rec.MoveNext());
  return false;
}

bool MServerCol::FindLogin(CServIdent& ident) const {
  MServerEx server;
  if (!FindByAddress(ident.GetServer(), server)) return false;
  ident.SetLoginPass(server.GetLogin(), server.GetPassword());
  return true;
}

}  // namespace QelDataMan
