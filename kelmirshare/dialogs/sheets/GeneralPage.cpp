/*
 * Moves an article's title, text, expiry date and observe mark between the article and the
 * controls of a sheet page, and shows who created and changed it. InitDialog prepares the editor
 * and the date picker, and DataExchange fills the controls or writes them back, depending on its
 * direction. m_exchangeFlags can keep the title and the text out of both directions. StoreObserve
 * compares the check box with m_observeShown, so that field has to follow the state last put into
 * the box. Failures while reading roles, categories or the notify address are logged and do not
 * stop the page.
 */
#include "kelmirshare/dialogs/sheets/GeneralPage.h"

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/controls/input/DatePicker.h"
#include "kelmirshare/controls/trees/CategoryDlgs.h"
#include "kelmirshare/controls/trees/CategoryTree.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/ShellUtils.h"
#include "platform/win/controls/BasicControls.h"

using namespace QelDataMan;

namespace {
constexpr UINT kNoNotifyAddressWarning = 5034;
}

MEditDefPage1::MEditDefPage1(MArticleEx& article, MArticleCol* col, unsigned templateId)
    : MPropPage(templateId, article, col),
      m_editor(std::make_unique<CHtmlEditDlgItem>()),
      m_creatorFace(std::make_unique<KelmirIcon::CIcon>()),
      m_modifierFace(std::make_unique<KelmirIcon::CIcon>()),
      m_expiry(std::make_unique<CDatePicker>()) {}

MEditDefPage1::MEditDefPage1(MArticleEx& article, unsigned templateId) : MEditDefPage1(article, nullptr, templateId) {}

// Defined here because the header only forward-declares the types held by the unique_ptr members,
// and deleting them needs the complete types.
MEditDefPage1::~MEditDefPage1() = default;

void MEditDefPage1::InitDialog() {
  m_editor->Init(m_hWnd);
  // The template number comes from the caller, so the picker is attached only if the template has
  // this control.
  if (HWND picker = GetDlgItem(kExpiry)) {
    m_expiry->SubclassWindow(picker);
    m_expiry->AllowEmptyDate(true);
  }
  MPropPage::InitDialog();
  // DataExchange tests the same permission before it writes the expiry; keep both tests alike.
  if (!IsPermission(prmDelete)) ::EnableWindow(GetDlgItem(kExpiry), FALSE);
  // The categories are changed through the assignment dialog, not by typing. Its button needs a
  // stored article, which means an ID above 0.
  if (HWND categories = GetDlgItem(kCategoriesText)) {
    ::SendMessageW(categories, EM_SETREADONLY, TRUE, 0);
    ::EnableWindow(GetDlgItem(kCategories), m_article.GetID() > 0 && IsPermission(prmReference));
  }
  ::EnableWindow(GetDlgItem(kObserve), TRUE);
}

void MEditDefPage1::DataExchange(DataExDirection dir) {
  if (dir == ddxToControls) {
    if (!(m_exchangeFlags & exNoTitle)) ::SetDlgItemTextW(m_hWnd, kTitle, m_article.GetTitleUser());
    if (!(m_exchangeFlags & exNoText)) m_editor->ShowText(m_article.GetText(), CHtmlEdit::showStream);
    if (m_article.GetID() > 0) {
      MModInfoEx info(m_article.GetPMan());
      if (m_article.GetModifyInfo(info)) {
        ::SetDlgItemTextW(m_hWnd, kCreated, CDateTime(info.GetDateCreate()).Format());
        ::SetDlgItemTextW(m_hWnd, kChanged, CDateTime(info.GetDateUpdate()).Format());
        ::SetDlgItemTextW(m_hWnd, kSynced, CDateTime(info.GetDateSync()).Format());
        // One try covers both roles, so a creator that cannot be read also skips the modifier.
        try {
          MRoleEx creator(m_article.GetPMan());
          info.GetCreatorRole(creator);
          ::SetDlgItemTextW(m_hWnd, kCreator, creator.GetName());
          SetFace(kCreatorFace, creator.GetIcon(), *m_creatorFace);
          MRoleEx modifier(m_article.GetPMan());
          info.GetModifierRole(modifier);
          ::SetDlgItemTextW(m_hWnd, kModifier, modifier.GetName());
          SetFace(kModifierFace, modifier.GetIcon(), *m_modifierFace);
        } catch (const mySTL::Error&) {
          LogCaughtError("article page: reading a role's name");
          // A role that cannot be read leaves its name empty.
        }
      }
      ShowCategories();
      m_observeShown = m_article.IsModInfoSet(modifyObserve);
    } else {
      m_observeShown = m_observePending;
    }
    ::CheckDlgButton(m_hWnd, kObserve, m_observeShown ? BST_CHECKED : BST_UNCHECKED);
    m_expiry->SetDate(m_article.GetExpiry());
    return;
  }
  if (!(m_exchangeFlags & exNoTitle)) m_article.SetTitleUser(GetDlgItemTextW(kTitle));
  // The text is read back only when the editor reports a change, so an unedited text is not
  // replaced by the editor's own rendering of it.
  if (!(m_exchangeFlags & exNoText) && m_editor->IsChanged()) m_article.SetText(m_editor->GetText(true));
  // An empty picker is stored as 0.0, which stands for no expiry.
  if (IsPermission(prmDelete)) m_article.SetExpiry(m_expiry->IsEmpty() ? 0.0 : m_expiry->GetDate());
  StoreObserve(m_article);
}

