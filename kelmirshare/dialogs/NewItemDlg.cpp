/*
 * Lets the user pick a kind of item and creates it in the current theme. The list on the left
 * decides which page is shown: documents, tickets and theme shortcuts have a CPage of their own,
 * made on first use, while other kinds are handed to OnCreateItem. The pages report each change to
 * the dialog, where EnableOK works out whether the choice is complete. OnOK repeats that test,
 * runs the creation for the kind and returns true when the dialog may close; OnDestroy then gives
 * the focus to a window remembered along the way.
 */
#include "kelmirshare/dialogs/NewItemDlg.h"

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/interchange/outlook/OfficePresent.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/DefItemEvents.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/QuandelClient.h"
#include "kelmirshare/services/ShareTool.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/CommDlg.h"
#include "platform/win/controls/BasicControls.h"

using namespace QelDataMan;

namespace {
// These three kinds have pages. The values are query bits, so they serve for KindMask and for
// comparing with SelectedKind alike.
constexpr long kKindDocument = queryDocuments;
constexpr long kKindTicket = queryBusinessTickets;
constexpr long kKindShortcut = queryThemeShortCuts;
constexpr int kName = 1092;
constexpr int kPath = 1021;
constexpr int kBrowse = 1007;
constexpr int kOffice = 1337;
constexpr int kList = 1049;

// One successful MoveNext is enough to know. An error counts as no cases, and tickets are then not
// offered.
bool HasBusinessCases(MManagerEx& man) {
  try {
    return man.GetArticles(queryBusinessCases)->GetEnumerator()->MoveNext();
  } catch (const mySTL::Error&) {
    return false;
  }
}
}  // namespace

// ---------------------------------------------------------------- the pages

class MNewDlgBase::CPage : public ATL::CDialogImpl<CPage> {
 public:
  // One class serves all three pages: the kind decides what the list holds and what the item data
  // means, an index into the templates for documents and an ID for the others.
  CPage(MNewDlgBase& owner, long kind, UINT templateId) : IDD(templateId), m_owner(owner), m_kind(kind) {}
  UINT IDD;

