// The online-support modules: download from a loopback server, unpacking only inside
// the module folder, the signature check before any start, and the hand-over of the
// meeting number by a fake host module.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/services/OnlineSupport.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/paths/PathText.h"
#include "platform/ui/MessageBox.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/NetTestSupport.h"
#include "tests/services/ServicesTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using kel::test::HexOfBytes;

using kel::test::HttpRequest;
using kel::test::LoopbackHttpServer;
using kel::test::LoopbackServer;
using namespace OnlineSupport;

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A zip archive with the entries (name, content), made by Python's zipfile; its bytes.
std::string MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  // The path goes into the script inside single quotes, so it must not contain one itself.
  std::string script = "import zipfile\nz = zipfile.ZipFile('" + path + "', 'w')\n";
  // Names and contents travel as hex, so quotes, line breaks and names such as "../x.txt" need no
  // escaping in the script.
  for (const auto& [name, content] : entries)
    script += "z.writestr(bytes.fromhex('" + HexOfBytes(name) + "').decode(), bytes.fromhex('" + HexOfBytes(content) + "'))\n";
  script += "z.close()\n";
  kel::test::WriteFile(path + ".py", script);
  std::string out;
  EXPECT_EQ(kel::test::RunCommand(kel::test::SystemPython() + " '" + path + ".py' 2>&1", &out), 0) << out;
  return kel::test::ReadFile(path);
}

// Each test gets an empty module folder and a fresh Ed25519 key pair whose public half is set as
// the module signing key. Programs signed with Sign() therefore count as genuine, and other bytes
// do not.
class OnlineSupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_folder = kel::ToPosixPath(GetModuleFolder());
    std::string out;
    // The folder's path has to be asked for before it can be removed, and asking again creates it.
    // Leftovers of an earlier test would count as installed modules and suppress the download.
    kel::test::RunCommand("rm -rf '" + m_folder + "'", &out);
    m_folder = kel::ToPosixPath(GetModuleFolder());  // made again, empty
    m_folder.pop_back();                              // its trailing separator
    m_keys = kel::test::NewTempDir("keys");
    ASSERT_EQ(kel::test::RunCommand("openssl genpkey -algorithm ed25519 -out '" + m_keys + "/k.pem' 2>&1 && "
                                    "openssl pkey -in '" + m_keys + "/k.pem' -pubout -out '" + m_keys + "/pub.pem' 2>&1",
                                    &out),
              0)
        << out;
    SetModuleSigningKey(kel::test::ReadFile(m_keys + "/pub.pem"));
  }
  void TearDown() override {
    // The key and the address setting outlive the fixture, so both are reset for the tests that
    // follow.
    SetModuleSigningKey(std::string());
    DeleteAppKey(u"Options", u"SupportHttpPath");
  }
  // The detached signature of the bytes with the test's key.
  std::string Sign(const std::string& bytes) {
    // The data and signature files are overwritten by each call; the result is returned as bytes,
    // so earlier signatures stay usable. -rawin makes openssl sign the message itself rather than
    // a digest prepared beforehand.
    kel::test::WriteFile(m_keys + "/data", bytes);
    std::string out;
    EXPECT_EQ(kel::test::RunCommand("openssl pkeyutl -sign -rawin -inkey '" + m_keys + "/k.pem' -in '" + m_keys +
                                        "/data' -out '" + m_keys + "/data.sig' 2>&1",
                                    &out),
              0)
        << out;
    return kel::test::ReadFile(m_keys + "/data.sig");
  }
  // Places a signed program as the module.
  void InstallModule(int module, const std::string& program) {
    // The signature lies beside the program under the same name plus ".sig" and covers exactly the
    // bytes written. The execute right is needed where a test really runs the module.
    const std::string path = kel::ToPosixPath(GetModulePath(module));
    kel::test::WriteFile(path, program);
    kel::test::WriteFile(path + ".sig", Sign(program));
    chmod(path.c_str(), 0700);
  }

  kel::ui::RecordingMessageBoxService m_boxes;
  kel::ui::ScopedMessageBoxService m_scoped{&m_boxes};
  std::string m_folder;
  std::string m_keys;
};

