#include "kelmirshare/datamanager/CredentialStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/paths/KeptFiles.h"
#include "platform/text/Codec.h"

namespace QelDataMan {

namespace {

struct Entry {
  std::string database, table, id, server, login, digest;
};

// A store longer than this is no file this code wrote (an entry takes a few hundred
// bytes): it is read that far and taken as damaged.
constexpr size_t kMaxStoreBytes = 4u << 20;

// A name in parentheses ("(account)") names a store of its own, not a database file.
bool IsStoreName(const CString& database) {
  const std::u16string_view v = database.View();
  return v.size() > 2 && v.front() == u'(' && v.back() == u')';
}

// The key of a database: its canonical path; a store name stands as it is, whatever
// the working folder.
std::string DatabaseKey(const CString& database) {
  if (IsStoreName(database)) return database.ToUtf8();
  std::string posix = kel::ToPosixPath(database), canonical;
  return kel::CanonicalPath(posix, &canonical) ? canonical : posix;
}

// Earlier versions took a store name for a path relative to the working folder of
// the time: "<folder>/(account)". Such keys still name the same store.
bool IsOldKeyOf(const std::string& key, const std::string& name) {
  return !name.empty() && name.front() == '(' && key.size() > name.size() + 1 && key.front() == '/' &&
         key.compare(key.size() - name.size() - 1, std::string::npos, "/" + name) == 0;
}

// Holds the store's lock file locked (shared or exclusive) while it lives.
class StoreLock {
 public:
  explicit StoreLock(bool exclusive) {
    std::string folder = kel::SettingsFolder();
    kel::MakeDirs(folder, 0700);
    m_fd = kel::OpenLocked(folder + "/credentials.lock", exclusive);
  }
  ~StoreLock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  int m_fd = -1;
};

struct Loaded {
  std::vector<Entry> entries;
  bool damaged = false;  // lines that are no entry, or no regular file of a sane size
};

// The entries of the store as it lies. An unreadable store holds none; a damaged one
// the entries of its good lines.
Loaded Load() {
  Loaded out;
  std::string text;
  switch (kel::ReadRegularFile(CCredentialStore::FilePath(), &text, kMaxStoreBytes)) {
    case kel::FileRead::Read:
      break;
    case kel::FileRead::TooLarge:
      out.damaged = true;
      break;
    case kel::FileRead::NotRegular:
      out.damaged = true;
      return out;
    case kel::FileRead::Missing:
    case kel::FileRead::Failed:
      return out;
  }
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(pos, end - pos);
    pos = end + 1;
    std::vector<std::string> f;
    bool good = true;
    for (size_t start = 0;;) {
      const size_t tab = line.find('\t', start);
      std::string field;
      good = good && kel::UnescapeLineField(line.substr(start, tab == std::string::npos ? line.npos : tab - start),
                                            &field);
      f.push_back(std::move(field));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (good && f.size() == 6)
      out.entries.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
    else
      out.damaged = true;
  }
  return out;
}

// Writes the entries to a new file of mode 0600 and puts it in place.
// Replaces the file whole. A password that cannot be kept must not vanish silently:
// a failure raises the general data-manager error and leaves the old file in place.
void Save(const std::vector<Entry>& entries) {
  std::string path = CCredentialStore::FilePath();
  std::string temp = path + ".new";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw KelmirShare::QelErrDataMan(12000, CString(u"The credential file could not be written."));
  fchmod(fd, 0600);
  std::string text;
  for (const Entry& e : entries)
    text += kel::EscapeLineField(e.database) + '\t' + kel::EscapeLineField(e.table) + '\t' +
            kel::EscapeLineField(e.id) + '\t' + kel::EscapeLineField(e.server) + '\t' +
            kel::EscapeLineField(e.login) + '\t' + kel::EscapeLineField(e.digest) + '\n';
  bool ok = true;
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ok = fsync(fd) == 0 && ok;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    throw KelmirShare::QelErrDataMan(12000, CString(u"The credential file could not be written."));
  }
}

// With the store locked exclusively: its entries; a damaged store is first kept beside
// (the user is told of it once) and replaced by its good entries. Throws the general
// data-manager error when it can be neither kept nor replaced.
std::vector<Entry> LoadForChange() {
  Loaded loaded = Load();
  if (loaded.damaged) {
    if (kel::KeepDamagedFile(CCredentialStore::FilePath()).empty())
      throw KelmirShare::QelErrDataMan(12000, CString(u"The damaged credential file could not be kept."));
    Save(loaded.entries);
  }
  return std::move(loaded.entries);
}

// The entries for a reader. A damaged store is mended under the writers' lock; the
// reader goes on with its good entries when that fails.
std::vector<Entry> ReadEntries() {
  {
    StoreLock lock(false);
    Loaded loaded = Load();
    if (!loaded.damaged) return std::move(loaded.entries);
  }
  StoreLock lock(true);
  try {
    return LoadForChange();
  } catch (const mySTL::Error&) {
    LogCaughtError("credentials: keeping a damaged file");
  }
  return Load().entries;
}

bool Matches(const Entry& e, const std::string& database, const std::string& table, const std::string& id) {
  return e.database == database && e.table == table && e.id == id;
}

}  // namespace

