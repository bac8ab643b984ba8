#include <gtest/gtest.h>

#include "platform/kernel/Kernel.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StaticTables.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/paths/Folders.h"
#include "platform/win/Module.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace KelmirShare;

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

CString Text(UINT id) {
  CString s;
  s.LoadString(id);
  return s;
}

// Every test starts and ends with the library's own objects in force.
class ShareModule : public ::testing::Test {
 protected:
  void SetUp() override { RestoreDefKelmirShare(); }
  void TearDown() override { RestoreDefKelmirShare(); }
};

// The host of the hand-over tests: its own module objects and a resource library
// of its own (built from tests/foundation/fixtures/strings.txt).
struct TestHost {
  CComModule module;
  CAtlBaseModule base{GetModuleHandleW(nullptr)};
  HMODULE resources = LoadLibraryW(u"KelTestRes.dll");
  TestHost() { base.SetResourceInstance(resources); }
  ~TestHost() {
    if (resources) FreeLibrary(resources);
  }
};

TEST_F(ShareModule, AtLoadTheLibraryUsesItsOwnObjectsAndItsResourceLibrary) {
  CComModule& own = GetKelmirShareModule();
  EXPECT_NE(dynamic_cast<CShareModule*>(&own), nullptr);
  EXPECT_EQ(_pModule, &own);

  CShareModule& share = static_cast<CShareModule&>(own);
  EXPECT_EQ(share.m_dwTimeOut, 5000u);
  EXPECT_EQ(share.m_dwPause, 1000u);
  EXPECT_FALSE(share.m_bLoadByPlainName);
  EXPECT_TRUE(share.IsInitialized());

  CAtlBaseModule& base = GetShareBaseModule();
  std::string library = kel::win::ModuleFilePath(base.GetModuleInstance());
  EXPECT_TRUE(EndsWith(library, "/libKelmirShare.so")) << library;
  ASSERT_NE(base.GetResourceInstance(), nullptr);
  EXPECT_EQ(base.GetResourceInstance(), share.m_hResourceLibrary);
  EXPECT_EQ(kel::win::ModuleFilePath(base.GetResourceInstance()), FolderOf(library) + "/SarvineRes.so");
  EXPECT_EQ(share.GetResourceLibraryPath(), CString::FromUtf8(FolderOf(library) + "/SarvineRes.dll"));

  // Texts by id come from there through every form of CString.
  EXPECT_EQ(Text(12009), u"The requested object does not exist.");
  EXPECT_EQ(CString(reinterpret_cast<const char16_t*>(12009)), Text(12009));
  CString formatted;
  formatted.Format(12000u, u"Disk full.");
  EXPECT_EQ(formatted, u"An error occurred in the data manager. Disk full.");
  EXPECT_TRUE(Text(64999).IsEmpty());
}

TEST_F(ShareModule, HandOverSwitchesModulesAndTextsAndRestoreReturns) {
  TestHost host;
  ASSERT_NE(host.resources, nullptr);
  CComModule& own = GetKelmirShareModule();
  CAtlBaseModule& ownBase = GetShareBaseModule();
  CStringResArray lazy(1, false);  // loads on first access
  CStringResArray eager(12009, true);

  InitKelmirShare(&host.module, &host.base);
  EXPECT_EQ(&GetKelmirShareModule(), &host.module);
  EXPECT_EQ(_pModule, &host.module);
  EXPECT_EQ(&GetShareBaseModule(), &host.base);
  CString formatted;
  formatted.Format(12000u, u"x");
  EXPECT_EQ(formatted, u"Host: x");
  EXPECT_EQ(lazy.size(), 2u);  // the host's text 1: "alpha\nbeta"
  EXPECT_EQ(eager[0], u"The requested object does not exist.");

  RestoreDefKelmirShare();
  EXPECT_EQ(&GetKelmirShareModule(), &own);
  EXPECT_EQ(_pModule, &own);
  EXPECT_EQ(&GetShareBaseModule(), &ownBase);
  EXPECT_EQ(Text(12000), u"An error occurred in the data manager. %s");
}

