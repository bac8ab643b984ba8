#include "client/ArticleCmd.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/ArticleSheets.h"
#include "client/ClientLog.h"
#include "client/DocWatch.h"
#include "client/ClientProgram.h"
#include "client/FloatWnd.h"
#include "client/MainFrame.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/dialogs/FileOrderDlg.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/HttpRec.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/interchange/outlook/DesktopStoreLink.h"
#include "kelmirshare/interchange/outlook/LocalSync.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/DefItemEvents.h"
#include "kelmirshare/services/PermTool.h"
#include "kelmirshare/services/QuandelClient.h"
#include "kelmirshare/services/ShareTool.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/shell/ShellFiles.h"
#include "platform/shell/ShellOpen.h"

using namespace QelDataMan;

namespace {

constexpr long kPropUnread = 0x20007;
// "The linked item cannot be shown ..."
constexpr UINT kMsgItemNotShown = 1018;

bool ReadOnlyTheme() { return OpenedThemeGlobalCache::GetCache().IsReadOnlyThemeMode(); }

}  // namespace

CArticleCmd::CArticleCmd(MManagerEx* man, long articleId) : m_man(man), m_article(std::make_unique<MArticleEx>(man)) {
  if (!man->GetArticles(-1)->Read(articleId, *m_article)) QelDataMan::ThrowDataMan(12009);
}

CArticleCmd::CArticleCmd(MManagerEx& man) : m_man(&man), m_article(std::make_unique<MArticleEx>(&man)) {}

std::unique_ptr<CArticleCmd> CArticleCmd::CreateNew(MManagerEx* man, long kinds) {
  std::unique_ptr<CArticleCmd> cmd(new CArticleCmd(*man));
  man->GetArticles(kinds)->New(*cmd->m_article);
  return cmd;
}

void CArticleCmd::PutSharedFlag(bool flag) {
  MArticleEx& a = *m_article;
  if (a.GetValueL(0x10024, 0) != 0 || a.GetMasterLoc() != mlcLocalUser || a.GetSharedState() != shrPublished) return;
  if (!OpenedThemeGlobalCache::GetCache().IsMobilThemeMode() && !(a.GetOthersPermission(ROLE_EVERYONE) & prmWrite))
    return;
  a.PutValue(0x10012, flag);
  a.Update();
}

bool CArticleCmd::IsPossibleChgRel(bool showMessage) const { return PermTool::IsPossibleChgRel(*m_article, showMessage); }

bool CArticleCmd::ShowOutlookProperties() {
  if (!m_article || m_article->GetID() <= 0) return false;
  bool shown = false;
  {
    CWaitCursorScope wait;
    shown = LocalSync::ShowOutlookPropertyDlg(*m_article);
  }
  if (!shown) ShowInfo(kMsgItemNotShown);
  return shown;
}

long CArticleCmd::WindowKindOfType(long type) {
  switch (type) {
    case artComment: return 2;
    case artVOX: return 3;
    case artBusinessTicket: return 8;
    case artEvent: return 7;
    case artTask: return 6;
    case artEmail: return 9;
    default: return 0;
  }
}

