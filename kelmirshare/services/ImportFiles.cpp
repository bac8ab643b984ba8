#include "kelmirshare/services/ImportFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "kelmirshare/controls/progress/ProgressWnd.h"
#include "kelmirshare/controls/transfer/OleDropTargetOuter.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/dialogs/ImportFolderDlg.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/FolderList.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/NewArticleInit.h"
#include "kelmirshare/services/QuandelClient.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/PathText.h"
#include "platform/text/TextEncoding.h"
#include "platform/ui/MessageBox.h"

using namespace QelDataMan;

namespace {

enum class DiskKind { Missing, Folder, File };

DiskKind KindOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return DiskKind::Missing;
  return S_ISDIR(st.st_mode) ? DiskKind::Folder : DiskKind::File;
}

// Why a file that is there is not imported (0: it is): it is no regular file of data
// (a pipe, on which reading would wait for ever, a device, a file of /proc, whose
// size says nothing of what it gives), or it does not open for reading.
int RefusalOf(const std::string& path) {
  if (!kel::IsRegularDataFile(path)) return CImportFilesThread::kNotRegularFile;
  // Opened as the filters and copies will open it (a pipe put there meanwhile is not
  // waited on).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return CImportFilesThread::kUnreadable;
  ::close(fd);
  return 0;
}

// Names a folder import passes by: lock files ("~..."), temporary files (".tmp").
bool IsPassedBy(const std::string& name) {
  if (name.empty() || name[0] == '~') return true;
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".tmp";
}

// The last part of a folder's path, without a trailing separator.
CString LastPart(CString path) {
  path.TrimRight(u"\\/");
  const int slash = std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\'));
  return slash >= 0 ? path.Mid(slash + 1) : path;
}

}  // namespace

// ---------------------------------------------------------------- the thread

CImportFilesThread::CImportFilesThread(MManagerEx& man, long targetFolderId, long addFileFlags)
    : CProgressThread(man), m_addFlags(addFileFlags | CVyxManLight::aftQuiet), m_targetId(targetFolderId) {}

CImportFilesThread::~CImportFilesThread() { Stop(); }

bool CImportFilesThread::AskFolderOptions() {
  if (m_addFlags & (CVyxManLight::aftMove | CVyxManLight::aftCopy)) {
    m_folderOptions |= foSubfolders;
    return m_ok;
  }
  auto ask = [this](const CString& path) {
    if (KindOf(kel::ToPosixPath(path)) != DiskKind::Folder) return false;
    CImportFolderDlg dialog;
    if (dialog.DoModal(kel::ui::GetMessageBoxService().ActiveWindow()) == IDOK) {
      m_folderOptions |= foSubfolders | (dialog.Monitor() ? long{foMonitor} : 0L);
      m_addFlags |= CVyxManLight::aftMultiple;
    } else {
      m_ok = false;
    }
    return true;
  };
  if (m_paths)
    for (const CString& path : *m_paths)
      if (ask(path)) break;
  if (m_ok && m_drops)
    for (const OleDropTarget::CDropFile& drop : *m_drops)
      if (ask(drop.GetName())) break;
  return m_ok;
}

void CImportFilesThread::Prepare() {
  const size_t entries = (m_paths ? m_paths->size() : 0) + (m_drops ? m_drops->size() : 0);
  if (entries > 1) m_addFlags |= CVyxManLight::aftMultiple;
  if (m_paths)
    for (CString& path : *m_paths) path = GetUNCFromLocalPath(path);
  if (m_drops)
    for (OleDropTarget::CDropFile& drop : *m_drops)
      if (KindOf(kel::ToPosixPath(drop.GetName())) != DiskKind::Missing)
        drop = OleDropTarget::CDropFile(GetUNCFromLocalPath(drop.GetName()));
}

void CImportFilesThread::Process() {
  try {
    if (m_targetId > 0) {
      m_target = m_manLight->GetArticles(queryAll)->Read(m_targetId);
      if (!m_target.get()) m_ok = false;
    }
    if (m_init) m_init->SetManager(m_manLight.GetVyxManager());
    if (m_ok && !IsCanceled() && m_paths) ImportPaths();
    if (m_ok && !IsCanceled() && m_drops) ImportDropFiles();
  } catch (const mySTL::Error& e) {
    m_ok = false;
    m_manLight.CommErrorLog(e.GetText().GetString());
  }
  // What was stored is indexed, also when the run stopped early.
  RequestIndexing();
}

void CImportFilesThread::ToIndex(long id) {
  if (id > 0 && std::find(m_toIndex.begin(), m_toIndex.end(), id) == m_toIndex.end()) m_toIndex.push_back(id);
}

