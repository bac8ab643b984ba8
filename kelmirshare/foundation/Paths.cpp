/*
 * Turns path text into absolute POSIX paths and decides whether one lies inside another. A path is
 * split into parts, edited as a stack and joined again: NormalizePath works on the text alone,
 * while CanonicalPath also asks the file system about links. IsPathInside compares two canonical
 * results, and MakePathInside passes its joined path through that test. Nothing is kept between
 * calls, but results depend on the current folder and the links present at that moment.
 */
#include "kelmirshare/foundation/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>


namespace kel {
namespace {

std::string CurrentFolder() {
  std::string buf(4096, '\0');
  // ERANGE means the buffer is too small, so it doubles (4096, then 8192); another error falls
  // back to the root.
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.c_str());
}

std::string MakeAbsolute(const std::string& p) {
  if (!p.empty() && p[0] == '/') return p;
  std::string cwd = CurrentFolder();
  return p.empty() ? cwd : cwd + "/" + p;
}

std::vector<std::string> SplitSlashes(const std::string& p) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= p.size()) {
    // Empty parts are dropped, so "/a//b/" gives "a" and "b".
    size_t s = p.find('/', start);
    std::string part = p.substr(start, s == std::string::npos ? std::string::npos : s - start);
    if (!part.empty()) parts.push_back(part);
    if (s == std::string::npos) break;
    start = s + 1;
  }
  return parts;
}

std::string JoinParts(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  return out;
}

}  // namespace

CString AppendPath(const CString& folder, const CString& name) {
  if (folder.IsEmpty()) return name;
  // A folder with both kinds of separator, or with neither, gets a slash.
  bool backslashes = folder.Find(u'\\') >= 0 && folder.Find(u'/') < 0;
  CString out = folder;
  if (!IsPathSeparator(out[out.GetLength() - 1])) out += backslashes ? u'\\' : u'/';
  int skip = 0;
  while (skip < name.GetLength() && IsPathSeparator(name[skip])) ++skip;
  out += name.Mid(skip);
  return out;
}

std::string NormalizePath(const std::string& posixPath) {
  std::vector<std::string> out;
  for (const auto& part : SplitSlashes(MakeAbsolute(posixPath))) {
    if (part == ".") continue;
    if (part == "..") {
      // At the root ".." has nothing to remove: "/a/../../b" becomes "/b".
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(part);
  }
  return JoinParts(out);
}

bool CanonicalPath(const std::string& posixPath, std::string* out) {
  if (posixPath.empty()) return false;
  std::vector<std::string> parts0 = SplitSlashes(MakeAbsolute(posixPath));
  std::deque<std::string> todo(parts0.begin(), parts0.end());
  std::vector<std::string> done;  // the resolved path so far; every existing part is real
  int links = 0;
  while (!todo.empty()) {
    std::string part = todo.front();
    todo.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      // Links in done are already replaced, so ".." leaves the link's target: with /a/l pointing
      // to /x/y, "/a/l/../f" gives "/x/f", where NormalizePath gives "/a/f".
      if (!done.empty()) done.pop_back();
      continue;
    }
    done.push_back(part);
    std::string candidate = JoinParts(done);
    struct stat st{};
    if (lstat(candidate.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) continue;  // not there (yet): taken as written
      return false;
    }
    if (!S_ISLNK(st.st_mode)) continue;
    // The 41st link fails the call, which ends link loops.
    if (++links > 40) return false;
    // The extra byte shows truncation: a target that fills the buffer may be cut and is refused.
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    ssize_t n = readlink(candidate.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return false;
    target.resize(static_cast<size_t>(n));
    // A relative target starts from the link's folder, so the link's own name goes; an absolute
    // one starts from the root.
    done.pop_back();
    if (!target.empty() && target[0] == '/') done.clear();
    std::vector<std::string> more = SplitSlashes(target);
    todo.insert(todo.begin(), more.begin(), more.end());
  }
  *out = JoinParts(done);
  return true;
}

bool IsPathInside(const CString& folder, const CString& path) {
  std::string f, p;
  std::string pf = ToPosixPath(folder), pp = ToPosixPath(path);
  if (pf.empty() || pp.empty() || !CanonicalPath(pf, &f) || !CanonicalPath(pp, &p)) return false;
  // The root already ends in the slash that the general test expects after the folder.
  if (f == "/") return p.size() > 1;
  // The slash check keeps "/a/bc" out of "/a/b".
  return p.size() > f.size() + 1 && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

CString MakePathInside(const CString& folder, const CString& relative) {
  std::u16string_view r = relative.View();
  if (r.empty() || IsPathSeparator(r[0]) || HasDriveLetter(r)) return CString();
  std::string pf = ToPosixPath(folder);
  if (pf.empty()) return CString();
  std::string joined = NormalizePath(pf + "/" + ToPosixPath(relative));
  CString result = FromPosixPath(joined);
  return IsPathInside(folder, result) ? result : CString();
}

}  // namespace kel
