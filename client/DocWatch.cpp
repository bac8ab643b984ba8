#include "client/DocWatch.h"

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/PermTool.h"
#include "kelmirshare/services/QuandelClient.h"
#include "kelmirshare/services/ShareTool.h"

using namespace QelDataMan;

namespace {

// The extension of a document's file as the groups compare it (exactly, with case).
std::string ExtensionOf(const CString& link) {
  const std::string path = link.ToUtf8();
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string() : path.substr(dot);
}

}  // namespace

CDocWatch::Group::Group(Group&& other) noexcept
    : process(other.process), extension(std::move(other.extension)), docs(std::move(other.docs)) {
  other.process = nullptr;
}

CDocWatch::Group& CDocWatch::Group::operator=(Group&& other) noexcept {
  if (this != &other) {
    if (process) ::CloseHandle(process);
    process = other.process;
    other.process = nullptr;
    extension = std::move(other.extension);
    docs = std::move(other.docs);
  }
  return *this;
}

CDocWatch::Group::~Group() {
  if (process) ::CloseHandle(process);
}

CDocWatch::CDocWatch() = default;

CDocWatch::~CDocWatch() {
  // The poll thread ends before the groups and the lock go.
  Shutdown();
}

CDocWatch& CDocWatch::Instance() {
  static CDocWatch watch;
  return watch;
}

bool CDocWatch::Watch(const MArticleEx* article, HANDLE process) {
  bool editable = false;
  try {
    editable = article && article->GetType() == artDocument && PermTool::IsEditPossible(*article);
  } catch (const mySTL::Error&) {
    editable = false;
  }
  if (!editable) {
    if (process) ::CloseHandle(process);
    return false;
  }
  WatchedDoc doc;
  doc.article = std::make_unique<MArticleEx>(*article);
  doc.articleId = article->GetID();
  doc.themeId = article->ArtTheme;
  const CString link = article->GetDocLink();
  doc.folder = std::make_unique<CFilesHooking>(CFile(link).GetFullPath(), false, FILE_NOTIFY_CHANGE_LAST_WRITE);
  const std::string extension = ExtensionOf(link);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    Group* group = nullptr;
    for (Group& g : m_groups)
      if (!g.docs.empty() && g.extension == extension) {
        group = &g;
        break;
      }
    if (process && group && group->process) group = nullptr;  // another program of that kind
    if (!group) {
      m_groups.emplace_back();
      group = &m_groups.back();
      group->extension = extension;
    }
    if (process && !group->process) {
      group->process = process;
      process = nullptr;
    }
    if (process) ::CloseHandle(process);
    bool present = false;
    for (const WatchedDoc& d : group->docs) present = present || (d.articleId == doc.articleId && d.themeId == doc.themeId);
    if (!present) group->docs.push_back(std::move(doc));
    // A poll thread that decided to end has said so under the lock: a new one starts
    // (CreateThread waits for the old one, which no longer takes the lock).
    if (!m_running) m_running = CreateThread();
    return m_running;
  }
}

void CDocWatch::StopWatching(long articleId) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (Group& g : m_groups)
    for (auto it = g.docs.begin(); it != g.docs.end(); ++it)
      if (it->articleId == articleId) {
        g.docs.erase(it);
        break;
      }
}

size_t CDocWatch::GroupCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_groups.size();
}

bool CDocWatch::IsWatching(long articleId) const {
  std::lock_guard<std::mutex> lock(m_lock);
  for (const Group& g : m_groups)
    for (const WatchedDoc& d : g.docs)
      if (d.articleId == articleId) return true;
  return false;
}

long CDocWatch::OnDocumentChanged(const WatchedDoc& doc) {
  try {
    CVyxManLight light(doc.themeId);
    MArticleEx article(&light.GetVyxManager());
    if (!light->GetArticles(queryAll)->Read(doc.articleId, article)) return 0;
    // Published, writable by the user, its file there and changed against the release:
    // on hold until the next sync sends it; kept here alone: its saved file the release.
    if (!ShareTool::TakeSavedDocument(article)) return 0;
    Quandel::AGRebuildZD(doc.themeId, doc.articleId);
    return doc.articleId;
  } catch (const mySTL::Error&) {
    return 0;  // examined again at the next write
  }
}

std::vector<long> CDocWatch::Pass() {
  std::vector<long> changed;
  std::lock_guard<std::mutex> lock(m_lock);
  for (auto group = m_groups.begin(); group != m_groups.end(); ++group) {
    try {
      for (const WatchedDoc& doc : group->docs)
        if (doc.folder && doc.folder->IsNotify())
          if (const long id = OnDocumentChanged(doc)) changed.push_back(id);
    } catch (const mySTL::Error&) {
      break;  // the pass ends; the next comes after the pause
    }
    const bool ended = group->docs.empty() ||
                       (group->process && ::WaitForSingleObject(group->process, 0) != WAIT_TIMEOUT);
    if (ended) {
      m_groups.erase(group);
      break;
    }
  }
  return changed;
}

DWORD CDocWatch::Thread() {
  CCoInitialize com(false);
  com.Init();
  for (;;) {
    const std::vector<long> changed = Pass();
    // The views hear of it from the window thread, while the watch lock is free.
    if (!changed.empty()) {
      ::Sleep(kPollMs);
      for (long id : changed) SendRefreshHint(MRefreshHint::Changed, id, artDocument, nullptr);
    }
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_groups.empty() || IsCanceled()) {
        m_running = false;
        break;
      }
    }
    for (DWORD slept = 0; slept < kPollMs && !IsCanceled(); slept += 50) ::Sleep(50);
  }
  com.UnInit();
  return 0;
}

void CDocWatch::Shutdown() {
  Cancel();
  Stop();
  std::lock_guard<std::mutex> lock(m_lock);
  m_groups.clear();
  m_running = false;
}

bool CDocWatch::IsRunning() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_running;
}