bool MEditDefPage1::ObserveChecked() const { return ::IsDlgButtonChecked(m_hWnd, kObserve) == BST_CHECKED; }

void MEditDefPage1::StoreObserve(MArticleEx& article) {
  const bool on = ObserveChecked();
  if (on == m_observeShown) return;  // only a changed mark is written
  if (article.GetID() <= 0) {
    m_observePending = on;  // written once the article is stored
    return;
  }
  article.SetModInfo(modifyObserve, on);
  m_observeShown = on;
}

void MEditDefPage1::FillDataAfterUpdate() {
  if (m_observePending != m_observeShown && m_article.GetID() > 0) {
    m_article.SetModInfo(modifyObserve, m_observePending);
    m_observeShown = m_observePending;
  }
}

bool MEditDefPage1::DataCheck() {
  if (!(m_exchangeFlags & exNoTitle) && !CheckEnteredEmpty(kTitle, 1014)) return false;
  return m_expiry->IsValid(true) == CDatePicker::dpValid;
}

void MEditDefPage1::DataExchangeOutReadOnly() {
  if (ObserveChecked() == m_observeShown || m_article.GetID() <= 0) return;
  // The mark is stored through a newly built article object with the same ID, not through
  // m_article. If that object has no positive ID, nothing is written and no hint is sent.
  MArticleEx fresh(m_article.GetPMan(), m_article.GetID());
  if (fresh.GetID() <= 0) return;
  StoreObserve(fresh);
  SendRefreshHint(MRefreshHint::Changed, fresh, nullptr);
}

int TranslateEditorKeys(CHtmlEditDlgItem* editor, MSG* msg) {
  if (!msg || !editor || !editor->m_hWnd) return 0;
  HWND focus = ::GetFocus();
  if (focus && (focus == editor->m_hWnd || ::IsChild(editor->m_hWnd, focus)) &&
      editor->PreTranslateMessageImpl(msg, nullptr))
    return PSNRET_MESSAGEHANDLED;
  return 0;
}

int MEditDefPage1::TranslateAcceleratorW(MSG* msg) {
  // The base class gets the key first; the editor sees only what it left unhandled with 0.
  if (int handled = MPropPage::TranslateAcceleratorW(msg)) return handled;
  return TranslateEditorKeys(m_editor.get(), msg);
}

// A page without the control skips the work. A failure here is only logged, while
// AssignCategories, which the user starts, shows its error in a message.
void MEditDefPage1::ShowCategoriesIn(int control, long catType) {
  if (!GetDlgItem(control)) return;
  try {
    ::SetDlgItemTextW(m_hWnd, control, Category::GetCategoriesText(m_article, static_cast<CatType>(catType)));
  } catch (const mySTL::Error&) {
    LogCaughtError("article page: showing the categories");
  }
}

void MEditDefPage1::AssignCategories(int control, long catType) {
  try {
    if (Category::ShowCategoryAssignDlg(m_article, static_cast<CatType>(catType))) ShowCategoriesIn(control, catType);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

void MEditDefPage1::ShowCategories() { ShowCategoriesIn(kCategoriesText, ctyGeneric); }

LRESULT MEditDefPage1::OnCategories(WORD, WORD, HWND, BOOL&) {
  AssignCategories(kCategoriesText, ctyGeneric);
  return 0;
}

LRESULT MEditDefPage1::OnObserved(WORD, WORD, HWND, BOOL&) {
  // The address is looked up only when the mark has just been switched on and the warning is still
  // wanted.
  if (!ObserveChecked() || !IsNeedShowWarning(kNoNotifyAddressWarning)) return 0;
  try {
    MManagerEx* man = m_article.GetPManEx();
    MThemeExPtr theme = man->GetCurrentTheme();
    MRoleExPtr role = theme->GetCurrentRole();
    if (CStringTrim(role->GetNotify()).IsEmpty())
      ShowWarning(kNoNotifyAddressWarning, MB_OK, true, 0, IDOK);
  } catch (const mySTL::Error&) {
    LogCaughtError("article page: checking the notify address");
  }
  return 0;
}

void MEditDefPage1::SetFace(int control, long faceIndex, KelmirIcon::CIcon& holder) {
  auto& faces = KelmirGUIPrimitives::GetImlFaces();
  // An index outside the image list leaves the control and the holder as they were: with 10
  // images, 0 to 9 are accepted and 10 is refused.
  if (faceIndex < 0 || faceIndex >= faces.GetImageCount()) return;
  // ImageList_GetIcon creates a new icon and STM_SETICON does not take ownership of it, so the
  // holder must keep it while the control shows it.
  holder = ImageList_GetIcon(faces.GetHandle(), static_cast<int>(faceIndex), ILD_NORMAL);
  ::SendDlgItemMessageW(m_hWnd, control, STM_SETICON, reinterpret_cast<WPARAM>(static_cast<HICON>(holder)), 0);
}
