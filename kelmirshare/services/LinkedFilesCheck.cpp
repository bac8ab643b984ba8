/*
 * Searches for the files behind documents whose links are broken and points the documents to where
 * the files are now. Collect turns articles into candidates with a size and an MD5 and derives the
 * folders to search from their old paths, so it has to run before Scan. Scan walks those folders,
 * matches files by size and then by MD5, and hands each match to the repair callback. m_notFound
 * counts the candidates still open and ends the walk early at 0.
 */
#include "kelmirshare/services/LinkedFilesCheck.h"

#include <sys/stat.h>

#include <algorithm>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/services/ManLight.h"
#include "platform/paths/PathText.h"
#include "kelmirshare/foundation/FolderList.h"

namespace {
constexpr long kKindDocuments = 0x20;
constexpr uint64_t k4GB = 0x100000000ULL;
}  // namespace

BrokenLinkScanner::BrokenLinkScanner(CancelFn cancelled, Md5Fn md5, RepairFn repair)
    : m_cancelled(std::move(cancelled)), m_md5(std::move(md5)), m_repair(std::move(repair)) {}

BrokenLinkScanner::BrokenLinkScanner(CVyxManLight& light, CancelFn cancelled)
    : BrokenLinkScanner(
          std::move(cancelled),
          [](const std::string& path) { return QelDataMan::MManagerEx::CalcFileMD5(CString::FromUtf8(path)); },
          [&light](LostDocument& d) {
            // The light object is held by reference and must outlive the scanner. The article is
            // read afresh by its id, and nothing is stored when it no longer exists. One Update
            // saves the new link together with the cleared mark.
            QelDataMan::MArticleCol articles(&light.GetVyxManager());
            QelDataMan::MArticleExPtr a = articles.Read(d.articleId);
            if (!a.get()) return;
            a->SetDocLink(d.newPath);
            a->PutValue(QelDataMan::propBrokenLink, 0L);
            a->Update();
          }) {}

void BrokenLinkScanner::AddCandidate(const LostDocument& document) {
  m_candidates.push_back(document);
  // Counted over the whole list, so a candidate that comes in as found is not searched for.
  m_notFound = static_cast<long>(std::count_if(m_candidates.begin(), m_candidates.end(),
                                               [](const LostDocument& d) { return !d.found; }));
}

void BrokenLinkScanner::Collect(CVyxManLight& light, const std::vector<long>& ids) {
  QelDataMan::MManagerEx& man = light.GetVyxManager();
  auto add = [&](QelDataMan::MArticleEx& a) {
    QelDataMan::CDocument doc(&a);
    LostDocument d;
    d.articleId = a.GetID();
    d.oldPath = a.GetDocLink();
    // A negative size is taken as 0, since the cast alone would turn -1 into a huge number.
    d.size = static_cast<uint64_t>(std::max(doc.GetSize(), 0L));
    d.md5 = doc.GetMD5Release();
    if (d.md5.IsEmpty()) d.md5 = doc.GetMD5Server();
    AddCandidate(d);
  };
  if (!ids.empty()) {
    QelDataMan::MArticleCol articles(&man);
    for (long id : ids) {
      QelDataMan::MArticleExPtr a = articles.Read(id);
      if (a.get()) add(*a);
    }
  } else {
    // The documents marked as broken links (stored query 35).
    QelDataMan::CQuery query(&man, QelDataMan::qcdBrokenLinks, kKindDocuments);
    QelDataMan::MArticleCol docs(&man, &query);
    QelDataMan::MArticleEnumPtr all = docs.GetEnumerator();
    while (all->MoveNext()) {
      QelDataMan::MArticleEx a = *all->GetCurrent();
      add(a);
    }
  }
  if (!m_cancelled()) CollectFolders();
}

void BrokenLinkScanner::CollectFolders() {
  for (const LostDocument& d : m_candidates) {
    std::string root = kel::ScanRootOf(kel::ToPosixPath(d.oldPath));
    // Documents with the same root share one entry, so the folder is walked once for all of them.
    if (!root.empty() && std::find(m_folders.begin(), m_folders.end(), root) == m_folders.end())
      m_folders.push_back(root);
  }
}

void BrokenLinkScanner::Scan() {
  for (const std::string& folder : m_folders) {
    if (m_cancelled() || m_notFound == 0) return;
    ScanFolder(folder, 0);
  }
}

void BrokenLinkScanner::ScanFolder(const std::string& folder, int depth) {
  if (m_cancelled() || depth > kel::kMaxWalkDepth) return;
  if (m_oneFileSystem) {
    // Depth 0 is a collected folder, whose device becomes the limit for everything below it. Each
    // collected folder sets it anew.
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return;
    if (depth == 0)
      m_startDevice = st.st_dev;
    else if (st.st_dev != m_startDevice)
      return;
  }
  OnScanFolder(folder);
  try {
    std::vector<kel::FolderEntry> entries;
    if (!kel::ListFolder(folder, entries)) return;
    for (const kel::FolderEntry& e : entries) {
      if (m_cancelled() || m_notFound == 0) return;
      if (e.isDirectory) {
        ScanFolder(e.path, depth + 1);
        continue;
      }
      if (e.size >= k4GB) continue;
      // Hashing reads file contents, so the size is compared first: with open candidates of 1000
      // and 2000 bytes, a file of 1500 is not hashed.
      bool sizeMatches = std::any_of(m_candidates.begin(), m_candidates.end(), [&](const LostDocument& d) {
        return !d.found && d.size == e.size;
      });
      if (!sizeMatches) continue;
      const CString md5 = m_md5(e.path);  // once per file
      // Several documents can have the same content, and one file then repairs them all: two
      // matches take m_notFound from 3 to 1. A candidate without an MD5 is passed over, so the
      // size alone does not make a match.
      for (LostDocument& d : m_candidates) {
        if (d.found || d.md5.IsEmpty() || d.md5.CompareNoCase(md5) != 0) continue;
        // Both fields are filled before the repair, which takes the link from newPath.
        d.found = true;
        d.newPath = CString::FromUtf8(e.path);
        m_repair(d);
        --m_notFound;
      }
    }
  } catch (...) {
    LogCaughtError("linked files check: looking through a folder");
    // This folder ends here; the parent goes on.
  }
}

// ---- the client's search

CLinkedFilesCheck::CLinkedFilesCheck(const std::vector<long>* articleIds, CVyxManLight* light)
    : BrokenLinkScanner(*light, [this] { return m_cancel && *m_cancel; }), m_ids(articleIds), m_light(light) {}

// A null list and an empty one mean the same: Collect then takes the documents marked as broken.
// This step only gathers, and the search itself is left to Scan. The result is the cancel flag if
// it is set, otherwise null.
const volatile bool* CLinkedFilesCheck::CheckArticles() {
  Collect(*m_light, m_ids ? *m_ids : std::vector<long>{});
  m_gathered = true;
  return m_cancel && *m_cancel ? m_cancel : nullptr;
}