  BEGIN_MSG_MAP(CPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    NOTIFY_HANDLER(kList, NM_CLICK, OnListClick)
    NOTIFY_HANDLER(kList, NM_DBLCLK, OnListDblClick)
    NOTIFY_HANDLER(kList, LVN_ITEMCHANGED, OnListChanged)
    COMMAND_HANDLER(kName, EN_CHANGE, OnTextChange)
    COMMAND_HANDLER(kPath, EN_CHANGE, OnTextChange)
    COMMAND_ID_HANDLER(kBrowse, OnBrowse)
  END_MSG_MAP()

  MListViewCtrl& List() { return m_list; }
  // Returns 0 without a selection, which callers reject together with any other value below 1. The
  // cast through 32 bits restores the sign of an ID, so -5 stored as pointer-sized data comes back
  // as -5.
  long SingleSelData() const {
    const long row = m_list.GetSingleSel();
    return row < 0 ? 0 : static_cast<long>(static_cast<int32_t>(m_list.GetItemData(static_cast<int>(row))));
  }
  // The pointer leads into the owner's m_templates and holds as long as that vector isn't changed.
  // An index outside it gives null, like an empty selection.
  const CShellNewMenu::CItem* SelectedTemplate() const {
    const long row = m_list.GetSingleSel();
    if (row < 0) return nullptr;
    const std::vector<CShellNewMenu::CItem>& items = m_owner.m_templates;
    const size_t index = static_cast<size_t>(m_list.GetItemData(static_cast<int>(row)));
    return index < items.size() ? &items[index] : nullptr;
  }
  CString Text(int id) const { return kel::dialogs::TrimmedText(kel::dialogs::ControlText(m_hWnd, id)); }

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    m_list = GetDlgItem(kList);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = 1;
    m_list.InsertColumn(0, &column);
    try {
      if (m_kind == kKindDocument) {
        // Each template with its icon, in a small-icon list of the page's own.
        const std::vector<CShellNewMenu::CItem>& items = m_owner.m_templates;
        m_icons = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, static_cast<int>(items.size()), 1);
        m_list.SetImageList(m_icons, LVSIL_SMALL);
        for (size_t i = 0; i < items.size(); ++i) {
          // A failed ImageList_AddIcon returns -1, which a list view would take as a request to
          // ask for the image. Any negative value therefore becomes I_IMAGENONE.
          const int image = items[i].icon.IsNull() ? I_IMAGENONE : ImageList_AddIcon(m_icons, items[i].icon);
          // Each row goes in at position 0 and pushes the earlier ones down, so the row number
          // can't stand for the template; the index is stored as item data.
          const int row = m_list.InsertItem(0, items[i].typeName, image < 0 ? I_IMAGENONE : image);
          m_list.SetItemData(row, static_cast<DWORD_PTR>(i));
        }
      } else if (m_kind == kKindTicket) {
        m_list.SetImageList(KelmirGUIPrimitives::GetImlListView(), LVSIL_SMALL);
        MArticleEnumPtr cases = m_owner.m_man.GetArticles(queryBusinessCases)->GetEnumerator();
        while (cases->MoveNext()) {
          const int row = m_list.InsertItem(0, cases->GetCurrent()->GetTitleUser(), 38);
          m_list.SetItemData(row, static_cast<DWORD_PTR>(cases->GetCurrent()->GetID()));
        }
      } else {
        m_list.SetImageList(KelmirGUIPrimitives::GetImlListView(), LVSIL_SMALL);
        m_list.SetExtendedListViewStyle(LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        // The second column shows the theme's title beside its name.
        column.cx = 1;
        m_list.InsertColumn(1, &column);
        MThemeEnumPtr themes = m_owner.m_man.GetThemes()->GetEnumerator();
        while (themes->MoveNext()) {
          const int row = m_list.InsertItem(0, themes->GetCurrent()->GetName(), 9);
          m_list.SetItemText(row, 1, themes->GetCurrent()->GetTitle());
          m_list.SetItemData(row, static_cast<DWORD_PTR>(themes->GetCurrent()->GetThemeID()));
        }
      }
    } catch (const mySTL::Error&) {
      // Rows added before the error stay usable.
      LogCaughtError("new item: listing the targets");
    }
    m_list.FitColumns();
    // Tickets and shortcuts start with a row selected, so OK can be available at once. A document
    // has to be clicked, because the click also sets the extension and the office box.
    if (m_kind != kKindDocument && m_list.GetItemCount() > 0) {
      m_list.SelectItem(0);
      m_list.EnsureVisible(0, FALSE);
    }
    if (m_kind == kKindDocument) ::ShowWindow(GetDlgItem(kOffice), SW_HIDE);
    return TRUE;
  }
  LRESULT OnListClick(int, LPNMHDR, BOOL&) {
    if (m_kind != kKindDocument) return 0;
    const CShellNewMenu::CItem* item = SelectedTemplate();
    // Reset first, so a click beside the rows hides the office box again.
    m_officeProgram = false;
    m_officeKind = MOffice::odkNone;
    if (item) {
      CString name = kel::dialogs::ControlText(m_hWnd, kName);
      name.TrimLeft();
      // A name typed before the template was chosen gets that template's extension; an empty name
      // is left alone.
      if (!name.IsEmpty()) ::SetDlgItemTextW(m_hWnd, kName, item->SetExtension(name, true));
      m_officeProgram = OfficeProgramMakes(*item);
      m_officeKind = MOffice::OfficeKindOfExtension(item->extension);
    }
    // Offered for the kinds of document an office program makes; it can be ticked
    // where that program is installed.
    const bool offered = m_officeProgram || m_officeKind != MOffice::odkNone;
    m_officeAvailable = m_officeProgram || (m_officeKind != MOffice::odkNone &&
                                            MOffice::CLibreOfficePresent(m_officeKind).IsPresent());
    ::ShowWindow(GetDlgItem(kOffice), offered ? SW_SHOW : SW_HIDE);
    ::EnableWindow(GetDlgItem(kOffice), m_officeAvailable && Text(kPath).IsEmpty());
    // A tick left from an earlier template would otherwise remain on a box that can't be used.
    if (!m_officeAvailable) ::CheckDlgButton(m_hWnd, kOffice, BST_UNCHECKED);
    m_owner.SendMessage(kMsgEnableOK);
    return 0;
  }
  LRESULT OnListDblClick(int, LPNMHDR, BOOL&) {
    // Posted rather than sent, so the list finishes handling its double click before the dialog
    // can close.
    m_owner.PostMessage(WM_COMMAND, IDOK);
    return 0;
  }
  LRESULT OnListChanged(int, LPNMHDR hdr, BOOL&) {
    auto* change = reinterpret_cast<NMLISTVIEW*>(hdr);
    // The XOR is set when the selected bit differs between the two states; mere focus changes
    // don't trigger a new check.
    if ((change->uOldState ^ change->uNewState) & LVIS_SELECTED) m_owner.SendMessage(kMsgEnableOK);
    return 0;
  }
  // Serves both fields. A path takes precedence over a new document, so the list, the name and the
  // office box are disabled while it is filled in and come back when it is cleared.
  LRESULT OnTextChange(WORD, WORD, HWND, BOOL&) {
    const bool byName = Text(kPath).IsEmpty();
    for (int id : {kList, kName}) ::EnableWindow(GetDlgItem(id), byName);
    ::EnableWindow(GetDlgItem(kOffice), byName && m_officeAvailable);
    m_owner.SendMessage(kMsgEnableOK);
    return 0;
  }
  LRESULT OnBrowse(WORD, WORD, HWND, BOOL& handled) {
    char16_t file[1024] = {};
    const CString start = Text(kPath);
    // The buffer starts out zeroed and at most 1022 characters are copied, so a terminating NUL
    // remains. A longer path is not proposed.
    if (start.GetLength() < 1023) std::char_traits<char16_t>::copy(file, start.GetString(), static_cast<size_t>(start.GetLength()));
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = u"All Files (*.*)\0*.*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = 1024;
    ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (::GetOpenFileNameW(&ofn)) {
      ::SetDlgItemTextW(m_hWnd, kPath, file);
      OnTextChange(0, 0, nullptr, handled);
    }
    return 0;
  }

