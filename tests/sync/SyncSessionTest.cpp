// The session against the test theme server: the handshake and its digest, the
// account, theme-list, invite and online-key flows with the requests the peer saw,
// error delivery, compression, and what the trace files hold.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kelmirshare/datamanager/CredentialStore.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/Base64.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/sync/SyncError.h"
#include "kelmirshare/sync/SyncEx.h"
#include "kelmirshare/sync/SyncSession.h"
#include "kelmirshare/sync/SyncTrace.h"
#include "platform/paths/PathText.h"
#include "platform/text/Codec.h"
#include "platform/time/Clock.h"
#include "tests/peers/themeserver/ThemeServer.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
using KelmirShare::QelErrDataMan;

// Runs f and turns a thrown QelErrDataMan into its number, with the message copied to text when
// the caller passes one. Zero means that f returned normally, and text is then left as it was. An
// exception of another type passes through and fails the test, so callers that expect one must
// convert it first.
template <class F>
long DataManErrorOf(F&& f, CString* text = nullptr) {
  try {
    f();
  } catch (const QelErrDataMan& e) {
    if (text) *text = e.GetText();
    return e.GetCode();
  }
  return 0;
}

// Reads in binary so that the CR LF pairs of the trace files survive for the comparisons. A file
// that can't be opened gives an empty string, so a check that some text is absent needs another
// check beside it that finds some text.
std::string SessionReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a fresh peer with one account, and sync objects that name no server reach it
// through the default server. The peer speaks plain HTTP, so UseSSL is held at 0 for the life of
// the fixture; a test that needs another value sets its own inside a narrower scope.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer.AddAccount("jane@example.com", "secret", "Jane");
    SetDefaultServer(peer.HostPort());
  }
  // Every request the client wrote parsed with libxml2.
  void TearDown() override { EXPECT_EQ(peer.ParseFailures(), 0); }
  ScopedAppLong plainHttp{u"Options", u"UseSSL", 0};
  ThemeServer peer;
};

TEST_F(SessionTest, TheDigestTakesAtMost496LoginBytesTheChallengeToItsZeroAndTheMsgId) {
  const CString digest = PasswordToString(u"secret");
  // The digest string is turned back into its 16 raw bytes, because those go into the hash and not
  // their printable form.
  BYTE password[16];
  StringToBinary(kel::Utf16ToAnsi(digest.GetString()).c_str(), password, 16);
  // Rebuilds the digest independently of the session: MD5 over login, password bytes, challenge
  // and message number in that order, then Base64. Callers pass the login and challenge already
  // cut to what should count.
  auto expected = [&](const std::string& login, const std::string& challenge, const std::string& id) {
    std::string input = login + std::string(reinterpret_cast<char*>(password), 16) + challenge + id;
    unsigned char out[16];
    md5(input.data(), input.size(), out);
    return Base64Encode(out, 16);
  };
  const std::string longLogin(600, 'a');
  // Of the 600 letters only the first 496 may enter the hash; with an empty challenge, the
  // password bytes are followed directly by "1".
  EXPECT_EQ(MSyncSession::ComputeAuth(CString::FromUtf8(longLogin), digest, "", 1),
            expected(std::string(496, 'a'), "", "1"));
  // The explicit length 5 keeps the zero inside the challenge. The hash must stop there, so "ab"
  // counts and "cd" doesn't, and message number 10 enters as the two characters "10".
  EXPECT_EQ(MSyncSession::ComputeAuth(u"jane", digest, std::string("ab\0cd", 5), 10), expected("jane", "ab", "10"));
  // The accented letter must be hashed as the single ANSI byte E9, not as the two bytes C3 A9 that
  // UTF-8 would give.
  EXPECT_EQ(MSyncSession::ComputeAuth(u"j\u00e9", digest, "xyz", 7), expected("j\xE9", "xyz", "7"));
  // 16 digest bytes make five full groups of three and one padded group, and six groups of four
  // characters are 24.
  EXPECT_EQ(MSyncSession::ComputeAuth(u"jane", digest, "", 1).size(), 24u);
}