std::string CCredentialStore::FilePath() { return kel::SettingsFolder() + "/credentials"; }

CString CCredentialStore::Read(const CString& database, const char16_t* table, long id, const CString& server,
                               const CString& login) {
  const std::string db = DatabaseKey(database), t = CString(table).ToUtf8(), i = std::to_string(id);
  const std::vector<Entry> entries = ReadEntries();
  const auto bound = [&](const Entry& e) { return e.server == server.ToUtf8() && e.login == login.ToUtf8(); };
  for (const Entry& e : entries)
    if (Matches(e, db, t, i)) return bound(e) ? CString::FromUtf8(e.digest) : CString();
  // A store kept under an older key (one per working folder it was written from):
  // the one stored for this server and login.
  for (const Entry& e : entries)
    if (e.table == t && e.id == i && IsOldKeyOf(e.database, db) && bound(e)) return CString::FromUtf8(e.digest);
  return CString();
}

void CCredentialStore::Write(const CString& database, const char16_t* table, long id, const CString& server,
                             const CString& login, const CString& digest) {
  const std::string db = DatabaseKey(database), t = CString(table).ToUtf8(), i = std::to_string(id);
  StoreLock lock(true);
  std::vector<Entry> entries = LoadForChange();
  std::vector<Entry> kept;
  for (Entry& e : entries)
    if (!Matches(e, db, t, i) && !(e.table == t && e.id == i && IsOldKeyOf(e.database, db))) kept.push_back(std::move(e));
  if (!digest.IsEmpty()) kept.push_back({db, t, i, server.ToUtf8(), login.ToUtf8(), digest.ToUtf8()});
  if (kept.size() == entries.size() && digest.IsEmpty()) return;  // nothing to remove
  Save(kept);
}

void CCredentialStore::Remove(const CString& database, const char16_t* table, long id) {
  Write(database, table, id, CString(), CString(), CString());
}

void CCredentialStore::RemoveDatabase(const CString& database) {
  const std::string db = DatabaseKey(database);
  StoreLock lock(true);
  std::vector<Entry> entries = LoadForChange();
  std::vector<Entry> kept;
  for (Entry& e : entries)
    if (e.database != db) kept.push_back(std::move(e));
  if (kept.size() != entries.size()) Save(kept);
}

void CCredentialStore::MoveDatabase(const CString& oldDatabase, const CString& newDatabase) {
  const std::string from = DatabaseKey(oldDatabase), to = DatabaseKey(newDatabase);
  if (from == to) return;
  StoreLock lock(true);
  std::vector<Entry> entries = LoadForChange();
  if (std::none_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.database == from; })) return;
  // The database takes the place of whatever was at its new path: what was kept for
  // that file is gone with it and must not shadow the moved entries.
  std::erase_if(entries, [&](const Entry& e) { return e.database == to; });
  for (Entry& e : entries)
    if (e.database == from) e.database = to;
  Save(entries);
}

}  // namespace QelDataMan