 public:
  // Whether the new document is to be made by its office program: the box is shown,
  // enabled and ticked.
  bool ByOfficeProgram() const {
    HWND box = GetDlgItem(kOffice);
    // A hidden or disabled box keeps its tick, hence all three tests.
    return ::IsWindowVisible(box) && ::IsWindowEnabled(box) && ::IsDlgButtonChecked(m_hWnd, kOffice) == BST_CHECKED;
  }
  // The Office program of the template (Word's ".doc", Excel's ".xls", Project's
  // ".mpp") is registered.
  static bool OfficeProgramMakes(const CShellNewMenu::CItem& item) {
    if (item.extension.CompareNoCase(u".doc") == 0) return MOffice::CWordPresent().IsPresent();
    if (item.extension.CompareNoCase(u".xls") == 0) return MOffice::CExcelPresent().IsPresent();
    if (item.extension.CompareNoCase(u".mpp") == 0) return MOffice::CProjectPresent().IsPresent();
    return false;
  }
  MOffice::OfficeDocKind OfficeKind() const { return m_officeKind; }

 private:
  MNewDlgBase& m_owner;
  long m_kind;
  MListViewCtrl m_list;
  MImageListT<1> m_icons;  // the templates' icons
  // Set for the last clicked template: its Office program is registered.
  bool m_officeProgram = false;
  MOffice::OfficeDocKind m_officeKind = MOffice::odkNone;
  // Remembered so OnTextChange can enable the box again without looking for the programs anew.
  bool m_officeAvailable = false;
};