TEST_F(SessionTest, CheckUserPWRunsInitNopTerminateWithVerifiedDigests) {
  peer.SetChallengeWithZero(true);
  SyncEx sync;
  // The spaces and capitals are deliberate: the Init checked below must carry the login trimmed
  // and in lower case. The last argument says that the password is clear text; true would mean
  // that it is already a digest.
  sync.CheckUserPW(u"  Jane@Example.com ", u"secret", false);
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"Init", "Nop", "Terminate"}));
  EXPECT_EQ(peer.AuthFailures(), 0);
  const auto requests = peer.Requests();
  EXPECT_EQ(requests[0].path, "/kelmir/sync") << "the Init goes to the bare path";
  EXPECT_FALSE(requests[0].compressed) << "the Init is never compressed";
  EXPECT_NE(requests[0].body.find("<SVMessageVersion>1.0</SVMessageVersion>"), std::string::npos);
  EXPECT_NE(requests[0].body.find("<ClientVersion>3.02.382</ClientVersion>"), std::string::npos);
  EXPECT_NE(requests[0].body.find("<Login>jane@example.com</Login>"), std::string::npos);
  EXPECT_NE(requests[0].body.find("<Compression>gzip</Compression>"), std::string::npos);
  EXPECT_NE(requests[0].body.find("<Language>en</Language>"), std::string::npos) << "the program's language";
  EXPECT_EQ(requests[0].body.find("AuthInfo"), std::string::npos) << "a login check never sends the digest";
  // The Init is request 0, so from here on the index equals the message number: the Nop carries
  // MsgId 1 and the Terminate MsgId 2.
  for (size_t i = 1; i < requests.size(); ++i) {
    EXPECT_TRUE(requests[i].compressed);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
    // trailing slash sets these paths apart from the bare one of the Init.
    EXPECT_EQ(requests[i].path.rfind("/kelmir/sync/", 0), 0u) << requests[i].path;
    EXPECT_NE(requests[i].body.find("<MsgId>" + std::to_string(i) + "</MsgId>"), std::string::npos);
  }
  EXPECT_EQ(peer.Connections(), 1) << "one connection serves the whole conversation";
}

TEST_F(SessionTest, WrongCredentialsArriveAsTheServersErrorNumber) {
  SyncEx sync;
  CString text;
  // Without a sink the server's refusal is thrown to the caller.
  EXPECT_EQ(DataManErrorOf([&] { sync.CheckUserPW(u"jane@example.com", u"wrong", false); }, &text), 10118);
  EXPECT_NE(text.Find(u"Authentication failed"), -1);

  RecordingSink sink;
  SyncEx watched;
  watched.SetNotify(&sink);
  // With a sink the same refusal must not be thrown: the call returns normally and the number
  // arrives as the value of a single error note. An exception here would fail the test.
  watched.CheckUserPW(u"jane@example.com", u"wrong", false);
  ASSERT_EQ(sink.Of(syncShowError).size(), 1u);
  EXPECT_EQ(sink.Of(syncShowError)[0].value, 10118);
}

TEST_F(SessionTest, WithoutCompressionNothingIsCompressedAndNoLanguageMeansNoElement) {
  ScopedAppLong off(u"Options", u"SyncCompression", 0);
  SyncEx sync;
  // An empty language must drop the whole element from the Init rather than send it empty.
  sync.SetLanguage(CString());
  // Here the password is passed as a finished digest, which the last argument announces.
  sync.CheckUserPW(u"jane@example.com", PasswordToString(u"secret"), true);
  const auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body.find("Compression"), std::string::npos);
  EXPECT_EQ(requests[0].body.find("<Language>"), std::string::npos);
  for (const auto& r : requests) EXPECT_FALSE(r.compressed);
}

