/*
 * Carries one click through the store flow: OnClick tries UpdateStoredDocument, and only its false
 * answer leads on to StoreNewDocument. CheckInReadOnlyDocument runs early in the update and
 * decides whether the click ends there, goes on as an update, or becomes a new document.
 * m_saveAsNewFile carries the refusal to write a theme's file across to StoreNewDocument, so
 * OnClick resets it first. Data-store errors thrown in the flow end in OnClick, except those
 * TakeMasterLocation shows itself.
 */
#include "integrations/VyxComAddin/OfficeStore.h"

#include <stdlib.h>
#include <string.h>

#include <cerrno>

#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/paths/Folders.h"

namespace OfficeAddin {

namespace {

// A folder of its own (0700) in the user's temporary folder for one temporary copy,
// removed with its content when the object goes.
class CPrivateTemp {
 public:
  CPrivateTemp() {
    std::string pattern = kel::TempFolder() + "/QelXXXXXX";
    // mkdtemp replaces the X's in pattern in place and creates the folder, so m_folder is set only
    // on success and an empty m_folder marks failure.
    if (kel::MakeDirs(kel::TempFolder(), 0700) && mkdtemp(pattern.data())) m_folder = pattern;
  }
  ~CPrivateTemp() {
    // rmdir removes only an empty folder, so the file goes first. Only the last path File gave is
    // known here, so one object serves one file.
    if (m_folder.empty()) return;
    ::unlink(m_file.c_str());
    ::rmdir(m_folder.c_str());
  }
  CPrivateTemp(const CPrivateTemp&) = delete;
  CPrivateTemp& operator=(const CPrivateTemp&) = delete;
  // The file's path in the folder, with the extension; empty without a folder.
  CString File(const CString& extension) {
    if (m_folder.empty()) return CString();
    m_file = m_folder + "/Qel" + extension.ToUtf8();
    return kel::FromPosixPath(m_file);
  }