// The whole path in one go: no module present, one download, unpacking with subfolders, a
// signature that holds, then the start. The second call finds the program in place and goes
// straight to the start.
TEST_F(OnlineSupportTest, ArchiveIsFetchedAndUnpackedIntoTheModuleFolderThenStarted) {
  const std::string program = "#!/bin/sh\nexit 0\n";
  // The signature travels inside the archive, so a single request brings everything the start
  // needs.
  const std::string zip = MakeZip(kel::test::NewTempDir("zip") + "/m.zip",
                                  {{"NetViewer.exe", program}, {"NetViewer.exe.sig", Sign(program)},
                                   {"lang/en/texts.txt", "hello"}});
  LoopbackHttpServer server([&](const HttpRequest&, LoopbackServer::Connection& c) {
    c.Send(LoopbackHttpServer::Response(200, zip));
  });
  WriteAppString(u"Options", u"SupportHttpPath", CString::FromUtf8(server.Url("/support/")));
  // This only builds the address of another module and sends nothing, which is why the server has
  // seen one request after the call below.
  EXPECT_EQ(CDownloadThread::GetArchiveUrl(modOne2MeetPart), CString::FromUtf8(server.Url("/support/NVone2mmetParten.zip")));
  kel::test::RecordingLauncher launcher;
  ShowOnlineSupport();
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].target, "/support/NetVieweren.zip");
  EXPECT_EQ(kel::test::ReadFile(m_folder + "/NetViewer.exe"), program);
  EXPECT_EQ(kel::test::ReadFile(m_folder + "/lang/en/texts.txt"), "hello");
  ASSERT_EQ(launcher.started.size(), 1u);
  EXPECT_EQ(launcher.started[0].program, m_folder + "/NetViewer.exe");
  EXPECT_TRUE(launcher.started[0].args.empty());
  EXPECT_TRUE(m_boxes.Boxes().empty());
  // Present now: started again without a download.
  ShowOnlineSupport();
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(launcher.started.size(), 2u);
}

TEST_F(OnlineSupportTest, AnAnswerOtherThan200IsShownWithTheAddressAndNothingStarts) {
  LoopbackHttpServer server([&](const HttpRequest&, LoopbackServer::Connection& c) {
    c.Send(LoopbackHttpServer::Response(404, "missing"));
  });
  // This base address has no trailing slash, unlike "/support/" above. The address expected in the
  // box shows that one slash is put in between.
  WriteAppString(u"Options", u"SupportHttpPath", CString::FromUtf8(server.Url("")));
  kel::test::RecordingLauncher launcher;
  // The participant module is not installed, so joining first tries to fetch it; the 404 ends the
  // attempt before anything is unpacked.
  JoinOne2Meet(u"4711");
  EXPECT_TRUE(launcher.started.empty());
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  // Find gives -1 when the text is absent, so this demands the full address in the message.
  EXPECT_NE(CString(m_boxes.Boxes()[0].text.c_str()).Find(CString::FromUtf8(server.Url("/NVone2mmetParten.zip"))), -1);
  EXPECT_FALSE(Exists(m_folder + "/NVone2meetPart.exe"));
}

// Besides the return value, the test looks for the files at the places where a naive unpacker
// would put them. An archive without entries counts as a failure too.
TEST_F(OnlineSupportTest, EntriesOutsideTheModuleFolderRefuseTheWholeArchive) {
  const std::string dir = kel::test::NewTempDir("zip");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    bool unpacked;
  } cases[] = {
      {"plain", {{"a.txt", "a"}}, true},
      {"parent", {{"../x.txt", "x"}}, false},
      {"absolute", {{"/" + dir.substr(1) + "/abs.txt", "x"}}, false},
      {"deeper parent", {{"sub/../../y.txt", "y"}}, false},
      {"empty", {}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The running number gives each case its own archive, so none is added to or mistaken for an
    // earlier one.
    const std::string zip = dir + "/c" + std::to_string(n++) + ".zip";
    MakeZip(zip, c.entries);
    EXPECT_EQ(CDownloadThread::Unpack(CString::FromUtf8(zip)), c.unpacked);
  }
  EXPECT_FALSE(Exists(kel::ParentFolder(m_folder) + "/x.txt"));
  EXPECT_FALSE(Exists(dir + "/abs.txt"));
  // "sub/../../y.txt" goes one level down and two up, so it would land directly above the module
  // folder although it does not begin with "..".
  EXPECT_FALSE(Exists(kel::ParentFolder(m_folder) + "/y.txt"));
}