bool IsRunnableFile(const CString& path) {
  static const char16_t* const kExtensions[] = {
      u"exe", u"com", u"bat", u"cmd", u"pif", u"scr", u"vbs", u"vbe", u"js",  u"jse",     u"wsf", u"wsh",
      u"msi", u"msp", u"lnk", u"hta", u"cpl", u"reg", u"inf", u"ps1", u"jar", u"desktop", u"sh",  u"bash",
      u"run", u"bin", u"appimage", u"elf", u"so", u"py", u"pl"};
  CString name = path;
  const int slash = std::max(name.ReverseFind(u'/'), name.ReverseFind(u'\\'));
  if (slash >= 0) name = name.Mid(slash + 1);
  const int dot = name.ReverseFind(u'.');
  if (dot >= 0) {
    CString ext = name.Mid(dot + 1);
    ext.MakeLower();
    for (const char16_t* e : kExtensions)
      if (ext == e) return true;
  }
  static const char* const kTypes[] = {"application/x-executable", "application/x-sharedlib",
                                       "application/x-desktop",    "application/x-shellscript",
                                       "application/vnd.appimage", "application/java-archive",
                                       "application/x-ms-dos-executable"};
  const std::string type = kel::MimeTypeOfName(std::u16string_view(name.GetString(), static_cast<size_t>(name.GetLength())));
  for (const char* t : kTypes)
    if (type == t) return true;
  const std::string file = path.ToUtf8();
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return true;
    char head[4] = {};
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
      const size_t n = std::fread(head, 1, sizeof head, f);
      std::fclose(f);
      if (n >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return true;
      if (n >= 2 && (std::memcmp(head, "#!", 2) == 0 || std::memcmp(head, "MZ", 2) == 0)) return true;
    }
  }
  return false;
}

int CArticleCmd::OpenDocumentFile(HWND owner) {
  const CString link = m_article->GetDocLink();
  if (link.IsEmpty()) return 2;  // ERROR_FILE_NOT_FOUND, as the shell answers
  if (IsRunnableFile(link) &&
      ShowQuestionBtnType(owner, MB_OKCANCEL | MB_ICONEXCLAMATION, 1568, link.GetString()) != IDOK)
    return 0;
  const int result = static_cast<int>(
      reinterpret_cast<intptr_t>(ShellExecuteW(owner, nullptr, link.GetString(), nullptr, nullptr, SW_SHOWNORMAL)));
  // Edits made in the program the desktop chose are noticed (it gives no process).
  if (result > 32) CDocWatch::Instance().Watch(m_article.get(), nullptr);
  return result;
}