TEST_F(SessionTest, CreateAccountSendsTheDigestOnlyOverHttpsUnlessEncryptionIsOff) {
  {
    ScopedAppLong ssl(u"Options", u"UseSSL", 1);
    SetDefaultServer("http://" + peer.HostPort());
    SyncEx sync;
    EXPECT_EQ(DataManErrorOf([&] { sync.CreateAccount(u"new@example.com", u"New", u"pw", CString(), false); }), 12520);
    EXPECT_EQ(peer.Connections(), 0);
  }
  SetDefaultServer(peer.HostPort());
  const CString myKelmir = MakeMyKelmirPath() + u"\\";
  // The trace of an operation without a theme is looked for in this folder, so it is made to exist
  // before the account is created.
  std::filesystem::create_directories(kel::ToPosixPath(myKelmir));
  SyncEx sync;
  EXPECT_TRUE(sync.CreateAccount(u" New@Example.com", u"New One", u"pw", u"alias", false));
  // Operations without a theme trace into "My Kelmir"; the digest is not there.
  const std::string trace = SessionReadFile(kel::ToPosixPath(SyncTraceLog::FindLastSyncTraceLog(myKelmir)));
  EXPECT_NE(trace.find("<AuthInfo>[not traced]</AuthInfo>"), std::string::npos) << trace;
  // This is the digest of the password "pw". Its Base64 form must not occur in the trace, while
  // the placeholder found just above proves that a trace was really read.
  unsigned char digest[16];
  md5("pw", 2, digest);
  EXPECT_EQ(trace.find(Base64Encode(digest, 16)), std::string::npos);
  EXPECT_EQ(peer.AccountDigest("new@example.com").size(), 16u);
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"Init"})) << "no Terminate after an account";
  const std::string body = peer.Requests()[0].body;
  EXPECT_NE(body.find("<RealName>New One</RealName>"), std::string::npos);
  EXPECT_NE(body.find("<InvitationLogin>alias</InvitationLogin>"), std::string::npos);
  // The login exists now: a second creation is the server's refusal.
  EXPECT_EQ(DataManErrorOf([&] { sync.CreateAccount(u"new@example.com", u"New", u"pw", CString(), false); }), 10102);
}

TEST_F(SessionTest, GetThemesListsTheGroupsAndAcknowledgesTheirData) {
  MManager man;
  man.OpenDefaultIfNeeded();
  MServerEx server(&man);
  MServerCol(&man).New(server);
  server.SetServer(CString::FromUtf8(peer.HostPort()));
  server.GetServIdent().SetLoginPass(u"jane@example.com", PasswordToString(u"secret"));
  // The server record has to be stored before the call, because GetThemes receives only its ID and
  // looks up the address and login itself.
  server.Update();
  peer.AddGroup("alpha", "Alpha & Co", {"jane@example.com"});
  peer.AddGroup("beta", "Beta", {"jane@example.com"});
  // Jane isn't a member of this group, so it must be missing from the list.
  peer.AddGroup("other", "Not hers", {"bob@example.com"});
  SyncEx sync;
  // The result is one line per group, with name and title parted by a tab and each line closed by
  // a newline. The ampersand comes back as plain text, not as an XML entity.
  EXPECT_EQ(sync.GetThemes(server.GetServerID()), CString(u"alpha\tAlpha & Co\nbeta\tBeta\n"));
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"Init", "Unconnected", "Terminate"}));
  // The Terminate is the last request and carries the acknowledgement: status code 0 for command 1
  // of the server's preceding answer.
  const std::string terminate = peer.Requests().back().body;
  EXPECT_NE(terminate.find("<Status><Code>0</Code>\r\n<CmdID>1</CmdID>"), std::string::npos) << terminate;
  EXPECT_EQ(peer.AuthFailures(), 0);
}