// ---------------------------------------------------------------- the dialog

MNewDlgBase::MNewDlgBase(MManagerEx& man, unsigned type) : m_man(man), m_type(type) {}
MNewDlgBase::MNewDlgBase(MManagerEx& man, MArticleEx& parent, unsigned type) : m_man(man), m_type(type), m_init(parent) {}
MNewDlgBase::MNewDlgBase(MManagerEx& man, NewItem::CNewItemInit& init, unsigned type)
    : m_man(man), m_type(type), m_init(init) {}
// Defined here because the page pointers need the complete CPage to delete it, and CPage is
// defined in this source file.
MNewDlgBase::~MNewDlgBase() = default;

// Builds the filter for the list of kinds from the type bits. Kinds that can't be created at the
// moment are left out, and tickets also need at least one business case to attach to.
long MNewDlgBase::KindMask() const {
  long mask = 0;
  if (m_type & ndtItems) {
    mask |= 0x3D8;
    if (VoxDefEvent::IsPosCreateVOX(m_man, false)) mask |= queryVOX;
    if (EmailDefEvent::IsPosCreate(m_man, false)) mask |= queryEmails;
  }
  if (m_type & ndtDocument) mask |= kKindDocument;
  if ((m_type & ndtTicket) && HasBusinessCases(m_man)) mask |= kKindTicket;
  if (m_type & ndtThemeShortcut) mask |= kKindShortcut;
  return mask;
}

LRESULT MNewDlgBase::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CString caption = CStringResArray(57600)[0];
  try {
    if (m_init.IsParent()) {
      const CString parents = m_init.GetParentTitle(m_man);
      if (!parents.IsEmpty()) caption += u" (" + parents + u")";
    }
  } catch (const mySTL::Error&) {
    // The caption then simply lacks the parents.
    LogCaughtError("new item: naming the parents in the caption");
  }
  ::SetWindowTextW(m_hWnd, caption);
  m_images.m_hImageList = KelmirGUIPrimitives::GetImlListView();
  m_kinds = std::make_unique<MArtTypesLvwCtrl>(m_images, nullptr);
  m_kinds->SetFilter(static_cast<VyxQueryArtType>(KindMask()));
  *m_kinds = GetDlgItem(kKinds);
  MListViewCtrl& list = m_kinds->List();
  if (list.GetItemCount() > 0) list.SelectItem(0);
  ShowActiveItem();
  EnableOK();
  // With a single kind there is nothing to choose, so the focus moves on to the next control.
  // Returning 0 tells the dialog manager that the focus is already set.
  if (list.GetItemCount() == 1) {
    ::SetFocus(::GetNextDlgTabItem(m_hWnd, list.m_hWnd, FALSE));
    return 0;
  }
  return 1;
}

LRESULT MNewDlgBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The focus target is preferred; the foreground window is used when there is none.
  if (m_focusOnDestroy)
    ::SetFocus(m_focusOnDestroy);
  else if (m_foregroundOnDestroy)
    ::SetForegroundWindow(m_foregroundOnDestroy);
  m_images.m_hImageList = nullptr;  // the shared list stays
  // Leaves the message open for further handling.
  handled = FALSE;
  return 0;
}

// Returns -1 without a selection, and also while the list object doesn't exist yet, since
// notifications can arrive before OnInitDialog has made it.
long MNewDlgBase::SelectedKind() const {
  if (!m_kinds) return -1;
  const long row = m_kinds->List().GetSingleSel();
  return row < 0 ? -1 : static_cast<long>(m_kinds->List().GetItemData(static_cast<int>(row)));
}

