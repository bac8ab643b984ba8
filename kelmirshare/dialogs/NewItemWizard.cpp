/*
 * Runs a modal wizard that collects where a new article goes and how it is shared, and packs the
 * answers into a CNewArticleInit; the article itself is not made here. The entry functions go
 * through one path: build the sheet, read the XML form if there is one, add the pages, run, take
 * the result. The pages hold a reference to the sheet and write their choices into its members.
 * They also share its one data manager: the first page logs it in to the chosen theme, and later
 * pages compare the current theme id with the one they last saw to know when to refresh. Page
 * order is steered by template ids returned from the notification handlers, where 0 means the
 * neighbouring page.
 */
#include "kelmirshare/dialogs/NewItemWizard.h"

#include <cstdlib>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/SharingDlg.h"
#include "kelmirshare/dialogs/WizardSupport.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"

using namespace QelDataMan;

namespace SendToKelmirWiz {

namespace {

// Each of these numbers except 1088 and 1111 is used twice, as a dialog template and as the string
// that holds the page's header, so both resources must exist. The three forms of the first page
// share the header string 1081.
constexpr int kPlaceTemplate = 1081, kPlaceTitleTemplate = 1088, kPlaceOperationTemplate = 1111;
constexpr int kDocStatesTemplate = 1082, kGenericTemplate = 1085, kSharingTemplate = 1083, kCustomTemplate = 1084;
constexpr const char16_t* kOptions = u"Options";
constexpr const char16_t* kExtendedMode = u"SendToKelmir_ExtendedMode";
// Tests whether the caller asked for any operation at all; the single bits decide later which
// buttons are enabled.
constexpr long kOperations = nidMove | nidCopy | nidSmartCopy;

void SetButtons(HWND page, DWORD buttons) { ::SendMessageW(::GetParent(page), PSM_SETWIZBUTTONS, 0, buttons); }

// Text without a leading number gives 0, and anything after the digits is ignored: "12x" reads as
// 12.
long Number(const CString& text) { return std::strtol(text.ToUtf8().c_str(), nullptr, 10); }

bool IsChecked(HWND dialog, int id) { return ::IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// The ids of the checked categories below the item, depth first.
void CollectChecked(const Category::MTreeCategory& tree, HTREEITEM item, std::vector<long>& ids) {
  for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child)) {
    const long id = static_cast<long>(tree.GetItemData(child));
    // Nodes without a positive id are not collected, yet the walk still goes below them, as it
    // does below unchecked nodes. A checked child therefore counts whatever its parent's state.
    if (id > 0 && tree.GetCheckState(child) == TRUE) ids.push_back(id);
    CollectChecked(tree, child, ids);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Theme and folder.

CNewItemPlacePage::CNewItemPlacePage(CNewItemWizard& wizard) : m_wizard(wizard), m_tree(&wizard.Manager()) {
  SplitHeaderText(CStringResource(kPlaceTemplate), m_headerTitle, m_headerSubTitle);
  SetPageHeader(m_psp, m_headerTitle, m_headerSubTitle);
}

// The theme id is kept as the combo item's data. An empty or unselected combo gives a negative
// index and so 0, which callers treat as no theme.
long CNewItemPlacePage::SelectedTheme() const {
  HWND combo = GetDlgItem(kThemes);
  const LRESULT index = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
  return index < 0 ? 0 : static_cast<long>(::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

// The order matters: the combo is filled and a theme selected before ThemeChanged reads the
// selection, and the tree is subclassed before ThemeChanged fills or clears it.
LRESULT CNewItemPlacePage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  ::CheckDlgButton(m_hWnd, kExtended, ReadAppLong(kOptions, kExtendedMode, 0) ? BST_CHECKED : BST_UNCHECKED);
  HWND combo = GetDlgItem(kThemes);
  long preferred = 0;
  try {
    MManagerEx& man = m_wizard.Manager();
    for (MThemeEnumPtr themes = man.GetThemes()->GetEnumerator(); themes->MoveNext();) {
      const MThemeEx& theme = *themes->GetCurrent();
      if (theme.GetThemeID() == m_wizard.m_hideTheme) continue;
      // The id is attached at the index the combo returns, because a sorted combo may insert the
      // name anywhere.
      const LRESULT at = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(theme.GetName().GetString()));
      ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), theme.GetThemeID());
    }
    // A preset folder decides the theme, since the folder can only be selected in the tree of its
    // own theme. If it cannot be read, preferred stays 0 and the first theme in the list is taken.
    if (m_wizard.m_presetFolder > 0) {
      MArticleEx folder(&man);
      try {
        if (man.GetArticles(queryAll)->Read(m_wizard.m_presetFolder, folder)) preferred = static_cast<const MArticleBinder&>(folder).GetTheme();
      } catch (const mySTL::Error&) {
        preferred = 0;
      }
    } else {
      preferred = man.GetCurrentThemeID();
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("new item wizard: listing the themes");
  }
  const int count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
  int selected = -1;
  // With themes 7, 12 and 30 listed and 12 preferred, selected becomes 1. If 12 was left out as
  // the hidden theme, nothing matches and the next line falls back to index 0. An empty list keeps
  // -1, which clears the selection.
  for (int i = 0; i < count && preferred > 0; ++i)
    if (static_cast<long>(::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == preferred) selected = i;
  if (selected < 0 && count > 0) selected = 0;
  ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  m_tree.SubclassWindow(GetDlgItem(kFolders));
  ThemeChanged();
  if (m_wizard.m_type & nidTitle) SetDlgItemText(kTitle, m_wizard.m_title.GetString());
  if (m_wizard.m_type & kOperations) {
    const struct {
      int id;
      long bit;
    } operations[] = {{kMove, nidMove}, {kCopy, nidCopy}, {kSmartCopy, nidSmartCopy}};
    // The first allowed operation is preselected. With copy and smart copy allowed, move is
    // disabled, copy is checked and smart copy is enabled but unchecked.
    bool first = true;
    for (const auto& op : operations) {
      const bool allowed = (m_wizard.m_type & op.bit) != 0;
      ::EnableWindow(GetDlgItem(op.id), allowed);
      ::CheckDlgButton(m_hWnd, op.id, allowed && first ? BST_CHECKED : BST_UNCHECKED);
      if (allowed) first = false;
    }
  }
  return TRUE;
}

LRESULT CNewItemPlacePage::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The box is remembered for the next wizard however this one is closed, by Finish or by Cancel.
  WriteAppLong(kOptions, kExtendedMode, IsChecked(m_hWnd, kExtended) ? 1 : 0);
  // Left unhandled so that the base class and the window procedure still see the message.
  handled = FALSE;
  return 0;
}

void CNewItemPlacePage::ThemeChanged() {
  HCURSOR old = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
  const long theme = SelectedTheme();
  ::EnableWindow(GetDlgItem(kFolders), theme > 0);
  // Folder and category ids belong to one theme, so they are dropped before the new one is loaded.
  // The theme id is reset to 0 as well; Validate sets it once the page is accepted.
  m_wizard.ResetChoices(0);
  if (theme > 0) {
    try {
      // This changes the current theme of the manager shared by all pages, so it must come before
      // the tree is refreshed and before the buttons ask about categories.
      m_wizard.Light().Login(theme);
      m_tree.OnDBChanged(-1);
      if (m_wizard.m_presetFolder > 0) {
        if (HTREEITEM node = m_tree.SearchItemByData(m_wizard.m_presetFolder, true)) m_tree.SelectItem(node);
        // The preset applies to the first theme loaded only; later theme changes start without a
        // selected folder.
        m_wizard.m_presetFolder = 0;
      }
    } catch (const mySTL::Error& e) {
      ShowInfo(e);
    }
  } else {
    m_tree.DeleteAllItems();
  }
  // Done last, because whether Next is offered depends on the theme just logged in to.
  UpdateButtons();
  ::SetCursor(old);
}

// Next is offered only with the extended box checked and at least one later page that has
// something to show. A local theme without categories gets Finish alone, even with the box
// checked. The conditions must match those in OnWizardNext.
void CNewItemPlacePage::UpdateButtons() {
  if (SelectedTheme() <= 0) {
    SetButtons(m_hWnd, PSWIZB_DISABLEDFINISH);
    return;
  }
  DWORD buttons = PSWIZB_FINISH;
  if (IsChecked(m_hWnd, kExtended) &&
      ((m_wizard.HasDocStatePage() && m_wizard.HasCategories(ctyDocStates)) || m_wizard.HasCategories(ctyGeneric) ||
       !m_wizard.IsLocalTheme()))
    buttons |= PSWIZB_NEXT;
  SetButtons(m_hWnd, buttons);
}

int CNewItemPlacePage::OnSetActive() {
  UpdateButtons();
  return 0;
}

// Shared by Next and Finish. The theme, folder and operation are stored only after every check has
// passed, so a refused page leaves them as they were.
bool CNewItemPlacePage::Validate() {
  const long theme = SelectedTheme();
  if (theme <= 0) return false;
  if (m_wizard.m_type & nidTitle) {
    CString title = kel::dialogs::ControlText(m_hWnd, kTitle);
    // Only leading blanks are removed. A title of nothing but blanks becomes empty and is refused.
    title.TrimLeft();
    if (title.IsEmpty()) {
      ShowInfo(m_hWnd, kMsgTitleMissing);
      // With TRUE as the last argument, the message takes a window handle and moves the focus to
      // that control.
      SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(kTitle)), TRUE);
      return false;
    }
    m_wizard.m_title = title;
  }
  long folder = 0;
  // No selection, or a node with zero or negative data, counts as 0, meaning no folder; the
  // permission check is then skipped.
  if (HTREEITEM node = m_tree.GetSelectedItem()) folder = std::max(0L, static_cast<long>(m_tree.GetData(node)));
  if (folder > 0) {
    try {
      MArticleEx target(&m_wizard.Manager());
      // The user needs the prmReference right on the folder to place an article there; without it
      // the page stays open and names the folder.
      if (m_wizard.Manager().GetArticles(queryAll)->Read(folder, target) &&
          !(target.GetUserPermission(0) & prmReference)) {
        ShowInfo(m_hWnd, kMsgNoReference, target.GetTitle().GetString());
        return false;
      }
    } catch (const mySTL::Error&) {
      LogCaughtError("new item wizard: reading the chosen folder");
      // a folder that cannot be read is taken as chosen
    }
  }
  m_wizard.m_themeId = theme;
  m_wizard.m_folderId = folder;
  if (m_wizard.m_type & kOperations) {
    // The first checked button in this order wins; with none checked the operation is nidEmpty.
    m_wizard.m_operation = IsChecked(m_hWnd, kMove)       ? nidMove
                           : IsChecked(m_hWnd, kCopy)     ? nidCopy
                           : IsChecked(m_hWnd, kSmartCopy) ? nidSmartCopy
                                                           : nidEmpty;
  }
  return true;
}

