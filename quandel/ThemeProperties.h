// The theme properties sheet (caption 2048): general (224), and for a shared theme
// sync (237) and server (236), then views (271) and clean-up (1093), and for a shared
// theme its statistics (1064). Every page edits the one theme object of the sheet,
// read through a data manager of the sheet's own logged into the theme; settings are
// stored when a page is left, the theme row by the general and server pages. F1 shows
// the page's help topic.
#pragma once

#include <memory>
#include <vector>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/lists/ListViewCtrl.h"
#include "kelmirshare/controls/lists/RolesListView.h"
#include "kelmirshare/dialogs/Property.h"
#include "kelmirshare/services/ManLight.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"

class CThemePropertySheet;

class CThemePropPage : public MPropPageBase {
 public:
  CThemePropPage(unsigned dialogId, CThemePropertySheet& sheet);
  void ShowHelp() override;
  int TranslateAcceleratorW(MSG* msg) override;

 protected:
  QelDataMan::MThemeEx& Theme();
  QelDataMan::MManagerEx& Manager();
  CThemePropertySheet& m_sheet;
};

class CThemeGeneralPage : public CThemePropPage {
 public:
  enum : int { IDD_PAGE = 224, kName = 1031, kTitle = 1003, kFolder = 1063, kBrowse = 1030, kSync = 1033,
               kNoNotices = 1034, kShortcut = 1139, kMobility = 1036, kFavourite = 1317, kIconButton = 1186,
               kIcon = 1061, kLink = 1177 };
  static constexpr int kStrLink = 6000;  // the address the link opens
  explicit CThemeGeneralPage(CThemePropertySheet& sheet);
  ~CThemeGeneralPage() override;
  void InitDialog() override;
  void DataExchange(DataExDirection dir) override;
  bool DataCheck() override;
  bool DataApply(bool last) override;

  BEGIN_MSG_MAP(CThemeGeneralPage)
    COMMAND_ID_HANDLER(kBrowse, OnBrowse)
    COMMAND_ID_HANDLER(kIconButton, OnIcon)
    COMMAND_HANDLER(kLink, STN_CLICKED, OnLink)
    CHAIN_MSG_MAP(MPropPageBase)
  END_MSG_MAP()

  // Moves the theme's documents that lie in the old folder into the new one; a file
  // that cannot be copied, or whose article cannot be stored, stays where it is with its
  // article (no copy is left in the new folder). Then the theme is indexed again.
  static void MoveDocuments(QelDataMan::MManagerEx& man, QelDataMan::MThemeEx& theme, const CString& from,
                            const CString& to);
  // The icon text the page holds ("file,index"; empty: the default icon).
  const CString& IconText() const { return m_icon; }

 private:
  LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);
  LRESULT OnIcon(WORD, WORD, HWND, BOOL&);
  LRESULT OnLink(WORD, WORD, HWND, BOOL&);
  // Shows the icon of the icon text in 1061; hidden when none can be read.
  void ShowIcon();
  CString m_icon;
  std::unique_ptr<CThemeIconsIml> m_icons;
};

class CThemeSyncPage : public CThemePropPage {
 public:
  enum : int { IDD_PAGE = 237, kOwnOnly = 1001, kFetchNew = 1102, kLimit = 1002, kLimitSize = 1107,
               kLimitSpin = 1114, kRoles = 1049, kAuto = 1212, kInterval = 1108, kIntervalSpin = 1115,
               kOnChange = 1004, kWhole = 1003 };
  static constexpr long kMinimumInterval = 5;  // minutes: the background task never runs more often
  explicit CThemeSyncPage(CThemePropertySheet& sheet);
  ~CThemeSyncPage() override;
  void InitDialog() override;
  void DataExchange(DataExDirection dir) override;
  bool DataCheck() override;
  bool DataApply(bool last) override;
  // The members' roles of the theme, checked for those whose items come along.
  CRolesListView* Roles() const { return m_roles.get(); }

  BEGIN_MSG_MAP(CThemeSyncPage)
    COMMAND_ID_HANDLER(kOwnOnly, OnToggle)
    COMMAND_ID_HANDLER(kLimit, OnToggle)
    COMMAND_ID_HANDLER(kAuto, OnToggle)
    COMMAND_HANDLER(kInterval, EN_CHANGE, OnIntervalChange)
    CHAIN_MSG_MAP(MPropPageBase)
  END_MSG_MAP()

 private:
  void UpdateEnabled();
  LRESULT OnToggle(WORD, WORD, HWND, BOOL&) {
    UpdateEnabled();
    return 0;
  }
  LRESULT OnIntervalChange(WORD, WORD, HWND, BOOL&);
  std::unique_ptr<CRolesListView> m_roles;
};