LRESULT MNewDlgBase::OnListItemChanging(int, LPNMHDR hdr, BOOL&) {
  auto* change = reinterpret_cast<NMLISTVIEW*>(hdr);
  // The only kind stays selected.
  if (m_kinds && m_kinds->List().GetItemCount() == 1 && (change->uChanged & LVIF_STATE) &&
      (change->uOldState & LVIS_SELECTED) && !(change->uNewState & LVIS_SELECTED))
    return TRUE;
  return FALSE;
}

LRESULT MNewDlgBase::OnListItemChanged(int, LPNMHDR hdr, BOOL&) {
  auto* change = reinterpret_cast<NMLISTVIEW*>(hdr);
  // Covers losing as well as gaining the selection. When it moves between rows there can be a
  // moment with none, and ShowActiveItem then hides the pages.
  if ((change->uOldState | change->uNewState) & LVIS_SELECTED) {
    ShowActiveItem();
    EnableOK();
  }
  return 0;
}

LRESULT MNewDlgBase::OnListDblClick(int, LPNMHDR, BOOL&) {
  if (OnOK()) EndDialog(IDOK);
  return 0;
}

LRESULT MNewDlgBase::OnClose(WORD, WORD id, HWND, BOOL&) {
  // Cancel closes at once; another button closes when OnOK succeeds, and otherwise the input stays
  // for correction.
  if (id == IDCANCEL || OnOK()) EndDialog(id);
  return 0;
}

// The rectangle of the placeholder control, converted corner by corner from screen to dialog
// coordinates, is where the pages are laid.
RECT MNewDlgBase::GetContentRect() const {
  RECT rc{};
  HWND holder = ::GetDlgItem(m_hWnd, kContent);
  ::GetWindowRect(holder, &rc);
  ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&rc.left));
  ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&rc.right));
  return rc;
}

// Creates the page on the first request and keeps it, so its input survives switching between
// kinds. Kinds without a page give null. After a failed Create the slot is emptied, so the next
// request tries again.
MNewDlgBase::CPage* MNewDlgBase::PageOf(long kind) {
  std::unique_ptr<CPage>* slot = kind == kKindDocument ? &m_pageDoc : kind == kKindTicket ? &m_pageTicket
                                 : kind == kKindShortcut ? &m_pageShortcut : nullptr;
  if (!slot) return nullptr;
  if (!*slot) {
    const UINT id = kind == kKindDocument ? 261 : kind == kKindTicket ? 1075 : 1095;
    *slot = std::make_unique<CPage>(*this, kind, id);
    if (!(*slot)->Create(m_hWnd)) {
      slot->reset();
      return nullptr;
    }
    // Placing the page right behind the list in the window order makes it follow the list in the
    // tab order as well.
    const RECT rc = GetContentRect();
    ::SetWindowPos((*slot)->m_hWnd, m_kinds->List().m_hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, 0);
  }
  return slot->get();
}

void MNewDlgBase::ShowActiveItem() {
  const long kind = SelectedKind();
  // The result isn't needed: the loop below reads the slots and skips those still empty.
  if (kind == kKindDocument || kind == kKindTicket || kind == kKindShortcut) PageOf(kind);
  for (auto [page, pageKind] : {std::pair{m_pageDoc.get(), kKindDocument}, std::pair{m_pageTicket.get(), kKindTicket},
                                std::pair{m_pageShortcut.get(), kKindShortcut}})
    if (page) ::ShowWindow(page->m_hWnd, pageKind == kind ? SW_SHOW : SW_HIDE);
}

