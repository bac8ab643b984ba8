#include "kelmirshare/datamanager/CredentialStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "platform/paths/Folders.h"

namespace QelDataMan {

namespace {

struct Entry {
  std::string database, table, id, server, login, digest;
};

// Field text with %, tab and line breaks written as %XX.
std::string Escape(const std::string& s) {
  std::string r;
  for (unsigned char c : s) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      static const char hex[] = "0123456789ABCDEF";
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 15];
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

std::string Unescape(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      r += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      r += s[i];
    }
  }
  return r;
}

// The key of a database: its canonical path.
std::string DatabaseKey(const CString& database) {
  std::string posix = kel::ToPosixPath(database), canonical;
  return kel::CanonicalPath(posix, &canonical) ? canonical : posix;
}

// Holds the store's lock file locked (shared or exclusive) while it lives.
class StoreLock {
 public:
  explicit StoreLock(bool exclusive) {
    std::string folder = kel::SettingsFolder();
    kel::MakeDirs(folder, 0700);
    m_fd = ::open((folder + "/credentials.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0) flock(m_fd, exclusive ? LOCK_EX : LOCK_SH);
  }
  ~StoreLock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  int m_fd = -1;
};

std::vector<Entry> Load() {
  std::vector<Entry> entries;
  int fd = ::open(CCredentialStore::FilePath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return entries;
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
      size_t tab = line.find('\t', start);
      f.push_back(Unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (f.size() == 6) entries.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
  }
  return entries;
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
    text += Escape(e.database) + '\t' + Escape(e.table) + '\t' + Escape(e.id) + '\t' + Escape(e.server) + '\t' +
            Escape(e.login) + '\t' + Escape(e.digest) + '\n';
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

bool Matches(const Entry& e, const std::string& database, const std::string& table, const std::string& id) {
  return e.database == database && e.table == table && e.id == id;
}

}  // namespace

std::string CCredentialStore::FilePath() { return kel::SettingsFolder() + "/credentials"; }

CString CCredentialStore::Read(const CString& database, const char16_t* table, long id, const CString& server,
                               const CString& login) {
  const std::string db = DatabaseKey(database), t = CString(table).ToUtf8(), i = std::to_string(id);
  StoreLock lock(false);
  for (const Entry& e : Load())
    if (Matches(e, db, t, i)) {
      if (e.server != server.ToUtf8() || e.login != login.ToUtf8()) return CString();
      return CString::FromUtf8(e.digest);
    }
  return CString();
}

void CCredentialStore::Write(const CString& database, const char16_t* table, long id, const CString& server,
                             const CString& login, const CString& digest) {
  const std::string db = DatabaseKey(database), t = CString(table).ToUtf8(), i = std::to_string(id);
  StoreLock lock(true);
  std::vector<Entry> entries = Load();
  std::vector<Entry> kept;
  for (Entry& e : entries)
    if (!Matches(e, db, t, i)) kept.push_back(std::move(e));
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
  std::vector<Entry> entries = Load();
  std::vector<Entry> kept;
  for (Entry& e : entries)
    if (e.database != db) kept.push_back(std::move(e));
  if (kept.size() != entries.size()) Save(kept);
}

void CCredentialStore::MoveDatabase(const CString& oldDatabase, const CString& newDatabase) {
  const std::string from = DatabaseKey(oldDatabase), to = DatabaseKey(newDatabase);
  StoreLock lock(true);
  std::vector<Entry> entries = Load();
  bool changed = false;
  for (Entry& e : entries)
    if (e.database == from) {
      e.database = to;
      changed = true;
    }
  if (changed) Save(entries);
}

}  // namespace QelDataMan