// Returns -1 to stay, or the template id of the page to jump to. A theme with generic categories
// but no document states goes from the first page straight to 1085, and one with neither goes to
// 1083 if it is not local.
int CNewItemPlacePage::OnWizardNext() {
  if (!Validate()) return -1;
  if (m_wizard.HasDocStatePage() && m_wizard.HasCategories(ctyDocStates)) return kDocStatesTemplate;
  if (m_wizard.HasCategories(ctyGeneric)) return kGenericTemplate;
  if (!m_wizard.IsLocalTheme()) return kSharingTemplate;
  return 0;
}

// The sheet reads the result the other way round: FALSE lets the wizard finish, TRUE keeps it
// open.
INT_PTR CNewItemPlacePage::OnWizardFinish() { return Validate() ? FALSE : TRUE; }

// ---------------------------------------------------------------------------
// Categories.

CNewItemCategoriesPage::CNewItemCategoriesPage(CNewItemWizard& wizard, CatType type)
    : m_wizard(wizard), m_type(type), m_tree(&wizard.Manager()) {
  // One class serves two pages, so the template is replaced here according to the category type.
  // This must happen before AddPages calls Create.
  const int id = type == ctyDocStates ? kDocStatesTemplate : kGenericTemplate;
  m_psp.pszTemplate = MAKEINTRESOURCEW(id);
  SplitHeaderText(CStringResource(id), m_headerTitle, m_headerSubTitle);
  SetPageHeader(m_psp, m_headerTitle, m_headerSubTitle);
}

