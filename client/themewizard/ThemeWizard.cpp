/*
 * Builds and runs the sheet that sets up the current theme. The sheet's constructor picks the
 * pages from the theme's type and the member's role, and each page defined here fills its list
 * when its dialog is created. A choice on the folder or category page changes just the preview
 * tree; the theme is written when Finish leads through ApplyAll to the pages that were shown. Both
 * of these pages keep the choice as a number in the row's item data, where 0 stands for no source.
 * The sheet also places its own check box beside or above its buttons and stores its state when
 * the window goes.
 */
#include "client/themewizard/ThemeWizard.h"

#include <algorithm>

#include "client/ClientLog.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/WizardSupport.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "platform/win/controls/BasicControls.h"

using namespace QelDataMan;

namespace {

constexpr int kImageNone = 27, kImageFolder = 12, kImageTheme = 9, kImageNoCategories = 67;
constexpr UINT kMsgCategoriesImported = 2374;
// The sheet's buttons: Back, Next, Finish, Cancel, Help.
constexpr int kSheetButtons[] = {0x3023, 0x3024, 0x3025, IDCANCEL, 9};

// The number may be negative. It survives the cast to DWORD_PTR because SingleSelectedData casts
// it back to long: -7 goes in and -7 comes out.
void AddRow(MListViewCtrl& list, const CString& text, int image, long data) {
  const int row = list.InsertItem(list.GetItemCount(), text, image);
  list.SetItemData(row, static_cast<DWORD_PTR>(data));
}

// The style is passed as value and mask alike, so other extended styles of the list stay as they
// are. The mask of the column names the width alone, which leaves the column without a heading.
void PrepareList(MListViewCtrl& list) {
  list.SetExtendedListViewStyle(LVS_EX_ONECLICKACTIVATE, LVS_EX_ONECLICKACTIVATE);
  list.SetImageList(KelmirGUIPrimitives::GetImlListView(), LVSIL_SMALL);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = 300;
  list.InsertColumn(0, &column);
}

// Gives 0 when no row or more than one is selected, the same number the "none" row carries. A
// caller that must tell these apart checks the selection count itself, as OnActivate and Apply of
// the folder page do.
long SingleSelectedData(const MListViewCtrl& list) {
  if (list.GetSelectedCount() != 1) return 0;
  const int row = list.GetNextItem(-1, LVNI_SELECTED);
  return row < 0 ? 0 : static_cast<long>(list.GetItemData(row));
}

}  // namespace

// ---------------------------------------------------------------- the folder structures

void CFolderTemplateTree::Show(MManagerEx* man, long data) {
  // Set before the tree expands its root, because GetExpnadArticles reads it to find the first
  // level.
  m_data = data;
  // A null manager just empties the tree; the one set earlier stays in place.
  if (man) SetManager(*man);
  DeleteAllItems();
  if (man && data != 0) ExpandNode(TVI_ROOT, 0, queryFolders);
}

// Show expands the root with data 0, and this turns that into the choice. For template folder 12
// the 0 is replaced by 12, so its subfolders appear; for theme 7, kept as -7, the 0 stays and
// gives the theme's top level.
MArticleEnumPtr CFolderTemplateTree::GetExpnadArticles(HTREEITEM node, long data, long kinds) const {
  // The first level is the choice's: a template folder's subfolders, or a theme's top.
  if ((!node || node == TVI_ROOT) && m_data > 0) return MTreeWndSimple::GetExpnadArticles(node, m_data, kinds);
  return MTreeWndSimple::GetExpnadArticles(node, data, kinds);
}

CString CFolderTemplatePage::TemplatesPath() { return MakeAppPath(u"Templates.mdb"); }