// Tickets and shortcuts need a selected row. A document needs either a template plus a name, or a
// path alone. For the other kinds, being selected is enough.
void MNewDlgBase::EnableOK() {
  const long kind = SelectedKind();
  bool on = kind > 0;
  if (kind == kKindShortcut || kind == kKindTicket) {
    CPage* page = kind == kKindShortcut ? m_pageShortcut.get() : m_pageTicket.get();
    on = page && page->List().GetSingleSel() >= 0;
  } else if (kind == kKindDocument && m_pageDoc) {
    on = (m_pageDoc->SelectedTemplate() && !m_pageDoc->Text(kName).IsEmpty()) || !m_pageDoc->Text(kPath).IsEmpty();
  }
  ::EnableWindow(GetDlgItem(IDOK), on);
}

bool MNewDlgBase::OnOK() {
  // Double clicks reach this method without the OK button, so the rules are applied afresh before
  // anything is created.
  EnableOK();
  if (!::IsWindowEnabled(GetDlgItem(IDOK))) return false;
  const long kind = SelectedKind();
  if (kind == kKindDocument) return CreateDocument();
  if (kind == kKindShortcut) return CreateThemeShortcut();
  if (kind == kKindTicket) {
    const long id = m_pageTicket ? m_pageTicket->SingleSelData() : 0;
    if (id < 1) return false;
    OnCreateTicket(id);
    return true;
  }
  try {
    OnCreateItem(kind);
    HWND active = ::GetActiveWindow();
    // Creating the item may have opened a window of its own. It is remembered because closing this
    // dialog would otherwise move the focus elsewhere.
    if (active && active != m_hWnd) m_focusOnDestroy = active;
    return true;
  } catch (const mySTL::Error&) {
    return false;
  }
}

// Returns an empty string for a refused name. Any ".." is refused, even inside a name such as
// "a..b". The last test looks at the finished file name without its extension: "Plan.doc" leaves
// "Plan" and passes, while ".doc" leaves nothing and is refused.
CString MNewDlgBase::NewDocumentPath(const CString& dataDir, const CString& name, const CShellNewMenu::CItem& item) {
  CString typed = name;
  typed.Trim();
  // A name, never a path: no folder part, no climbing out.
  if (typed.IsEmpty() || typed.FindOneOf(u"/\\") >= 0 || typed.Find(u"..") >= 0) return CString();
  const CString path = kel::MakePathInside(dataDir, item.SetExtension(typed, false));
  if (path.IsEmpty()) return CString();
  CString base = CFile(path).GetNameWithouPath();
  const int dot = base.ReverseFind(u'.');
  if (dot >= 0) base = base.Left(dot);
  base.Trim();
  return base.IsEmpty() ? CString() : path;
}

