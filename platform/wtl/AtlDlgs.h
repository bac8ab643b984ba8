// WTL's property sheet and page classes over platform/win/PropSheet.h.
//
// CPropertySheetImpl<T> keeps the header and the page handles until the sheet runs;
// the object takes the sheet window in the sheet's PSCB_INITIALIZED callback, so
// T's message map sees the sheet's messages before the sheet's own procedure.
// CPropertyPageImpl<T> is a dialog of template T::IDD whose object takes its window
// when the page is first shown (PSPCB_CREATE); it turns the sheet's notifications
// into T's handlers and their results (the newer WTL forms): OnSetActive (0, -1 or a
// page id), OnKillActive (FALSE lets the page go), OnApply (PSNRET_*), OnReset,
// OnQueryCancel (FALSE lets the sheet close), OnWizardBack/OnWizardNext (0, -1 or a
// page id), OnWizardFinish (FALSE lets it finish), OnHelp, OnTranslateAccelerator.
#pragma once

#include <string>
#include <vector>

#include "platform/atl/AtlDialog.h"
#include "platform/win/PropSheet.h"

namespace WTL {

// Runs Win32 property sheets from C++ objects and binds the windows that result back to those
// objects. Until m_hWnd is set, AddPage, SetTitle and SetActivePage edit the stored header and
// page list, which Run passes to PropertySheetW; afterwards the same calls go to the live sheet as
// PSM_ messages. A page description carries its object's address in lParam, and its creation
// callback registers that object just before the dialog appears. Page objects must therefore stay
// alive at one address while a sheet can still create or use their windows.
class CPropertySheetWindow : public ATL::CWindow {
 public:
  CPropertySheetWindow(HWND hWnd = nullptr) : CWindow(hWnd) {}  // NOLINT(google-explicit-constructor)

  HWND GetActivePage() const { return reinterpret_cast<HWND>(SendMessage(PSM_GETCURRENTPAGEHWND)); }
  int GetActiveIndex() const { return static_cast<int>(SendMessage(PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(GetActivePage()))); }
  int GetPageCount() const {
    // There is no count message, so this probes indexes from 0 until one has no page: with three
    // pages, 0 to 2 answer a handle, 3 answers null and n is 3.
    int n = 0;
    while (SendMessage(PSM_INDEXTOPAGE, static_cast<WPARAM>(n))) ++n;
    return n;
  }
  BOOL SetActivePage(int nPageIndex) { return static_cast<BOOL>(SendMessage(PSM_SETCURSEL, static_cast<WPARAM>(nPageIndex))); }
  BOOL SetActivePageByID(int nPageID) { return static_cast<BOOL>(SendMessage(PSM_SETCURSELID, 0, nPageID)); }
  void SetTitle(LPCWSTR lpszText, UINT nStyle = 0) { SendMessage(PSM_SETTITLEW, nStyle, reinterpret_cast<LPARAM>(lpszText)); }
  // Posted, not sent, so a page may call this from OnSetActive: the sheet handles it after the
  // notification has finished. The buttons are therefore unchanged when this returns.
  void SetWizardButtons(DWORD dwFlags) { PostMessage(PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(dwFlags)); }
  void PressButton(int nButton) { PostMessage(PSM_PRESSBUTTON, static_cast<WPARAM>(nButton)); }
  BOOL AddPage(HPROPSHEETPAGE hPage) { return static_cast<BOOL>(SendMessage(PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(hPage))); }
  void SetModified(HWND hWndPage, BOOL bChanged = TRUE) {
    SendMessage(bChanged ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(hWndPage));
  }
  HWND GetTabControl() const { return reinterpret_cast<HWND>(SendMessage(PSM_GETTABCONTROL)); }
  BOOL IsDialogMessage(LPMSG lpMsg) { return static_cast<BOOL>(SendMessage(PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(lpMsg))); }
  int HwndToIndex(HWND hWnd) const { return static_cast<int>(SendMessage(PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(hWnd))); }
  HWND IndexToHwnd(int nIndex) const { return reinterpret_cast<HWND>(SendMessage(PSM_INDEXTOHWND, static_cast<WPARAM>(nIndex))); }
  int PageToIndex(HPROPSHEETPAGE hPage) const {
    return static_cast<int>(SendMessage(PSM_PAGETOINDEX, 0, reinterpret_cast<LPARAM>(hPage)));
  }
  HPROPSHEETPAGE IndexToPage(int nIndex) const {
    return reinterpret_cast<HPROPSHEETPAGE>(SendMessage(PSM_INDEXTOPAGE, static_cast<WPARAM>(nIndex)));
  }
};

template <class T, class TBase = CPropertySheetWindow>
class CPropertySheetImpl : public ATL::CWindowImplBaseT<TBase> {
 public:
  PROPSHEETHEADERW m_psh{};
  std::vector<HPROPSHEETPAGE> m_arrPages;
  std::u16string m_title;

