// The search for the files of broken document links: the candidates (documents
// marked as broken links, or given, with size and MD5), the folders their files used
// to lie in (ScanRootOf of each old link, once each), and a scan of those folders that
// repairs every document whose file it finds again, recognised by size and then by
// MD5. The background manager's broken-link task and the client's broken-links view
// (CLinkedFilesCheck, on its progress thread) both search this way.
//
// The scan follows no symbolic link, reads regular files only, stops at a depth bound,
// at the cancel and once every document is found. A failure inside a folder ends that
// folder; its parent goes on.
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
  virtual ~BrokenLinkScanner() = default;
  // The data manager's: MD5 by MManagerEx::CalcFileMD5, repair by a new link with the
  // broken-link mark cleared, stored.
  BrokenLinkScanner(CVyxManLight& light, CancelFn cancelled);

  // The candidates: the articles of the list, or (empty list) every document marked
  // as a broken link; then, unless cancelled, their folders.
  void Collect(CVyxManLight& light, const std::vector<long>& ids = {});
  void AddCandidate(const LostDocument& document);
  void CollectFolders();
  // Each folder of the list in turn.
  void Scan();
  // One tree (any folder, a drive's root too).
  void ScanFolder(const std::string& folder) { ScanFolder(folder, 0); }

  const std::vector<LostDocument>& Candidates() const { return m_candidates; }
  // The folders to scan; the caller may clear and refill them (for a second pass).
  std::vector<std::string>& Folders() { return m_folders; }
  const std::vector<std::string>& Folders() const { return m_folders; }
  long NotFound() const { return m_notFound; }
  // A scan that keeps to the file system of the folder it starts in (the scan of a
  // whole disk from its mount point does not wander into the disks mounted below it,
  // nor into /proc or a network share mounted there).
  void SetOneFileSystem(bool on) { m_oneFileSystem = on; }

 protected:
  // Called at the start of every folder scanned (a caller's progress).
  virtual void OnScanFolder(const std::string& folder) {}

 private:
  void ScanFolder(const std::string& folder, int depth);

  CancelFn m_cancelled;
  Md5Fn m_md5;
  RepairFn m_repair;
  std::vector<LostDocument> m_candidates;
  std::vector<std::string> m_folders;
  long m_notFound = 0;
  bool m_oneFileSystem = false;
  unsigned long long m_startDevice = 0;
};

// The client's search for moved document files: the given documents (null: every
// document marked as a broken link) gathered through the data manager, then any number
// of scans; a document once found stays found, so a second pass looks only for the
// rest. The cancel flag (the progress thread's) is read, never written.
class CLinkedFilesCheck : public BrokenLinkScanner {
 public:
  CLinkedFilesCheck(const std::vector<long>* articleIds, CVyxManLight* light);
  void SetCancelFlag(const volatile bool* cancel) { m_cancel = cancel; }
  // Gathers the documents and the folders to scan; the cancel flag when it was set
  // meanwhile, else null.
  const volatile bool* CheckArticles();
  void ForEachFolder() { Scan(); }
  // Documents not found yet; -1 until gathered.
  long Remaining() const { return m_gathered ? NotFound() : -1; }

 private:
  const std::vector<long>* m_ids;
  CVyxManLight* m_light;
  const volatile bool* m_cancel = nullptr;
  bool m_gathered = false;
};
