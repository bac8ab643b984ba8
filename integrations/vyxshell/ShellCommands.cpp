#include "integrations/vyxshell/ShellCommands.h"

#include <list>

#include "kelmirshare/dialogs/DocumentThemesDlg.h"
#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/DocumentInKelmir.h"
#include "kelmirshare/services/ImportFiles.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/NewArticleInit.h"
#include "kelmirshare/services/QuandelClient.h"

namespace VyxShell {
namespace {

// The name of the path without its folders.
CString NameOf(const CString& path) {
  CString trimmed = path;
  trimmed.TrimRight(u"/");
  const int slash = trimmed.ReverseFind(u'/');
  return slash >= 0 ? trimmed.Mid(slash + 1) : trimmed;
}

}  // namespace

std::vector<Command> CommandsFor(size_t selected) {
  if (selected == 0) return {};
  if (selected == 1) return {Command::Show, Command::Store};
  return {Command::Store};
}

bool Store(const std::vector<CString>& paths, HWND owner, StoreOutcome* outcome) {
  if (paths.empty()) return false;
  namespace W = SendToKelmirWiz;
  W::CNewArticleInitPtr choices;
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
  size_t failures = 0;
  try {
    CVyxManLightCopy copy(choices->GetManager());
    if (!copy.ImportFiles(list, ids, *choices, true)) return false;
    failures = copy.Failures();
  } catch (const mySTL::Error& e) {
    ShowInfo(e.GetText().GetString());
    return false;
  }
  const long theme = choices->m_themeId;
  HWND client = Quandel::ShowTheme(theme);
  if (client) {
    ::Sleep(kClientSettleMs);
    for (long id : ids) ::SendMessageW(client, kMsgArticleAdded, static_cast<WPARAM>(id), 1);
  }
  if (outcome) {
    outcome->themeId = theme;
    outcome->ids = ids;
    outcome->client = client;
  }
  // The others are stored; the failures were reported.
  return failures == 0;
}

HWND OpenView(long themeId, long folderId, long articleId) {
  if (themeId <= 0) {
    Quandel::Show();
    return nullptr;
  }
  HWND client = Quandel::ShowTheme(themeId);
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
    const CString document = u"<KelmirViewInit>" + steps + u"</KelmirViewInit>";
    COPYDATASTRUCT data;
    data.dwData = kViewInitCode;
    data.cbData = static_cast<DWORD>(document.GetLength()) * 2;
    data.lpData = const_cast<char16_t*>(document.GetString());
    ::SendMessageW(client, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  }
  return client;
}

bool Show(const CString& path, HWND owner) {
  CVyxManLight light(-1L);
  try {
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

}  // namespace VyxShell