// The garbage signature has 64 bytes, the true length of an Ed25519 signature, so it has to fail
// in the verification itself and not merely by its size.
TEST_F(OnlineSupportTest, AProgramWhoseSignatureDoesNotHoldIsNeverStarted) {
  kel::test::RecordingLauncher launcher;
  const std::string program = "#!/bin/sh\nexit 0\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::string signature;
    bool started;
  } cases[] = {
      {"signed", program, Sign(program), true},
      {"changed after signing", program + "rm -rf ~\n", Sign(program), false},
      {"no signature", program, "", false},
      {"garbage signature", program, std::string(64, 'x'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    launcher.started.clear();
    m_boxes.Clear();
    const std::string path = kel::ToPosixPath(GetModulePath(modOne2MeetPart));
    kel::test::WriteFile(path, c.bytes);
    // The case before leaves a signature that is valid for the unchanged program. If it stayed,
    // the "no signature" case would find it and start the program.
    unlink((path + ".sig").c_str());
    if (!c.signature.empty()) kel::test::WriteFile(path + ".sig", c.signature);
    JoinOne2Meet(4711);
    EXPECT_EQ(launcher.started.size(), c.started ? 1u : 0u);
    // A refused start is reported to the user with one box; a good one stays silent.
    EXPECT_EQ(m_boxes.Boxes().size(), c.started ? 0u : 1u);
    if (c.started) {
      EXPECT_EQ(launcher.started[0].args, std::vector<std::string>{"-sinr:4711"});
    }
  }
  // The key pinned in the library does not know the test's key.
  SetModuleSigningKey(std::string());
  launcher.started.clear();
  // The last case left a garbage signature behind. Program and signature are written again as a
  // matching pair, so that only the key can be the reason for the refusal.
  kel::test::WriteFile(kel::ToPosixPath(GetModulePath(modOne2MeetPart)), program);
  kel::test::WriteFile(kel::ToPosixPath(GetModulePath(modOne2MeetPart)) + ".sig", Sign(program));
  JoinOne2Meet(4711);
  EXPECT_TRUE(launcher.started.empty());
}

// The module is installed and properly signed, so what stops the start is the number alone: text
// without digits, a null text and the number 0 are all refused.
TEST_F(OnlineSupportTest, MeetingNumbersThatAreNotNumbersJoinNothing) {
  kel::test::RecordingLauncher launcher;
  InstallModule(modOne2MeetPart, "#!/bin/sh\n");
  JoinOne2Meet(u"abc");
  JoinOne2Meet(static_cast<const char16_t*>(nullptr));
  JoinOne2Meet(0L);
  EXPECT_TRUE(launcher.started.empty());
  // Leading blanks are skipped and reading stops at the first character that is no digit, so "
  // 12x" joins meeting 12.
  JoinOne2Meet(u"  12x");
  ASSERT_EQ(launcher.started.size(), 1u);
  EXPECT_EQ(launcher.started[0].args, std::vector<std::string>{"-sinr:12"});
}

// A real host module: it takes the hand-over file from -idlg:"path" and writes the
// meeting number into it while it runs; one that ends without a number gives 0.
TEST_F(OnlineSupportTest, TheHostModuleHandsTheMeetingNumberOverThroughItsFile) {
  // The script strips the switch and the quotes from its argument to get the file's path. It
  // writes 0 before 4711, so the wait must go on past a zero, and its final sleep shows that the
  // number is taken while the module still runs.
  InstallModule(modOne2MeetHost,
                "#!/bin/sh\n"
                "f=${1#-idlg:}\n"
                "f=${f#\\\"}\n"
                "f=${f%\\\"}\n"
                "sleep 0.2\n"
                "printf 0 > \"$f\"\n"
                "sleep 0.2\n"
                "printf 4711 > \"$f\"\n"
                "sleep 3\n");
  EXPECT_EQ(StartHostModule(), 4711);
  // This module ends without touching the file; the wait must notice the end of the process and
  // not go on for a number.
  InstallModule(modOne2MeetHost, "#!/bin/sh\nsleep 0.3\nexit 0\n");
  EXPECT_EQ(StartHostModule(), 0);
}

}  // namespace