  // The page list stays empty here, and nStartPage is an index into it, so pages can be added
  // after construction in the order they should appear.
  explicit CPropertySheetImpl(LPCWSTR title = nullptr, UINT uStartPage = 0, HWND hWndParent = nullptr) {
    m_psh.dwSize = sizeof m_psh;
    // The sheet calls pfnCallback only with this flag, and without that call the object would not
    // get its window.
    m_psh.dwFlags = PSH_USECALLBACK;
    m_psh.hInstance = ATL::DialogResourceInstance();
    m_psh.nStartPage = uStartPage;
    m_psh.hwndParent = hWndParent;
    m_psh.pfnCallback = &PropSheetCallback;
    if (title) SetTitle(title);
  }
  ~CPropertySheetImpl() override {
    // Pages never handed to a sheet that ran are the object's to free.
    for (HPROPSHEETPAGE p : m_arrPages) ::DestroyPropertySheetPage(p);
  }

  static int CALLBACK PropSheetCallback(HWND hWnd, UINT uMsg, LPARAM) {
    // The object waiting for its sheet takes the window now.
    if (uMsg == PSCB_INITIALIZED) ATL::detail::StartWindowProc(hWnd, WM_NULL, 0, 0);
    return 0;
  }

  INT_PTR DoModal(HWND hWndParent = ::GetActiveWindow()) {
    // Replaces the parent given to the constructor, even when the argument is defaulted to the
    // active window.
    m_psh.hwndParent = hWndParent;
    // Clears what an earlier Create may have set, since the header is reused between runs and Run
    // reads this flag to decide whether the window is gone.
    m_psh.dwFlags &= ~static_cast<DWORD>(PSH_MODELESS);
    return Run();
  }
  HWND Create(HWND hWndParent = nullptr) {
    m_psh.hwndParent = hWndParent;
    m_psh.dwFlags |= PSH_MODELESS;
    return reinterpret_cast<HWND>(Run());
  }

