// Theme servers: rows with their logins, reading and listing, removal and the
// default server, the lookup by address, and password digests kept out of the
// database file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "kelmirshare/datamanager/CredentialStore.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/foundation/MD5.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// The template's own server row.
constexpr long kTemplateServer = 1;

// Runs the server collection against a manager opened afresh for each test: rows go in through
// servers and come back by id, by enumeration or by address. A login and a password digest are
// expected to return with a row although the digest is stored apart from the table, so some tests
// also look at the columns, the raw database bytes and the credential file. SetUp has to run
// first, since it ties servers to the manager held in m. The opened database already holds the row
// kTemplateServer, which is why expected lists and counts include it.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = OpenManager();
    servers = MServerCol(m.get());
  }
  // A stored server; the login is kept as given, the password as its digest.
  long AddServer(const CString& name, const CString& address, const CString& login = CString(),
                 const CString& password = CString()) {
    MServerExPtr s = servers.New();
    s->SetName(name);
    s->SetServer(address);
    // SetLoginPass keeps the login's capitals, whereas SetLogin would lower them. The password is
    // left empty here because SetPasswordUser below takes the plain text and turns it into the
    // digest.
    s->GetServIdent().SetLoginPass(login, CString());
    s->SetPasswordUser(password);
    // The id can be taken only after this call: a server from New has id 0 until it is stored.
    s->Update();
    return s->GetServerID();
  }
  // Returns the ids in the order of the enumerator, without sorting, so a comparison with the
  // result checks the listing order too.
  std::vector<long> ListedIds() {
    std::vector<long> ids;
    MServerEnumPtr all = servers.GetEnumerator();
    while (all->MoveNext()) ids.push_back(all->GetCurrent()->GetServerID());
    return ids;
  }
  // Declared before servers and therefore destroyed after it, because the collection was built
  // from this manager's pointer.
  Manager m;
  MServerCol servers;
};

TEST_F(ServerTest, StoresServersWithTheirLoginsAsEntered) {
  MServerExPtr s = servers.New();
  EXPECT_EQ(s->GetServerID(), 0);
  EXPECT_TRUE(s->GetName().IsEmpty());
  s->SetName(u"Office");
  s->SetServer(u"HTTPS://Themes.Example.com/kelmir");
  // The login is folded to lower case by this setter and is expected back as jane.doe, while the
  // address set above keeps its capitals.
  s->GetServIdent().SetLogin(u"Jane.Doe");
  s->SetPasswordUser(u"abc");
  s->Update();
  const long id = s->GetServerID();
  ASSERT_GT(id, kTemplateServer);

  // Created without a manager. Read has to supply one, or the Update on this same object further
  // down could not work.
  MServerEx back;
  ASSERT_TRUE(servers.Read(id, back));
  EXPECT_EQ(back.GetName(), CString(u"Office"));
  EXPECT_EQ(back.GetServer(), CString(u"HTTPS://Themes.Example.com/kelmir")) << "stored as entered";
  EXPECT_EQ(back.GetLogin(), CString(u"jane.doe"));
  EXPECT_EQ(back.GetPassword(), PasswordToString(u"abc"));

  // Editing keeps the row; an empty password removes the digest.
  back.SetName(u"Office 2");
  back.SetPasswordUser(u"");
  back.Update();
  EXPECT_EQ(back.GetServerID(), id);
  // A second object is filled from storage, so the checks do not merely see what back holds in
  // memory. It also serves below as the holder that outlives its row.
  MServerExPtr again = servers.Read(id);
  EXPECT_EQ(again->GetName(), CString(u"Office 2"));
  EXPECT_TRUE(again->GetPassword().IsEmpty());
  // The template's row plus this one make 2; a result of 3 would mean that editing had inserted a
  // row.
  EXPECT_EQ(QueryValue(m.Dao(), u"SELECT Count(*) FROM Servers").Long(), 2);

  // A server that was removed meanwhile is not stored again.
  servers.Remove(id);
  CString text;
  // The stale holder still has its old id, but the update must fail with an error naming the table
  // instead of inserting the row again.
  EXPECT_EQ(DataManErrorOf([&] { again->Update(); }, &text), 12010);
  EXPECT_NE(text.Find(u"Servers"), -1);
}

