// The names of the themes' mount (ThemeFs.h), in one place for the mount itself and
// for the commands that are given a path inside it: the root lists the themes, a
// theme its folders, its articles and its documents in no folder, a folder its
// subfolders and the articles filed in it. A document is its stored file; any other
// article is a small entry "TITLE.kelmir" naming its theme and id, which the
// desktop opens with this program's property sheet (VyxShell --properties).
//
// A path inside a mount is never looked at through the mount here: the tree reads the
// data store itself, and a document's file that lies in a mount stands for the file
// of the document it names there.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "integrations/vyxshell/ShellFolder.h"

namespace VyxShell {

// The extension and the content type of the article entries.
inline constexpr const char* kEntryExtension = ".kelmir";
inline constexpr const char* kEntryMimeType = "application/x-kelmir-article";

enum class MountKind { Root, Folder, Document, Entry };

struct MountNode {
  MountKind kind = MountKind::Root;
  VyxShellItem item;        // Root, Folder: the tree's item
  VyxShellArticle article;  // Document, Entry
  long themeId = 0, folderId = 0;  // where the article is shown
};

// The text of an article's entry.
std::string EntryText(const MountNode& node);
// The theme and article an entry's text names; false when it names none.
bool ReadEntryText(const std::string& text, long* themeId, long* articleId);

class CMountTree {
 public:
  // How long a folder's listing is taken from the cache before the data store is read
  // again (the kernel keeps names and attributes as long).
  static constexpr auto kListingLife = std::chrono::seconds(1);

  // mountPoints: the folders the themes are mounted on (canonical), whose insides a
  // document's file is never looked up through.
  explicit CMountTree(std::vector<std::string> mountPoints = {}) : m_mountPoints(std::move(mountPoints)) {}

  // The node of a path inside the mount ("/" the root; "/Theme/Folder/name"); 0, or
  // -ENOENT, -ENOTDIR.
  int Resolve(const std::string& path, MountNode& node);
  // The names of a theme's or folder's listing with their nodes.
  const std::map<std::string, MountNode>& List(const VyxShellItem& item);
  // The listing of a theme or folder is read again at its next use.
  void Forget(long themeId, long folderId);

  // The file a document's stored link stands for, never inside a mount: a link that
  // leads into one (by its name or through symbolic links) is the file of the
  // document it names there. Empty when it stands for none (an entry or a folder, a
  // name no longer there, links that lead round in a circle).
  std::string DocumentFile(const CString& docLink);

  const std::vector<std::string>& MountPoints() const { return m_mountPoints; }

 private:
  struct Listing {
    std::map<std::string, MountNode> entries;
    std::chrono::steady_clock::time_point at;
  };
  std::string DocumentFile(const std::string& path, int depth);

  std::vector<std::string> m_mountPoints;
  std::map<std::pair<long, long>, Listing> m_listings;
};

// Where a path leads, its symbolic links followed one by one without ever looking at
// anything inside the mount points (not even the points themselves): either a path
// outside them (inside empty), or the mount point it reaches (mountPoint) with the rest
// of the path inside it ("/..."). False when the links lead round in a circle.
bool ResolveBesideMounts(const std::string& absolutePath, const std::vector<std::string>& mountPoints,
                         std::string* outside, std::string* mountPoint, std::string* inside);

// What a path shows when it lies in a themes' mount, looked up in the tree (never
// through the mount): 0 with the node; 1 when it lies in no mount of the tree's mount
// points; -ENOENT or -ENOTDIR when it lies in one but shows nothing there.
int FindInMount(const std::string& absolutePath, CMountTree& tree, MountNode* node);

// The folders the themes are mounted on now (this user's mounts of the type
// "fuse.kelmir"), canonical.
std::vector<std::string> ThemesMountPoints();

// The path made canonical as the user named it: "." and ".." parts and doubled "/"
// are taken out, a ".." after a symbolic link going to the parent of where the link
// leads (as the system itself goes), while a link the path merely passes through, or
// ends in, stays as named.
std::string CanonicalPath(const std::string& absolutePath);

}  // namespace VyxShell