TEST_F(SessionTest, GetThemesOfAnUnknownServerFailsBeforeAnyConnection) {
  SyncEx sync;
  CString text;
  // Neither 0 nor 987654 is the ID of a stored server. Both must fail while the record is looked
  // up, which is why the message names the Servers table and the peer sees no connection.
  EXPECT_EQ(DataManErrorOf([&] { sync.GetThemes(0); }, &text), 12010);
  EXPECT_NE(text.Find(u"Servers"), -1);
  EXPECT_EQ(DataManErrorOf([&] { sync.GetThemes(987654); }), 12010);
  EXPECT_EQ(peer.Connections(), 0);
}

// A theme on the peer, logged in on a data manager of the default database.
class ThemeSessionTest : public SessionTest {
 protected:
  // The theme gets the peer's address and Jane's login before it is stored, then its system folder
  // is created for the traces, and only then does the manager log in. The group on the peer bears
  // the same name, "alpha", since that is how both sides mean the same theme. Sam is a member from
  // the start so that an invitation to him can be refused.
  void SetUp() override {
    SessionTest::SetUp();
    man.OpenDefaultIfNeeded();
    MTheme theme(&man);
    theme.SetName(u"alpha");
    theme.SetTitle(u"Alpha");
    theme.SetServer(CString::FromUtf8(peer.HostPort()));
    theme.SetLoginPass(u"jane@example.com", u"secret");
    theme.SetDataDir(u".\\");
    theme.Update();
    themeId = theme.GetThemeID();
    std::filesystem::create_directories(kel::ToPosixPath(theme.GetThemeSysDir()));
    man.Login(themeId, false);
    peer.AddGroup("alpha", "Alpha", {"jane@example.com", "sam@example.com"});
  }
  MManager man;
  long themeId = 0;
};

TEST_F(ThemeSessionTest, InviteUserSendsOneInvitePerLoginTrimmedAndLowerCased) {
  MThemeEx theme(&man);
  ASSERT_TRUE(MThemeCol(&man).Read(themeId, theme));
  RecordingSink sink;
  SyncEx sync(&man);
  sync.SetNotify(&sink);
  // Mixes both separators, a space after one of them, and capitals. All three logins must still
  // come out as separate invitations.
  sync.InviteUser(theme, u"Bob@Example.com; carl@example.com,SAM@example.com", u"Hallo & willkommen", u"de");
  theme.InviteUser(u"dan@example.com", u"Hi", u"en");  // the theme object's way, through SyncEx
  // Sam is missing because he was a member already; Dan comes from the second conversation, which
  // the theme object started.
  EXPECT_EQ(peer.GroupInvited("alpha"),
            (std::vector<std::string>{"bob@example.com", "carl@example.com", "dan@example.com"}));
  const auto requests = peer.Requests();
  ASSERT_EQ(peer.Commands(), (std::vector<std::string>{"Init", "Invite", "Terminate", "Init", "Invite", "Terminate"}));
  const std::string body = requests[1].body;
  // The three invitations share one request, the second of the first conversation, and are told
  // apart by command numbers 1 to 3.
  for (int n = 1; n <= 3; ++n) EXPECT_NE(body.find("<CmdID>" + std::to_string(n) + "</CmdID>"), std::string::npos);
  EXPECT_NE(body.find("<Login>bob@example.com</Login>"), std::string::npos);
  EXPECT_NE(body.find("<Login>sam@example.com</Login>"), std::string::npos);
  // The message travels as Base64, so its ampersand needs no XML escaping.
  EXPECT_NE(body.find("<Message>" + Base64Encode("Hallo & willkommen") + "</Message>"), std::string::npos);
  // The refused ones (already members) come back as warnings, the call goes on.
  EXPECT_GE(sink.Of(syncShowWarning).size(), 1u);
  EXPECT_TRUE(sink.Of(syncShowError).empty());
}

