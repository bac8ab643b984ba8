// The new-item wizard: where an article made outside a theme window goes and how it
// is shared. Up to five pages: theme and folder (1081; 1088 with a title, 1111 with
// operations), document-state categories (1082, only when asked for), generic
// categories (1085), the sharing kind (1083) and custom sharing (1084). Its result is
// a CNewArticleInit that the caller applies to the article it creates.
//
// The wizard works on a data-manager instance of its own (the theme page's light
// front end) and lists every theme of the user. Whenever the chosen theme changes,
// the folder, the categories and the sharing choices are reset. Pages without
// anything to show are skipped forward.
#pragma once

#include <memory>
#include <vector>

#include "kelmirshare/controls/trees/CategoryTree.h"
#include "kelmirshare/controls/trees/MoveToFldDlg.h"
#include "kelmirshare/services/NewArticleInit.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/wtl/AtlDlgs.h"

class CSharingDlgBase;

namespace SendToKelmirWiz {

class CNewItemWizard;

class CNewItemPlacePage : public WTL::CPropertyPageImpl<CNewItemPlacePage> {
 public:
  enum { IDD = 1081 };
  static constexpr int kThemes = 1100, kFolders = 1101, kTitle = 1003, kMove = 1384, kCopy = 1385, kSmartCopy = 1386,
                       kExtended = 1135;
  static constexpr int kMsgTitleMissing = 1014, kMsgNoReference = 1518;
  explicit CNewItemPlacePage(CNewItemWizard& wizard);

  BEGIN_MSG_MAP(CNewItemPlacePage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    COMMAND_HANDLER(kThemes, CBN_SELCHANGE, OnThemeChange)
    COMMAND_HANDLER(kExtended, BN_CLICKED, OnExtended)
    CHAIN_MSG_MAP(WTL::CPropertyPageImpl<CNewItemPlacePage>)  // the sheet's notifications first
    REFLECT_NOTIFICATIONS()                             // then the tree's, to the tree
  END_MSG_MAP()

  int OnSetActive();
  int OnWizardNext();
  INT_PTR OnWizardFinish();
  // The theme selection changed: choices reset, the tree filled for the theme.
  void ThemeChanged();
  void UpdateButtons();
  SendToKelmir::CMoveToFldTree& Tree() { return m_tree; }

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnThemeChange(WORD, WORD, HWND, BOOL&) {
    ThemeChanged();
    return 0;
  }
  LRESULT OnExtended(WORD, WORD, HWND, BOOL&) {
    UpdateButtons();
    return 0;
  }
  // Takes the page's choices; false keeps the page.
  bool Validate();
  long SelectedTheme() const;

  CNewItemWizard& m_wizard;
  SendToKelmir::CMoveToFldTree m_tree;
  CString m_headerTitle, m_headerSubTitle;
};

class CNewItemCategoriesPage : public WTL::CPropertyPageImpl<CNewItemCategoriesPage> {
 public:
  enum { IDD = 1085 };
  static constexpr int kTree = 1245;
  CNewItemCategoriesPage(CNewItemWizard& wizard, QelDataMan::CatType type);

  BEGIN_MSG_MAP(CNewItemCategoriesPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    CHAIN_MSG_MAP(WTL::CPropertyPageImpl<CNewItemCategoriesPage>)  // the sheet's notifications first
    REFLECT_NOTIFICATIONS()                             // then the tree's, to the tree
  END_MSG_MAP()

  int OnSetActive();
  int OnWizardNext();
  int OnWizardBack();
  INT_PTR OnWizardFinish();
  Category::MTreeCategory& Tree() { return m_tree; }
  QelDataMan::CatType Type() const { return m_type; }

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  void StoreChecked();

  CNewItemWizard& m_wizard;
  QelDataMan::CatType m_type;
  Category::MTreeCategory m_tree;
  long m_loadedTheme = 0;
  CString m_headerTitle, m_headerSubTitle;
};

class CNewItemSharingPage : public WTL::CPropertyPageImpl<CNewItemSharingPage> {
 public:
  enum { IDD = 1083 };
  static constexpr int kPrivate = 1262, kGroup = 1016, kEveryone = 1266, kMobility = 1268, kLikeFolder = 1136,
                       kCustom = 1135, kLikeFolderIcon = 1272;
  explicit CNewItemSharingPage(CNewItemWizard& wizard);