// A miss shows itself in different ways. An id below 1 returns false before the holder is touched,
// an unknown positive id returns false and resets the holder's id to 0, and the overload returning
// a pointer gives a non-null holder with id 0. Callers of that overload must therefore test the
// id, not the pointer.
TEST_F(ServerTest, ReadingAMissingServerGivesFalseAndTheHolderStillHoldsOne) {
  MServerEx s(m.get());
  s.SetName(u"kept");
  for (long id : {0L, -3L}) {
    EXPECT_FALSE(servers.Read(id, s));
    EXPECT_EQ(s.GetName(), CString(u"kept")) << "an id below 1 leaves the row alone";
  }
  // Set to something other than 0 first, so that the 0 checked afterwards must come from the
  // failed read.
  s.ServerID = 5;
  EXPECT_FALSE(servers.Read(999, s));
  EXPECT_EQ(s.GetServerID(), 0);

  for (long id : {0L, 999L}) {
    MServerExPtr held = servers.Read(id);
    ASSERT_NE(held.get(), nullptr) << id;
    EXPECT_EQ(held->GetServerID(), 0);
  }
  MServerExPtr template_server = servers.Read(kTemplateServer);
  EXPECT_EQ(template_server->GetServerID(), kTemplateServer);
  EXPECT_FALSE(template_server->GetServer().IsEmpty());
}

TEST_F(ServerTest, ListsEveryServerWithItsDigest) {
  const long a = AddServer(u"A", u"a.example", u"Me", u"pa");
  const long b = AddServer(u"B", u"b.example");
  EXPECT_EQ(ListedIds(), (std::vector<long>{kTemplateServer, a, b}));

  MServerEnum all;
  servers.GetEnumerator(all);
  // A successful IsIDWithin also moves the enumerator to that server, so GetCurrent can be used
  // without MoveNext.
  ASSERT_TRUE(all.IsIDWithin(a));
  EXPECT_EQ(all.GetCurrent()->GetLogin(), CString(u"Me"));
  EXPECT_EQ(all.GetCurrent()->GetPassword(), PasswordToString(u"pa"));
  ASSERT_TRUE(all.IsIDWithin(b));
  EXPECT_TRUE(all.GetCurrent()->GetPassword().IsEmpty());
  // Listed servers carry their data manager: they can be stored again.
  all.GetCurrent()->SetName(u"B2");
  all.GetCurrent()->Update();
  EXPECT_EQ(servers.Read(b)->GetName(), CString(u"B2"));
}

TEST_F(ServerTest, RemovingTheDefaultServerMakesTheFirstRemainingOneTheDefault) {
  const long a = AddServer(u"A", u"a.example", u"me", u"secret");
  const long b = AddServer(u"B", u"b.example");
  // The default is stored as a property holding the server's id; its address is looked up from the
  // row.
  m->PutProp(propDefServer, a);
  EXPECT_EQ(m->GetDefServer(), a);
  EXPECT_EQ(m->GetDefServerStr(), CString(u"a.example"));

  // Removing another server leaves the default alone.
  servers.Remove(kTemplateServer);
  EXPECT_EQ(m->GetDefServer(), a);

  servers.Remove(a);
  // With the template's server and a both gone, b is the first server left and takes over as
  // default.
  EXPECT_EQ(m->GetDefServer(), b);
  // The digest is asked for with the details it was stored under: database name, table, id,
  // address and login. A mismatch in these would also give an empty text, so they repeat the
  // values passed to AddServer.
  EXPECT_TRUE(CCredentialStore::Read(m->GetDatabase()->GetName(), u"Servers", a, u"a.example", u"me").IsEmpty())
      << "the digest goes with the server";

  CString text;
  EXPECT_EQ(DataManErrorOf([&] { servers.Remove(a); }, &text), 12010);
  EXPECT_NE(text.Find(u"Servers"), -1);
  EXPECT_EQ(DataManErrorOf([&] { servers.Remove(0); }), 12010);

  // With no server left the default names the removed one.
  servers.Remove(b);
  EXPECT_TRUE(ListedIds().empty());
  // The id stays at b although its row is gone, while the address comes back empty. A nonzero
  // default id is therefore no proof that the server exists.
  EXPECT_EQ(m->GetDefServer(), b);
  EXPECT_TRUE(m->GetDefServerStr().IsEmpty());
}

