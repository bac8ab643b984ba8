#include "platform/registry/Registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/paths/KeptFiles.h"
#include "platform/text/Codec.h"
#include "platform/text/TextEncoding.h"

namespace kel {
namespace {

// ---- The tree of a hive --------------------------------------------------------------

struct NoCaseLess {
  bool operator()(const std::u16string& a, const std::u16string& b) const { return CompareNoCase(a, b) < 0; }
};

struct RegValue {
  std::u16string name;
  DWORD type = REG_NONE;
  std::string data;
};

struct RegNode {
  std::u16string name;
  std::vector<RegValue> values;
  std::map<std::u16string, std::unique_ptr<RegNode>, NoCaseLess> children;

  RegNode* Child(const std::u16string& n) const {
    auto it = children.find(n);
    return it == children.end() ? nullptr : it->second.get();
  }
  RegValue* Value(std::u16string_view n) {
    for (RegValue& v : values)
      if (CompareNoCase(v.name, n) == 0) return &v;
    return nullptr;
  }
  const RegValue* Value(std::u16string_view n) const { return const_cast<RegNode*>(this)->Value(n); }
  std::unique_ptr<RegNode> Clone() const;
};

// Keys nest at most this deep, as on Windows; a hive file's deeper keys are dropped
// when it is read, so every walk over a tree (copy, write, destruction) stays shallow.
constexpr size_t kMaxKeyDepth = 512;

std::unique_ptr<RegNode> RegNode::Clone() const {
  // Copied level by level with an explicit list of the keys still to fill.
  auto root = std::make_unique<RegNode>();
  std::vector<std::pair<const RegNode*, RegNode*>> todo{{this, root.get()}};
  while (!todo.empty()) {
    auto [from, to] = todo.back();
    todo.pop_back();
    to->name = from->name;
    to->values = from->values;
    for (const auto& [k, child] : from->children) {
      auto copy = std::make_unique<RegNode>();
      todo.emplace_back(child.get(), copy.get());
      to->children.emplace_hint(to->children.end(), k, std::move(copy));
    }
  }
  return root;
}

using Path = std::vector<std::u16string>;

enum Hive { kClassesRoot = 0, kCurrentUser = 1, kLocalMachine = 2, kHiveCount = 3 };
const char16_t* const kHiveNames[kHiveCount] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE"};

// A hive that has never been written: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE have their
// "Software" key, as on every Windows installation.
std::unique_ptr<RegNode> NewHive(int hive) {
  auto root = std::make_unique<RegNode>();
  if (hive != kClassesRoot) {
    auto sw = std::make_unique<RegNode>();
    sw->name = u"Software";
    root->children.emplace(sw->name, std::move(sw));
  }
  return root;
}

RegNode* FindNode(const RegNode* root, const Path& path, std::vector<const RegNode*>* chain = nullptr) {
  const RegNode* n = root;
  for (const auto& part : path) {
    n = n->Child(part);
    if (!n) return nullptr;
    if (chain) chain->push_back(n);
  }
  return const_cast<RegNode*>(n);
}

RegNode* EnsureNode(RegNode* root, const Path& path, bool* created) {
  RegNode* n = root;
  for (const auto& part : path) {
    RegNode* c = n->Child(part);
    if (!c) {
      auto fresh = std::make_unique<RegNode>();
      fresh->name = part;
      c = fresh.get();
      n->children.emplace(part, std::move(fresh));
      if (created) *created = true;
    }
    n = c;
  }
  return n;
}

// ---- Text form -------------------------------------------------------------------------

void AppendHex(std::u16string& out, unsigned v, int width) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  for (int i = width - 1; i >= 0; --i) out.push_back(kDigits[(v >> (i * 4)) & 0xF]);
}

// A quoted name or text: backslash and double quote escaped; in our own hive files,
// control characters as \uXXXX (export files write them as they are).
void AppendQuoted(std::u16string& out, std::u16string_view s, bool hiveFile) {
  out.push_back(u'"');
  for (char16_t c : s) {
    if (c == u'\\' || c == u'"') {
      out.push_back(u'\\');
      out.push_back(c);
    } else if (c < 0x20 && hiveFile) {
      out += u"\\u";
      AppendHex(out, c, 4);
    } else {
      out.push_back(c);
    }
  }
  out.push_back(u'"');
}

// A string value that can be written as "text": whole UTF-16 units, one terminating zero,
// no other zero and no control character.
bool PlainString(const RegValue& v) {
  if (v.type != REG_SZ || v.data.size() < 2 || v.data.size() % 2) return false;
  std::u16string s = LeBytesToUtf16(v.data);
  if (s.back() != 0) return false;
  s.pop_back();
  for (char16_t c : s)
    if (c < 0x20) return false;
  return true;
}

struct TextStyle {
  bool hiveFile;
  bool ansi;
  const char16_t* newline;
};

void WriteValue(std::u16string& out, const RegValue& v, const TextStyle& st) {
  if (v.name.empty())
    out.push_back(u'@');
  else
    AppendQuoted(out, v.name, st.hiveFile);
  out.push_back(u'=');
  if (PlainString(v)) {
    std::u16string s = LeBytesToUtf16(v.data);
    s.pop_back();
    AppendQuoted(out, s, st.hiveFile);
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    unsigned n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(v.data[static_cast<size_t>(i)]);
    out += u"dword:";
    AppendHex(out, n, 8);
  } else {
    std::string bytes = v.data;
    // REGEDIT4 files carry text values in the ANSI code page.
    if (st.ansi && (v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ))
      bytes = Utf16ToAnsi(LeBytesToUtf16(v.data));
    if (v.type == REG_BINARY) {
      out += u"hex:";
    } else {
      out += u"hex(";
      AppendHex(out, v.type, v.type > 0xF ? 8 : 1);
      out += u"):";
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i) out.push_back(u',');
      AppendHex(out, static_cast<unsigned char>(bytes[i]), 2);
    }
  }
  out += st.newline;
}

