/*
 * Shows themes, folders and articles as a file tree and finds the way between its paths and real
 * files. List builds the names of one folder and keeps them for kListingLife, and Resolve walks a
 * path through List one part at a time. DocumentFile and FindInMount first let ResolveBesideMounts
 * split a path at a themes mount, then resolve the inner part in the tree. EntryText and
 * ReadEntryText write and read the small text that stands for an article.
 */
#include "integrations/vyxshell/MountTree.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <set>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "platform/paths/Folders.h"
#include "platform/paths/PathText.h"
#include "platform/text/Codec.h"

namespace VyxShell {
namespace {

// How many symbolic links one path may pass (as the system allows).
constexpr int kMaxLinks = 40;
// How many documents whose files lie in a mount lead on to one another before the
// chain counts as a circle.
constexpr int kMaxDocumentHops = 8;

// A name of the mount from a title: no "/" inside, no hidden or special name.
std::string SafeName(const std::u16string& title) {
  // The title ".a/b" becomes "_a_b". Since "." and ".." cannot come out, no entry can be mistaken
  // for the folder itself or its parent.
  std::string name = kel::Utf16ToUtf8(title);
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  if (name.empty() || name == "." || name == "..") return "_";
  if (name[0] == '.') name[0] = '_';
  return name;
}

std::string ExtensionOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // "a.b/c", ".rc" and "c." have no extension; "c.tar.gz" has ".gz". The result keeps its dot.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0 || dot + 1 == name.size())
    return {};
  return name.substr(dot);
}

// name, or "name (id).ext" when it is taken in the listing.
std::string UniqueName(const std::string& name, const std::string& extension, long id,
                       const std::map<std::string, MountNode>& taken) {
  // extension must be the end of name, as its length is cut off there: with "a.doc" taken, id 12
  // gives "a (12).doc".
  if (!taken.count(name)) return name;
  const std::string stem = name.substr(0, name.size() - extension.size());
  return stem + " (" + std::to_string(id) + ")" + extension;
}

std::deque<std::string> Parts(const std::string& path) {
  std::deque<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    const size_t slash = path.find('/', at);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > at) parts.push_back(path.substr(at, end - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return parts;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // The root is the empty string here, so "/a" and "" both give "", and ".." never climbs above
  // it.
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string ReadLink(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// A field of /proc/self/mountinfo: "\040" and the like stand for the byte.
std::string Unescaped(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      // "\040" is octal 40, the value 32, a blank. A backslash without three octal digits after it
      // is kept as it stands.
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

}  // namespace

std::string EntryText(const MountNode& node) {
  std::string title = kel::Utf16ToUtf8(node.article.title);
  // A line break in the title would start a new line, which ReadEntryText could take for a Theme
  // or Article key.
  for (char& c : title)
    if (c == '\n' || c == '\r') c = ' ';
  return "[Kelmir Article]\nTheme=" + std::to_string(node.themeId) + "\nFolder=" + std::to_string(node.folderId) +
         "\nArticle=" + std::to_string(node.article.id) + "\nTitle=" + title + "\n";
}

bool ReadEntryText(const std::string& text, long* themeId, long* articleId) {
  if (text.rfind("[Kelmir Article]\n", 0) != 0) return false;
  long theme = 0, article = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key != "Theme" && key != "Article") continue;
    // One bad number refuses the whole text; the caller's variables are written only after both
    // ids are found above 0.
    if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos) return false;
    (key == "Theme" ? theme : article) = std::stol(value);
  }
  if (theme <= 0 || article <= 0) return false;
  *themeId = theme;
  *articleId = article;
  return true;
}

const std::map<std::string, MountNode>& CMountTree::List(const VyxShellItem& item) {
  const std::pair<long, long> key{item.themeId, item.folderId};
  const auto now = std::chrono::steady_clock::now();
  auto found = m_listings.find(key);
  // The kept listing is returned by reference. Forget for this key or a later rebuild removes or
  // replaces it, so callers must not hold the reference across those.
  if (found != m_listings.end() && now - found->second.at < kListingLife) return found->second.entries;
  Listing listing;
  listing.at = now;
  for (const VyxShellItem& child : EnumItems(item, kEnumFolders)) {
    MountNode node;
    node.kind = MountKind::Folder;
    node.item = child;
    listing.entries.emplace(
        UniqueName(SafeName(child.name), {}, child.folderId ? child.folderId : child.themeId, listing.entries), node);
  }
  std::vector<VyxShellArticle> articles = ViewArticles(item);
  if (item.IsTheme()) {
    // A file copied into the theme itself is stored in no folder, as a drop on the
    // theme stores it: the theme lists such documents beside its folders.
    std::vector<VyxShellArticle> unfiled = UnfiledDocuments(item.themeId);
    articles.insert(articles.end(), unfiled.begin(), unfiled.end());
  }
  std::set<long> listed;
  for (const VyxShellArticle& article : articles) {
    if (article.type == QelDataMan::artFolder) continue;  // listed above
    if (!listed.insert(article.id).second) continue;      // in both walks
    MountNode node;
    node.article = article;
    node.themeId = item.themeId;
    node.folderId = item.folderId;
    std::string name = SafeName(article.title), extension;
    if (article.type == QelDataMan::artDocument) {
      node.kind = MountKind::Document;
      extension = ExtensionOf(kel::ToPosixPath(article.docLink));
      // The comparison minds case: for a ".doc" file "Plan" becomes "Plan.doc", "Plan.doc" stays,
      // and "Plan.DOC" becomes "Plan.DOC.doc".
      if (ExtensionOf(name) != extension) name += extension;
    } else {
      node.kind = MountKind::Entry;
      extension = kEntryExtension;
      name += extension;
    }
    listing.entries.emplace(UniqueName(name, extension, article.id, listing.entries), node);
  }
  // The new listing replaces the old one only when complete, so an exception on the way leaves the
  // old one in place.
  return (m_listings[key] = std::move(listing)).entries;
}

void CMountTree::Forget(long themeId, long folderId) { m_listings.erase(std::make_pair(themeId, folderId)); }

int CMountTree::Resolve(const std::string& path, MountNode& node) {
  // The path "/" has no parts and gives the root with 0. On an error node holds the last entry
  // reached, so the return value must be tested first.
  node = MountNode();
  for (const std::string& part : Parts(path)) {
    if (node.kind != MountKind::Root && node.kind != MountKind::Folder) return -ENOTDIR;
    const auto& entries = List(node.item);
    auto found = entries.find(part);
    if (found == entries.end()) return -ENOENT;
    node = found->second;
  }
  return 0;
}

std::string CMountTree::DocumentFile(const CString& docLink) { return DocumentFile(kel::ToPosixPath(docLink), 0); }

std::string CMountTree::DocumentFile(const std::string& path, int depth) {
  if (path.empty() || path[0] != '/') return {};
  std::string outside, point, inside;
  if (!ResolveBesideMounts(path, m_mountPoints, &outside, &point, &inside)) return {};
  if (point.empty()) return outside;
  // A file shown in a mount: the file of the document it is, looked up in this tree
  // (every mount of the themes shows the same).
  if (depth >= kMaxDocumentHops) return {};
  MountNode node;
  if (Resolve(inside, node) != 0 || node.kind != MountKind::Document) return {};
  // The document's own file may lie in a mount again, so the search goes one hop deeper. Without
  // the count, two documents leading to each other would recurse without end.
  return DocumentFile(kel::ToPosixPath(node.article.docLink), depth + 1);
}

// Walks the path part by part, but compares each candidate with the mount points before lstat, so
// nothing in a listed mount is touched. On true either outside is set, or mountPoint and inside
// are; false means too many links or an unreadable one. A part that does not exist counts as no
// link, so paths to missing files resolve too.
bool ResolveBesideMounts(const std::string& absolutePath, const std::vector<std::string>& mountPoints,
                         std::string* outside, std::string* mountPoint, std::string* inside) {
  outside->clear();
  mountPoint->clear();
  inside->clear();
  std::deque<std::string> todo = Parts(absolutePath);
  const std::set<std::string> points(mountPoints.begin(), mountPoints.end());
  std::string current;  // what was walked, free of links ("" the root)
  int links = 0;
  while (!todo.empty()) {
    const std::string part = todo.front();
    todo.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      current = ParentOf(current);
      continue;
    }
    const std::string candidate = current + "/" + part;
    if (points.count(candidate)) {
      *mountPoint = candidate;
      for (const std::string& rest : todo) *inside += "/" + rest;
      if (inside->empty()) *inside = "/";
      return true;
    }
    if (!IsSymbolicLink(candidate)) {
      current = candidate;
      continue;
    }
    if (++links > kMaxLinks) return false;
    const std::string target = ReadLink(candidate);
    if (target.empty()) return false;
    std::deque<std::string> more = Parts(target);
    // The target's parts go in front of what is left. A relative target starts at the link's
    // folder, which current still is: "/a/l/c" with l leading to "../b" gives "/b/c". An absolute
    // one starts at the root.
    todo.insert(todo.begin(), more.begin(), more.end());
    if (target[0] == '/') current.clear();
  }
  *outside = current.empty() ? "/" : current;
  return true;
}