TEST_F(ShareModule, NullArgumentsLeaveTheirItemsAsTheyAre) {
  TestHost host;
  CAtlBaseModule& ownBase = GetShareBaseModule();

  InitKelmirShare(nullptr, nullptr);
  EXPECT_EQ(&GetShareBaseModule(), &ownBase);
  EXPECT_NE(dynamic_cast<CShareModule*>(&GetKelmirShareModule()), nullptr);

  InitKelmirShare(&host.module, nullptr);  // module only: the base module stays
  EXPECT_EQ(&GetKelmirShareModule(), &host.module);
  EXPECT_EQ(&GetShareBaseModule(), &ownBase);

  InitKelmirShare(nullptr, &host.base);  // base only: the module stays
  EXPECT_EQ(&GetKelmirShareModule(), &host.module);
  EXPECT_EQ(&GetShareBaseModule(), &host.base);

  InitKelmirShare(nullptr, nullptr);
  EXPECT_EQ(&GetKelmirShareModule(), &host.module);
  EXPECT_EQ(&GetShareBaseModule(), &host.base);
}

TEST_F(ShareModule, MainWindowIsReadFromTheHostsVariable) {
  EXPECT_EQ(GetKelmirShareMainWnd(), nullptr);
  HWND frame = nullptr;
  InitKelmirShareMainWnd(&frame);
  EXPECT_EQ(GetKelmirShareMainWnd(), nullptr);  // registered, no window yet
  frame = reinterpret_cast<HWND>(0x1001);
  EXPECT_EQ(GetKelmirShareMainWnd(), frame);
  frame = reinterpret_cast<HWND>(0x2002);  // the host replaced its frame window
  EXPECT_EQ(GetKelmirShareMainWnd(), reinterpret_cast<HWND>(0x2002));

  RestoreDefKelmirShare();  // the window still exists, the link is gone
  EXPECT_EQ(GetKelmirShareMainWnd(), nullptr);
}

TEST_F(ShareModule, AcceptFocusFlag) {
  EXPECT_TRUE(IsAcceptFocusMainWnd());
  SetIsAcceptFocusMainWnd(false);
  EXPECT_FALSE(IsAcceptFocusMainWnd());
  SetIsAcceptFocusMainWnd(true);
  EXPECT_TRUE(IsAcceptFocusMainWnd());
}