void WriteKey(std::u16string& out, const std::u16string& fullName, const RegNode& node, const TextStyle& st) {
  out += st.newline;
  out += u"[" + fullName + u"]";
  out += st.newline;
  for (const RegValue& v : node.values) WriteValue(out, v, st);
  for (const auto& [k, child] : node.children) WriteKey(out, fullName + u"\\" + child->name, *child, st);
}

std::u16string ToText(const std::u16string& fullName, const RegNode& node, const TextStyle& st) {
  std::u16string out = st.ansi ? u"REGEDIT4" : u"Windows Registry Editor Version 5.00";
  out += st.newline;
  WriteKey(out, fullName, node, st);
  return out;
}

// Reads a quoted text at s[i] == '"'; i ends behind the closing quote.
bool ReadQuoted(std::u16string_view s, size_t& i, std::u16string* out) {
  if (i >= s.size() || s[i] != u'"') return false;
  ++i;
  out->clear();
  while (i < s.size()) {
    char16_t c = s[i++];
    if (c == u'"') return true;
    if (c == u'\\' && i < s.size()) {
      char16_t e = s[i++];
      if (e == u'u' && i + 4 <= s.size()) {
        unsigned v = 0;
        bool ok = true;
        for (int k = 0; k < 4; ++k) {
          int h = kel::HexDigitValue(s[i + static_cast<size_t>(k)]);
          ok &= h >= 0;
          v = (v << 4) | static_cast<unsigned>(h < 0 ? 0 : h);
        }
        if (ok) {
          out->push_back(static_cast<char16_t>(v));
          i += 4;
          continue;
        }
      }
      out->push_back(e);
      continue;
    }
    out->push_back(c);
  }
  return false;
}

bool ReadHexBytes(std::u16string_view s, std::string* out) {
  out->clear();
  int hi = -1;
  for (char16_t c : s) {
    if (c == u',' || c == u' ' || c == u'\t' || c == u'\\') {
      if (hi >= 0) return false;
      continue;
    }
    int h = kel::HexDigitValue(c);
    if (h < 0) return false;
    if (hi < 0) {
      hi = h;
    } else {
      out->push_back(static_cast<char>((hi << 4) | h));
      hi = -1;
    }
  }
  return hi < 0;
}

bool ParseValueLine(std::u16string_view line, bool ansi, RegValue* v) {
  size_t i = 0;
  if (line[0] == u'@') {
    v->name.clear();
    i = 1;
  } else if (!ReadQuoted(line, i, &v->name)) {
    return false;
  }
  while (i < line.size() && line[i] == u' ') ++i;
  if (i >= line.size() || line[i] != u'=') return false;
  ++i;
  while (i < line.size() && line[i] == u' ') ++i;
  std::u16string_view rest = line.substr(i);
  if (!rest.empty() && rest[0] == u'"') {
    std::u16string text;
    size_t k = 0;
    if (!ReadQuoted(rest, k, &text)) return false;
    text.push_back(0);
    v->type = REG_SZ;
    v->data = Utf16ToLeBytes(text);
    return true;
  }
  if (rest.substr(0, 6) == u"dword:") {
    unsigned n = 0;
    std::u16string_view hex = rest.substr(6);
    if (hex.empty() || hex.size() > 8) return false;
    for (char16_t c : hex) {
      int h = kel::HexDigitValue(c);
      if (h < 0) return false;
      n = (n << 4) | static_cast<unsigned>(h);
    }
    v->type = REG_DWORD;
    v->data.assign(4, '\0');
    for (int k = 0; k < 4; ++k) v->data[static_cast<size_t>(k)] = static_cast<char>((n >> (8 * k)) & 0xFF);
    return true;
  }
  if (rest.substr(0, 4) == u"hex:") {
    v->type = REG_BINARY;
    return ReadHexBytes(rest.substr(4), &v->data);
  }
  if (rest.substr(0, 4) == u"hex(") {
    size_t close = rest.find(u"):");
    if (close == std::u16string_view::npos || close <= 4) return false;
    unsigned t = 0;
    for (char16_t c : rest.substr(4, close - 4)) {
      int h = kel::HexDigitValue(c);
      if (h < 0) return false;
      t = (t << 4) | static_cast<unsigned>(h);
    }
    v->type = t;
    if (!ReadHexBytes(rest.substr(close + 2), &v->data)) return false;
    if (ansi && (t == REG_SZ || t == REG_EXPAND_SZ || t == REG_MULTI_SZ))
      v->data = Utf16ToLeBytes(AnsiToUtf16(v->data));
    return true;
  }
  return false;
}