// Shows which setters change their input: SetLogin lowers the case, SetLoginPass and SetPassword
// keep the text as given, and SetPasswordUser on a server replaces plain text by its digest.
TEST_F(ServerTest, IdentityRules) {
  CServIdent ident;
  EXPECT_TRUE(ident.IsEmptyLogin());
  ident.SetLogin(u"User");
  EXPECT_EQ(ident.GetLogin(), CString(u"user"));
  ident.SetLoginPass(u"User", u"digest");
  EXPECT_EQ(ident.GetLogin(), CString(u"User"));
  EXPECT_EQ(ident.GetPassword(), CString(u"digest"));
  ident.SetPassword(u"kept as given");
  EXPECT_EQ(ident.GetPassword(), CString(u"kept as given"));
  CServIdent copy = ident;
  EXPECT_EQ(copy.GetLogin(), ident.GetLogin());
  EXPECT_EQ(copy.GetPassword(), ident.GetPassword());

  MServerEx s(m.get());
  s.SetPasswordUser(u"abc");
  EXPECT_EQ(s.GetPassword(), PasswordToString(u"abc"));
  // The three characters of the password become a digest of 32; an empty password stays empty
  // instead of being digested.
  EXPECT_EQ(s.GetPassword().GetLength(), 32);
  s.SetPasswordUser(u"");
  EXPECT_TRUE(s.GetPassword().IsEmpty());
}

TEST_F(ServerTest, FindsServersByAddressWithoutSchemeAndCase) {
  const long kel = AddServer(u"K", u"https://Kel.Example.com", u"Kel.User", u"k");
  const long plain = AddServer(u"P", u"srv.example", u"MixedCase", u"p");
  const long path = AddServer(u"Q", u"HTTP://Other.Example/Path");
  AddServer(u"Second", u"http://srv.example");  // the same address again: the first one wins

  // A row with found at 0 expects the lookup to return false. The whole address has to match once
  // http or https and the case are set aside: other.example does not find Other.Example/Path, and
  // an ftp prefix is not stripped.
  struct Case {
    const char16_t* address;
    long found;  // 0: none
  } cases[] = {
      {u"kel.example.com", kel},          {u"http://KEL.example.com", kel}, {u"HTTPS://kel.example.com", kel},
      {u"https://srv.example", plain},    {u"SRV.EXAMPLE", plain},          {u"other.example/path", path},
      {u"other.example", 0},              {u"ftp://srv.example", 0},        {u"", 0},
      {u"http://", 0},
  };
  for (const Case& c : cases) {
    // A new holder for each address keeps an earlier hit from passing as the result of this one.
    MServerEx s;
    EXPECT_EQ(servers.FindByAddress(c.address, s), c.found != 0) << CString(c.address).ToUtf8();
    if (c.found) {
      EXPECT_EQ(s.GetServerID(), c.found) << CString(c.address).ToUtf8();
      EXPECT_TRUE(s.IsPManSet());
    }
  }

  // The synchronisation's identity takes the login and digest unchanged.
  CServIdent ident;
  // The stored address is srv.example without a scheme, so this lookup also needs the normalised
  // comparison. The identity must keep its own spelling of the address afterwards.
  ident.SetServer(u"HTTPS://Srv.Example");
  ASSERT_TRUE(servers.FindLogin(ident));
  EXPECT_EQ(ident.GetLogin(), CString(u"MixedCase"));
  EXPECT_EQ(ident.GetPassword(), PasswordToString(u"p"));
  EXPECT_EQ(ident.GetServer(), CString(u"HTTPS://Srv.Example"));

  CServIdent unknown;
  unknown.SetServer(u"nowhere.example");
  unknown.SetLoginPass(u"Keep", u"this");
  // A failed lookup must leave the login and password already in the identity untouched.
  EXPECT_FALSE(servers.FindLogin(unknown));
  EXPECT_EQ(unknown.GetLogin(), CString(u"Keep"));
  EXPECT_EQ(unknown.GetPassword(), CString(u"this"));
}