LRESULT CNewItemCategoriesPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  m_tree.SetCatType(m_type, false);
  m_tree.SubclassWindow(GetDlgItem(kTree));
  // OnSetActive compares against this id and reloads only for a different theme, so moving back
  // and forth within one theme does not reload the tree.
  m_loadedTheme = m_wizard.Manager().GetCurrentThemeID();
  return TRUE;
}

int CNewItemCategoriesPage::OnSetActive() {
  const int own = m_type == ctyDocStates ? kDocStatesTemplate : kGenericTemplate;
  // A page without categories passes control on by returning the next page's id instead of 0. From
  // 1082 that is 1085, which makes the same test for itself and may pass on to 1083.
  if (!m_wizard.HasCategories(m_type)) return m_wizard.PageAfter(own);
  const long theme = m_wizard.Manager().GetCurrentThemeID();
  if (theme != m_loadedTheme) {
    m_tree.LoadData();
    m_loadedTheme = theme;
  }
  const bool local = m_wizard.IsLocalTheme();
  // From document states the next stop can be the generic categories or sharing; from the generic
  // categories only sharing is left, which a local theme does not get.
  const bool next = m_type == ctyDocStates ? m_wizard.HasCategories(ctyGeneric) || !local : !local;
  SetButtons(m_hWnd, PSWIZB_BACK | PSWIZB_FINISH | (next ? PSWIZB_NEXT : 0));
  return 0;
}

