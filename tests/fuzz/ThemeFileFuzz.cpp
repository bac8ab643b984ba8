// libFuzzer target for theme files opened from outside (the client's "open a theme
// file", kelmirshare/datamanager's MManagerEx::Open): a database file the user names,
// from another machine, an older version or a damaged disk (built and run by
// scripts/fuzz-inputs.sh; replayed in CI). The input becomes the file; it is opened,
// its theme logged into, and the theme, its settings, its folders and its articles
// read as the frame shows them. A file that is no theme must end in the data store's
// error; crashes, hangs and sanitizer reports are the findings.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/services/ManLight.h"
#include "platform/kernel/Kernel.h"

using namespace QelDataMan;

namespace {

std::string g_folder;

void Read(MManagerEx& man) {
  MThemeExPtr theme = man.GetCurrentTheme();
  if (!theme.get()) return;
  (void)theme->GetTitle();
  (void)theme->GetName();
  (void)theme->GetDataDir();
  for (long key = 0; key < 16; ++key) (void)theme->GetSetting(key);
  for (VyxQueryCode code : {qcdFolder, qcdUnfiled}) {
    MArticleEnumPtr found = CVyxManLight::ExecQuery(man, code, queryAll);
    for (int n = 0; n < 64 && found->MoveNext(); ++n) {
      MArticleEx& article = *found->GetCurrent();
      (void)article.GetTitleUser();
      (void)article.ArtType;
    }
  }
  MArticleEnumPtr all = man.GetArticles(queryAll)->GetEnumerator();
  for (int n = 0; n < 256 && all->MoveNext(); ++n) (void)all->GetCurrent()->GetTitleUser();
}

}  // namespace

// The data store tries a file that does not open five times, waiting up to 2.5 s
// between tries (another process may hold it); most inputs do not open, so the waits
// are left out here: this program's own Sleep stands in for the platform's.
void Sleep(DWORD) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/kel-theme-fuzz-XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  g_folder = folder;
  setenv("KELMIR_ROOT", folder, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = g_folder + "/theme.mdb";
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  MManagerEx man;
  try {
    man.Open(CString::FromUtf8(path));
    Read(man);
  } catch (const mySTL::Error&) {
    // A file that is no theme: the answer the frame shows.
  }
  return 0;
}