std::u16string DecodeFile(const std::string& bytes, bool* ansi) {
  *ansi = false;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    return LeBytesToUtf16(std::string_view(bytes).substr(2));
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return Utf8ToUtf16(std::string_view(bytes).substr(3));
  if (bytes.compare(0, 8, "REGEDIT4") == 0) {
    *ansi = true;
    return AnsiToUtf16(bytes);
  }
  return Utf8ToUtf16(bytes);
}

// Parses a hive file; sections of other roots than hiveName are passed over. *damaged
// tells whether anything of it could not be understood (a line that is no header,
// comment, key or value, text that is no UTF-8, a value cut off at the end): the
// parts that could are in the tree all the same.
std::unique_ptr<RegNode> ParseHive(const std::string& bytes, const std::u16string& hiveName, bool* damaged) {
  bool ansi;
  std::u16string text = DecodeFile(bytes, &ansi);
  *damaged = !ansi && !IsValidUtf8(bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                                           static_cast<unsigned char>(bytes[1]) == 0xFE
                                       ? std::string_view()
                                       : std::string_view(bytes));
  auto root = std::make_unique<RegNode>();
  RegNode* current = nullptr;
  // Before the first key only the header may stand; the values of another root's
  // keys are passed over.
  bool seenLine = false, otherRoot = false;
  size_t pos = 0;
  std::u16string pending;
  while (pos <= text.size()) {
    size_t nl = text.find(u'\n', pos);
    std::u16string line(text.substr(pos, nl == std::u16string::npos ? std::u16string::npos : nl - pos));
    pos = nl == std::u16string::npos ? text.size() + 1 : nl + 1;
    while (!line.empty() && (line.back() == u'\r' || line.back() == u' ' || line.back() == u'\t')) line.pop_back();
    size_t lead = 0;
    while (lead < line.size() && (line[lead] == u' ' || line[lead] == u'\t')) ++lead;
    line.erase(0, lead);
    // Long binary values continue on the next line after a trailing backslash. The
    // pieces are appended as they come (linear in the value's length).
    const bool continued = !pending.empty();
    if (continued) {
      pending += line;
      line.swap(pending);
      pending.clear();
    }
    if (!line.empty() && line.back() == u'\\' && (continued || line.find(u"=hex") != std::u16string::npos)) {
      line.pop_back();
      pending.swap(line);  // not empty: it holds "=hex"
      continue;
    }
    if (line.empty() || line[0] == u';') continue;
    const bool first = !seenLine;
    seenLine = true;
    if (first && (line == u"Windows Registry Editor Version 5.00" || line == u"REGEDIT4")) continue;
    if (line[0] == u'[') {
      current = nullptr;
      otherRoot = false;
      size_t close = line.rfind(u']');
      if (close == std::u16string::npos) {
        *damaged = true;
        continue;
      }
      if (line[1] == u'-') {
        otherRoot = true;  // a deletion of an export file: nothing to take
        continue;
      }
      std::u16string full = line.substr(1, close - 1);
      Path path;
      size_t start = 0;
      while (start <= full.size()) {
        size_t bs = full.find(u'\\', start);
        std::u16string part = full.substr(start, bs == std::u16string::npos ? std::u16string::npos : bs - start);
        if (!part.empty()) path.push_back(part);
        if (bs == std::u16string::npos) break;
        start = bs + 1;
      }
      if (path.empty()) {
        *damaged = true;
        continue;
      }
      if (CompareNoCase(path[0], hiveName) != 0) {
        otherRoot = true;
        continue;
      }
      path.erase(path.begin());
      if (path.size() > kMaxKeyDepth) {
        std::fprintf(stderr, "Registry: a key %zu levels deep in %s is dropped (at most %zu)\n", path.size(),
                     Utf16ToUtf8(hiveName).c_str(), kMaxKeyDepth);
        otherRoot = true;  // its values go with it
        continue;
      }
      current = EnsureNode(root.get(), path, nullptr);
      continue;
    }
    if (!current) {
      if (!otherRoot) *damaged = true;
      continue;
    }
    RegValue v;
    if ((line[0] != u'"' && line[0] != u'@') || !ParseValueLine(line, ansi, &v)) {
      *damaged = true;
      continue;
    }
    if (RegValue* old = current->Value(v.name))
      *old = std::move(v);
    else
      current->values.push_back(std::move(v));
  }
  if (!pending.empty()) *damaged = true;  // a value continued past the end
  return root;
}

