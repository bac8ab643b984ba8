// libFuzzer target for the browser's native-messaging frames (integrations/VyxBandObj/
// BandHost): the browser's extension writes length-prefixed JSON requests on the
// host's standard input (built and run by scripts/fuzz-inputs.sh; replayed in CI).
// The input is the pipe's bytes; the host answers them on a data manager of its own,
// logged into a local theme made for the run (so requests that store pages, links and
// files reach the database and the theme's folder). Crashes, hangs and sanitizer
// reports are the findings.
#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "integrations/VyxBandObj/BandHost.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"

using namespace QelDataMan;

namespace {

BandHost::CBandHost* g_host = nullptr;

// A local theme in the user's database, with the user's own role in its group (as
// the new-theme wizard leaves one), logged into by default.
void MakeTheme(const std::string& root) {
  const std::string folder = root + "/theme";
  ::mkdir(folder.c_str(), 0700);
  ::mkdir((folder + "/System").c_str(), 0700);
  MManager man;
  man.Open(MManager::GetDefKelmirMdb());
  MTheme row(&man);
  row.SetName(u"Fuzz");
  row.SetType(stLocal);
  row.SetDataDir(CString::FromUtf8(folder));
  row.Update();
  const long theme = row.GetThemeID();
  auto addRole = [&](const char16_t* name, bool mine, long parent) {
    MRoleBinder role;
    role.SetTheme(theme);
    role.SetName(name);
    role.SetYours(mine);
    role.SetPersonal(mine ? rlpPersonal : rlpEmpty);
    role.SetParent(parent);
    MRecordImpl<MRoleBinder, 0, 1> rec(&man);
    return rec.Update(0, &role);
  };
  const long team = addRole(u"Team", false, 0);
  MGroupRoleBinder member;
  member.Group = static_cast<LONG>(team);
  member.Member = static_cast<LONG>(addRole(u"Me", true, team));
  MRecordImpl<MGroupRoleBinder, 0, 1> rec(&man);
  rec.Update(0, &member);
  man.Logout(true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/kel-band-fuzz-XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  setenv("KELMIR_ROOT", folder, 1);
  MManager::CreateKelmirMdb(MManager::GetDefKelmirMdb());
  MakeTheme(folder);
  g_host = new BandHost::CBandHost;  // one host for the whole run, as the browser keeps it
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int in = memfd_create("frames", MFD_CLOEXEC);
  const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (in < 0 || out < 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(in, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  ::lseek(in, 0, SEEK_SET);
  g_host->Serve(in, out);
  ::close(in);
  ::close(out);
  return 0;
}
