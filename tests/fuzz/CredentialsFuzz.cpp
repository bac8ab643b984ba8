// libFuzzer target for the credentials file (kelmirshare/datamanager/CredentialStore):
// the file in the user's settings folder that keeps the accounts' password digests,
// as an older version, another process or a damaged disk may have left it (built and
// run by scripts/fuzz-inputs.sh; replayed in CI). The input becomes the file; a row is
// then read, another row stored, the database moved and removed. Besides crashes and
// sanitizer reports it checks that storing one row keeps what the file held for the
// others, and that a stored digest reads back as it was stored.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kelmirshare/datamanager/CredentialStore.h"
#include "kelmirshare/foundation/Paths.h"
#include "platform/paths/Folders.h"
#include "platform/paths/KeptFiles.h"

using QelDataMan::CCredentialStore;

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "credentials: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Settings of its own: the file lives below KELMIR_ROOT.
  char folder[] = "/tmp/kel-credentials-fuzz-XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  setenv("KELMIR_ROOT", folder, 1);
  kel::MakeDirs(kel::SettingsFolder(), 0700);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The damaged files earlier inputs left are kept beside the store, at most 99 a
  // second: gone again, as the user who was told of them removes them.
  for (const kel::KeptFile& kept : kel::TakeKeptFiles()) std::remove(kept.kept.c_str());
  std::ofstream(CCredentialStore::FilePath(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // The paths need not exist: a database's key is its path then.
  const CString database(u"/tmp/kel-credentials-fuzz/theme.mdb");
  const CString moved(u"/tmp/kel-credentials-fuzz/moved.mdb");
  const CString before = CCredentialStore::Read(database, u"Theme", 1, u"server", u"login");
  const CString digest(u"d1g\u00e9st\t%41\r\n");
  CCredentialStore::Write(database, u"Theme", 2, u"server", u"login", digest);
  Check(CCredentialStore::Read(database, u"Theme", 2, u"server", u"login") == digest, "a stored digest reads back");
  Check(CCredentialStore::Read(database, u"Theme", 1, u"server", u"login") == before,
        "storing a row changes another one");
  CCredentialStore::MoveDatabase(database, moved);
  Check(CCredentialStore::Read(moved, u"Theme", 2, u"server", u"login") == digest, "a moved entry reads back");
  CCredentialStore::Remove(moved, u"Theme", 2);
  Check(CCredentialStore::Read(moved, u"Theme", 2, u"server", u"login").IsEmpty(), "a removed entry stays");
  CCredentialStore::RemoveDatabase(moved);
  return 0;
}