// The digest in a byte form a file may hold it in: UTF-8 or UTF-16LE.
bool HoldsText(const std::string& bytes, const CString& text) {
  std::string utf8 = text.ToUtf8(), utf16;
  // Each 16-bit unit is written low byte first, so the letter A becomes the bytes 0x41 0x00.
  for (char16_t c : text.View()) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  return bytes.find(utf8) != std::string::npos || bytes.find(utf16) != std::string::npos;
}

// Joins the main file with its write-ahead log and rollback journal, where SQLite can hold pages
// that are not, or no longer, in the main file. Companions that do not exist are skipped.
std::string DatabaseBytes(const std::string& path) {
  std::string bytes;
  for (const char* suffix : {"", "-wal", "-journal"}) {
    struct stat st{};
    if (stat((path + suffix).c_str(), &st) == 0) bytes += ReadFile(path + suffix);
  }
  return bytes;
}

TEST_F(ServerTest, DigestsLiveOnlyInTheUsersCredentialFile) {
  const CString first = PasswordToString(u"first secret"), second = PasswordToString(u"second secret"),
                third = PasswordToString(u"third secret");
  const long id = AddServer(u"S", u"https://srv.example", u"me", u"first secret");
  AddServer(u"T", u"other.example", u"you", u"third secret");
  MServerExPtr s = servers.Read(id);
  EXPECT_EQ(s->GetPassword(), first);
  s->SetPasswordUser(u"second secret");
  s->Update();
  // The result is dropped on purpose: listing is one more path that loads digests, and it should
  // have run before the file's bytes are searched.
  ListedIds();
  MServerEx found;
  ASSERT_TRUE(servers.FindByAddress(u"srv.example", found));
  EXPECT_EQ(found.GetPassword(), second);

  EXPECT_EQ(QueryValue(m.Dao(), u"SELECT Count(*) FROM Servers WHERE Password IS NOT NULL").Long(), 0);
  const std::string bytes = DatabaseBytes(m.path);
  // This check and the next guard the searches after them: with no bytes, or with text in a form
  // HoldsText does not recognise, a digest would never be found and the test would pass without
  // proving anything.
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(HoldsText(bytes, CString(u"srv.example"))) << "the check reads the rows' text";
  for (const CString& digest : {first, second, third}) EXPECT_FALSE(HoldsText(bytes, digest)) << digest.ToUtf8();

  const std::string file = CCredentialStore::FilePath();
  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The credential file may be read and written by its owner, with no access for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(HoldsText(ReadFile(file), second));
  EXPECT_FALSE(HoldsText(ReadFile(file), first)) << "a replaced digest is gone";

  // A digest belongs to the account it was stored with.
  m.Dao().Execute(CString(u"UPDATE Servers SET Login='someone' WHERE Name='S'"));
  // The changed login no longer matches the one the digest was stored under, so the read yields an
  // empty password instead of another account's digest.
  EXPECT_TRUE(servers.Read(id)->GetPassword().IsEmpty());
}

TEST_F(ServerTest, AnOldFilesDigestIsTakenOverAndMovedOutOfTheDatabase) {
  const long id = AddServer(u"S", u"srv.example", u"me");
  const CString old = u"oldoldoldoldoldoldoldoldoldoldol";
  // Written with SQL because storing through the server object leaves this column null. The server
  // was added without a password, so the digest read next can come from no other place.
  m.Dao().Execute(CString(u"UPDATE Servers SET Password='") + old + u"' WHERE Name='S'");
  MServerExPtr s = servers.Read(id);
  EXPECT_EQ(s->GetPassword(), old);
  s->Update();
  EXPECT_TRUE(QueryValue(m.Dao(), u"SELECT Password FROM Servers WHERE Name='S'").IsNull());
  // The column is null by now, so the same digest must be coming from the credential store.
  EXPECT_EQ(servers.Read(id)->GetPassword(), old);
}

}  // namespace
}  // namespace kel::test
