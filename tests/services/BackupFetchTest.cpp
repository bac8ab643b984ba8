// A backup of a shared theme fetches the documents the member has not downloaded yet
// from the theme server (the sync engine's document fetch), and reports a fetch that
// fails once.
#include <gtest/gtest.h>

#include <filesystem>

#include "kelmirshare/services/Backup.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "tests/peers/themeserver/ThemeServer.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestClient.h"

namespace kel::test {
namespace {

using Backup::CBackUp;

// Runs a backup of a shared theme whose document exists only on the peer server, and checks what
// was reported and what was copied. Max adds the document and both clients sync; Jane's backup
// then has to fetch it. The backup's messages go to a window whose procedure appends them to this
// list, which the tests count by code. The list is global because a window procedure has no
// fixture, so it must be emptied before each backup.
std::vector<std::pair<long, std::u16string>> g_notes;

LRESULT CALLBACK FetchNotifyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != CBackUp::kNotifyMessage) return DefWindowProcW(hwnd, msg, wParam, lParam);
  const long code = static_cast<long>(wParam);
  // Only for these three codes is lParam the address of a text. It must not be read as one for
  // other codes, where an empty text is stored instead.
  const bool isText = code == CBackUp::ntfError || code == CBackUp::ntfFetching || code == CBackUp::ntfFetchFailed;
  g_notes.emplace_back(code, isText ? std::u16string(reinterpret_cast<const char16_t*>(lParam)) : u"");
  return 0;
}

class BackupFetch : public SharedThemeTest {
 protected:
  void SetUp() override {
    SharedThemeTest::SetUp();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FetchNotifyProc;
    wc.lpszClassName = u"BackupFetchNotify";
    RegisterClassExW(&wc);
    wnd = CreateWindowExW(0, u"BackupFetchNotify", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    g_notes.clear();
    target = NewTempDir("backup") + "/Work";
    // Jane is logged in to the shared theme before the backup folder is set, as the options are
    // reached through her manager.
    jane->man.Login(jane->themeId, false);
    CThemeOptions(jane->man).SetBackup(CString::FromUtf8(target));
  }
  void TearDown() override { DestroyWindow(wnd); }
  size_t Count(long code) const {
    size_t n = 0;
    // The comparison yields 0 or 1, so each note with this code adds one.
    for (const auto& [c, text] : g_notes) n += c == code;
    return n;
  }
  std::string DocsFolder() const {
    return target + "/Data " + static_cast<const QelDataMan::MManager&>(jane->man).GetCurrentTheme()->Name.ToUtf8();
  }

  std::string target;
  HWND wnd = nullptr;
};

TEST_F(BackupFetch, AMissingSharedDocumentIsFetchedIntoTheBackupAndAFailedFetchReportedOnce) {
  const std::string bytes = Content(5000, 2);
  max->AddDocument("report.bin", bytes);
  max->SyncUntilQuiet(peer);
  jane->SyncUntilQuiet(peer);
  struct Case {
    const char* name;
    bool fail;
  } cases[] = {{"the server fails", true}, {"the server answers", false}};
  // The failing case comes first, while the document is still missing. After a successful fetch
  // there might be nothing left to ask the server for.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_notes.clear();
    if (c.fail) peer.AddFault(ThemeServerFaultRule{ThemeServerFault::StatusFatal, 0, "Init", 777});
    jane->man.Login(jane->themeId, false);
    CBackUp backup(CBackUp::bkDataBase | CBackUp::bkAllDocs, jane->themeId);
    backup.SetNotifyWnd(wnd);
    backup.RunProcessFromOtherThread(jane->man);
    EXPECT_EQ(Count(CBackUp::ntfFetching), 1u);
    EXPECT_EQ(Count(CBackUp::ntfFetchFailed), c.fail ? 1u : 0u) << "reported once";
    EXPECT_EQ(Count(CBackUp::ntfFetched), c.fail ? 0u : 1u);
    // One check serves both cases: the backup must hold the 5000 bytes after a good fetch and must
    // not hold them after a failed one.
    EXPECT_EQ(FileBytes(DocsFolder() + "/report.bin") == bytes, !c.fail);
  }
}

}  // namespace
}  // namespace kel::test