void CNewItemCategoriesPage::StoreChecked() {
  std::vector<long>& ids = m_type == ctyDocStates ? m_wizard.m_docStateIds : m_wizard.m_genericIds;
  // Emptied first, so that storing again after a Back does not duplicate ids and unchecked
  // categories disappear.
  ids.clear();
  CollectChecked(m_tree, TVI_ROOT, ids);
}

int CNewItemCategoriesPage::OnWizardNext() {
  StoreChecked();
  if (m_type == ctyDocStates && m_wizard.HasCategories(ctyGeneric)) return kGenericTemplate;
  if (!m_wizard.IsLocalTheme()) return kSharingTemplate;
  return 0;
}

int CNewItemCategoriesPage::OnWizardBack() {
  StoreChecked();
  if (m_type == ctyGeneric && m_wizard.HasDocStatePage() && m_wizard.HasCategories(ctyDocStates))
    return kDocStatesTemplate;
  return 0;
}

INT_PTR CNewItemCategoriesPage::OnWizardFinish() {
  StoreChecked();
  return FALSE;
}

// ---------------------------------------------------------------------------
// The sharing kind.

CNewItemSharingPage::CNewItemSharingPage(CNewItemWizard& wizard) : m_wizard(wizard) {
  SplitHeaderText(CStringResource(kSharingTemplate), m_headerTitle, m_headerSubTitle);
  SetPageHeader(m_psp, m_headerTitle, m_headerSubTitle);
}

// Clears every button with an id from 1016 to 1268 and checks the given one. All the sharing kinds
// lie in that range; a new kind outside it would not be cleared, nor would its clicks reach the
// handler in the message map.
void CNewItemSharingPage::Check(int id) { ::CheckRadioButton(m_hWnd, kGroup, kMobility, id); }

LRESULT CNewItemSharingPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  Check(kPrivate);
  return TRUE;
}

// Custom is the fallback, so it is also the answer when no button is checked.
long CNewItemSharingPage::CheckedKind() const {
  if (IsChecked(m_hWnd, kPrivate)) return skPrivate;
  if (IsChecked(m_hWnd, kGroup)) return skGroup;
  if (IsChecked(m_hWnd, kEveryone)) return skGlobal;
  if (IsChecked(m_hWnd, kMobility)) return skMobility;
  if (IsChecked(m_hWnd, kLikeFolder)) return skLikeFolder;
  return skCustom;
}

void CNewItemSharingPage::UpdateButtons() {
  // Only the custom page follows this one, so Next makes sense for the custom kind alone.
  SetButtons(m_hWnd, PSWIZB_BACK | PSWIZB_FINISH | (IsChecked(m_hWnd, kCustom) ? PSWIZB_NEXT : 0));
}