void CImportFilesThread::RequestIndexing() {
  if (m_toIndex.empty()) return;
  try {
    const long theme = m_manLight->GetCurrentThemeID();
    for (long id : m_toIndex) Quandel::AGRebuildZD(theme, id);
  } catch (const mySTL::Error&) {
    LogCaughtError("importing files: asking the background manager to index them");
  }
  m_toIndex.clear();
}

void CImportFilesThread::ImportPaths() {
  for (const CString& path : *m_paths) {
    ShowInfo(path);
    if (IsCanceled() || !ImportTopLevel(path, nullptr)) return;
  }
}

void CImportFilesThread::ImportDropFiles() {
  for (OleDropTarget::CDropFile& drop : *m_drops) {
    ShowInfo(drop.GetName());
    if (IsCanceled() || !ImportTopLevel(drop.GetName(), &drop)) return;
  }
}

bool CImportFilesThread::ImportTopLevel(const CString& path, OleDropTarget::CDropFile* drop) {
  const std::string posix = kel::ToPosixPath(path);
  const DiskKind kind = KindOf(posix);
  if (kind == DiskKind::Folder) {
    const long id = ImportFolder(path, m_target.get());
    if (id == -1) return false;
    if (id == 0) return true;  // all it held was left out
    if (m_firstFolderId == 0) m_firstFolderId = id;
    OnNewArticle(id);
    return true;
  }
  MArticleExPtr article;
  if (drop && kind == DiskKind::Missing && !drop->IsEmptyStream()) {
    // Contents dropped without a file of their own.
    article = m_manLight.AddFileArticleDrop(*drop, TargetFolder(), m_addFlags);
  } else if (const int refusal = kind == DiskKind::File ? RefusalOf(posix) : 0) {
    Skip(path, refusal);
    return true;
  } else if (kind == DiskKind::File && LinkTooLong(path)) {
    Skip(path, kPathTooLong);
    return true;
  } else {
    article = m_manLight.AddFileArticle(path.GetString(), TargetFolder(), m_addFlags);
  }
  if (Failed(path)) return true;
  if (m_addFlags & CVyxManLight::aftCanceled) return false;
  if (article.get()) {
    ToIndex(article->GetID());
    OnNewArticle(article->GetID());
  }
  return true;
}

long CImportFilesThread::ImportFolder(const CString& path, MArticleEx* parent) {
  if (IsCanceled()) return -1;
  try {
    MArticleExPtr folder = m_manLight.AddFolder(LastPart(path).GetString(), MArticleExP(parent));
    if (!folder.get()) return -1;
    folder->PutValue(propFolderDiskPath, path);
    if (m_folderOptions & foMonitor) CFolder(folder.get()).SetMonitoring(true);
    folder->Update();
    const long id = folder->GetID();
    ToIndex(id);
    if (IsCanceled()) return id;
    const size_t skippedBefore = m_skipped.size();
    size_t kept = 0;  // articles made or found in it
    // A folder all of whose contents were left out is not kept: the skipped items are
    // reported, and no empty folder stands for them.
    auto keepOrDrop = [&]() -> long {
      if (kept > 0 || m_skipped.size() == skippedBefore) return id;
      m_manLight->GetArticles(queryAll)->Remove(id, 1);
      m_toIndex.erase(std::remove(m_toIndex.begin(), m_toIndex.end(), id), m_toIndex.end());
      return 0;
    };
    // Links are not followed, so a link that leads back up cannot make the walk
    // endless.
    std::vector<kel::FolderEntry> entries;
    std::vector<std::string> specials;
    if (!kel::ListFolder(kel::ToPosixPath(path), entries, &specials)) {
      Skip(path, kUnreadable);
      return keepOrDrop();
    }
    for (const std::string& special : specials) Skip(kel::FromPosixPath(special), kNotRegularFile);
    for (const kel::FolderEntry& e : entries) {
      if (IsPassedBy(e.name)) continue;
      if (!kel::IsValidUtf8(e.name)) {
        // The name has no text form a document could point through.
        Skip(kel::FromPosixPath(e.path), kNameNotText);
        continue;
      }
      const CString child = kel::FromPosixPath(e.path);
      if (e.name.find('\\') != std::string::npos) {
        // The system's paths take a backslash for a separator: the link would lead
        // elsewhere.
        Skip(child, kNameWithBackslash);
        continue;
      }
      if (e.isDirectory) {
        if (!(m_folderOptions & foSubfolders)) continue;
        ShowInfo(child);
        const long sub = ImportFolder(child, folder.get());
        if (m_addFlags & CVyxManLight::aftCanceled) return -1;
        if (sub > 0) ++kept;
      } else if (e.name[0] == '.') {
        continue;  // a hidden file
      } else if (const int refusal = RefusalOf(e.path)) {
        Skip(child, refusal);
      } else if (LinkTooLong(child)) {
        Skip(child, kPathTooLong);
      } else {
        ShowInfo(child);
        MArticleExPtr added = m_manLight.AddFileArticle(child.GetString(), MArticleExP(folder.get()), m_addFlags);
        if (added.get()) {
          ToIndex(added->GetID());
          ++kept;
        }
        if (Failed(child)) continue;
        if (m_addFlags & CVyxManLight::aftCanceled) return -1;
      }
      if (IsCanceled()) return id;
    }
    return keepOrDrop();
  } catch (const mySTL::Error& e) {
    m_manLight.CommErrorLog(e.GetText().GetString());
    return -1;
  }
}