TEST_F(ShareModule, UnlockToZeroMarksActivity) {
  CShareModule module;
  EXPECT_EQ(module.Lock(), 1);
  EXPECT_EQ(module.Lock(), 2);
  HANDLE shutdown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  module.m_hEventShutdown = shutdown;
  EXPECT_EQ(module.Unlock(), 1);
  EXPECT_FALSE(module.m_bActivity);
  EXPECT_EQ(WaitForSingleObject(shutdown, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(module.Unlock(), 0);
  EXPECT_TRUE(module.m_bActivity);
  EXPECT_EQ(module.GetLockCount(), 0);
  EXPECT_EQ(WaitForSingleObject(shutdown, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  module.m_hEventShutdown = nullptr;
  CloseHandle(shutdown);
}

TEST_F(ShareModule, LoadByPlainNameStillResolvesInTheLibrarysFolder) {
  CShareModule module;
  module.m_bLoadByPlainName = true;
  HINSTANCE h = module.LoadResourceLibrary();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(module.LoadResourceLibrary(), h);  // loaded once
  std::string own = kel::win::ModuleFilePath(GetShareBaseModule().GetModuleInstance());
  EXPECT_EQ(kel::win::ModuleFilePath(h), FolderOf(own) + "/SarvineRes.so");
  module.FreeResourceLibrary();
  EXPECT_EQ(module.m_hResourceLibrary, nullptr);
  EXPECT_NE(GetShareBaseModule().GetResourceInstance(), nullptr);  // the library's own load is untouched
}

TEST_F(ShareModule, HostsLoadTheResourceLibraryBesideTheirModule) {
  HINSTANCE h = LoadResourceLibraryBeside(GetShareBaseModule().GetModuleInstance());
  ASSERT_NE(h, nullptr);
  FreeLibrary(h);
}

// Runs one test of the test_foundation in folder as a child process with the given
// environment; expects it to pass and returns its output.
std::string RunChild(const std::string& environment, const std::string& folder, const std::string& test) {
  std::string out;
  int rc = kel::test::RunCommand(environment + " '" + folder + "/test_foundation' --gtest_filter=ShareModule." +
                                     test + " 2>&1",
                                 &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  return out;
}

// Runs a copy of this test program beside copies of the libraries in a folder
// without SarvineRes. A SarvineRes.so that a search would find (LD_LIBRARY_PATH)
// must not be taken. The child checks its own state; the parent checks the box.
TEST_F(ShareModule, MissingResourceLibraryIsReportedAndTheLibraryStaysLoaded) {
  if (std::getenv("KEL_SHARE_CHILD")) {
    std::string program = kel::ProgramFolder();
    std::string library = kel::win::ModuleFilePath(GetShareBaseModule().GetModuleInstance());
    EXPECT_EQ(FolderOf(library), program) << "the copies must be the ones loaded";
    EXPECT_EQ(GetShareBaseModule().GetResourceInstance(), nullptr);
    EXPECT_EQ(static_cast<CShareModule&>(GetKelmirShareModule()).m_hResourceLibrary, nullptr);
    EXPECT_TRUE(Text(12009).IsEmpty());
    EXPECT_TRUE(CStringResource(12009).IsEmpty());
    EXPECT_EQ(CStringResArray(12009).size(), 1u);
    return;
  }
  std::string bin = kel::ProgramFolder();
  std::string dir = kel::test::NewTempDir("nores");
  std::string decoy = kel::test::NewTempDir("decoy");
  for (const char* file : {"test_foundation", "libKelmirShare.so", "libKelPlatform.so"})
    fs::copy_file(bin + "/" + file, dir + "/" + file);
  // The other libraries of the program folder, found beside the copies (binaries look
  // for libraries in their own folder only).
  for (const fs::directory_entry& entry : fs::directory_iterator(bin)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("lib", 0) == 0 && name.size() > 3 && name.substr(name.size() - 3) == ".so" &&
        !fs::exists(dir + "/" + name))
      fs::create_symlink(entry.path(), dir + "/" + name);
  }
  fs::copy_file(bin + "/SarvineRes.so", decoy + "/SarvineRes.so");

  std::string out = RunChild("KEL_SHARE_CHILD=1 LD_LIBRARY_PATH='" + decoy + "'", dir, "MissingResource*");
  EXPECT_NE(out.find("Kelmir: Unable to locate the Kelmir resource dll\n"), std::string::npos) << out;
}

// Loading a second copy of the library (in a child process, as it takes over the
// process-wide text loader) loads the SarvineRes beside it, with objects of its own;
// unloading the copy frees that SarvineRes again.
TEST_F(ShareModule, UnloadFreesTheResourceLibrary) {
  if (const char* copy = std::getenv("KEL_SHARE_UNLOAD_CHILD")) {
    std::string folder = FolderOf(copy);
    std::string res = folder + "/SarvineRes.so";
    void* lib = dlopen(copy, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // The copy's set-up fills the copy's own objects, as a second DLL's would, and
    // leaves this copy's alone.
    auto* copyFormat = static_cast<const UINT*>(dlsym(lib, "gKelmirArtsClipFrmt"));
    ASSERT_NE(copyFormat, nullptr) << dlerror();
    EXPECT_NE(copyFormat, &gKelmirArtsClipFrmt);
    EXPECT_NE(gKelmirArtsClipFrmt, 0u);
    EXPECT_EQ(*copyFormat, gKelmirArtsClipFrmt) << "the copy's own format was never set";
    void* loaded = dlopen(res.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(loaded, nullptr) << "attaching loads the resource library beside the copy";
    dlclose(loaded);
    EXPECT_EQ(Text(12045), u"No theme is open.");
    EXPECT_EQ(dlclose(lib), 0);
    EXPECT_EQ(dlopen(res.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "detaching frees it";
    EXPECT_TRUE(Text(12045).IsEmpty()) << "the unloaded library's text loader is gone";
    return;
  }
  std::string bin = kel::ProgramFolder();
  std::string dir = kel::test::NewTempDir("unload");
  fs::copy_file(bin + "/libKelmirShare.so", dir + "/libKelmirShare.so");
  fs::copy_file(bin + "/SarvineRes.so", dir + "/SarvineRes.so");
  RunChild("KEL_SHARE_UNLOAD_CHILD='" + dir + "/libKelmirShare.so'", bin, "UnloadFrees*");
}

}  // namespace