  BOOL AddPage(HPROPSHEETPAGE hPage) {
    if (!hPage) return FALSE;
    // A page added to a live sheet goes straight to it and stays out of m_arrPages, so the
    // destructor does not free it too.
    if (this->m_hWnd) return TBase::AddPage(hPage);
    m_arrPages.push_back(hPage);
    return TRUE;
  }
  // A failed creation gives a null handle, which the other overload turns into FALSE.
  BOOL AddPage(const PROPSHEETPAGEW* pPage) { return AddPage(::CreatePropertySheetPageW(pPage)); }
  int GetPageCount() const { return this->m_hWnd ? TBase::GetPageCount() : static_cast<int>(m_arrPages.size()); }
  BOOL SetActivePage(int nPageIndex) {
    if (this->m_hWnd) return TBase::SetActivePage(nPageIndex);
    m_psh.nStartPage = static_cast<UINT>(nPageIndex);
    return TRUE;
  }
  void SetTitle(LPCWSTR lpszText, UINT nStyle = 0) {
    if (this->m_hWnd) {
      TBase::SetTitle(lpszText, nStyle);
      return;
    }
    // The header holds only a pointer, so the text is copied into a member that lives as long as
    // the header. Null becomes an empty caption.
    m_title = lpszText ? lpszText : u"";
    m_psh.pszCaption = m_title.c_str();
    // Only PSH_PROPTITLE is taken from nStyle; other bits are dropped so that they cannot disturb
    // the header's flags. Passing 0 removes an earlier PSH_PROPTITLE.
    m_psh.dwFlags = (m_psh.dwFlags & ~static_cast<DWORD>(PSH_PROPTITLE)) | (nStyle & PSH_PROPTITLE);
  }
  // Takes effect only when called before DoModal or Create, because the flags are read as the
  // sheet starts.
  void SetWizardMode() { m_psh.dwFlags |= PSH_WIZARD; }

 private:
  INT_PTR Run() {
    m_psh.nPages = static_cast<UINT>(m_arrPages.size());
    // Points into the vector's storage, so it is refreshed on each run: every AddPage before it
    // may have moved the array.
    m_psh.phpage = m_arrPages.data();
    // Must come before PropertySheetW, which calls PropSheetCallback while it is still running;
    // StartSheet then receives this object.
    ATL::detail::SetCreatingObject(this, &StartSheet);
    INT_PTR r = ::PropertySheetW(&m_psh);
    ATL::detail::ClearCreatingObject();
    // A modal sheet has freed its pages; a modeless one owns them now.
    m_arrPages.clear();
    // The modal sheet's window is destroyed by now. Resetting the handle sends later calls back to
    // the stored header and list; a modeless sheet keeps its handle.
    if (!(m_psh.dwFlags & PSH_MODELESS)) this->m_hWnd = nullptr;
    return r;
  }
  static LRESULT StartSheet(void* object, HWND hWnd, UINT, WPARAM, LPARAM) {
    auto* pThis = static_cast<CPropertySheetImpl*>(object);
    // m_hWnd is set only if the subclassing worked, so a set handle means that messages reach the
    // object.
    if (pThis->m_proc.Subclass(hWnd, pThis->GetWindowProc(), pThis)) pThis->m_hWnd = hWnd;
    return 0;
  }
};

class CPropertySheet : public CPropertySheetImpl<CPropertySheet> {
 public:
  explicit CPropertySheet(LPCWSTR title = nullptr, UINT uStartPage = 0, HWND hWndParent = nullptr)
      : CPropertySheetImpl<CPropertySheet>(title, uStartPage, hWndParent) {}
  BEGIN_MSG_MAP(CPropertySheet)
  END_MSG_MAP()
};

class CPropertyPageWindow : public ATL::CWindow {
 public:
  CPropertyPageWindow(HWND hWnd = nullptr) : CWindow(hWnd) {}  // NOLINT(google-explicit-constructor)
  CPropertySheetWindow GetPropertySheet() const { return CPropertySheetWindow(::GetParent(m_hWnd)); }
  void SetModified(BOOL bChanged = TRUE) { GetPropertySheet().SetModified(m_hWnd, bChanged); }
};

template <class T, class TBase = CPropertyPageWindow>
class CPropertyPageImpl : public ATL::CDialogImplBaseT<TBase> {
 public:
  PROPSHEETPAGEW m_psp{};
  std::u16string m_title;