// Fills the list in the order none, template folders, other themes. The sign of the row's number
// tells the source: template folder 12 is stored as 12, theme 7 as -7. The two sources have a try
// block each, so a failure in one still leaves the rows of the other.
LRESULT CFolderTemplatePage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  m_list = GetDlgItem(kChoices);
  PrepareList(m_list);
  m_tree.SubclassWindow(GetDlgItem(kTree));
  const CStringResArray texts(kTexts, true);
  AddRow(m_list, texts[0], kImageNone, 0);
  try {
    const CString path = TemplatesPath();
    // Without the file m_templateDb stays null and no template row is added, so OnActivate and
    // Apply have no positive number that would lead them to m_templates.
    if (CFile(path).IsFileExists()) {
      m_templateDb = std::make_unique<MManagerEx>();
      m_templateDb->Open(path.GetString());
      // m_templates works over the page's own database. The order of the members in the class
      // matters here: m_templates is declared after m_templateDb and is therefore destroyed before
      // it.
      m_templates.SetVyxMan(*m_templateDb);
      for (MArticleEnumPtr top = m_templates.ExecQuery(qcdFolder, queryFolders); top->MoveNext();)
        AddRow(m_list, top->GetCurrent()->GetTitle(), kImageFolder, top->GetCurrent()->GetID());
    }
  } catch (const mySTL::Error&) {
    // No templates: the other themes are still offered.
    LogCaughtError("theme wizard: reading the folder templates");
  }
  try {
    MManagerEx& man = m_wizard.Manager();
    const long current = man.GetCurrentThemeID();
    for (MThemeEnumPtr themes = man.GetThemes()->GetEnumerator(); themes->MoveNext();)
      if (themes->GetCurrent()->GetThemeID() != current)
        AddRow(m_list, themes->GetCurrent()->Name, kImageTheme, -themes->GetCurrent()->GetThemeID());
  } catch (const mySTL::Error&) {
    LogCaughtError("theme wizard: listing the themes");
  }
  // The "none" row is selected first, so Finish without a choice copies nothing.
  m_list.SelectItem(0);
  ::SetDlgItemTextW(m_hWnd, kDescription, texts[1]);
  return TRUE;
}

long CFolderTemplatePage::SelectedData() const { return SingleSelectedData(m_list); }

LRESULT CFolderTemplatePage::OnActivate(int, LPNMHDR, BOOL&) {
  // Moving the selection also reports the row that loses it, at a moment when no row may be
  // selected. Such a notification leaves the preview alone until the new row is reported.
  if (m_list.GetSelectedCount() != 1) return 0;
  const long data = SelectedData();
  try {
    if (data > 0) {
      MArticleExPtr folder = m_templates->GetArticles(queryAll)->Read(data);
      ::SetDlgItemTextW(m_hWnd, kDescription, folder.get() ? folder->GetText() : CString());
      m_tree.Show(&m_templates.GetVyxManager(), data);
    } else if (data < 0) {
      // The sign is taken off again: -7 logs in to theme 7. The login comes before Show, which
      // hands this manager to the tree. The same m_other serves one theme after another.
      m_other.Login(-data);
      ::SetDlgItemTextW(m_hWnd, kDescription, m_other->GetCurrentTheme()->GetTitle());
      m_tree.Show(&m_other.GetVyxManager(), data);
    } else {
      ::SetDlgItemTextW(m_hWnd, kDescription, CStringResArray(kTexts, true)[1]);
      m_tree.Show(nullptr, 0);
    }
  } catch (const mySTL::Error&) {
    // Only the preview is emptied. The row stays selected, and Apply reads the source again and
    // shows its own error if that fails too.
    m_tree.Show(nullptr, 0);
  }
  return 0;
}

int CFolderTemplatePage::OnSetActive() {
  m_wizard.PageActive(m_hWnd, IDD);
  return 0;
}

// The sheet takes FALSE as leave to close, so the result of Finish is turned round: a failed
// Finish returns TRUE and keeps the wizard open.
INT_PTR CFolderTemplatePage::OnWizardFinish() { return m_wizard.Finish() ? FALSE : TRUE; }

// Copies titles and texts of the folders, not the articles in them. Each copy is created, filled,
// updated and attached before the recursion goes down, so its children find a parent that already
// has its place. A null parent means the top level of the current theme. Errors pass up to Apply.
void CFolderTemplatePage::CopyFolders(MArticleEnum& sources, MArticleEx* parent) {
  MManagerEx& man = m_wizard.Manager();
  while (sources.MoveNext()) {
    MArticleEx& source = *sources.GetCurrent();
    MArticleExPtr copy = man.GetArticles(queryFolders)->New();
    copy->SetTitleUser(source.GetTitle());
    copy->SetTextUser(source.GetText());
    copy->Update();
    if (parent)
      CFolder(parent).GetChildren()->Add(*copy);
    else
      man.GetArticles(queryFolders)->Add(*copy);
    CopyFolders(*CFolder(&source).GetChildren()->GetEnumerator(), copy.get());
  }
}

