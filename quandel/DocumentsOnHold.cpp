/*
 * Gathers, theme by theme, the documents that still wait to be released or synchronized, and
 * offers them in a tree dialog. ShowDocumentsOnHold collects the lists first and opens the dialog
 * only if there are some. The tree has two levels: themes are inserted at once, their documents
 * when a theme is first expanded. OK releases the documents of all listed themes, while showing a
 * theme opens its client at the on-hold view. Both the tree and the release walk the same
 * enumerators, so each walk starts with a reset.
 */
#include "quandel/DocumentsOnHold.h"

#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/foundation/XMLWrite.h"
#include "kelmirshare/services/ManLight.h"
#include "platform/gdi/Gdi.h"
#include "quandel/AutoGroom.h"
#include "quandel/CallServer.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ManagerProgram.h"
#include "quandel/ManagerWaitDlgs.h"
#include "platform/win/controls/BasicControls.h"

using namespace QelDataMan;

namespace {

constexpr long kLocalTheme = 1;      // Type bit
constexpr long kSuspended = 1;       // Flags bit
constexpr long kQuerySynchronize = 5;
constexpr long kQueryNeedRelease = 49;
constexpr long kQueryNeedReleaseMobility = 50;
constexpr long kKindDocuments = 32;
constexpr long kSyncTask = 5;
constexpr long kSettingMobility = 34;
constexpr UINT kMsgSyncRequest = 1541;
constexpr int kStrCollecting = 2273;
constexpr int kStrNothingPending = 5099;
// The list-view images of the three kinds of items.
constexpr int kImagesOfKinds[] = {64, 65, 21};
constexpr int kThemeImage = 9;

// A list that was not queried is null and counts as empty.
long CountOf(const MArticleEnumPtr& articles) { return articles.get() ? articles->GetCount() : 0; }

const CString& OnHoldQuery() {
  static const CString query = [] {
    CXMLQueryBuild build(u"Articles");
    build.WriteElement(u"OnHold", u"OnHold");
    return CString(build);
  }();
  return query;
}

}  // namespace

// Adds the sizes without comparing documents, so one that is in two lists counts twice. The tree
// then shows it twice as well.
long COnHoldTheme::Count() const { return CountOf(onHold) + CountOf(needSync) + CountOf(release); }

std::vector<COnHoldTheme> CollectOnHoldThemes(MManagerEx& man) {
  std::vector<COnHoldTheme> found;
  try {
    MThemeEnumPtr themes = man.GetThemes()->GetEnumerator();
    while (themes->MoveNext()) {
      const MThemeEx& t = *themes->GetCurrent();
      // Local and suspended themes are left out before any query is run for them.
      if ((t.GetType() & kLocalTheme) || (t.GetFlags() & kSuspended)) continue;
      const long id = t.GetThemeID();
      COnHoldTheme entry;
      entry.theme = man.GetThemes()->Read(id);
      entry.onHold = man.FindXMLThemesArtRes(id, OnHoldQuery());
      // Queried only for a theme with changes and no matching task; otherwise needSync stays null.
      // IsExistTask takes the type before the theme. Without a task manager it answers false, so a
      // changed theme is then queried.
      if (t.GetDirty() != 0 && !AutoGroom::IsExistTask(3, kSyncTask, id, -1))
        entry.needSync = CVyxManLight::ExecQueryTheme(man, id, static_cast<VyxQueryCode>(kQuerySynchronize), 0);
      const bool mobility = entry.theme.get() && entry.theme->IsMobilitySync();
      entry.release = CVyxManLight::ExecQueryTheme(
          man, id, static_cast<VyxQueryCode>(mobility ? kQueryNeedReleaseMobility : kQueryNeedRelease), kKindDocuments);
      // A theme with nothing pending is dropped, so an empty result tells ShowDocumentsOnHold that
      // there is nothing to show.
      if (CountOf(entry.onHold) == 0 && CountOf(entry.needSync) == 0 && CountOf(entry.release) == 0) continue;
      found.push_back(std::move(entry));
    }
  } catch (const mySTL::Error&) {
    // the themes found so far are listed
    LogCaughtError("documents on hold: collecting the themes");
  }
  return found;
}

CDocumentsOnHoldDlg::CDocumentsOnHoldDlg(MManagerEx& man, std::vector<COnHoldTheme> themes, bool automatic)
    : m_man(man), m_themes(std::move(themes)), m_automatic(automatic) {}