  explicit CPropertyPageImpl(LPCWSTR title = nullptr) {
    m_psp.dwSize = sizeof m_psp;
    m_psp.dwFlags = PSP_USECALLBACK;
    m_psp.hInstance = ATL::DialogResourceInstance();
    m_psp.pszTemplate = MAKEINTRESOURCEW(T::IDD);
    m_psp.pfnDlgProc = reinterpret_cast<DLGPROC>(&ATL::detail::StartWindowProc);
    m_psp.pfnCallback = &PropPageCallback;
    // PropPageCallback gets only the page description, so this is how it finds the object.
    m_psp.lParam = reinterpret_cast<LPARAM>(this);
    if (title) SetTitle(title);
  }
  operator PROPSHEETPAGEW*() { return &m_psp; }  // NOLINT(google-explicit-constructor)
  HPROPSHEETPAGE Create() { return ::CreatePropertySheetPageW(&m_psp); }
  void SetTitle(LPCWSTR title) {
    m_title = title ? title : u"";
    m_psp.pszTitle = m_title.c_str();
    // Without this flag the sheet ignores pszTitle and uses the caption of the dialog template.
    // Set the title before Create, which builds the page from the description as it is then.
    m_psp.dwFlags |= PSP_USETITLE;
  }

  static UINT CALLBACK PropPageCallback(HWND, UINT uMsg, PROPSHEETPAGEW* ppsp) {
    if (uMsg == PSPCB_CREATE) {
      auto* pPage = reinterpret_cast<CPropertyPageImpl*>(ppsp->lParam);
      // Runs just before the dialog is created, so StartWindowProc, the page's initial dialog
      // procedure, can hand the new window to this object through StartDialog.
      ATL::detail::SetCreatingObject(pPage, &ATL::CDialogImplBaseT<TBase>::StartDialog);
    }
    // For PSPCB_CREATE a zero result would stop the page from being created; other messages ignore
    // the value.
    return 1;
  }

  // A class T that declares its own message map replaces this one and must chain to
  // CPropertyPageImpl<T>, or its notification handlers are not called.
  BEGIN_MSG_MAP(CPropertyPageImpl)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()

  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    // Notifications from the page's child controls also arrive as WM_NOTIFY. They are left
    // unhandled here, so that their codes are not taken for the sheet's.
    if (!hdr || (hdr->hwndFrom != this->m_hWnd && hdr->hwndFrom != ::GetParent(this->m_hWnd))) {
      bHandled = FALSE;
      return 1;
    }
    // The handlers are not virtual: calling through T picks the version T declares, and otherwise
    // the default below. A T handler must keep the name and a compatible signature.
    T* pT = static_cast<T*>(this);
    switch (hdr->code) {
      case PSN_SETACTIVE: return pT->OnSetActive();
      case PSN_KILLACTIVE: return pT->OnKillActive();
      case PSN_APPLY: return pT->OnApply();
      case PSN_RESET: pT->OnReset(); return 0;
      case PSN_QUERYCANCEL: return pT->OnQueryCancel();
      case PSN_WIZBACK: return pT->OnWizardBack();
      case PSN_WIZNEXT: return pT->OnWizardNext();
      case PSN_WIZFINISH: return pT->OnWizardFinish();
      case PSN_HELP: pT->OnHelp(); return 0;
      case PSN_TRANSLATEACCELERATOR:
        return pT->OnTranslateAccelerator(reinterpret_cast<LPMSG>(reinterpret_cast<PSHNOTIFY*>(lParam)->lParam));
      default:
        bHandled = FALSE;
        return 0;
    }
  }

  // The defaults from here on let each step proceed, so T declares only the handlers it needs.
  int OnSetActive() { return 0; }
  BOOL OnKillActive() { return FALSE; }
  int OnApply() { return PSNRET_NOERROR; }
  void OnReset() {}
  BOOL OnQueryCancel() { return FALSE; }
  int OnWizardBack() { return 0; }
  int OnWizardNext() { return 0; }
  INT_PTR OnWizardFinish() { return FALSE; }
  void OnHelp() {}
  int OnTranslateAccelerator(LPMSG) { return PSNRET_NOERROR; }
};

}  // namespace WTL

using namespace WTL;  // NOLINT(google-global-names-in-headers)