TEST_F(ThemeSessionTest, TheOnlineKeyIsFetchedAndNeverTraced) {
  SyncEx sync(&man);
  const CString key = sync.GetOnlineKey();
  EXPECT_EQ(key, CString::FromUtf8(ThemeServer::OnlineKeyFor("alpha", "jane@example.com")));
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"Init", "GetKey", "Terminate"}));
  MThemeEx current(&man);
  ASSERT_TRUE(MThemeCol(&man).Read(themeId, current));
  // Fetches the key a second time, by way of the theme object, and must give the same value.
  EXPECT_EQ(current.GetOnlineKey(), key) << "the theme object asks through SyncEx";

  MTheme theme(&man);
  ASSERT_TRUE(theme.Read(themeId));
  const CString folder = theme.GetThemeSysDir();
  const CString trace = SyncTraceLog::FindLastSyncTraceLog(folder);
  ASSERT_FALSE(trace.IsEmpty()) << "the conversation of a theme leaves a trace in its folder";
  const std::string posix = kel::ToPosixPath(trace);
  struct stat st {};
  ASSERT_EQ(stat(posix.c_str(), &st), 0);
  // The mask strips the file type from the mode. What remains must be read and write for the owner
  // and nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = SessionReadFile(posix);
  EXPECT_EQ(text.find(kel::Utf16ToUtf8(key.GetString())), std::string::npos) << "the online key";
  EXPECT_NE(text.find("<Auth>[not traced]</Auth>"), std::string::npos);
  // Again a prefix test: the trace must open with exactly this header, including its CR LF line
  // ends.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<SyncTracer>\r\n<server url=\"http://", 0), 0u);
  EXPECT_NE(text.find("<Sending info='-----------------------------------' time='"), std::string::npos);
  EXPECT_NE(text.find("<Receiving info='------------------------------' time='"), std::string::npos);
  // The closing tag has 13 characters and CR LF adds two, hence 15. A trace that ends this way was
  // closed properly.
  EXPECT_EQ(text.substr(text.size() - 15), "</SyncTracer>\r\n");
}

TEST_F(ThemeSessionTest, TheOnlineKeyWithoutACurrentThemeFailsAfterTheInit) {
  // This manager opens the same database but never logs in to a theme, so the session has no theme
  // to take an address, a login or a key request from.
  MManager bare;
  bare.OpenDefaultIfNeeded();
  MSyncSession session(&bare);
  session.Ident().SetServer(CString::FromUtf8(peer.HostPort()));
  // The login comes from the account stored on this computer.
  SetStoredAccount(u"jane@example.com", PasswordToString(u"secret"));
  // The Init succeeds with the stored account; the missing theme is noticed only when the key is
  // to be requested. The command list below shows how far the conversation got.
  EXPECT_EQ(DataManErrorOf([&] { session.FetchOnlineKey(); }), 12045);
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"Init"})) << "no GetKey and no Terminate";
}

TEST_F(ThemeSessionTest, AClockBeforeJune2007StopsBeforeAnyConnection) {
  // The clock counts microseconds, so the seconds are multiplied by a million. The LL suffix keeps
  // the product, about 1.17e15, in 64 bits.
  ScopedFixedClock early(1167609600LL * 1000000);  // 2007-01-01
  MThemeEx theme(&man);
  ASSERT_TRUE(MThemeCol(&man).Read(themeId, theme));
  SyncEx sync(&man);
  EXPECT_EQ(DataManErrorOf([&] { sync.GetOnlineKey(); }), 12030);
  EXPECT_EQ(DataManErrorOf([&] { sync.InviteUser(theme, u"x@example.com", u"", u"en"); }), 12030);
  EXPECT_EQ(peer.Connections(), 0);
  // Account operations do not check the clock.
  SyncEx accounts;
  // Needs no expectation of its own: without a sink a failure would be thrown and end the test.
  accounts.CheckUserPW(u"jane@example.com", u"secret", false);
}