LRESULT CDocumentsOnHoldDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CenterWindow(GetParent());
  ::SendDlgItemMessageW(m_hWnd, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_WARNING)), 0);
  m_tree = GetDlgItem(kTree);
  m_images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
  HIMAGELIST shared = KelmirGUIPrimitives::GetImlListView().GetHandle();
  for (int image : kImagesOfKinds) ImageList_AddIcon(m_images, ImageList_GetIcon(shared, image, 0));
  ImageList_AddIcon(m_images, ImageList_GetIcon(shared, kThemeImage, 0));
  m_tree.SendMessage(TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(m_images));
  // Drawing is off while the themes are inserted and partly expanded, which avoids a repaint for
  // each item.
  m_tree.SendMessage(WM_SETREDRAW, FALSE, 0);
  for (const COnHoldTheme& entry : m_themes) {
    CString text;
    text.Format(u"%s (%d)", entry.theme->GetName().GetString(), static_cast<int>(entry.Count()));
    TVINSERTSTRUCTW ins{};
    ins.hParent = TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.pszText = const_cast<LPWSTR>(text.GetString());
    ins.item.lParam = entry.theme->GetThemeID();
    // Announces children that are not inserted yet, so the expand button appears. Without it a
    // theme could not be opened and OnExpanding would not get to fill it.
    ins.item.cChildren = 1;
    // The image list holds the three kinds of documents at 0 to 2, the numbers OnExpanding passes
    // on, and the theme image after them at 3.
    ins.item.iImage = ins.item.iSelectedImage = 3;
    HTREEITEM item = m_tree.InsertItem(&ins);
    // Short lists are opened right away, which fills them through OnExpanding; longer ones wait
    // until the user opens them.
    if (item && entry.Count() < kExpandBelow) m_tree.Expand(item, TVE_EXPAND);
  }
  m_tree.SendMessage(WM_SETREDRAW, TRUE, 0);
  ::EnableWindow(GetDlgItem(kShowTheme), m_tree.GetSelectedItem() != nullptr);
  ::ShowWindow(GetDlgItem(kNotAgain), m_automatic ? SW_SHOW : SW_HIDE);
  return TRUE;
}

void CDocumentsOnHoldDlg::AddChildren(HTREEITEM parent, IEnumeratorImpl<MArticleEx>* articles, int image) {
  if (!articles) return;
  // The enumerator may have been walked before, so it is set back to its start.
  articles->Reset();
  while (articles->MoveNext()) {
    MArticleEx* article = articles->GetCurrent();
    const CString title = article->GetTitleUser();
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.pszText = const_cast<LPWSTR>(title.GetString());
    // A document item carries the article's id, a theme item the theme's id. Code that reads
    // lParam has to know the item's level first.
    ins.item.lParam = article->GetID();
    ins.item.iImage = ins.item.iSelectedImage = image;
    m_tree.InsertItem(&ins);
  }
}

LRESULT CDocumentsOnHoldDlg::OnExpanding(int, LPNMHDR header, BOOL&) {
  const auto* n = reinterpret_cast<const NMTREEVIEWW*>(header);
  HTREEITEM item = n->itemNew.hItem;
  // Only top-level items are themes. Returning FALSE lets the expansion go on.
  if (!item || m_tree.GetParentItem(item)) return FALSE;
  TVITEMW state{};
  state.mask = TVIF_STATE | TVIF_PARAM;
  state.hItem = item;
  state.stateMask = TVIS_EXPANDEDONCE;
  m_tree.GetItem(&state);
  // The tree control sets this state at the first expansion and keeps it after a collapse, so the
  // documents are not inserted a second time.
  if (state.state & TVIS_EXPANDEDONCE) return FALSE;
  for (const COnHoldTheme& entry : m_themes) {
    if (entry.theme->GetThemeID() != static_cast<long>(state.lParam)) continue;
    try {
      AddChildren(item, entry.onHold.get(), 0);
      AddChildren(item, entry.needSync.get(), 1);
      AddChildren(item, entry.release.get(), 2);
    } catch (const mySTL::Error&) {
      // the items read so far stay
      LogCaughtError("documents on hold: listing a theme's documents");
    }
  }
  return FALSE;
}

LRESULT CDocumentsOnHoldDlg::OnSelChanged(int, LPNMHDR, BOOL&) {
  ::EnableWindow(GetDlgItem(kShowTheme), m_tree.GetSelectedItem() != nullptr);
  return 0;
}