int CNewItemSharingPage::OnSetActive() {
  const long theme = m_wizard.Manager().GetCurrentThemeID();
  // The web check runs once per theme. m_theme starts at -1, so the first activation performs it.
  // If it fails, publishing to everyone stays disabled.
  if (theme != m_theme) {
    m_theme = theme;
    bool web = false;
    try {
      web = m_wizard.Light().IsPossiblePblOnWeb();
    } catch (const mySTL::Error&) {
      LogCaughtError("new item wizard: checking web publishing");
    }
    ::EnableWindow(GetDlgItem(kEveryone), web);
  }
  const bool folder = m_wizard.m_folderId > 0;
  for (int id : {kLikeFolder, kLikeFolderIcon}) ::ShowWindow(GetDlgItem(id), folder ? SW_SHOW : SW_HIDE);
  try {
    MThemeExPtr current = m_wizard.CurrentTheme();
    const long flags = current->GetFlags();
    if ((flags & gfInherit) && folder) Check(kLikeFolder);
    // Mobility replaces only the private default, so another kind that is already checked stays.
    // The folder's sharing was applied just above and therefore wins over mobility when both flags
    // are set.
    if ((flags & gfMobilityThemeType) && !(flags & gfBusinessThemeType) && IsChecked(m_hWnd, kPrivate))
      Check(kMobility);
  } catch (const mySTL::Error&) {
    LogCaughtError("new item wizard: reading the theme's sharing defaults");
  }
  // A kind checked earlier may no longer be possible, for example everyone after switching to a
  // theme that cannot be published on the web, or like-folder after the folder was dropped. This
  // must follow the enabling and the defaults above.
  if ((IsChecked(m_hWnd, kEveryone) && !::IsWindowEnabled(GetDlgItem(kEveryone))) ||
      (IsChecked(m_hWnd, kLikeFolder) && !folder))
    Check(kPrivate);
  UpdateButtons();
  return 0;
}

int CNewItemSharingPage::OnWizardNext() {
  // Next is enabled only for the custom kind, so returning 0 leads to the custom sharing page.
  m_wizard.m_sharing = CheckedKind();
  return 0;
}

int CNewItemSharingPage::OnWizardBack() {
  m_wizard.m_sharing = CheckedKind();
  if (m_wizard.HasCategories(ctyGeneric)) return kGenericTemplate;
  if (m_wizard.HasDocStatePage() && m_wizard.HasCategories(ctyDocStates)) return kDocStatesTemplate;
  // The first page has one of three template ids, so it is looked up rather than named.
  return m_wizard.PageAfter(0);
}

INT_PTR CNewItemSharingPage::OnWizardFinish() {
  m_wizard.m_sharing = CheckedKind();
  return FALSE;
}

// ---------------------------------------------------------------------------
// Custom sharing: the sharing dialog's lists, embedded.

CNewItemCustomSharingPage::CNewItemCustomSharingPage(CNewItemWizard& wizard) : m_wizard(wizard) {
  SplitHeaderText(CStringResource(kCustomTemplate), m_headerTitle, m_headerSubTitle);
  SetPageHeader(m_psp, m_headerTitle, m_headerSubTitle);
}

// Defined here because the header only declares CSharingDlgBase, and unique_ptr needs the full
// type to delete it.
CNewItemCustomSharingPage::~CNewItemCustomSharingPage() = default;

LRESULT CNewItemCustomSharingPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  // The page is made from the same form as the embedded dialog: the dialog lies over
  // it and the page's own controls are hidden.
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    ::ShowWindow(child, SW_HIDE);
  m_sharing = std::make_unique<CSharingDlgBase>(m_wizard.Manager(), kCustomTemplate);
  // If the window cannot be created, the object remains without one; OnSetActive therefore tests
  // the handle as well as the pointer.
  if (m_sharing->Create(m_hWnd)) {
    ::SetWindowPos(m_sharing->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    m_sharing->InitDefSharingByThemeType();
  }
  m_theme = m_wizard.Manager().GetCurrentThemeID();
  return TRUE;
}

int CNewItemCustomSharingPage::OnSetActive() {
  const long theme = m_wizard.Manager().GetCurrentThemeID();
  // The lists are rebuilt before the defaults are set, and only for a changed theme; within one
  // theme the user's entries remain.
  if (m_sharing && m_sharing->m_hWnd && theme != m_theme) {
    m_sharing->ReInitialize();
    m_sharing->InitDefSharingByThemeType();
    m_theme = theme;
  }
  SetButtons(m_hWnd, PSWIZB_BACK | PSWIZB_FINISH);
  return 0;
}