TEST(StoredAccountTest, AnOldRegistryDigestMovesToTheCredentialStore) {
  const CString digest = PasswordToString(u"pw");
  WriteAppString(u"Initial", u"UserID", u"old@example.com");
  WriteAppString(u"Initial", u"Serial", digest.GetString());
  // The first read finds the digest in the registry and moves it. The second read below can
  // succeed only from the credential store, because the registry value is empty by then.
  EXPECT_EQ(GetStoredAccountPassword(), digest);
  EXPECT_TRUE(ReadAppString(u"Initial", u"Serial", u"").IsEmpty()) << "the registry keeps no digest";
  EXPECT_EQ(GetStoredAccountPassword(), digest);
  EXPECT_NE(SessionReadFile(CCredentialStore::FilePath()).find(kel::Utf16ToUtf8(digest.GetString())), std::string::npos);
  // Bound to its login: another login finds nothing.
  WriteAppString(u"Initial", u"UserID", u"other@example.com");
  EXPECT_TRUE(GetStoredAccountPassword().IsEmpty());
  // The settings outlive this test, so the login is removed again for the tests that follow.
  DeleteAppKey(u"Initial", u"UserID");
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

// Where a theme's conversation goes: its own address, the alternative address of
// setting 38 (setting 37 = 1), or the relay of Options\KeProxy unless setting 53 says
// no; the online key never takes another address.
TEST_F(ThemeSessionTest, TheThemesAddressSettingsChooseWhereItTalks) {
  // The second server knows the same account and group, so an invitation can succeed at either one
  // and only the address decides where it goes.
  ThemeServer other;
  other.AddAccount("jane@example.com", "secret");
  other.AddGroup("alpha", "Alpha", {"jane@example.com"});
  MThemeEx theme(&man);
  ASSERT_TRUE(MThemeCol(&man).Read(themeId, theme));
  SyncEx sync(&man);
  struct Case {
    const char* name;
    long setting37;
    bool relay;
    long setting53;
    bool toOther;
  } cases[] = {
      {"own address", 0, false, 0, false},
      {"alternative address", 1, true, 0, true},
      {"relay", 0, true, 0, true},
      {"relay refused by the theme", 0, true, 1, false},
  };
  // Every round writes all three settings and both relay options anew, so no case inherits a value
  // from the one before. For "relay", setting 37 is 0 and the relay is on, so the request count of
  // the other server must grow; with setting 53 at 1 it must stay the same.
  for (const Case& c : cases) {
    man.PutThemeSetting(37, c.setting37);
    man.PutThemeSetting(38, CString::FromUtf8(other.HostPort()));
    man.PutThemeSetting(53, c.setting53);
    ScopedAppLong useRelay(u"Options", u"UseKeProxy", c.relay ? 1 : 0);
    ScopedAppString relay(u"Options", u"KeProxy", CString::FromUtf8(other.HostPort()).GetString());
    const size_t before = other.Requests().size();
    sync.InviteUser(theme, u"zed@example.com", u"", u"en");
    EXPECT_EQ(other.Requests().size() > before, c.toOther) << c.name;
  }
  // The loop ends with setting 37 at 0, so the alternative address is switched on again; otherwise
  // the key would go to the theme's own server anyway and the check would prove nothing.
  man.PutThemeSetting(37, 1L);
  const size_t before = other.Requests().size();
  EXPECT_FALSE(sync.GetOnlineKey().IsEmpty());
  EXPECT_EQ(other.Requests().size(), before) << "the online key goes to the theme's own server";
}

}  // namespace
}  // namespace kel::test