// No choice, or the "none" row, counts as success, so ApplyAll goes on to the next page.
bool CFolderTemplatePage::Apply() {
  const long data = SelectedData();
  if (m_list.GetSelectedCount() != 1 || data == 0) return true;
  CWaitCursorScope wait;
  try {
    if (data < 0) {
      // A separate login for the copying, so it does not depend on the theme the preview last
      // opened in m_other.
      CVyxManLight source(-data);
      CopyFolders(*source.ExecQuery(qcdFolder, queryFolders), nullptr);
    } else {
      // The template folder itself is not copied, just what lies below it: a template with
      // subfolders A and B puts A and B at the top level of the theme. A folder that can no longer
      // be read copies nothing and still counts as success.
      MArticleExPtr folder = m_templates->GetArticles(queryAll)->Read(data);
      if (folder.get()) CopyFolders(*CFolder(folder.get()).GetChildren()->GetEnumerator(), nullptr);
    }
    SendRefreshHint();
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

// ---------------------------------------------------------------- the categories

CCategoryImportPage::CCategoryImportPage(CThemeWizard& wizard) : m_wizard(wizard), m_tree(&wizard.Manager()) {}

// Static because the sheet asks before it decides whether to create the page. A theme's categories
// are addressed by its ID shifted left by ctyThemeShift, and the search stops at the first theme
// that has one. An error gives false, which leaves the page out.
bool CCategoryImportPage::OtherThemeHasCategories(MManagerEx& man) {
  try {
    const long current = man.GetCurrentThemeID();
    for (MThemeEnumPtr themes = man.GetThemes()->GetEnumerator(); themes->MoveNext();) {
      const long id = themes->GetCurrent()->GetThemeID();
      if (id != current && !man.GetCategories(id << ctyThemeShift)->GetEnum()->IsEmpty()) return true;
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("theme wizard: looking for other themes' categories");
  }
  return false;
}

// Lists the themes by the same test as OtherThemeHasCategories, with the theme's ID as the row's
// number and 0 for the "no theme" row. An error part way keeps the rows added so far.
LRESULT CCategoryImportPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  m_list = GetDlgItem(kThemes);
  PrepareList(m_list);
  m_tree.SubclassWindow(GetDlgItem(kTree));
  AddRow(m_list, CStringResource(kNoTheme), kImageNoCategories, 0);
  try {
    MManagerEx& man = m_wizard.Manager();
    const long current = man.GetCurrentThemeID();
    for (MThemeEnumPtr themes = man.GetThemes()->GetEnumerator(); themes->MoveNext();) {
      const long id = themes->GetCurrent()->GetThemeID();
      if (id != current && !man.GetCategories(id << ctyThemeShift)->GetEnum()->IsEmpty())
        AddRow(m_list, themes->GetCurrent()->Name, kImageTheme, id);
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("theme wizard: listing the themes with categories");
  }
  m_list.SelectItem(0);
  return TRUE;
}

long CCategoryImportPage::SelectedTheme() const { return SingleSelectedData(m_list); }

LRESULT CCategoryImportPage::OnChanged(int, LPNMHDR header, BOOL&) {
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  // The list also reports changes that have nothing to do with the selection, such as the focus.
  // Skipping them spares the tree a needless reload.
  if (!((change->uNewState | change->uOldState) & LVIS_SELECTED)) return 0;
  CWaitCursorScope wait;
  // Between losing one row and gaining the next the selection can be empty; that gives 0 and
  // clears the tree, and the following notification fills it.
  const long theme = SelectedTheme();
  if (theme <= 0)
    m_tree.DeleteAllItems();
  else
    m_tree.SetCatType(static_cast<CatType>(theme << ctyThemeShift), true);
  return 0;
}

int CCategoryImportPage::OnSetActive() {
  m_wizard.PageActive(m_hWnd, IDD);
  return 0;
}

INT_PTR CCategoryImportPage::OnWizardFinish() { return m_wizard.Finish() ? FALSE : TRUE; }

// The "no theme" row returns true at once. Otherwise the import runs first and the refresh hint
// and the message to the main window follow, so both go out when the categories are already there.
// On an error neither is sent.
bool CCategoryImportPage::Apply() {
  const long theme = SelectedTheme();
  if (theme <= 0) return true;
  try {
    MManagerEx& man = m_wizard.Manager();
    man.ImportCategories(theme, man.GetCurrentThemeID());
    SendRefreshHint(MRefreshHint::Changed, nullptr, entCategory);
    KelmirShare::SendMessageQelShareMainWnd(kMsgCategoriesImported, 0, 0);
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

// ---------------------------------------------------------------- the sheet

CThemeWizard::CThemeWizard(MManagerEx& man, bool fromCheck) : m_man(man) {
  SetWizardMode();
  SetWizard97(m_psh);
  // Gives the sheet a Finish button beside Next, so the member can finish from any page;
  // PageActive enables it.
  m_psh.dwFlags |= PSH_WIZARDHASFINISH;
  MThemeExPtr theme = man.GetCurrentTheme();
  const long type = theme->Type;
  const bool local = (type & stLocal) != 0;
  // The pages are added in the order in which ApplyAll stores them. A page whose condition fails
  // keeps a null pointer, which ApplyAll skips.
  if (CMemberCardPage::Applies(man)) {
    m_cardPage = std::make_unique<CMemberCardPage>(man, *this);
    Add(static_cast<PROPSHEETPAGEW*>(*m_cardPage), CMemberCardPage::IDD);
  }
  // Copying folders needs a theme that is not read-only and has at least one of the three other
  // bits. A local theme that is also read-only gets no folder page.
  if (!(type & stReadOnly) && (type & (stLocal | stMobility | stIsRoleAdmin))) {
    m_templatePage = std::make_unique<CFolderTemplatePage>(*this);
    Add(static_cast<PROPSHEETPAGEW*>(*m_templatePage), CFolderTemplatePage::IDD);
  }
  // The role is tested first, which spares the scan through the other themes for members who could
  // not import anyway.
  if (man.IsCurrRoleCatAdim() && CCategoryImportPage::OtherThemeHasCategories(man)) {
    m_categoryPage = std::make_unique<CCategoryImportPage>(*this);
    Add(static_cast<PROPSHEETPAGEW*>(*m_categoryPage), CCategoryImportPage::IDD);
  }
  if (!local && !fromCheck) {
    m_notifyPage = std::make_unique<CNotifyPage>(man);
    m_notifyPage->SetHost(this);
    Add(static_cast<PROPSHEETPAGEW*>(*m_notifyPage), CNotifyPage::IDD);
  }
  if (!local) {
    m_syncPage = std::make_unique<CSyncPage>(man);
    m_syncPage->SetHost(this);
    Add(static_cast<PROPSHEETPAGEW*>(*m_syncPage), CSyncPage::IDD);
  }
}

// Each page's header: title and subtitle from the string of its dialog id.
void CThemeWizard::Add(PROPSHEETPAGEW* page, int pageId) {
  // A deque leaves its existing elements where they are when it grows, so what an earlier page's
  // header points to stays valid as more pages are added.
  Header& header = m_headers.emplace_back();
  SplitHeaderText(CStringResource(pageId), header.title, header.subTitle);
  // Must come before AddPage, which creates the page from the structure as it stands at that
  // moment.
  SetPageHeader(*page, header.title, header.subTitle);
  AddPage(page);
  m_pageIds.push_back(pageId);
}

CThemeWizard::~CThemeWizard() = default;

// Works out the buttons from the page's place in m_pageIds. With the pages 352 and 353, page 352
// is first but not last and gets Finish and Next, while page 353 gets Finish and Back.
void CThemeWizard::PageActive(HWND page, int pageId) {
  const auto at = std::find(m_pageIds.begin(), m_pageIds.end(), pageId);
  const bool first = at == m_pageIds.begin();
  const bool last = at != m_pageIds.end() && at + 1 == m_pageIds.end();
  DWORD buttons = PSWIZB_FINISH;
  switch (pageId) {
    case CFolderTemplatePage::IDD:
    case CCategoryImportPage::IDD:
      if (!last) buttons |= PSWIZB_NEXT;
      if (!first) buttons |= PSWIZB_BACK;
      break;
    // Next needs no test of the position: the constructor adds the connection page whenever it
    // adds this one.
    case CNotifyPage::IDD: buttons |= PSWIZB_BACK | PSWIZB_NEXT; break;
    case CSyncPage::IDD:
      if (!first) buttons |= PSWIZB_BACK;
      break;
    default:  // the card: never Back
      if (!last) buttons |= PSWIZB_NEXT;
      break;
  }
  // Through the page's sheet: the first page shows before the sheet is this object's.
  ::SendMessageW(::GetParent(page), PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(buttons));
  // The sheet is ours from its first page on: the check box comes with it.
  if (!m_noMore) PlaceNoMoreBox();
}

bool CThemeWizard::ApplyAll() {
  CWaitCursorScope wait;
  // A property page gets its window when it is first displayed, so a page the member did not visit
  // has none and its settings stay untouched.
  auto shown = [](auto& page) { return page && page->m_hWnd && ::IsWindow(page->m_hWnd); };
  if (shown(m_cardPage) && !m_cardPage->Store()) return false;
  if (shown(m_templatePage) && !m_templatePage->Apply()) return false;
  if (shown(m_categoryPage) && !m_categoryPage->Apply()) return false;
  if (shown(m_notifyPage) && !m_notifyPage->Store()) return false;
  if (shown(m_syncPage)) m_syncPage->Store();
  // Reached when the shown pages have stored their settings. An error here is shown and keeps the
  // wizard open as well.
  try {
    MThemeExPtr theme = m_man.GetCurrentTheme();
    if (theme->GetSettingL(34) != 0) theme->Clean(tctReleaseUnusedMobilML);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
  return true;
}

// Leaves the message unhandled so that the sheet still does its own sizing. After OnGrow has
// enlarged the window this centers it again and puts the box in its new place.
LRESULT CThemeWizard::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  CenterOnOwner(m_hWnd);
  PlaceNoMoreBox();
  return 0;
}

void CThemeWizard::PlaceNoMoreBox() {
  // While the first page is activated the sheet may not have its handle yet. The box then stays
  // null, and a later size message or page change makes it.
  if (!m_hWnd) return;
  RECT sheet{}, tab{}, cancel{};
  ::GetClientRect(m_hWnd, &sheet);
  HWND tabs = ::GetDlgItem(m_hWnd, 0x3020);
  HWND cancelButton = ::GetDlgItem(m_hWnd, IDCANCEL);
  if (tabs) ::GetWindowRect(tabs, &tab);
  if (cancelButton) ::GetWindowRect(cancelButton, &cancel);
  POINT tabOrigin{tab.left, tab.top};
  ::ScreenToClient(m_hWnd, &tabOrigin);
  const int margin = tabs ? std::max(0, static_cast<int>(tabOrigin.x)) : 7;
  const int height = cancelButton ? cancel.bottom - cancel.top : 23;
  // Created once with a throwaway size; later calls just move it. The check mark is the reverse of
  // the stored value: 0 means do not show and sets it, while the default 1 leaves it clear.
  if (!m_noMore) {
    m_noMore = ::CreateWindowExW(0, u"Button", CStringResource(kNoMoreCheck), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                                 0, 0, 10, 10, m_hWnd, nullptr, nullptr, nullptr);
    ::SendMessageW(m_noMore, WM_SETFONT, ::SendMessageW(m_hWnd, WM_GETFONT, 0, 0), 0);
    if (ReadAppLong(u"Options", u"ShowStartThemeWizard", 1) == 0) ::SendMessageW(m_noMore, BM_SETCHECK, BST_CHECKED, 0);
  }
  // As wide as the room left of the sheet's buttons (Back, Next, Finish, Cancel, Help).
  int right = sheet.right / 3;
  // Limits the box to the space before the leftmost visible button. With a sheet 600 wide, a
  // margin of 10 and that button at 180, right goes from 200 to 170, which leaves 160 for the box.
  for (int id : kSheetButtons) {
    HWND button = ::GetDlgItem(m_hWnd, id);
    if (!button || !::IsWindowVisible(button)) continue;
    RECT r{};
    ::GetWindowRect(button, &r);
    POINT left{r.left, r.top};
    ::ScreenToClient(m_hWnd, &left);
    right = std::min(right, static_cast<int>(left.x) - margin);
  }
  // Its label's width; where the row left of the buttons is narrower, the box goes on
  // the line above them.
  int wanted = 160;
  // The text is measured in the box's own font, since a fresh device context has another one
  // selected. The 24 pixels added leave room for the check mark. If measuring fails, the width of
  // 160 stands.
  if (HDC dc = ::GetDC(m_noMore)) {
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(m_noMore, WM_GETFONT, 0, 0)));
    const CString label = CStringResource(kNoMoreCheck);
    SIZE extent{};
    if (::GetTextExtentPoint32W(dc, label.GetString(), label.GetLength(), &extent)) wanted = extent.cx + 24;
    ::SelectObject(dc, old);
    ::ReleaseDC(m_noMore, dc);
  }
  const int bottom = sheet.bottom - margin - height;
  if (right - margin >= wanted) {
    ::MoveWindow(m_noMore, margin, bottom, right - margin, height, TRUE);
    return;
  }
  // The box goes on a line of its own above the buttons. The pages would lie over it
  // there: the sheet grows by that line, once, and its buttons move down with its
  // bottom (the sheet is sized again, and this runs again). The growing waits for the
  // end of the sizing under way, which would otherwise set the old height again.
  const int line = height + 4;
  // The flag is set before the message is posted, so the placing that runs again after the growth
  // moves the box without asking for another line.
  if (!m_grown) {
    m_grown = true;
    ::PostMessageW(m_hWnd, kMsgGrow, static_cast<WPARAM>(line), 0);
  }
  ::MoveWindow(m_noMore, margin, bottom - line, wanted, height, TRUE);
}

LRESULT CThemeWizard::OnGrow(UINT, WPARAM wParam, LPARAM, BOOL&) {
  const int line = static_cast<int>(wParam);
  // Hidden buttons are moved too, unlike in PlaceNoMoreBox, so a button shown later is in line
  // with the rest. With a box 23 high the line is 27, and a button at y 360 goes to 387.
  for (int id : kSheetButtons) {
    HWND button = ::GetDlgItem(m_hWnd, id);
    if (!button) continue;
    RECT r{};
    ::GetWindowRect(button, &r);
    POINT corner{r.left, r.top};
    ::ScreenToClient(m_hWnd, &corner);
    ::MoveWindow(button, corner.x, corner.y + line, r.right - r.left, r.bottom - r.top, TRUE);
  }
  // The window grows by the same amount as the buttons moved, which keeps their distance from the
  // bottom edge. The new size brings OnSize, which places the box again.
  RECT window{};
  ::GetWindowRect(m_hWnd, &window);
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, window.right - window.left, window.bottom - window.top + line,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

// The parent gets WM_DESTROY while its child windows still exist, so the box can still be read.
// The choice is stored after Cancel as well as after Finish.
LRESULT CThemeWizard::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  if (m_noMore)
    WriteAppLong(u"Options", u"ShowStartThemeWizard", ::SendMessageW(m_noMore, BM_GETCHECK, 0, 0) == BST_CHECKED ? 0 : 1);
  return 0;
}

void ShowThemeSettings(MManagerEx& man, bool fromCheck) {
  if (fromCheck) {
    try {
      MThemeExPtr theme = man.GetCurrentTheme();
      MModInfoEx info;
      // When the creator cannot be determined because Initialize gives false, the wizard is still
      // offered, just as after an exception.
      if (info.Initialize(&man, theme->GetThemeID(), entTheme) && info.GetCreator() != theme->GetCurrentRoleID())
        return;
    } catch (const mySTL::Error&) {
      // A failed test counts as created by this member.
      LogCaughtError("theme settings: reading who created the theme");
    }
    if (ReadAppLong(u"Options", u"ShowStartThemeWizard", 1) == 0) return;
  }
  try {
    CThemeWizard wizard(man, fromCheck);
    // A local theme can fail the condition of every page; a sheet without pages is not opened.
    if (wizard.PageIds().empty()) return;
    wizard.DoModal(::GetActiveWindow());
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}