long CDocumentsOnHoldDlg::SelectedTheme() const {
  HTREEITEM item = m_tree.GetSelectedItem();
  if (!item) return -1;
  // The tree has two levels, so one step up from a document reaches its theme. The result is -1
  // when nothing is selected.
  if (HTREEITEM parent = m_tree.GetParentItem(item)) item = parent;
  TVITEMW data{};
  data.mask = TVIF_PARAM;
  data.hItem = item;
  return m_tree.GetItem(&data) ? static_cast<long>(data.lParam) : -1;
}

bool CDocumentsOnHoldDlg::ShowTheme(long theme) {
  if (theme == -1) return false;
  CWaitCursorScope wait;
  XMLWrite::CXMLWriteString xml;
  xml.OpenTag(u"KelmirViewInit");
  xml.WriteElement(u"ShowView", static_cast<LONG>(kShowDocumentsOnHoldView));
  xml.CloseTag(u"KelmirViewInit");
  // The client window that comes back is not looked at: true means that a theme was given, and the
  // dialog then closes.
  SendViewInitToClient(theme, CString(xml.m_strXML.c_str()));
  return true;
}

LRESULT CDocumentsOnHoldDlg::OnShowTheme(WORD, WORD, HWND, BOOL&) {
  if (ShowTheme(SelectedTheme())) {
    ApplyNotAgain();
    EndDialog(IDOK);
  }
  return 0;
}

LRESULT CDocumentsOnHoldDlg::OnDoubleClick(int, LPNMHDR, BOOL&) {
  TVHITTESTINFO hit{};
  ::GetCursorPos(&hit.pt);
  ::ScreenToClient(m_tree.m_hWnd, &hit.pt);
  m_tree.SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  if (!hit.hItem || m_tree.GetParentItem(hit.hItem)) return 0;  // a document: nothing
  TVITEMW data{};
  data.mask = TVIF_PARAM;
  data.hItem = hit.hItem;
  if (m_tree.GetItem(&data) && ShowTheme(static_cast<long>(data.lParam))) {
    ApplyNotAgain();
    EndDialog(IDOK);
  }
  return 0;
}

void CDocumentsOnHoldDlg::ReleaseAll() {
  CWaitCursorScope wait;
  CFirstCaughtError failed;
  for (const COnHoldTheme& entry : m_themes) {
    const long theme = entry.theme->GetThemeID();
    try {
      m_man.Login(theme, false);
      const bool force = entry.theme->GetSettingL(kSettingMobility) == 1;
      for (const MArticleEnumPtr* list : {&entry.onHold, &entry.release}) {
        if (!list->get()) continue;
        (*list)->Reset();
        while ((*list)->MoveNext()) CVyxManLight::RemoveMLOnHold(*(*list)->GetCurrent(), force);
      }
      if (HWND frame = GetFrameWnd()) ::SendMessageW(frame, kMsgSyncRequest, static_cast<WPARAM>(theme), 4);
    } catch (const mySTL::Error&) {
      // this theme is passed over; the next one goes on, and the user sees the first
      // error only
      failed.Show();
    }
  }
}

void CDocumentsOnHoldDlg::ApplyNotAgain() {
  if (m_automatic && IsDlgButtonChecked(kNotAgain) == BST_CHECKED) WriteAppLong(u"ShowInfo", u"1109", 0);
}

LRESULT CDocumentsOnHoldDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  ReleaseAll();
  ApplyNotAgain();
  EndDialog(IDOK);
  return 0;
}

LRESULT CDocumentsOnHoldDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  ApplyNotAgain();
  EndDialog(IDCANCEL);
  return 0;
}

void ShowDocumentsOnHold(bool automatic, HWND parent) {
  MManagerEx* man = GetManager();
  if (!man) return;
  if (!parent) parent = GetFrameWnd();
  std::vector<COnHoldTheme> themes;
  {
    CWaitCursorScope wait;
    CWaitMessageWnd window;
    window.Create(CString(), CStringResource(kStrCollecting), parent);
    themes = CollectOnHoldThemes(*man);
    window.Destroy();
  }
  if (themes.empty()) {
    // Asked for by the user, the dialog's absence is explained; shown by itself it
    // simply does not come.
    if (!automatic) ShowInfo(parent, kStrNothingPending);
    return;
  }
  if (parent) ::SetForegroundWindow(parent);
  CDocumentsOnHoldDlg dialog(*man, std::move(themes), automatic);
  dialog.DoModal(parent);
}
