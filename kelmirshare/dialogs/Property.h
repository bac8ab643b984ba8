// The frame of every article's property sheet.
//
// MProperty is the sheet: it owns its pages, reads the user's permission on the
// article once (23, every right, when that fails), builds the caption (string id,
// with " (<2067>)" when the user may not write) and adds its pages in InitPages.
// MPropPageBase maps the sheet's notifications onto a few virtual operations (read
// the article into the controls when shown, check and write back when left, store on
// apply) and offers the texts, dates, check boxes and combo boxes every page uses.
// MPropPage is a page bound to the sheet's article: read-only without the write
// right, storing the article on apply and sending the refresh hint from the last
// created page, help by its help id or the first page's template id. A change the user
// makes in a page's field marks the page changed (PSM_CHANGED), so the sheet offers
// Apply until it stores. A sheet with changes not yet stored that is closed by the
// window manager or Escape asks first, as the article windows do (2142: Yes stores
// as OK does, No closes, Cancel stays); its Cancel button, pressed, closes without
// asking.
#pragma once

#include <memory>
#include <vector>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/wtl/AtlDlgs.h"

namespace QelDataMan {
class MManagerEx;
class MArticleCol;
}  // namespace QelDataMan

class MPropPage;

class MProperty : public WTL::CPropertySheetImpl<MProperty> {
 public:
  // titleId -1: no caption yet. The sheet shows a Help button.
  MProperty(QelDataMan::MManagerEx& man, QelDataMan::MArticleEx& article, long titleId,
            QelDataMan::MArticleCol* col = nullptr);
  ~MProperty() override;

  using WTL::CPropertySheetImpl<MProperty>::SetTitle;
  // The caption from a string id, with the read-only suffix without the write right.
  void SetTitle(long titleId);
  void SetIcon(long iconId);
  void SetIcon(HICON icon);
  // Builds the pages (InitPages), hands each the permission and the refresh flag and
  // adds it; the page whose template id is startPageId becomes the start page.
  virtual void Init(unsigned startPageId, bool makeRefresh);
  // The sheet's modal run; Escape pressed in it is noted for the question on close.
  INT_PTR DoModal(HWND parent = ::GetActiveWindow());

  QelDataMan::VyxPermissionType GetPermission() const { return m_permission; }
  QelDataMan::MManagerEx& GetManager() const { return m_man; }
  QelDataMan::MArticleEx& GetArticle() const { return m_article; }
  QelDataMan::MArticleCol* GetCollection() const { return m_col; }
  size_t PageObjectCount() const { return m_pages.size(); }

  BEGIN_MSG_MAP(MProperty)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_CLOSE, OnCloseMsg)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancelCmd)
  END_MSG_MAP()

  LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnCloseMsg(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnCancelCmd(WORD, WORD, HWND, BOOL& handled);
  // Whether a page holds changes the user made that are not stored yet.
  bool HasUnstoredChanges() const;

 protected:
  // Each sheet class appends its pages here (in tab order).
  virtual void InitPages() {}
  // Takes a page into the sheet's list; returns it.
  MPropPage& AppendPage(std::unique_ptr<MPropPage> page);

  QelDataMan::MManagerEx& m_man;
  QelDataMan::MArticleEx& m_article;
  QelDataMan::MArticleCol* m_col;
  std::vector<std::unique_ptr<MPropPage>> m_pages;
  CString m_titleText;
  QelDataMan::VyxPermissionType m_permission;
  bool m_closeRequested = false;  // the window manager asked the sheet to close
  bool m_escapePressed = false;   // Escape was taken from the queue for the sheet
  static LRESULT CALLBACK EscapeHook(int code, WPARAM wParam, LPARAM lParam);
};

// The direction of DataExchange: article to controls, controls to article.
enum DataExDirection { ddxToControls = 0, ddxFromControls = 1 };

class MPropPageBase : public WTL::CPropertyPageImpl<MPropPageBase> {
 public:
  enum { IDD = 0 };  // the real template id is set at run time (SetResource)

  explicit MPropPageBase(unsigned resourceId);
  ~MPropPageBase() override = default;

  void SetResource(unsigned resourceId);
  unsigned GetResource() const { return m_resource; }
  void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
  bool IsReadOnly() const { return m_readOnly; }
  // The user changed a field since the page was last stored.
  bool HasUserChanges() const { return m_userChanged; }
  // A control that only chooses what the page shows (which view's settings), not a
  // value the page stores: the user's changes of it mark nothing.
  void NotAField(int controlId) { m_selectors.push_back(controlId); }

