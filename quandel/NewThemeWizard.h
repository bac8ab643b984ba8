// The new-theme wizard: page 313 names the theme and chooses a local theme (Finish
// creates it at once) or one published on a theme server (Next creates it, publishes
// it and shows page 317, whose link opens the theme's administration page on the
// server's web site). A theme whose publishing fails is removed again and the wizard
// stays on its first page.
#pragma once

#include <functional>

#include "kelmirshare/controls/input/RichEditCtrl.h"
#include "platform/wtl/AtlDlgs.h"

namespace QelDataMan {
class MManagerEx;
}

class CNewThemeWizard;

// Fills a combo box with the database's servers (item data the server id) and
// selects the default server. Returns the number of entries.
int FillServersCombo(HWND combo, QelDataMan::MManagerEx& man);
// The server id of the combo's selected entry; 0 when none is selected.
long SelectedServer(HWND combo);

class CNewThemePage : public WTL::CPropertyPageImpl<CNewThemePage> {
 public:
  enum { IDD = 313 };
  static constexpr int kLocal = 1149, kServer = 1150, kServers = 1015, kName = 1031, kTitle = 1032;
  static constexpr int kInvite = 1320, kMobility = 1321;

  explicit CNewThemePage(CNewThemeWizard& wizard);

  BEGIN_MSG_MAP(CNewThemePage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_HANDLER(kLocal, BN_CLICKED, OnKind)
    COMMAND_HANDLER(kServer, BN_CLICKED, OnKind)
    COMMAND_HANDLER(kName, EN_KILLFOCUS, OnNameLeft)
    CHAIN_MSG_MAP(WTL::CPropertyPageImpl<CNewThemePage>)
  END_MSG_MAP()

  int OnSetActive();
  int OnWizardNext();
  INT_PTR OnWizardFinish();

  // The name as it is stored: the field's text trimmed and in lower case.
  static CString NormalizeName(const CString& text);
  // The field's name normalised back into the field; an empty title takes it.
  void NormalizeFields();
  // The name and title checks; on a refusal the message is shown, the focus goes to
  // the field and false comes back.
  bool CheckPage();

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnKind(WORD, WORD, HWND, BOOL&);
  LRESULT OnNameLeft(WORD, WORD, HWND, BOOL&);
  void UpdateKind();
  CString FieldText(int id) const;
  void FocusField(int id);
  bool IsServerKind() const;
  // Makes the theme row from the fields; its id goes to the wizard.
  void CreateTheme();

  CNewThemeWizard& m_wizard;
  CString m_headerTitle, m_headerSubTitle;
};

class CNewThemeDonePage : public WTL::CPropertyPageImpl<CNewThemeDonePage> {
 public:
  enum { IDD = 317 };
  static constexpr int kText = 1147;

  explicit CNewThemeDonePage(CNewThemeWizard& wizard);

  BEGIN_MSG_MAP(CNewThemeDonePage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_RICHEDIT_LINK, OnLinkName)
    COMMAND_HANDLER(kText, EN_SETFOCUS, OnTextFocus)
    CHAIN_MSG_MAP(WTL::CPropertyPageImpl<CNewThemeDonePage>)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

  int OnSetActive();

  MRichEditCtrl& Text() { return m_text; }

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLinkName(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTextFocus(WORD, WORD, HWND, BOOL&);

  CNewThemeWizard& m_wizard;
  MRichEditCtrl m_text;
  CString m_headerTitle, m_headerSubTitle;
};

class CNewThemeWizard : public WTL::CPropertySheetImpl<CNewThemeWizard> {
 public:
  // Publishes the theme (logged in on its own front end) under the name on the
  // server; tests put their own in place of MThemeEx::PublishTheme.
  using Publisher = std::function<void(long themeId, const CString& name, long serverId, long flags)>;
  // Opens a theme's administration page (KelmirOnWeb::ShowHelpOnWeb by default).
  using AdminPageOpener = std::function<void(long themeId)>;

  explicit CNewThemeWizard(QelDataMan::MManagerEx& man);

  BEGIN_MSG_MAP(CNewThemeWizard)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
  END_MSG_MAP()

  QelDataMan::MManagerEx& Manager() { return m_man; }
  // The created theme, -1 while there is none.
  long GetThemeId() const { return m_themeId; }
  void SetThemeId(long id) { m_themeId = id; }
  // The normalised name of the theme being created.
  const CString& GetName() const { return m_name; }
  void SetName(const CString& name) { m_name = name; }

  static void SetPublisher(Publisher publisher);
  static void SetAdminPageOpener(AdminPageOpener opener);
  static void Publish(long themeId, const CString& name, long serverId, long flags);
  static void OpenAdminPage(long themeId);

  CNewThemePage& FirstPage() { return m_first; }
  CNewThemeDonePage& DonePage() { return m_done; }

 private:
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);

  QelDataMan::MManagerEx& m_man;
  CNewThemePage m_first;
  CNewThemeDonePage m_done;
  long m_themeId = -1;
  CString m_name;
};

// Shows the wizard modally over the active window (with the manager's data manager)
// and returns the created theme's id, or -1.
long ShowNewThemeWizard();
long ShowNewThemeWizard(QelDataMan::MManagerEx& man);