// Returns 1 for a path in no mount, else what Resolve answers: 0 or a negative errno value.
int FindInMount(const std::string& absolutePath, CMountTree& tree, MountNode* node) {
  std::string outside, point, inside;
  // Links that lead round in a circle lead into no mount (the file is not there).
  if (!ResolveBesideMounts(absolutePath, tree.MountPoints(), &outside, &point, &inside) || point.empty()) return 1;
  return tree.Resolve(inside, *node);
}

std::vector<std::string> ThemesMountPoints() {
  std::vector<std::string> points;
  std::ifstream info("/proc/self/mountinfo");
  std::string line;
  while (std::getline(info, line)) {
    // "id parent major:minor root mountpoint options [fields...] - type source super"
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::deque<std::string> before, after;
    size_t at = 0;
    for (std::deque<std::string>* fields : {&before, &after}) {
      const std::string text = fields == &before ? line.substr(0, dash) : line.substr(dash + 3);
      at = 0;
      while (at < text.size()) {
        size_t space = text.find(' ', at);
        if (space == std::string::npos) space = text.size();
        if (space > at) fields->push_back(text.substr(at, space - at));
        at = space + 1;
      }
    }
    // Optional fields stand before the dash in varying number, so the mount point is counted from
    // the front and the type from behind the dash. Unescaping waits until after the split, as a
    // blank in the folder's name would cut it in two.
    if (before.size() < 5 || after.empty() || after[0] != "fuse.kelmir") continue;
    points.push_back(Unescaped(before[4]));
  }
  return points;
}

// Keeps links as named and follows one only when ".." comes right after it: with /a/l leading to
// "/x/y", "/a/l/../b" gives "/x/b", while "/a/c/../b" with a plain folder c gives "/a/b". A link
// that realpath cannot follow just loses its own name.
std::string CanonicalPath(const std::string& absolutePath) {
  std::vector<std::string> named;
  auto joined = [&named] {
    std::string path;
    for (const std::string& part : named) path += "/" + part;
    return path.empty() ? std::string("/") : path;
  };
  for (const std::string& part : Parts(absolutePath)) {
    if (part == ".") continue;
    if (part != "..") {
      named.push_back(part);
      continue;
    }
    if (named.empty()) continue;
    const std::string here = joined();
    if (IsSymbolicLink(here)) {
      // The parent of where the link leads, as the system goes.
      char real[PATH_MAX];
      if (::realpath(here.c_str(), real)) {
        named = {};
        for (const std::string& p : Parts(real)) named.push_back(p);
      }
    }
    if (!named.empty()) named.pop_back();
  }
  return joined();
}

}  // namespace VyxShell