// A path to an existing file goes first and is added as it stands. Otherwise the steps are: build
// the path, make the file, confirm that it exists, then add it. Each failure returns false, which
// keeps the dialog open.
bool MNewDlgBase::CreateDocument() {
  if (!m_pageDoc) return false;
  const CString existing = m_pageDoc->Text(kPath);
  if (!existing.IsEmpty()) {
    if (!CFile(existing).IsFileExists()) {
      ShowInfo(m_hWnd, u"%s (%s)", CStringResource(1026).GetString(), existing.GetString());
      return false;
    }
    return AddFile(existing, true);
  }
  const CShellNewMenu::CItem* item = m_pageDoc->SelectedTemplate();
  if (!item) return false;
  CString dataDir;
  try {
    dataDir = m_man.GetCurrentTheme()->GetDataDir();
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
  CString path = NewDocumentPath(dataDir, m_pageDoc->Text(kName), *item);
  if (path.IsEmpty()) {
    ShowInfo(m_hWnd, 1029);
    ::SetFocus(m_pageDoc->GetDlgItem(kName));
    return false;
  }
  if (!CreateNewFile(*item, path)) return false;
  // Checked separately from the creation's own answer, so no article is added for a file that
  // isn't there.
  if (!CFile(path).IsFileExists()) {
    ShowInfo(m_hWnd, 2357, path.GetString());
    return false;
  }
  if (!AddFile(path, false)) return false;
  HWND foreground = ::GetForegroundWindow();
  // A window outside this dialog is likely the new document's, so it gets the focus back when the
  // dialog goes.
  if (foreground && foreground != m_hWnd && !::IsChild(m_hWnd, foreground)) m_focusOnDestroy = foreground;
  return true;
}

// path is both input and output: LibreOffice saves under its own extension, and the caller must go
// on with that name.
bool MNewDlgBase::CreateNewFile(const CShellNewMenu::CItem& item, CString& path) {
  if (m_pageDoc->ByOfficeProgram()) {
    // Made by the office program: the Office program of the template where it is
    // registered, else LibreOffice in its own format.
    if (CPage::OfficeProgramMakes(item)) {
      if (item.extension.CompareNoCase(u".doc") == 0) return MOffice::WordNewFile(path);
      if (item.extension.CompareNoCase(u".xls") == 0) return MOffice::ExcelNewFile(path);
      // Only ".mpp" is left here, as OfficeProgramMakes accepts just three extensions.
      return MOffice::ProjectNewFile(path);
    }
    CString made = path;
    const CString own = CFile(made).GetFullPath() + CFile(made).GetFileName() +
                        MOffice::OfficeOwnExtension(m_pageDoc->OfficeKind());
    // The file will get this name rather than the one in path, so this is the one that must be
    // free.
    if (CFile(own).IsFileExists()) {
      ShowInfo(m_hWnd, 1032);
      return false;
    }
    CWaitCursorScope wait;
    if (!MOffice::LibreOfficeNewFile(m_pageDoc->OfficeKind(), made)) {
      ShowInfo(m_hWnd, 2357, made.GetString());
      return false;
    }
    path = made;
    return true;
  }
  if (!item.CreateFileW(path)) {
    ShowInfo(m_hWnd, 2357, path.GetString());
    return false;
  }
  return true;
}

// Adds the file as an article, applies the initial settings and announces it. An existing file is
// marked as recently used; a new one that comes out published is put on hold and saved. Errors are
// shown and return false.
bool MNewDlgBase::AddFile(const CString& path, bool existing) {
  try {
    CVyxManLight light(m_man);
    MArticleExPtr article = light.AddFileArticleNoMD5Check(path);
    if (!article.get()) return false;
    // When InitItem returns true, the article is read again, so the steps below work with the
    // fresh object.
    if (m_init.InitItem(*article)) article = m_man.GetArticles(queryAll)->Read(article->GetID());
    if (existing) {
      ShareTool::SetRecentlyUsed(*article, true);
    } else if (article->GetSharedState() == shrPublished) {
      article->SetSharedStateUser(shrOnHold);
      article->Update();
    }
    // The background manager puts the file's words into the theme's index.
    Quandel::AGRebuildZD(m_man.GetCurrentThemeID(), article->GetID());
    SendRefreshHint(MRefreshHint::Created, *article, nullptr);
    // Comes last, when the index request and the refresh hint are already out.
    if (!existing) OnDocumentCreated(*article);
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

// The selected ID is read again as a theme, whose title becomes the shortcut's title and whose
// name becomes its reference. A theme that can't be read, or an error, returns false without a
// message, and the dialog stays open.
bool MNewDlgBase::CreateThemeShortcut() {
  const long id = m_pageShortcut ? m_pageShortcut->SingleSelData() : 0;
  if (id < 1) return false;
  try {
    MThemeExPtr theme = m_man.GetThemes()->Read(id);
    if (!theme.get()) return false;
    MArticleExPtr shortcut = m_man.GetArticles(kKindShortcut)->New();
    shortcut->SetTitleUser(theme->GetTitle());
    shortcut->SetArtRef(theme->GetName());
    // Saved before InitItem, which therefore works on a stored shortcut.
    shortcut->Update();
    m_init.InitItem(*shortcut);
    SendRefreshHint(MRefreshHint::Created, *shortcut, nullptr);
    return true;
  } catch (const mySTL::Error&) {
    return false;
  }
}