int CNewItemCustomSharingPage::OnWizardBack() {
  if (m_sharing) m_sharing->GetSettings(m_wizard.m_custom);
  return 0;
}

// The sharing kind needs no storing here: Next on the sharing page has already put skCustom into
// the sheet.
INT_PTR CNewItemCustomSharingPage::OnWizardFinish() {
  if (m_sharing) m_sharing->GetSettings(m_wizard.m_custom);
  return FALSE;
}

// ---------------------------------------------------------------------------
// The sheet.

CNewItemWizard::CNewItemWizard(NewItemDlgType type, const CString& title, long presetFolder)
    : m_title(title),
      m_type(type),
      m_presetFolder(presetFolder),
      m_place(*this),
      m_generic(*this, ctyGeneric),
      m_sharingPage(*this),
      m_customPage(*this) {
  SetWizard97(m_psh);
  // Shows Finish next to Next on the pages, so the user can stop early and leave the remaining
  // choices at their reset values.
  m_psh.dwFlags |= PSH_WIZARDHASFINISH;
  // The system's title, in whichever program the wizard runs (the file manager's and
  // the office's helpers among them).
  m_caption = CStringResource(kSystemTitle);
  // The sheet header keeps a pointer into m_caption, so the string must live and stay unchanged
  // while the sheet is in use.
  m_psh.pszCaption = m_caption.GetString();
}

CNewItemWizard::~CNewItemWizard() = default;

LRESULT CNewItemWizard::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  CenterOnOwner(m_hWnd);
  return 0;
}

// A parse error sets the text and the false result, but whatever the parser had built by then is
// still evaluated.
bool CNewItemWizard::ReadXML(const CString& xml, CString& error) {
  CXMLParseString reader(xml.GetString());
  bool ok = true;
  try {
    reader.parse();
  } catch (const XMLParse::XMLError& e) {
    error = CString(e.GetMessage().c_str());
    ok = false;
  }
  // The fields are the children of the first element below the root; without that element there is
  // nothing to take.
  if (reader.m_root.getChildCount() < 1) return ok;
  for (const XMLParse::XMLNode& child : reader.m_root.getChild(0).children) {
    const CString name(child.name.c_str());
    const CString value(child.value.c_str());
    if (name == u"Type") {
      // Bits are added, not replaced, so Type and OperationType may come in either order and both
      // add to the type passed to the constructor.
      m_type = static_cast<NewItemDlgType>(m_type | Number(value));
    } else if (name == u"Title") {
      m_title = value;
    } else if (name == u"HideTheme") {
      m_hideTheme = Number(value);
    } else if (name == u"OperationType") {
      for (const XMLParse::XMLNode& op : child.children) {
        if (op.name == u"Move") m_type = static_cast<NewItemDlgType>(m_type | nidMove);
        else if (op.name == u"Copy") m_type = static_cast<NewItemDlgType>(m_type | nidCopy);
        else if (op.name == u"SmartCopy") m_type = static_cast<NewItemDlgType>(m_type | nidSmartCopy);
      }
    }
  }
  return ok;
}

// Must run after ReadXML and before DoModal, because the type decides the first page's form and
// whether a document-state page exists. A title takes precedence over operations when choosing the
// form.
void CNewItemWizard::AddPages() {
  const int place = (m_type & nidTitle) ? kPlaceTitleTemplate : (m_type & kOperations) ? kPlaceOperationTemplate
                                                                                         : kPlaceTemplate;
  m_place.m_psp.pszTemplate = MAKEINTRESOURCEW(place);
  AddPage(m_place.Create());
  if (m_type & nidDocStates) {
    m_docStates = std::make_unique<CNewItemCategoriesPage>(*this, ctyDocStates);
    AddPage(m_docStates->Create());
  }
  // Added for every type, since whether these pages have content depends on the theme chosen
  // later; empty ones are passed over at run time.
  AddPage(m_generic.Create());
  AddPage(m_sharingPage.Create());
  AddPage(m_customPage.Create());
}