// ---- Files ----------------------------------------------------------------------------

std::string HiveFolder() { return SettingsFolder() + "/registry"; }

std::string HiveFile(int hive) { return HiveFolder() + "/" + Utf16ToUtf8(kHiveNames[hive]) + ".reg"; }

// Removes temporary files that a writer of this hive left when it crashed. Called while
// holding the hive's lock, so no writer is at work.
void RemoveStaleTemps(const std::string& dir, const std::string& base) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  // The temporary files of WriteFileReplacing.
  std::string prefix = "." + base + ".tmp";
  while (dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0 && std::strlen(e->d_name) > prefix.size())
      unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

struct Snapshot {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtim{};
  timespec ctim{};
  std::shared_ptr<const RegNode> tree;
};

std::mutex g_cacheMutex;
Snapshot g_cache[kHiveCount];

bool SameFile(const Snapshot& s, const std::string& path, const struct stat& st) {
  return s.tree && s.path == path && s.dev == st.st_dev && s.ino == st.st_ino && s.size == st.st_size &&
         s.mtim.tv_sec == st.st_mtim.tv_sec && s.mtim.tv_nsec == st.st_mtim.tv_nsec &&
         s.ctim.tv_sec == st.st_ctim.tv_sec && s.ctim.tv_nsec == st.st_ctim.tv_nsec;
}

void Remember(int hive, const std::string& path, const struct stat& st, std::shared_ptr<const RegNode> tree) {
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  Snapshot& s = g_cache[hive];
  s.path = path;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtim = st.st_mtim;
  s.ctim = st.st_ctim;
  s.tree = std::move(tree);
}

