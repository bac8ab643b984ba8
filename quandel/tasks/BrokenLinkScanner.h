// The search for the files of broken document links: the candidates (documents
// marked as broken links, with size and MD5), the folders their files used to lie in
// (ScanRootOf of each old link, once each), and a scan of those folders that repairs
// every document whose file it finds again, recognised by size and then by MD5.
//
// The scan follows no symbolic link, reads regular files only, stops at a depth bound,
// at the task's cancel and once every document is found. A failure inside a folder
// ends that folder; its parent goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/text/CString.h"

class CVyxManLight;

struct LostDocument {
  long articleId = 0;
  CString oldPath;
  uint64_t size = 0;
  CString md5;
  bool found = false;
  CString newPath;
};

class BrokenLinkScanner {
 public:
  // The MD5 text of a file (may throw); a repair stores the found path.
  using Md5Fn = std::function<CString(const std::string& path)>;
  using RepairFn = std::function<void(LostDocument& document)>;
  using CancelFn = std::function<bool()>;

  BrokenLinkScanner(CancelFn cancelled, Md5Fn md5, RepairFn repair);
  // The data manager's: MD5 by MManagerEx::CalcFileMD5, repair by a new link with the
  // broken-link mark cleared, stored.
  BrokenLinkScanner(CVyxManLight& light, CancelFn cancelled);

  // The candidates: the articles of the list, or (empty list) every document marked
  // as a broken link; then, unless cancelled, their folders.
  void Collect(CVyxManLight& light, const std::vector<long>& ids = {});
  void AddCandidate(const LostDocument& document);
  void CollectFolders();
  void Scan();

  const std::vector<LostDocument>& Candidates() const { return m_candidates; }
  const std::vector<std::string>& Folders() const { return m_folders; }
  long NotFound() const { return m_notFound; }

 private:
  void ScanFolder(const std::string& folder, int depth);

  CancelFn m_cancelled;
  Md5Fn m_md5;
  RepairFn m_repair;
  std::vector<LostDocument> m_candidates;
  std::vector<std::string> m_folders;
  long m_notFound = 0;
};