  // The page's own work.
  virtual void InitDialog() {}
  virtual void OnDestroy() {}
  virtual void DataExchange(DataExDirection) {}
  virtual bool DataApply(bool /*last*/) { return true; }
  virtual bool DataCheck() { return true; }
  virtual void DataExchangeOutReadOnly() {}
  virtual void ShowHelp() {}
  // 3 (PSNRET_MESSAGEHANDLED) when the message was handled, else 0.
  virtual int TranslateAcceleratorW(MSG*) { return 0; }

  // The sheet's notifications (called by the page frame).
  int OnSetActive();
  BOOL OnKillActive();
  int OnApply();
  void OnHelp() { ShowHelp(); }
  int OnTranslateAccelerator(LPMSG msg) { return TranslateAcceleratorW(msg); }

  // Utilities of the pages. A message id above 0 is shown as an information box.
  void ShowError(long control, long messageId);
  static bool CheckEnteredEmpty(const CStringTrim& text, long messageId);
  bool CheckEnteredEmpty(long control, long messageId);
  // True for an empty text or the text shown for no date (string 2015).
  static bool CheckDateEmpty(const CString& text);
  bool CheckEnteredDateEmpty(int control, long messageId);
  static double GetItemDate(const CString& text);
  double GetDlgItemDate(unsigned control);
  double GetDlgItemDate(int dateControl, int timeControl);
  static bool CheckCorrectDateVal(const CString& text, long messageId);
  bool CheckCorrectDate(long control, long messageId);
  bool CheckCorrectDateTime(long dateControl, long timeControl, long messageId);
  static void Data2TextBox(HWND window, long control, double date);
  void Data2TextBox(long control, double date) { Data2TextBox(m_hWnd, control, date); }
  void TimeWithoutSec2TextBox(long control, double time);
  void SetDlgItemTextW(long control, long stringId);
  CString GetDlgItemTextW(int control) const;
  // The first checked button from first to last inclusive; 0 when none.
  long IsDlgButtonChecked(long first, long last) const;
  static void InitializeCombo(HWND window, long control, long listId, long selection, const long* itemData);
  void InitializeCombo(long control, long listId, long selection, const long* itemData) {
    InitializeCombo(m_hWnd, control, listId, selection, itemData);
  }

  BEGIN_MSG_MAP(MPropPageBase)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialogMsg)
    CHAIN_MSG_MAP(WTL::CPropertyPageImpl<MPropPageBase>)
    if (uMsg == WM_COMMAND && !IsOwnCommandSource(reinterpret_cast<HWND>(lParam))) return FALSE;
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

  LRESULT OnInitDialogMsg(UINT, WPARAM, LPARAM, BOOL&) {
    InitDialog();
    return 1;
  }

  // Every message passes NoteUserChange after the page's own map.
  kel::win::BoundWindowProc GetDialogProc() override { return &PageDialogProc; }

 protected:
  // A field of an editable page the user changed (typed into an edit or a rich-text
  // field, ticked a check or radio box, chose a combo box entry or a date) marks the
  // page changed, which offers the sheet's Apply; what the page itself writes into its
  // fields does not.
  void NoteUserChange(UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT PageDialogProc(void* object, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

  bool IsOwnCommandSource(HWND control) const {
    return control && (control == m_hWnd || ::IsChild(m_hWnd, control));
  }
  static void ShowPageError(const mySTL::Error& error);

  unsigned m_resource = 0;
  bool m_readOnly = false;
  bool m_userChanged = false;
  std::vector<int> m_selectors;  // NotAField
};

class MPropPage : public MPropPageBase {
 public:
  MPropPage(unsigned resourceId, QelDataMan::MArticleEx& article, QelDataMan::MArticleCol* col = nullptr);

  virtual void SetPermission(QelDataMan::VyxPermissionType permission) { m_permission = permission; }
  virtual void SetMakeRefresh(bool makeRefresh) { m_makeRefresh = makeRefresh; }
  virtual void SetItemsReadAbility(bool editable);
  virtual void FillDataAfterUpdate() {}

  void SetHelpID(long helpId) { m_helpId = helpId; }
  long GetHelpID() const { return m_helpId; }
  QelDataMan::VyxPermissionType GetPermission() const { return m_permission; }
  bool IsPermission(long mask) const { return (m_permission & mask) == mask; }
  static void SetRemoveFlagData(long& flags, long set, long mask) { flags = (flags & ~mask) | set; }

  void InitDialog() override;
  bool DataApply(bool last) override;
  void ShowHelp() override;
  int TranslateAcceleratorW(MSG* msg) override;

 protected:
  // Stores the article, then FillDataAfterUpdate and, from the last page, the hint.
  bool DataApplyProcces(bool last);

  QelDataMan::MArticleEx& m_article;
  QelDataMan::MArticleCol* m_col;
  QelDataMan::VyxPermissionType m_permission{};
  bool m_makeRefresh = true;
  long m_helpId = 0;
};