// The exclusive lock of a hive's writers (flock on a lock file beside the hive).
class HiveLock {
 public:
  explicit HiveLock(int hive) {
    std::string dir = HiveFolder();
    MakeDirs(dir, 0700);
    std::string path = dir + "/" + Utf16ToUtf8(kHiveNames[hive]) + ".lock";
    m_fd = OpenLocked(path, true);
  }
  ~HiveLock() {
    if (m_fd >= 0) close(m_fd);  // closing releases the lock
  }
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// A hive file longer than this is no file the system wrote (its settings take some
// kilobytes): it is read that far and taken as damaged.
constexpr size_t kMaxHiveBytes = 8u << 20;

// The hive file as it lies: its tree (a new hive when there is none), whether it was
// damaged (ParseHive; anything but a regular file of at most kMaxHiveBytes is, and gives
// a new hive), and its identity for the cache.
LONG ReadHiveFile(int hive, std::unique_ptr<RegNode>* tree, bool* damaged, struct stat* st) {
  const std::string path = HiveFile(hive);
  *damaged = false;
  if (stat(path.c_str(), st) != 0) {
    if (errno != ENOENT) return ERROR_CANTREAD;
    *tree = NewHive(hive);
    return ERROR_SUCCESS;
  }
  std::string bytes;
  switch (ReadRegularFile(path, &bytes, kMaxHiveBytes)) {
    case FileRead::Missing:
      *tree = NewHive(hive);
      return ERROR_SUCCESS;
    case FileRead::Failed:
      return ERROR_CANTREAD;
    case FileRead::NotRegular:
      *damaged = true;
      *tree = NewHive(hive);
      return ERROR_SUCCESS;
    case FileRead::TooLarge:
    case FileRead::Read:
      break;
  }
  *tree = ParseHive(bytes, kHiveNames[hive], damaged);
  if (bytes.size() >= kMaxHiveBytes) *damaged = true;
  return ERROR_SUCCESS;
}

// A damaged hive file is kept beside (the user is told of it once) and replaced by its
// good parts, under the writers' lock (taken here unless the caller holds it). When
// another process mended it meanwhile, *tree becomes what it wrote. Without the lock,
// or when the file cannot be kept, the good parts serve this reading only.
void MendHive(int hive, bool locked, std::unique_ptr<RegNode>* tree) {
  std::optional<HiveLock> lock;
  if (!locked) {
    lock.emplace(hive);
    if (!lock->Held()) return;
  }
  std::unique_ptr<RegNode> now;
  bool damaged = false;
  struct stat st{};
  if (ReadHiveFile(hive, &now, &damaged, &st) != ERROR_SUCCESS) return;
  if (!damaged) {
    *tree = std::move(now);
    return;
  }
  const std::string path = HiveFile(hive);
  if (KeepDamagedFile(path).empty()) return;
  RemoveStaleTemps(HiveFolder(), Utf16ToUtf8(kHiveNames[hive]) + ".reg");
  const TextStyle style{true, false, u"\n"};
  *tree = std::move(now);
  WriteFileReplacing(path, Utf16ToUtf8(ToText(kHiveNames[hive], **tree, style)), 0600);
}

// The hive as stored now. A missing file is a new hive; a damaged one is mended
// (MendHive). With useCache, an unchanged file is not parsed again. locked: the caller
// holds the hive's lock.
LONG LoadHive(int hive, bool useCache, std::shared_ptr<const RegNode>* tree, bool locked = false) {
  const std::string path = HiveFile(hive);
  if (useCache) {
    struct stat st{};
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    if (stat(path.c_str(), &st) == 0 && SameFile(g_cache[hive], path, st)) {
      *tree = g_cache[hive].tree;
      return ERROR_SUCCESS;
    }
  }
  std::unique_ptr<RegNode> parsed;
  bool damaged = false;
  struct stat st{};
  LONG rc = ReadHiveFile(hive, &parsed, &damaged, &st);
  if (rc != ERROR_SUCCESS) return rc;
  if (damaged) {
    MendHive(hive, locked, &parsed);
    // The file as it is now: mended, or still the damaged one (parsed again when it
    // changes).
    if (stat(path.c_str(), &st) != 0) st = {};
  }
  std::shared_ptr<const RegNode> shared(std::move(parsed));
  if (st.st_ino != 0) Remember(hive, path, st, shared);
  *tree = std::move(shared);
  return ERROR_SUCCESS;
}

// Read-modify-write of a hive under its lock. change(root, &changed) returns a result
// code; the file is written only when it reports a change.
template <class F>
LONG ModifyHive(int hive, F&& change) {
  HiveLock lock(hive);
  if (!lock.Held()) return ERROR_CANTWRITE;
  std::shared_ptr<const RegNode> current;
  LONG rc = LoadHive(hive, false, &current, true);
  if (rc != ERROR_SUCCESS) return rc;
  std::unique_ptr<RegNode> tree = current->Clone();
  bool changed = false;
  rc = change(*tree, changed);
  if (rc != ERROR_SUCCESS || !changed) return rc;
  std::string path = HiveFile(hive);
  std::string dir = HiveFolder();
  RemoveStaleTemps(dir, Utf16ToUtf8(kHiveNames[hive]) + ".reg");
  TextStyle style{true, false, u"\n"};
  if (!WriteFileReplacing(path, Utf16ToUtf8(ToText(kHiveNames[hive], *tree, style)), 0600)) return ERROR_CANTWRITE;
  struct stat st{};
  if (stat(path.c_str(), &st) == 0) Remember(hive, path, st, std::shared_ptr<const RegNode>(std::move(tree)));
  return ERROR_SUCCESS;
}

// ---- Handles --------------------------------------------------------------------------

struct KeyObject {
  int hive;
  Path path;
  REGSAM sam;
};

std::mutex g_handleMutex;
std::unordered_set<KeyObject*> g_handles;

int PredefinedHive(HKEY k) {
  if (k == HKEY_CLASSES_ROOT) return kClassesRoot;
  if (k == HKEY_CURRENT_USER) return kCurrentUser;
  if (k == HKEY_LOCAL_MACHINE) return kLocalMachine;
  return -1;
}

bool Resolve(HKEY k, KeyObject* out) {
  int hive = PredefinedHive(k);
  if (hive >= 0) {
    *out = KeyObject{hive, Path(), KEY_ALL_ACCESS};
    return true;
  }
  std::lock_guard<std::mutex> lock(g_handleMutex);
  auto it = g_handles.find(reinterpret_cast<KeyObject*>(k));
  if (it == g_handles.end()) return false;
  *out = **it;
  return true;
}

HKEY NewHandle(const KeyObject& key) {
  auto* obj = new KeyObject(key);
  std::lock_guard<std::mutex> lock(g_handleMutex);
  g_handles.insert(obj);
  return reinterpret_cast<HKEY>(obj);
}

// Splits a subkey path at backslashes. A leading backslash is refused, as is a key name
// longer than 255 characters or holding a control character.
LONG SplitSubKey(LPCWSTR subKey, Path* out) {
  out->clear();
  if (!subKey) return ERROR_SUCCESS;
  std::u16string_view s(subKey);
  if (!s.empty() && s[0] == u'\\') return ERROR_BAD_PATHNAME;
  size_t start = 0;
  while (start <= s.size()) {
    size_t bs = s.find(u'\\', start);
    std::u16string_view part = s.substr(start, bs == std::u16string_view::npos ? std::u16string_view::npos : bs - start);
    if (!part.empty()) {
      if (part.size() > 255) return ERROR_INVALID_PARAMETER;
      for (char16_t c : part)
        if (c < 0x20) return ERROR_INVALID_PARAMETER;
      out->emplace_back(part);
    }
    if (bs == std::u16string_view::npos) break;
    start = bs + 1;
  }
  return ERROR_SUCCESS;
}

LONG Join(const KeyObject& base, LPCWSTR subKey, Path* full) {
  Path rel;
  LONG rc = SplitSubKey(subKey, &rel);
  if (rc != ERROR_SUCCESS) return rc;
  if (base.path.size() + rel.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
  *full = base.path;
  full->insert(full->end(), rel.begin(), rel.end());
  return ERROR_SUCCESS;
}

// The key of a handle in a snapshot; *rc is ERROR_KEY_DELETED when it no longer exists.
const RegNode* KeyNode(const KeyObject& key, std::shared_ptr<const RegNode>* tree, LONG* rc) {
  *rc = LoadHive(key.hive, true, tree);
  if (*rc != ERROR_SUCCESS) return nullptr;
  const RegNode* n = FindNode(tree->get(), key.path);
  if (!n) *rc = ERROR_KEY_DELETED;
  return n;
}

// The first steps of opening hKey\subKey: the handle resolved, the path joined, the base
// key present; *exists tells whether the subkey is there. *result is cleared.
LONG LocateSubKey(HKEY hKey, LPCWSTR subKey, PHKEY result, KeyObject* base, Path* full, bool* exists) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (!Resolve(hKey, base)) return ERROR_INVALID_HANDLE;
  LONG rc = Join(*base, subKey, full);
  if (rc != ERROR_SUCCESS) return rc;
  std::shared_ptr<const RegNode> tree;
  if (!KeyNode(*base, &tree, &rc)) return rc;
  *exists = FindNode(tree.get(), *full) != nullptr;
  return ERROR_SUCCESS;
}

std::u16string ValueName(LPCWSTR name) { return name ? std::u16string(name) : std::u16string(); }

// The key of a handle for reading: the handle checked for the access asked, the key found
// in the current snapshot of its hive.
LONG ReadKey(HKEY hKey, REGSAM need, std::shared_ptr<const RegNode>* tree, const RegNode** node) {
  KeyObject key;
  if (!Resolve(hKey, &key)) return ERROR_INVALID_HANDLE;
  if (!(key.sam & need)) return ERROR_ACCESS_DENIED;
  LONG rc;
  *node = KeyNode(key, tree, &rc);
  return rc;
}

// A name into a caller's buffer of *cch characters; *cch becomes its length.
LONG CopyName(const std::u16string& n, LPWSTR out, LPDWORD cch) {
  if (n.size() + 1 > *cch) return ERROR_MORE_DATA;
  std::memcpy(out, n.data(), n.size() * sizeof(char16_t));
  out[n.size()] = 0;
  *cch = static_cast<DWORD>(n.size());
  return ERROR_SUCCESS;
}

LONG CopyData(const RegValue& v, LPDWORD type, LPBYTE data, LPDWORD cbData) {
  if (data && !cbData) return ERROR_INVALID_PARAMETER;
  if (type) *type = v.type;
  DWORD size = static_cast<DWORD>(v.data.size());
  if (!cbData) return ERROR_SUCCESS;
  if (data) {
    if (*cbData < size) {
      *cbData = size;
      return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(data, v.data.data(), size);
  }
  *cbData = size;
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegQueryText(HKEY hKey, LPCWSTR subKey, LPCWSTR valueName, std::u16string* text, size_t maxChars) {
  if (!text) return ERROR_INVALID_PARAMETER;
  text->clear();
  HKEY opened = nullptr;
  if (subKey && *subKey) {
    LONG rc = RegOpenKeyExW(hKey, subKey, 0, KEY_QUERY_VALUE, &opened);
    if (rc != ERROR_SUCCESS) return rc;
    hKey = opened;
  }
  std::shared_ptr<const RegNode> tree;
  const RegNode* node = nullptr;
  LONG rc = ReadKey(hKey, KEY_QUERY_VALUE, &tree, &node);
  if (opened) RegCloseKey(opened);
  if (rc != ERROR_SUCCESS) return rc;
  const RegValue* v = node->Value(ValueName(valueName));
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (v->type != REG_SZ && v->type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
  std::u16string value = LeBytesToUtf16(v->data, true);
  if (value.size() > maxChars) return ERROR_MORE_DATA;
  *text = std::move(value);
  return ERROR_SUCCESS;
}

LONG RegSetText(HKEY hKey, LPCWSTR subKey, LPCWSTR valueName, std::u16string_view text) {
  HKEY created = nullptr;
  if (subKey && *subKey) {
    LONG rc = RegCreateKeyExW(hKey, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &created,
                              nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    hKey = created;
  }
  std::string bytes = Utf16ToLeBytes(text);
  bytes.append(2, '\0');
  LONG rc = RegSetValueExW(hKey, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size()));
  if (created) RegCloseKey(created);
  return rc;
}

std::string RegHiveFile(HKEY root) {
  int hive = PredefinedHive(root);
  return hive < 0 ? std::string() : HiveFile(hive);
}

LONG RegExportKey(HKEY hKey, LPCWSTR subKey, const std::string& filePath, RegExportFormat format) {
  KeyObject base;
  if (!Resolve(hKey, &base)) return ERROR_INVALID_HANDLE;
  Path full;
  LONG rc = Join(base, subKey, &full);
  if (rc != ERROR_SUCCESS) return rc;
  std::shared_ptr<const RegNode> tree;
  rc = LoadHive(base.hive, true, &tree);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<const RegNode*> chain;
  const RegNode* node = FindNode(tree.get(), full, &chain);
  if (!node) return ERROR_FILE_NOT_FOUND;
  // The key's full name, with the names as stored.
  std::u16string name = kHiveNames[base.hive];
  for (const RegNode* n : chain) name += u"\\" + n->name;
  bool ansi = format == RegExportFormat::Ansi;
  TextStyle style{false, ansi, u"\r\n"};
  std::u16string text = ToText(name, *node, style);
  text += u"\r\n";
  std::string bytes = ansi ? Utf16ToAnsi(text) : "\xFF\xFE" + Utf16ToLeBytes(text);
  return WriteFileReplacing(filePath, bytes, 0600) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

}  // namespace kel

using kel::KeyObject;

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM sam, const void*, PHKEY result,
                     LPDWORD disposition) {
  KeyObject base;
  kel::Path full;
  bool exists = false;
  LONG rc = kel::LocateSubKey(hKey, subKey, result, &base, &full, &exists);
  if (rc != ERROR_SUCCESS) return rc;
  bool created = false;
  if (!exists) {
    if (!(base.sam & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    rc = kel::ModifyHive(base.hive, [&](kel::RegNode& root, bool& changed) -> LONG {
      if (!kel::FindNode(&root, base.path)) return ERROR_KEY_DELETED;
      kel::EnsureNode(&root, full, &created);
      changed = created;
      return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = kel::NewHandle(KeyObject{base.hive, full, sam});
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR subKey, DWORD, REGSAM sam, PHKEY result) {
  KeyObject base;
  kel::Path full;
  bool exists = false;
  LONG rc = kel::LocateSubKey(hKey, subKey, result, &base, &full, &exists);
  if (rc != ERROR_SUCCESS) return rc;
  if (!exists) return ERROR_FILE_NOT_FOUND;
  *result = kel::NewHandle(KeyObject{base.hive, full, sam});
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
  if (kel::PredefinedHive(hKey) >= 0) return ERROR_SUCCESS;
  KeyObject* obj = reinterpret_cast<KeyObject*>(hKey);
  {
    std::lock_guard<std::mutex> lock(kel::g_handleMutex);
    if (kel::g_handles.erase(obj) == 0) return ERROR_INVALID_HANDLE;
  }
  delete obj;
  return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD cbData) {
  std::shared_ptr<const kel::RegNode> tree;
  const kel::RegNode* node = nullptr;
  LONG rc = kel::ReadKey(hKey, KEY_QUERY_VALUE, &tree, &node);
  if (rc != ERROR_SUCCESS) return rc;
  const kel::RegValue* v = node->Value(kel::ValueName(name));
  if (!v) return ERROR_FILE_NOT_FOUND;
  return kel::CopyData(*v, type, data, cbData);
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD cbData) {
  KeyObject key;
  if (!kel::Resolve(hKey, &key)) return ERROR_INVALID_HANDLE;
  if (!(key.sam & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (!data && cbData) return ERROR_INVALID_PARAMETER;
  std::u16string valueName = kel::ValueName(name);
  if (valueName.size() > 16383) return ERROR_INVALID_PARAMETER;
  std::string bytes(reinterpret_cast<const char*>(data), data ? cbData : 0);
  return kel::ModifyHive(key.hive, [&](kel::RegNode& root, bool& changed) -> LONG {
    kel::RegNode* node = kel::FindNode(&root, key.path);
    if (!node) return ERROR_KEY_DELETED;
    kel::RegValue* v = node->Value(valueName);
    if (v) {
      changed = v->type != type || v->data != bytes;
      v->type = type;
      v->data = bytes;
    } else {
      node->values.push_back(kel::RegValue{valueName, type, bytes});
      changed = true;
    }
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR name) {
  KeyObject key;
  if (!kel::Resolve(hKey, &key)) return ERROR_INVALID_HANDLE;
  if (!(key.sam & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::u16string valueName = kel::ValueName(name);
  return kel::ModifyHive(key.hive, [&](kel::RegNode& root, bool& changed) -> LONG {
    kel::RegNode* node = kel::FindNode(&root, key.path);
    if (!node) return ERROR_KEY_DELETED;
    for (auto it = node->values.begin(); it != node->values.end(); ++it) {
      if (kel::CompareNoCase(it->name, valueName) == 0) {
        node->values.erase(it);
        changed = true;
        return ERROR_SUCCESS;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  });
}

namespace {

// Deletes hKey\subKey: with a tree, everything below it too; without, only a key that has
// no subkeys. A null subkey with a tree empties hKey itself.
LONG DeleteKey(HKEY hKey, LPCWSTR subKey, bool tree) {
  KeyObject base;
  if (!kel::Resolve(hKey, &base)) return ERROR_INVALID_HANDLE;
  if (!subKey && !tree) return ERROR_INVALID_PARAMETER;
  kel::Path full;
  LONG rc = kel::Join(base, subKey, &full);
  if (rc != ERROR_SUCCESS) return rc;
  bool emptyOnly = tree && !subKey;
  if (full.empty() && !emptyOnly) return ERROR_ACCESS_DENIED;  // a hive root stays
  return kel::ModifyHive(base.hive, [&](kel::RegNode& root, bool& changed) -> LONG {
    if (!kel::FindNode(&root, base.path)) return ERROR_KEY_DELETED;
    kel::RegNode* node = kel::FindNode(&root, full);
    if (!node) return ERROR_FILE_NOT_FOUND;
    if (emptyOnly) {
      changed = !node->values.empty() || !node->children.empty();
      node->values.clear();
      node->children.clear();
      return ERROR_SUCCESS;
    }
    if (!tree && !node->children.empty()) return ERROR_ACCESS_DENIED;
    kel::Path parentPath(full.begin(), full.end() - 1);
    kel::FindNode(&root, parentPath)->children.erase(full.back());
    changed = true;
    return ERROR_SUCCESS;
  });
}

}  // namespace

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR subKey) { return DeleteKey(hKey, subKey, false); }

LONG RegDeleteTreeW(HKEY hKey, LPCWSTR subKey) { return DeleteKey(hKey, subKey, true); }

LONG RegEnumKeyExW(HKEY hKey, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD, LPWSTR keyClass,
                   LPDWORD cchClass, FILETIME* lastWriteTime) {
  if (!name || !cchName) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<const kel::RegNode> tree;
  const kel::RegNode* node = nullptr;
  LONG rc = kel::ReadKey(hKey, KEY_ENUMERATE_SUB_KEYS, &tree, &node);
  if (rc != ERROR_SUCCESS) return rc;
  if (index >= node->children.size()) return ERROR_NO_MORE_ITEMS;
  auto it = node->children.begin();
  std::advance(it, index);
  rc = kel::CopyName(it->second->name, name, cchName);
  if (rc != ERROR_SUCCESS) return rc;
  if (keyClass && cchClass && *cchClass) keyClass[0] = 0;
  if (cchClass) *cchClass = 0;
  if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LONG RegEnumValueW(HKEY hKey, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD, LPDWORD type, LPBYTE data,
                   LPDWORD cbData) {
  if (!name || !cchName) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<const kel::RegNode> tree;
  const kel::RegNode* node = nullptr;
  LONG rc = kel::ReadKey(hKey, KEY_QUERY_VALUE, &tree, &node);
  if (rc != ERROR_SUCCESS) return rc;
  if (index >= node->values.size()) return ERROR_NO_MORE_ITEMS;
  const kel::RegValue& v = node->values[index];
  rc = kel::CopyName(v.name, name, cchName);
  if (rc != ERROR_SUCCESS) return rc;
  return kel::CopyData(v, type, data, cbData);
}