 private:
  std::string m_folder;
  std::string m_file;
};

CString Formatted(int id, const CString& arg) {
  CString text;
  text.Format(CStringResource(id), arg.GetString());
  return text;
}

}  // namespace

void COfficeStore::OnClick() {
  try {
    m_saveAsNewFile = false;
    if (!UpdateStoredDocument()) StoreNewDocument();
  } catch (const mySTL::Error& error) {
    // The error may have come between BeginWait and EndWait, so the wait is ended before the
    // message is shown.
    m_ui.EndWait();
    m_ui.ShowError(error.GetText());
  }
}

bool COfficeStore::UpdateStoredDocument() {
  const CString path = m_host.ActiveDocPath(true);
  if (path.IsEmpty()) return false;
  switch (CheckInReadOnlyDocument(path)) {
    case kHandled: return true;
    case kStoreAsNew: return false;
    default: break;
  }
  const long shared = m_data.ThemeOf(path, kSharedWritable);
  const long own = m_data.ThemeOf(path, kPrivate);
  if (shared <= 0 && own <= 0) return false;
  // Only unshared copies exist: saving the file is enough, with no comment asked and no
  // UpdateDocument call.
  if (shared <= 0) {
    m_host.SaveAndClose();
    m_ui.ShowStoredArticle(own, 0, 0);
    return true;
  }
  auto isWritableShared = [](const StoredDoc& doc) {
    return doc.writable && (doc.sharedState == kStatePublished || doc.sharedState == kStateOnHold);
  };
  std::vector<StoredDoc> docs = m_data.FindDocuments(path);
  const StoredDoc* first = nullptr;
  for (const StoredDoc& doc : docs)
    if (doc.theme == shared && isWritableShared(doc)) {
      first = &doc;
      break;
    }
  if (!first) return false;
  CString comment;
  bool keepComments = true;
  // Cancelling counts as handled; false would open the new-item dialog instead. Nothing has been
  // saved yet.
  if (!m_ui.AskComment(*first, comment, keepComments)) return true;

  m_ui.BeginWait(CStringResArray(kStrWaitUpdate)[3]);
  // first points into docs, which is replaced below, so it must not be used from here on.
  m_host.SaveAndClose();
  // Read again: whether a copy differs from its released version shows once saved.
  docs = m_data.FindDocuments(path);
  long updatedTheme = 0;
  long updatedId = 0;
  for (const StoredDoc& doc : docs) {
    if (!isWritableShared(doc)) continue;
    // A published copy equal to its release is left alone, while one on hold is updated in either
    // case. With one published unchanged, one published changed and one on hold, the last two are
    // updated and the changed one is shown.
    if (doc.sharedState == kStatePublished && !doc.differsFromRelease) continue;
    m_data.UpdateDocument(doc, comment, keepComments);
    if (updatedId == 0) {
      updatedTheme = doc.theme;
      updatedId = doc.id;
    }
  }
  if (updatedId != 0)
    m_ui.ShowStoredArticle(updatedTheme, updatedId, 0);
  else
    m_ui.ShowStoredArticle(own, 0, 0);
  m_ui.EndWait();
  return true;
}

int COfficeStore::CheckInReadOnlyDocument(const CString& path) {
  CFile file(path);
  if (!file.IsReadOnly()) return kGoOn;
  if (m_host.IsSaved()) return ShowStoredDocument(path);

  std::vector<StoredDoc> docs = m_data.FindDocuments(path);
  const StoredDoc* writable = nullptr;
  bool anyWritable = false;
  for (const StoredDoc& doc : docs) {
    anyWritable = anyWritable || doc.writable;
    if (doc.sharedState == kStatePublished && doc.writable) {
      writable = &doc;
      break;
    }
  }
  if (!writable) {
    if (docs.empty()) {
      // The user's own read-only file: it becomes writable and is stored as new.
      file.SetNormalAtrib();
      return kStoreAsNew;
    }
    // The loop stops early only at a published writable copy, so here it has seen every copy and
    // anyWritable is complete.
    if (!anyWritable) {
      // A theme's file the user has no right to write stays as it is; the changes
      // may go into a new document.
      m_saveAsNewFile = true;
      return kStoreAsNew;
    }
    file.SetNormalAtrib();
    m_host.SaveAndClose();
    m_ui.ShowStoredArticle(docs.front().theme, docs.front().id, 0);
    return kHandled;
  }
  // The master location comes before any change to the file; on refusal the user has already been
  // told and the file stays read-only.
  if (!TakeMasterLocation(*writable)) return kHandled;

  file.SetNormalAtrib();
  CPrivateTemp temp;
  const CString tempPath = temp.File(file.GetFileExt());
  if (tempPath.IsEmpty() || !m_host.SaveActiveAs(tempPath)) {
    m_ui.Info(kInfoTempSaveFailed, tempPath, CString::FromUtf8(strerror(errno)));
    return kHandled;
  }
  // The host lets go of the document before the copy goes back over path and the theme's file is
  // opened again. kGoOn then lets UpdateStoredDocument carry on with it as a writable file.
  m_host.CloseOnly();
  CFile copy(tempPath);
  if (!copy.CopyFileW(path, false)) {
    m_ui.Info(kInfoCopyBackFailed, tempPath, path);
    return kHandled;
  }
  return m_host.OpenDocument(path) ? kGoOn : kHandled;
}

int COfficeStore::ShowStoredDocument(const CString& path) {
  std::vector<StoredDoc> docs = m_data.FindDocuments(path);
  if (docs.empty()) return kStoreAsNew;
  m_ui.ShowStoredArticle(docs.front().theme, docs.front().id, 0);
  m_host.CloseOnly();
  return kHandled;
}

bool COfficeStore::TakeMasterLocation(const StoredDoc& doc) {
  if (doc.localMaster) return true;
  try {
    m_ui.BeginWait(Formatted(kStrWaitMaster, doc.title));
    // FetchMasterLocation returns a fresh reading; doc keeps its old localMaster and holder, so
    // only now is tested and shown.
    const StoredDoc now = m_data.FetchMasterLocation(doc);
    if (now.localMaster) {
      m_ui.RefreshClient(now.theme, now.id);
      m_ui.EndWait();
      return true;
    }
    m_ui.EndWait();
    m_ui.Info(kInfoCannotTakeMaster, now.title, now.holder);
  } catch (const mySTL::Error& error) {
    m_ui.EndWait();
    m_ui.ShowError(error.GetText());
  }
  return false;
}

void COfficeStore::StoreNewDocument() {
  if (m_host.ActiveDocPath(false).IsEmpty()) return;
  CString path = m_host.ActiveDocPath(true);
  const CString proposed = path.IsEmpty() ? CString() : CFile(path).GetFileName();
  std::optional<NewItemChoice> choice = m_ui.NewItem(proposed);
  if (!choice) return;

  path = m_host.ActiveDocPath(true);
  // A document without a path, and one whose file the user may not write, both get a new file in
  // the theme's data folder.
  if (path.IsEmpty() || m_saveAsNewFile) {
    const CString name = CFile::FileNameFromTitle(choice->title);
    const CString extension = m_host.DocumentExtension();
    if (name.IsEmpty() || choice->dataFolder.IsEmpty()) {
      m_ui.Info(kInfoNotStored);
      return;
    }
    // The host names files by their POSIX path.
    path = CString::FromUtf8(kel::ToPosixPath(CFile::GetNewFilePos(choice->dataFolder, name + extension)));
    if (!kel::IsPathInside(choice->dataFolder, path) || !m_host.SaveActiveAs(path)) {
      m_ui.Info(kInfoNotStored);
      return;
    }
    path = m_host.ActiveDocPath(true);
  }
  if (!path.IsEmpty() && !CFile(path).IsReadOnly()) m_host.SaveAndClose();
  if (path.IsEmpty()) {
    m_ui.Info(kInfoNotStored);
    return;
  }
  m_ui.BeginWait(CStringResource(kStrWaitStore));
  const long id = m_data.AddFileArticle(*choice, path);
  if (id > 0) m_ui.ShowStoredArticle(choice->themeId, id, 1);
  m_ui.EndWait();
}

}  // namespace OfficeAddin