bool CImportFilesThread::LinkTooLong(const CString& path) const {
  // A copy gets a link of its own in the theme's data folder.
  return !(m_addFlags & (CVyxManLight::aftMove | CVyxManLight::aftCopy)) && path.GetLength() > kMaxDocLinkChars;
}

void CImportFilesThread::OnNewArticle(long id) {
  if (m_newIds) m_newIds->push_back(id);
  if (!m_init) return;
  // The import has filed the article already; a folder keeps the place it was given.
  MArticleExPtr article = m_manLight->GetArticles(queryAll)->Read(id);
  if (article.get() && article->GetType() != artFolder) m_init->Init(*article);
}

void CImportFilesThread::Skip(const CString& path, int reason) {
  m_skipped.push_back(path + u": " + CString(CStringResource(reason)));
}

bool CImportFilesThread::Failed(const CString& path) {
  if (!(m_addFlags & CVyxManLight::aftFailed)) return false;
  m_addFlags &= ~(CVyxManLight::aftFailed | CVyxManLight::aftCanceled);
  ++m_failures;
  Skip(path, kNotStored);
  return true;
}

// ---------------------------------------------------------------- the entry points

CVyxManLightCopy::~CVyxManLightCopy() = default;

bool CVyxManLightCopy::AddFiles(std::list<CString>& paths, long* firstFolderId, bool* added, bool markUsed,
                                long targetFolderId) {
  LoadManager();
  CImportFilesThread thread(GetVyxManager(), targetFolderId, markUsed ? long{aftUsedNow} : 0L);
  thread.SetPaths(&paths);
  if (!thread.AskFolderOptions()) return false;
  thread.Prepare();
  if (!RunWithProgress(thread)) return false;
  if (firstFolderId) *firstFolderId = thread.FirstFolderId();
  if (added) *added = thread.FirstFolderId() > 0;
  return true;
}

bool CVyxManLightCopy::AddDropFiles(long addFileFlags, std::list<OleDropTarget::CDropFile>& items,
                                    std::vector<long>& newIds, long targetFolderId) {
  newIds.clear();
  LoadManager();
  CImportFilesThread thread(GetVyxManager(), targetFolderId, addFileFlags | aftUsedNow);
  thread.SetDropFiles(&items);
  thread.SetNewIds(&newIds);
  if (!thread.AskFolderOptions()) return false;
  thread.Prepare();
  return RunWithProgress(thread);
}

bool CVyxManLightCopy::ImportFiles(std::list<CString>& paths, std::vector<long>& newIds,
                                   SendToKelmirWiz::CNewArticleInit& init, bool usedNow) {
  newIds.clear();
  LoadManager();
  // The import files everything into the chosen folder itself, so the choices do not
  // file the articles a second time.
  const long folder = init.m_folderId;
  init.m_folderId = 0;
  CImportFilesThread thread(GetVyxManager(), folder, usedNow ? long{aftUsedNow} : 0L);
  thread.SetPaths(&paths);
  thread.SetNewIds(&newIds);
  thread.SetArticleInit(&init);
  if (!thread.AskFolderOptions()) return false;
  thread.Prepare();
  return RunWithProgress(thread);
}

bool CVyxManLightCopy::RunWithProgress(CImportFilesThread& thread) {
  m_notStored = 0;
  CProgressWnd progress(thread, kCaption);
  progress.DoModal(kel::ui::GetMessageBoxService().ActiveWindow());
  if (!thread.Skipped().empty()) {
    CString lines;
    for (const CString& line : thread.Skipped()) lines += (lines.IsEmpty() ? u"" : u"\n") + line;
    CommErrorLog(CImportFilesThread::kSkippedItems, lines.GetString());
  }
  m_notStored = thread.Skipped().size();
  if (!thread.IsOk()) return false;
  GetVyxManager().ReadCurrThemeData();
  return true;
}