namespace kel::test {
namespace {

TEST_F(SessionTest, CreateServerGroupPublishesTheThemeWithItsRoleAndTheInheritFlag) {
  // Gives each repetition within one process its own theme name, gamma1 and then gamma2, so that a
  // repeat doesn't meet the theme of an earlier run.
  static int round = 0;
  const std::string name = "gamma" + std::to_string(++round);
  MManagerEx ex;
  ex.OpenDefaultIfNeeded();
  MThemeEx created(&ex);
  created.SetName(CString::FromUtf8(name));
  created.SetTitle(u"Gamma & Co");
  created.Update();
  // No Login is called here: storing the new theme must already have made it the current one, on
  // which the next lines depend.
  ASSERT_TRUE(ex.IsLoggedToTheme());
  MTheme* current = static_cast<MManager&>(ex).GetCurrentTheme();
  // Address, login and flags are set on the manager's current theme object and not stored here;
  // the session takes them from that object.
  current->SetServer(CString::FromUtf8(peer.HostPort()));
  current->SetLoginPass(u"jane@example.com", u"secret");
  current->SetFlags(0x4);
  MSyncSession session(&ex);
  session.CreateServerGroup();
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"Init", "CreateGroup", "Terminate"}));
  ASSERT_TRUE(peer.HasGroup(name));
  // The flag 0x4 set above must survive while publishing adds 0x100000, which gives 0x100004. The
  // stored theme is checked for the same value below.
  EXPECT_EQ(peer.GroupFlags(name), 0x100004);
  EXPECT_EQ(peer.GroupMembers(name), (std::vector<std::string>{"jane@example.com"}));
  const std::string body = peer.Requests()[1].body;
  EXPECT_NE(body.find("<GroupTitle>Gamma &amp; Co</GroupTitle>"), std::string::npos);
  EXPECT_NE(body.find("<RoleGUID>"), std::string::npos);
  EXPECT_NE(body.find("<GroupRoleGUID>"), std::string::npos);
  MTheme stored(&ex);
  ASSERT_TRUE(stored.Read(ex.GetCurrentThemeID()));
  EXPECT_EQ(static_cast<long>(stored.GetFlags()), 0x100004);
  EXPECT_TRUE(stored.IsDoSync());
  EXPECT_EQ(static_cast<long>(stored.GetType()), 12);
  // A second publication under the same name is the server's refusal.
  EXPECT_EQ(DataManErrorOf([&] {
              // CreateServerGroup reports the refusal as an MSyncError, so it is rethrown as the
              // type that DataManErrorOf reads, carrying the delivery code and the text.
              try {
                session.CreateServerGroup();
              } catch (const MSyncError& e) {
                throw QelErrDataMan(e.GetDeliveryCode(), e.GetText());
              }
            }),
            10124);
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

TEST_F(ThemeSessionTest, ASessionStartReportsTheThemeTheAddressTheTransferAndTheKey) {
  RecordingSink sink;
  MSyncSession session(&man);
  session.SetNotify(&sink);
  MSyncTransport transport;
  session.BeginSession(transport);
  session.SendTerminate(0);
  // The transport is declared after the session and so destroyed before it; the session must let
  // go of it first.
  session.SetTransport(nullptr);
  std::vector<long> codes;
  // Runs of the same code are collapsed to one entry, because the number of progress notes in a
  // transfer isn't fixed: 6, 6, 5 becomes 6, 5. Only the order of the phases is compared.
  for (const Noted& n : sink.notes)
    if (codes.empty() || codes.back() != n.code) codes.push_back(n.code);
  // Start, address, the Init going out and its answer coming in, the key; then the
  // Terminate's transfer.
  EXPECT_EQ(codes, (std::vector<long>{13, 0, 6, 5, 6, 9, 6, 16, 6, 5, 6, 9, 6}));
  EXPECT_EQ(sink.notes[0].value, themeId);
  EXPECT_EQ(sink.notes[0].text, u"alpha");
  EXPECT_EQ(sink.notes[1].value, 12035);
  EXPECT_NE(sink.notes[1].text.find(u"/kelmir/sync"), std::u16string::npos);
  const auto keys = sink.Of(syncShowSessionKey);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].text, std::u16string(session.GetSessionKey().GetString()));
  EXPECT_FALSE(keys[0].text.empty());
  EXPECT_EQ(session.GetServerVersion(), CDateTime(u"2008-01-01 00:00:00"));
  // Only notes of a theme start are really tested here; for the others themeId is compared with
  // itself.
  for (const Noted& n : sink.notes) EXPECT_EQ(n.code == syncShowThemeStart ? n.value : themeId, themeId);
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"Init", "Terminate"}));
}

