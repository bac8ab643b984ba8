// The theme wizard: sets up a theme for the member. Pages, each added only when its
// condition holds: the member card (351), an initial folder structure from the
// template database or another theme (352), the categories of another theme (1113),
// notifications and automatic sync (355, from the menu only) and the sync's connection
// (353). Finish on any page runs that page's check, then applies every page that was
// shown, in this order, stopping (and keeping the wizard) at the first that fails.
// A check box on the sheet switches the automatic showing after a new theme off.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "client/themewizard/MemberCardPage.h"
#include "client/themewizard/ThemeSettingsPages.h"
#include "kelmirshare/controls/lists/ListViewCtrl.h"
#include "kelmirshare/controls/trees/CategoryTree.h"
#include "kelmirshare/controls/trees/TreeWndSimple.h"
#include "kelmirshare/services/ManLight.h"
#include "platform/wtl/AtlDlgs.h"

class CThemeWizard;

// The folders a folder-structure choice offers: none, a template folder's subfolders
// (data above 0) or a theme's top-level folders (data below 0); deeper levels load as
// the tree's own.
class CFolderTemplateTree : public MTreeWndSimple {
 public:
  void Show(QelDataMan::MManagerEx* man, long data);
  QelDataMan::MArticleEnumPtr GetExpnadArticles(HTREEITEM node, long data, long kinds) const override;

 private:
  long m_data = 0;
};

class CFolderTemplatePage : public WTL::CPropertyPageImpl<CFolderTemplatePage> {
 public:
  enum { IDD = 352 };
  static constexpr int kChoices = 1049, kTree = 1245, kDescription = 1147;
  static constexpr int kTexts = 2173;  // item 0: the "none" entry, item 1: its description
  explicit CFolderTemplatePage(CThemeWizard& wizard) : m_wizard(wizard) {}

  BEGIN_MSG_MAP(CFolderTemplatePage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    NOTIFY_HANDLER(kChoices, LVN_ITEMACTIVATE, OnActivate)
    NOTIFY_HANDLER(kChoices, LVN_ITEMCHANGED, OnActivate)
    CHAIN_MSG_MAP(WTL::CPropertyPageImpl<CFolderTemplatePage>)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

  int OnSetActive();
  INT_PTR OnWizardFinish();
  // Copies the chosen structure to the top level of the theme; false (shown) on an error.
  bool Apply();
  // The template database beside the program (Templates.mdb).
  static CString TemplatesPath();

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnActivate(int, LPNMHDR, BOOL&);
  long SelectedData() const;
  void CopyFolders(QelDataMan::MArticleEnum& sources, QelDataMan::MArticleEx* parent);

  CThemeWizard& m_wizard;
  MListViewCtrl m_list;
  CFolderTemplateTree m_tree;
  std::unique_ptr<QelDataMan::MManagerEx> m_templateDb;
  CVyxManLight m_templates{-1L};  // over the template database
  CVyxManLight m_other{-1L};      // another theme
};

class CCategoryImportPage : public WTL::CPropertyPageImpl<CCategoryImportPage> {
 public:
  enum { IDD = 1113 };
  static constexpr int kThemes = 1049, kTree = 1245;
  static constexpr int kNoTheme = 2277;
  explicit CCategoryImportPage(CThemeWizard& wizard);

  BEGIN_MSG_MAP(CCategoryImportPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    NOTIFY_HANDLER(kThemes, LVN_ITEMCHANGED, OnChanged)
    CHAIN_MSG_MAP(WTL::CPropertyPageImpl<CCategoryImportPage>)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

  int OnSetActive();
  INT_PTR OnWizardFinish();
  bool Apply();
  // Whether another theme than the current one has a category.
  static bool OtherThemeHasCategories(QelDataMan::MManagerEx& man);

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnChanged(int, LPNMHDR, BOOL&);
  long SelectedTheme() const;

  CThemeWizard& m_wizard;
  MListViewCtrl m_list;
  Category::MTreeCategory m_tree;
};

class CThemeWizard : public WTL::CPropertySheetImpl<CThemeWizard>, public IThemeWizardHost {
 public:
  static constexpr int kNoMoreCheck = 2176;
  CThemeWizard(QelDataMan::MManagerEx& man, bool fromCheck);
  ~CThemeWizard() override;

  QelDataMan::MManagerEx& Manager() { return m_man; }
  // The buttons of the page as its place among the sheet's pages asks, Finish always.
  void PageActive(HWND page, int pageId) override;
  // Stores every page that was shown; false at the first step that fails.
  bool ApplyAll();
  bool Finish() override { return ApplyAll(); }
  // The pages in their order, by dialog id.
  const std::vector<int>& PageIds() const { return m_pageIds; }

  std::unique_ptr<CMemberCardPage> m_cardPage;
  std::unique_ptr<CFolderTemplatePage> m_templatePage;
  std::unique_ptr<CCategoryImportPage> m_categoryPage;
  std::unique_ptr<CNotifyPage> m_notifyPage;
  std::unique_ptr<CSyncPage> m_syncPage;

  BEGIN_MSG_MAP(CThemeWizard)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(kMsgGrow, OnGrow)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  END_MSG_MAP()

 private:
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& handled);
  // The sheet grows by wParam pixels, its buttons moving down with its bottom.
  LRESULT OnGrow(UINT, WPARAM, LPARAM, BOOL&);
  static constexpr UINT kMsgGrow = WM_APP + 1;
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  // The check box at the bottom left: as far from the sheet's left and bottom edges as
  // the tabs are from its left edge, as high as Cancel, a third of the sheet wide.
  void PlaceNoMoreBox();

  // Adds the page with its header under its dialog id.
  void Add(PROPSHEETPAGEW* page, int pageId);

  struct Header {
    CString title, subTitle;
  };
  QelDataMan::MManagerEx& m_man;
  std::vector<int> m_pageIds;
  std::deque<Header> m_headers;  // the pages' header texts, for as long as the pages
  HWND m_noMore = nullptr;
  bool m_grown = false;  // the sheet grew by the box's line above the buttons
};

// The wizard for the current theme, modal to the active window. From the check after a
// theme's first opening only for the member whose role created it, and not when the
// automatic showing is switched off.
void ShowThemeSettings(QelDataMan::MManagerEx& man, bool fromCheck);