int CNewItemWizard::PageAfter(int templateId) const {
  const int place = static_cast<int>(reinterpret_cast<INT_PTR>(m_place.m_psp.pszTemplate));
  // Must list the pages in the order AddPages adds them. With a title and document states it is
  // 1088, 1082, 1085, 1083, 1084: the page after 1082 is 1085, after 1084 there is none and 0 is
  // returned, and asking with 0 gives 1088.
  std::vector<int> order{place};
  if (m_docStates) order.push_back(kDocStatesTemplate);
  order.insert(order.end(), {kGenericTemplate, kSharingTemplate, kCustomTemplate});
  if (templateId == 0) return place;
  for (size_t i = 0; i + 1 < order.size(); ++i)
    if (order[i] == templateId) return order[i + 1];
  return 0;
}

// The title and the operation are kept, as they do not depend on the theme.
void CNewItemWizard::ResetChoices(long themeId) {
  m_themeId = themeId;
  m_folderId = 0;
  // Remains the result when the user finishes before reaching the sharing page.
  m_sharing = skUndecided;
  m_docStateIds.clear();
  m_genericIds.clear();
  m_custom.clear();
}

bool CNewItemWizard::HasCategories(CatType type) {
  try {
    if (Manager().GetCurrentThemeID() <= 0) return false;
    // One step of the enumerator is enough to tell whether there are any. An error counts as none,
    // so the page is passed over.
    return Manager().GetCategories(type)->GetEnum()->MoveNext();
  } catch (const mySTL::Error&) {
    return false;
  }
}

MThemeExPtr CNewItemWizard::CurrentTheme() { return Manager().GetCurrentTheme(); }

bool CNewItemWizard::IsLocalTheme() {
  try {
    MThemeExPtr theme = CurrentTheme();
    // No current theme, or one that cannot be read, counts as local, and the sharing page is then
    // not offered.
    return !theme.get() || (theme->GetType() & stLocal) != 0;
  } catch (const mySTL::Error&) {
    return true;
  }
}

CNewArticleInitPtr CNewItemWizard::TakeResult() {
  CNewArticleInitPtr result(new CNewArticleInit());
  result->m_themeId = m_themeId;
  result->m_folderId = m_folderId;
  result->AddCategories(m_docStateIds);
  result->AddCategories(m_genericIds);
  result->m_sharing = m_sharing;
  result->SetCustomShared(m_custom);
  // Title and operation are passed on only when the type asked for them, so the caller's result
  // does not carry values the user never saw.
  if (m_type & nidTitle) result->m_title = m_title;
  if (m_type & kOperations) result->m_operation = m_operation;
  return result;
}

namespace {

// Returns an empty pointer both for a cancelled wizard and for an error, so callers must test it
// before use.
CNewArticleInitPtr Run(HWND parent, NewItemDlgType type, const char16_t* title, long folder, const CString* xml) {
  try {
    CNewItemWizard wizard(type, CString(title ? title : u""), folder);
    CString error;
    // A faulty XML form is reported, but the wizard still opens with what could be read.
    if (xml && !wizard.ReadXML(*xml, error)) ShowInfo(error.GetString());
    wizard.AddPages();
    // Only 1 means Finish; cancelling or failing to open gives another value.
    if (wizard.DoModal(parent) != 1) return CNewArticleInitPtr();
    return wizard.TakeResult();
  } catch (const mySTL::Error&) {
    return CNewArticleInitPtr();
  }
}

}  // namespace

CNewArticleInitPtr ShowNewItemDlg(HWND parent, NewItemDlgType type, const char16_t* title) {
  return Run(parent, type, title, 0, nullptr);
}

CNewArticleInitPtr ShowNewItemDlgFolder(HWND parent, NewItemDlgType type, long folderId, const char16_t* title) {
  // The folder preselects both its theme and its place in the tree; 0 behaves like ShowNewItemDlg.
  return Run(parent, type, title, folderId, nullptr);
}

CNewArticleInitPtr ShowNewItemDlgXML(HWND parent, const CString& xml) {
  // Starts from an empty type and title, so everything the wizard asks for comes from the XML.
  return Run(parent, nidEmpty, nullptr, 0, &xml);
}

}  // namespace SendToKelmirWiz
