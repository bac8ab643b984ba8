/*
 * Carries out what the file managers and the desktop ask for: storing paths into a theme, showing
 * the article of a file, and opening an article's property sheet. Each of the three first asks
 * FindInMount whether the path lies in a themes' mount, and branches on its answer: 1 for an
 * ordinary path, 0 for a node of the tree, negative for a path that shows nothing. Changes are
 * then passed on through TellOfArticles, and views are opened through OpenView. Errors thrown by
 * the import, the document lookup or the property sheet are caught here and shown as a message,
 * with false as the result.
 */
#include "integrations/vyxshell/ShellCommands.h"

#include <fstream>
#include <list>

#include "client/ArticleCmd.h"
#include "integrations/vyxshell/MountTree.h"
#include "kelmirshare/dialogs/DocumentThemesDlg.h"
#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/DocumentInKelmir.h"
#include "kelmirshare/services/ImportFiles.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/NewArticleInit.h"
#include "kelmirshare/services/QuandelClient.h"
#include "platform/paths/PathText.h"

namespace VyxShell {
namespace {

// The name of the path without its folders.
CString NameOf(const CString& path) {
  // The slashes at the end go first, or a folder given as /home/a/Photos/ would have an empty name
  // instead of Photos. The path "/" alone does give an empty one.
  CString trimmed = path;
  trimmed.TrimRight(u"/");
  const int slash = trimmed.ReverseFind(u'/');
  return slash >= 0 ? trimmed.Mid(slash + 1) : trimmed;
}

// The most of an entry's text that is read.
constexpr size_t kEntryTextLimit = 4096;

}  // namespace

void TellOfArticles(HWND client, long themeId, const std::vector<long>& ids, bool added) {
  for (long id : ids) {
    // With no client window just the message is left out; the notice below still goes out for each
    // article.
    if (client) ::SendMessageW(client, kMsgArticleAdded, static_cast<WPARAM>(id), added ? 1 : 0);
    Quandel::NotifyUpdate(themeId, id);
  }
}

void TellOfArticles(long themeId, const std::vector<long>& ids, bool added) {
  TellOfArticles(KelmirWnds::CKelmirWnds(themeId, nullptr), themeId, ids, added);
}

std::vector<Command> CommandsFor(size_t selected) {
  if (selected == 0) return {};
  if (selected == 1) return {Command::Show, Command::Store};
  return {Command::Store};
}

bool Store(const std::vector<CString>& given, HWND owner, StoreOutcome* outcome) {
  // Paths shown in a themes' mount: a document is stored from its file, the rest is
  // in its theme already. None is ever read through the mount.
  std::vector<CString> paths;
  bool refused = false;
  // One tree serves all the paths, so several from the same folder can share a listing while it is
  // fresh.
  CMountTree tree(ThemesMountPoints());
  for (const CString& path : given) {
    MountNode node;
    const int found = FindInMount(kel::ToPosixPath(path), tree, &node);
    if (found == 1) {
      paths.push_back(path);
      continue;
    }
    // The file stays empty for a theme, a folder or an entry, for a path that shows nothing in its
    // mount, and for a document whose link stands for no file. All of these are refused in the
    // same way, and the loop goes on with the next path.
    const std::string file = found == 0 && node.kind == MountKind::Document ? tree.DocumentFile(node.article.docLink) : "";
    if (file.empty()) {
      ShowInfo(owner, kMountedNoFile, path.GetString());
      refused = true;
      continue;
    }
    paths.push_back(kel::FromPosixPath(file));
  }
  // With nothing left to store the wizard is not opened at all; the user has already been told of
  // each refused path.
  if (paths.empty()) return false;
  namespace W = SendToKelmirWiz;
  W::CNewArticleInitPtr choices;
  // What counts is the paths left after the refusals: of three given with two refused, the last
  // one still gets its name proposed as the title. For a document of the mount this is the name of
  // its stored file.
  if (paths.size() == 1) {
    const CString title = NameOf(paths.front());
    choices = W::ShowNewItemDlg(owner, static_cast<W::NewItemDlgType>(W::nidDocStates | W::nidTitle), title.GetString());
  } else {
    choices = W::ShowNewItemDlg(owner, W::nidDocStates);
  }
  if (!choices.get()) return false;
  CWaitCursorScope wait;
  std::list<CString> list(paths.begin(), paths.end());
  std::vector<long> ids;
  size_t notStored = 0;
  try {
    CVyxManLightCopy copy(choices->GetManager());
    if (!copy.ImportFiles(list, ids, *choices, true)) return false;
    notStored = copy.NotStored();
  } catch (const mySTL::Error& e) {
    ShowInfo(e.GetText().GetString());
    return false;
  }
  const long theme = choices->m_themeId;
  HWND client = Quandel::ShowTheme(theme);
  if (client) ::Sleep(kClientSettleMs);
  TellOfArticles(client, theme, ids, true);
  // The outcome is filled in only once the import has run. The earlier returns leave the caller's
  // structure as it was.
  if (outcome) {
    outcome->themeId = theme;
    outcome->ids = ids;
    outcome->client = client;
  }
  // The others are stored; what was not was reported.
  return notStored == 0 && !refused;
}

HWND OpenView(long themeId, long folderId, long articleId) {
  if (themeId <= 0) {
    Quandel::Show();
    return nullptr;
  }
  HWND client = Quandel::ShowTheme(themeId);
  // For a theme alone, bringing up its client is enough and no message is sent.
  if (client && (folderId > 0 || articleId > 0)) {
    CString steps, step;
    if (folderId > 0) {
      step.Format(u"<ShowFolder>%d</ShowFolder>", static_cast<int>(folderId));
      steps += step;
    }
    if (articleId > 0) {
      step.Format(u"<ShowItem>%d</ShowItem>", static_cast<int>(articleId));
      steps += step;
    }
    // The folder's step stands before the article's. OpenView(3, 12, 40) sends
    // <KelmirViewInit><ShowFolder>12</ShowFolder><ShowItem>40</ShowItem></KelmirViewInit> to the
    // client of theme 3.
    const CString document = u"<KelmirViewInit>" + steps + u"</KelmirViewInit>";
    COPYDATASTRUCT data;
    data.dwData = kViewInitCode;
    // The size is in bytes, two for each UTF-16 unit, and leaves out the ending null, so the
    // receiver has to go by this size. The data points into document, which must outlive the
    // sending.
    data.cbData = static_cast<DWORD>(document.GetLength()) * 2;
    data.lpData = const_cast<char16_t*>(document.GetString());
    ::SendMessageW(client, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  }
  return client;
}

bool Show(const CString& path, HWND owner) {
  CMountTree tree(ThemesMountPoints());
  MountNode node;
  switch (FindInMount(kel::ToPosixPath(path), tree, &node)) {
    case 1:
      break;  // a file of the disk
    case 0:
      switch (node.kind) {
        case MountKind::Document:
          // The stored link goes through this same function, so a link to an ordinary file ends at
          // the lookup further down.
          return Show(node.article.docLink, owner);
        case MountKind::Entry:
          OpenView(node.themeId, node.folderId, node.article.id);
          return true;
        case MountKind::Folder:
        case MountKind::Root:
          // A theme id of zero or less makes OpenView show the manager and return null. That is a
          // normal end, so the window it gives is not checked.
          OpenView(node.item.themeId, node.item.folderId);
          return true;
      }
      break;
    default:
      ShowInfo(owner, kNotInKelmir, path.GetString());
      return false;
  }
  CVyxManLight light(-1L);
  try {
    // Showing is tried only after the lookup has found the file in some theme; otherwise the
    // message at the end tells that none holds it.
    if (DocumentInKelmir::IsDocumentInKelmir(light.GetVyxManager(), path, Quandel::idkAny) != 0) {
      DocumentInKelmir::ShowDocumentInKelmir(light.GetVyxManager(), owner, path);
      return true;
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e.GetText().GetString());
    return false;
  }
  ShowInfo(owner, kNotInKelmir, path.GetString());
  return false;
}

bool ShowProperties(const CString& path, HWND owner) {
  long themeId = 0, articleId = 0;
  CMountTree tree(ThemesMountPoints());
  MountNode node;
  const int found = FindInMount(kel::ToPosixPath(path), tree, &node);
  // A folder is an article itself, so its folder id serves as the article id. A theme or the root
  // is left out here: both ids stay 0 and the message below is shown.
  if (found == 0 && node.kind == MountKind::Folder && !node.item.IsTheme()) {
    themeId = node.item.themeId;
    articleId = node.item.folderId;
  } else if (found == 0 && (node.kind == MountKind::Entry || node.kind == MountKind::Document)) {
    themeId = node.themeId;
    articleId = node.article.id;
  } else if (found == 1) {
    // An entry copied out of the mount: the theme and article it names.
    std::ifstream in(kel::ToPosixPath(path), std::ios::binary);
    // Any file may be named here, so no more than the limit is read, however large it is. The text
    // is then cut to what was really read; a file that cannot be opened gives an empty one.
    std::string text(kEntryTextLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    // Both ids are cleared on failure, so that one set halfway is not used.
    if (!ReadEntryText(text, &themeId, &articleId)) themeId = articleId = 0;
  }
  if (themeId <= 0 || articleId <= 0) {
    ShowInfo(owner, kNamesNoArticle, path.GetString());
    return false;
  }
  try {
    CVyxManLight light(themeId);
    CArticleCmd command(&light.GetVyxManager(), articleId);
    // 1 means the sheet stored the article, and only then are the client and the manager told, as
    // of a change and not a new article. -1 means no sheet was shown; any other result counts as
    // shown.
    const int result = command.ShowProperties(0, true);
    if (result == 1) TellOfArticles(themeId, {articleId}, false);
    return result != -1;
  } catch (const mySTL::Error& e) {
    ShowInfo(e.GetText().GetString());
    return false;
  }
}

}  // namespace VyxShell