class CThemeServerPage : public CThemePropPage {
 public:
  enum : int { IDD_PAGE = 236, kServer = 1015, kLogin = 1034, kPassword = 1035, kRelay = 1150 };
  static constexpr char16_t kHiddenPassword[] = u"????";
  explicit CThemeServerPage(CThemePropertySheet& sheet) : CThemePropPage(IDD_PAGE, sheet) {}
  void DataExchange(DataExDirection dir) override;

  BEGIN_MSG_MAP(CThemeServerPage)
    COMMAND_HANDLER(kLogin, EN_CHANGE, OnLoginChange)
    COMMAND_HANDLER(kServer, EN_KILLFOCUS, OnServerLeft)
    CHAIN_MSG_MAP(MPropPageBase)
  END_MSG_MAP()

 private:
  LRESULT OnLoginChange(WORD, WORD, HWND, BOOL&);
  LRESULT OnServerLeft(WORD, WORD, HWND, BOOL&);
};

class CThemeViewsPage : public CThemePropPage {
 public:
  enum : int { IDD_PAGE = 271, kView = 1139, kKinds = 1049, kPeriodLabel = 1140, kPeriod = 1111, kPeriodSpin = 1112,
               kPeriodUnit = 1141, kInLists = 1033, kTreeTheme = 1405 };
  static constexpr UINT kMsgTreeThemeChanged = 1542;
  explicit CThemeViewsPage(CThemePropertySheet& sheet) : CThemePropPage(IDD_PAGE, sheet) {}
  void InitDialog() override;
  void DataExchange(DataExDirection dir) override;

  BEGIN_MSG_MAP(CThemeViewsPage)
    COMMAND_HANDLER(kView, CBN_SELCHANGE, OnViewChange)
    CHAIN_MSG_MAP(MPropPageBase)
  END_MSG_MAP()

  // The kinds checked in the list.
  long CheckedKinds() const;

 private:
  LRESULT OnViewChange(WORD, WORD, HWND, BOOL&);
  // Shows the kinds (and period) of the selected view; stores the shown one first when asked.
  void ShowView(bool storeShown);
  void StoreShown();
  std::vector<long> FoldersShowingView(long command);
  void RefreshFolders(long command, const std::vector<long>& folders);
  static constexpr long kReferredFolders = 0x20100010;  // referred to by, hidden ones too, folders
  static constexpr UINT kMsgViewsChanged = 2363;        // to the theme's client
  long m_code = 0;  // the query code of the view shown
  WTL::CImageList m_images;
  std::unique_ptr<MArtTypesLvwCtrl> m_kinds;
};

class CThemeCleanupPage : public CThemePropPage {
 public:
  enum : int { IDD_PAGE = 1093, kDeleted = 1139, kExpired = 1325, kReindex = 1326, kLocalCopies = 1412 };
  static constexpr int kKeepList = 2235;
  explicit CThemeCleanupPage(CThemePropertySheet& sheet) : CThemePropPage(IDD_PAGE, sheet) {}
  void InitDialog() override;
  void DataExchange(DataExDirection dir) override;
};

class CThemeInfoPage : public CThemePropPage {
 public:
  enum : int { IDD_PAGE = 1064, kCreated = 1035, kCreator = 1037, kMembers = 1223, kItems = 1224,
               kDocuments = 1226, kShared = 1225, kHidden = 1227, kKind = 1021 };
  explicit CThemeInfoPage(CThemePropertySheet& sheet) : CThemePropPage(IDD_PAGE, sheet) {}
  void DataExchange(DataExDirection dir) override;
};

class CThemePropertySheet : public WTL::CPropertySheetImpl<CThemePropertySheet> {
 public:
  // The sheet over the theme of the light front end (logged into it).
  explicit CThemePropertySheet(CVyxManLight& light);

  QelDataMan::MThemeEx& Theme() { return *m_theme; }
  QelDataMan::MManagerEx& Manager() { return m_man; }
  bool IsShared() const { return m_shared; }

  CThemeGeneralPage m_general;
  CThemeSyncPage m_sync;
  CThemeServerPage m_server;
  CThemeViewsPage m_views;
  CThemeCleanupPage m_cleanup;
  CThemeInfoPage m_info;

  BEGIN_MSG_MAP(CThemePropertySheet)
  END_MSG_MAP()

 private:
  QelDataMan::MManagerEx& m_man;
  QelDataMan::MThemeExPtr m_theme;
  bool m_shared = false;
};

// Shows the sheet of the theme modally over the active window; true when it ended
// with OK. A data-manager error is shown and answers false.
bool ShowThemeProperties(long themeId);