TEST_F(ThemeSessionTest, AnInitReplyWithoutServerVersionLeavesItZero) {
  peer.SetSendServerVersion(false);
  MSyncSession session(&man);
  MSyncTransport transport;
  session.BeginSession(transport);
  // Zero is the value callers must expect when the peer sends no version; the session still works
  // and ends with an ordinary Terminate.
  EXPECT_EQ(session.GetServerVersion(), 0.0);
  session.SendTerminate(0);
  session.SetTransport(nullptr);
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

TEST_F(SessionTest, ThePeersStateCanBePutBack) {
  const auto before = peer.Snapshot();
  SyncEx sync;
  ASSERT_TRUE(sync.CreateAccount(u"later@example.com", u"Later", u"pw", CString(), false));
  EXPECT_TRUE(peer.HasAccount("later@example.com"));
  // Without the restore the last creation below would be refused, since the login would still
  // exist. Jane was there before the snapshot and must remain.
  peer.Restore(before);
  EXPECT_FALSE(peer.HasAccount("later@example.com"));
  EXPECT_TRUE(peer.HasAccount("jane@example.com"));
  EXPECT_TRUE(sync.CreateAccount(u"later@example.com", u"Later", u"pw", CString(), false)) << "created again";
}

// The account stored on this computer is one per user: a program started in another
// folder (the manager from a terminal, the client it starts in the program folder)
// reads it too. A store that an earlier version keyed by the folder of the time is
// still read, and storing the account anew leaves one entry.
TEST(StoredAccountTest, TheAccountIsTheSameWhateverTheWorkingFolder) {
  // The working folder belongs to the whole process, so it is remembered here and put back before
  // the last checks.
  const std::filesystem::path start = std::filesystem::current_path();
  const std::string terminal = NewTempDir("terminal"), programs = NewTempDir("programs");
  const CString digest = PasswordToString(u"secret");
  std::filesystem::current_path(terminal);
  SetStoredAccount(u"Jane@Example.com ", digest);
  std::filesystem::current_path(programs);
  EXPECT_EQ(GetStoredAccountLogin(), CString(u"jane@example.com"));
  EXPECT_EQ(GetStoredAccountPassword(), digest) << "read from another folder";

  // A store written by an earlier version from the terminal's folder.
  const std::string path = CCredentialStore::FilePath();
  // One line of the old store, its fields parted by tabs: the key with the folder in front, then
  // the login and the digest. The folder is the terminal's, while the program now runs in the
  // other one.
  const std::string old = terminal + "/(account)\tInitial\t1\t\tanna@example.org\t" +
                          kel::Utf16ToUtf8(PasswordToString(u"old").GetString()) + "\n";
  {
    // Truncating drops the entry stored above, so the next read can only be answered by the old
    // line.
    std::ofstream(path, std::ios::trunc) << old;
  }
  // The entry is bound to its login, so the registry must name Anna before the old digest can be
  // found.
  WriteAppString(u"Initial", u"UserID", u"anna@example.org");
  EXPECT_EQ(GetStoredAccountPassword(), PasswordToString(u"old")) << "the old key is still read";
  SetStoredAccount(u"anna@example.org", digest);
  std::filesystem::current_path(start);
  EXPECT_EQ(GetStoredAccountPassword(), digest);
  const std::string text = SessionReadFile(path);
  EXPECT_EQ(text.find(terminal), std::string::npos) << "the old entry is replaced: " << text;
  // Every entry ends with a newline, so one newline means one entry: the new one has replaced the
  // old instead of joining it.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  DeleteAppKey(u"Initial", u"UserID");
}

}  // namespace
}  // namespace kel::test