bool OpenUrlArticleLink(HWND owner, const CString& url) {
  if (url.IsEmpty()) return false;
  if (kel::IsWebLink(std::u16string_view(url.GetString(), static_cast<size_t>(url.GetLength()))))
    return UrlNewWndLaunch::ShowURL(url);
  // An item of the desktop's store opens in the desktop's program for it, never
  // through the opener.
  if (DesktopStore::IsLink(url)) return DesktopStore::OpenLink(owner, url);
  // Links that came with synced content may name any program's scheme: asked first.
  if (ShowQuestionBtnType(owner, MB_OKCANCEL | MB_ICONEXCLAMATION, 1568, url.GetString()) != IDOK) return false;
  return reinterpret_cast<intptr_t>(ShellExecuteW(owner, nullptr, url.GetString(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

bool CArticleCmd::OpensAsDocument() const {
  const MArticleEx& a = *m_article;
  if (a.GetType() == artDocument) return true;
  if (a.GetType() != artEmail) return false;
  // An e-mail kept as a message file opens as a document, also one that is not here
  // yet but can be fetched; any other opens in the e-mail window.
  const long state = CDocument(const_cast<MArticleEx*>(&a)).GetState(dcsExists | dcsCanDownload);
  if (!(state & dcsExists) && (state & dcsCanDownload)) return true;
  return CString(a.GetDocLink()).Right(4).CompareNoCase(u".msg") == 0;
}

void CArticleCmd::RequestFetch(long order, long action) {
  // The frame fetches the document from the server first and opens it when it came.
  if (!(order & CFileOrderDlg::retRequest)) return;
  if (HWND main = KelmirShare::GetKelmirShareMainWnd())
    ::SendMessageW(main, CMainFrame::kMsgArticleAction, static_cast<WPARAM>(m_article->GetID()), action);
}

void CArticleCmd::HoldIfChangedHere() {
  MArticleEx& a = *m_article;
  if (a.GetSharedState() != shrPublished || a.GetMasterLoc() != mlcLocalUser) return;
  if (!(CDocument(&a).GetState(dcsDownloadChanged) & dcsDownloadChanged)) return;
  try {
    if (Quandel::AGIsThemeSyncNow(a.MArticleBinderData::GetTheme(), false)) return;
  } catch (const mySTL::Error&) {
    LogCaughtError("opening a document: asking whether its theme syncs now");
    return;
  }
  // The user's own master copy, changed here since it was fetched: held back from the
  // sync until the user releases it.
  a.SetSharedStateUser(shrOnHold);
  a.Update();
  SendRefreshHint(MRefreshHint::Changed, a.GetID(), entArticle, nullptr);
}

bool CArticleCmd::Open(HWND owner, bool ask, bool alternative) {
  if (!m_article) return false;
  MArticleEx& a = *m_article;
  const long type = a.GetType();
  bool opened = false;
  bool document = false;
  if (type == artURL) {
    opened = OpenUrlArticleLink(owner, CURL(&a).GetURL());
  } else if (OpensAsDocument()) {
    document = true;
    if (ask) {
      const long order = ShowFileOpenDlg(a, alternative);
      RequestFetch(order, (order & 0x20) ? 2 : (order & 0x40) ? 4 : 1);
      if (order != CFileOrderDlg::retOpenLocal) return true;
    }
    HoldIfChangedHere();
    const int result = OpenDocumentFile(owner);
    if (result == 0) {
      // Declined: the document was chosen all the same.
      SetRecentlyUsed(true);
      return true;
    }
    opened = result > 32;
  } else if (type == artThemeShortcut) {
    opened = OpenThemeShortcut();
  } else if (const long kind = WindowKindOfType(type)) {
    HWND frame = Kelmir::GetMainFrameWnd();
    if (!frame) {
      if (!ReadOnlyTheme()) SetRecentlyUsed(true);
      return false;
    }
    ::PostMessageW(frame, CMainFrame::kMsgOpenArticleWnd, static_cast<WPARAM>(a.GetID()), kind);
    opened = true;
  } else {
    // Folders, contacts, members, news, business cases: the caller shows the
    // properties.
    return false;
  }
  if (ReadOnlyTheme()) return opened;
  SetRecentlyUsed(true);
  if (!opened) return false;
  // A document changed on the server stays unread until its new content is here.
  const bool changedOnServer = document && (CDocument(&a).GetState(dcsServerChanged) & dcsServerChanged);
  if (a.GetValueL(kPropUnread, 0) != 0 && !changedOnServer) {
    a.PutValue(kPropUnread, 0L);
    a.Update();
    SendRefreshHint(MRefreshHint::Changed, a.GetID(), entArticle, nullptr);
    try {
      Quandel::NotifyRead(a.MArticleBinderData::GetTheme());
    } catch (const mySTL::Error&) {
      LogCaughtError("opening an article: telling the background manager it was read");
    }
  }
  return true;
}

bool CArticleCmd::OpenWith(HWND owner) {
  if (!m_article || m_article->GetType() != artDocument) return false;
  MArticleEx& a = *m_article;
  const long order = ShowFileOpenDlg(a, false);
  RequestFetch(order, (order & 0x20) ? 9 : 8);
  if (order != CFileOrderDlg::retOpenLocal) return true;
  // The desktop's applications for the file's type; the one chosen opens it.
  const CString link = a.GetDocLink();
  ::SetLastError(0);
  const INT_PTR result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(owner, u"openas", link.GetString(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return ::GetLastError() == ERROR_CANCELLED;
  // The chosen program gives no process to watch: the document stays watched until
  // its watch is stopped.
  CDocWatch::Instance().Watch(&a, nullptr);
  SetRecentlyUsed(true);
  return true;
}

int CArticleCmd::ShowProperties(int startPage, bool refresh) {
  if (!m_article || !m_man) return -1;
  try {
    MArticleEx& a = *m_article;
    std::unique_ptr<MProperty> sheet = MakeArticleSheet(*m_man, a);
    if (!sheet) return -1;
    sheet->Init(static_cast<unsigned>(startPage), refresh);
    // Opening an unread item's sheet reads it: the mark is stored afterwards when the
    // sheet itself did not store the article.
    bool markRead = false;
    double updated = 0;
    if (a.GetID() > 0 && a.GetType() != artDocument && a.GetValueL(propUnread, 0) != 0) {
      a.PutValue(propUnread, 0L);
      MModInfoEx info(a.GetPMan());
      if (a.GetModifyInfo(info)) updated = info.GetDateUpdate();
      markRead = true;
    }
    const int result = static_cast<int>(sheet->DoModal(::GetActiveWindow()));
    if (markRead && a.GetID() > 0) {
      MModInfoEx info(a.GetPMan());
      const double now = a.GetModifyInfo(info) ? info.GetDateUpdate() : 0;
      if (std::fabs(now - updated) < 1e-8) {
        a.Update();
        SendRefreshHint(MRefreshHint::Changed, a, nullptr);
      }
    }
    // (Recording a new contact whose sheet was cancelled would store it.)
    if ((a.GetType() == artContact || a.GetType() == artMember) && a.GetID() > 0) SetRecentlyUsed(true);
    if (result == 1) Quandel::AGRebuildZD(a.ArtTheme, a.GetID());
    return result;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return 2;
  }
}

void CArticleCmd::SetRecentlyUsed(bool flag) {
  if (ReadOnlyTheme()) return;
  try {
    ShareTool::SetRecentlyUsed(*m_article, flag);
  } catch (const mySTL::Error&) {
    LogCaughtError("article: marking it recently used");
  }
}

void CArticleCmd::MarkRead(bool read, HWND wnd) {
  if (read) KelmirSharedStaff::Article_MarkRead(*m_article, true, wnd);
}

int CArticleCmd::NewItem(NewItem::CNewItemInit init) {
  try {
    if (!init.CheckParentPerm(*m_man)) return 2;
    MArticleEx& a = *m_article;
    const long type = a.GetType();
    // E-mails and messages need a theme that may share.
    if (type == artEmail && !EmailDefEvent::IsPosCreate(*m_man, true)) return 2;
    if (type == artVOX && !VoxDefEvent::IsPosCreateVOX(*m_man, true)) return 2;
    const long kind = type == artBusinessTicket ? 0 : WindowKindOfType(type);
    if (kind != 0) {
      // The window takes the new-item data; nothing is stored until it saves.
      NewItemWndFromMainFrame(*m_man, kind, init);
      return 2;
    }
    // Every other kind is edited in its property sheet: nothing is stored unless the
    // sheet ends with OK (the sheet stores the article then).
    const int result = ShowProperties(0, false);
    if (result != 1) return result;
    const long id = a.GetID();
    if (id <= 0) return 2;
    // Filed, the article is read again: a new object takes the place of the one a
    // refers to, so only the id is used from here.
    if (init.InitItem(a)) Reread();
    SendRefreshHint(MRefreshHint::Created, id, entArticle, nullptr);
    SetRecentlyUsed(true);
    return 1;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return 2;
  }
}

bool CArticleCmd::Reread() {
  try {
    auto fresh = std::make_unique<MArticleEx>(m_man);
    if (!m_man->GetArticles(-1)->Read(m_article->GetID(), *fresh)) return false;
    m_article = std::move(fresh);
    return true;
  } catch (const mySTL::Error&) {
    return false;
  }
}

void CArticleCmd::ShowInMainWnd() {
  if (!m_article || m_article->GetMasterLoc() == QelDataMan::mlcLocalUser) return;
  // Action 2 (fetch) with argument 4: the document together with its editing right.
  constexpr LPARAM kFetchWithRight = MAKELPARAM(2, 4);
  if (HWND main = KelmirShare::GetKelmirShareMainWnd())
    ::SendMessageW(main, CMainFrame::kMsgArticleAction, static_cast<WPARAM>(m_article->GetID()), kFetchWithRight);
}