  BEGIN_MSG_MAP(CNewItemSharingPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_RANGE_CODE_HANDLER(1016, 1268, BN_CLICKED, OnKind)
    CHAIN_MSG_MAP(WTL::CPropertyPageImpl<CNewItemSharingPage>)
  END_MSG_MAP()

  int OnSetActive();
  int OnWizardNext();
  int OnWizardBack();
  INT_PTR OnWizardFinish();
  // The sharing kind of the checked radio button.
  long CheckedKind() const;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnKind(WORD, WORD, HWND, BOOL&) {
    UpdateButtons();
    return 0;
  }
  void UpdateButtons();
  void Check(int id);

  CNewItemWizard& m_wizard;
  long m_theme = -1;
  CString m_headerTitle, m_headerSubTitle;
};

class CNewItemCustomSharingPage : public WTL::CPropertyPageImpl<CNewItemCustomSharingPage> {
 public:
  enum { IDD = 1084 };
  explicit CNewItemCustomSharingPage(CNewItemWizard& wizard);
  ~CNewItemCustomSharingPage() override;

  BEGIN_MSG_MAP(CNewItemCustomSharingPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    CHAIN_MSG_MAP(WTL::CPropertyPageImpl<CNewItemCustomSharingPage>)
  END_MSG_MAP()

  int OnSetActive();
  int OnWizardBack();
  INT_PTR OnWizardFinish();
  CSharingDlgBase* Sharing() { return m_sharing.get(); }

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);

  CNewItemWizard& m_wizard;
  std::unique_ptr<CSharingDlgBase> m_sharing;
  long m_theme = -1;
  CString m_headerTitle, m_headerSubTitle;
};

class CNewItemWizard : public WTL::CPropertySheetImpl<CNewItemWizard> {
  // First: the pages' trees take its instance when they are made.
  CVyxManLight m_light{0L};

 public:
  CNewItemWizard(NewItemDlgType type, const CString& title, long presetFolder = 0);
  ~CNewItemWizard() override;

  BEGIN_MSG_MAP(CNewItemWizard)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
  END_MSG_MAP()

  // Reads "Type", "Title", "HideTheme" and "OperationType" of the XML form; the
  // reader's error text when it does not parse (what was read before stays).
  bool ReadXML(const CString& xml, CString& error);
  // Adds the pages the type asks for; before the sheet runs.
  void AddPages();
  // The result after Finish.
  CNewArticleInitPtr TakeResult();

  QelDataMan::MManagerEx& Manager() { return m_light.GetVyxManager(); }
  CVyxManLight& Light() { return m_light; }
  // Choices reset for a new theme (0: none).
  void ResetChoices(long themeId);
  bool HasCategories(QelDataMan::CatType type);
  bool IsLocalTheme();
  QelDataMan::MThemeExPtr CurrentTheme();
  // The template id of the page after the page with this template id; 0 for none.
  int PageAfter(int templateId) const;
  bool HasDocStatePage() const { return m_docStates != nullptr; }

  CString m_title;
  CString m_caption;
  static constexpr int kSystemTitle = 128;  // "Kelmir"
  NewItemDlgType m_type = nidEmpty;
  long m_hideTheme = 0;
  long m_presetFolder = 0;
  NewItemDlgType m_operation = nidEmpty;
  long m_themeId = 0;
  long m_folderId = 0;
  std::vector<long> m_docStateIds;
  std::vector<long> m_genericIds;
  long m_sharing = skUndecided;
  std::vector<CPermFlowItem> m_custom;

  CNewItemPlacePage m_place;
  std::unique_ptr<CNewItemCategoriesPage> m_docStates;
  CNewItemCategoriesPage m_generic;
  CNewItemSharingPage m_sharingPage;
  CNewItemCustomSharingPage m_customPage;

 private:
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& handled);
};

}  // namespace SendToKelmirWiz
