// The program options sheet (caption 2038, Help button): the account (311), the
// connection (312), HTTP (1078) and documents (314) pages over the values of
// OptionsSheet.h. Each page loads its values when shown and checks and stores them
// when left; F1 opens the topic of the page's dialog id.
#pragma once

#include "kelmirshare/dialogs/Property.h"
#include "kelmirshare/dialogs/ServersDlg.h"
#include "kelmirshare/services/OptionsSheet.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"

namespace QelDataMan {
class MManagerEx;
}  // namespace QelDataMan

// F1 and the Help button of a page without an article: the topic of its dialog id.
class COptionsPageBase : public MPropPageBase {
 public:
  explicit COptionsPageBase(unsigned resourceId);
  void ShowHelp() override;
  int TranslateAcceleratorW(MSG* msg) override;
};

class COptionsAccountPage : public COptionsPageBase {
 public:
  static constexpr int kUser = 1034, kPassword = 1035, kEditAccount = 1151, kInfo = 1152;
  explicit COptionsAccountPage(QelDataMan::MManagerEx& man) : COptionsPageBase(311), m_man(man) {}
  void DataExchange(DataExDirection dir) override;
  bool DataCheck() override;

  BEGIN_MSG_MAP(COptionsAccountPage)
    COMMAND_HANDLER(kUser, EN_CHANGE, OnUserChange)
    NOTIFY_HANDLER(kEditAccount, NM_CLICK, OnEditAccount)
    NOTIFY_HANDLER(kInfo, NM_CLICK, OnInfo)
    CHAIN_MSG_MAP(MPropPageBase)
  END_MSG_MAP()

 private:
  OptionsSheet::CAccountValues Read() const;
  LRESULT OnUserChange(WORD, WORD, HWND, BOOL&);
  LRESULT OnEditAccount(int, LPNMHDR, BOOL&);
  LRESULT OnInfo(int, LPNMHDR, BOOL&);
  QelDataMan::MManagerEx& m_man;
};

class COptionsConnectionPage : public COptionsPageBase {
 public:
  static constexpr int kUseRelay = 1150, kRelay = 1167, kInstance = 1168, kOutlookSync = 1152, kHours = 1187,
                       kHoursSpin = 1188, kRunOutlook = 1153, kServers = 1214, kAddServer = 1091,
                       kModifyServer = 1092, kDeleteServer = 1090, kSyncAppointments = 1390;
  explicit COptionsConnectionPage(QelDataMan::MManagerEx& man) : COptionsPageBase(312), m_man(man), m_servers(man) {}
  void InitDialog() override;
  void DataExchange(DataExDirection dir) override;
  bool DataCheck() override;
  CServersList& Servers() { return m_servers; }

  BEGIN_MSG_MAP(COptionsConnectionPage)
    COMMAND_ID_HANDLER(kUseRelay, OnToggle)
    COMMAND_ID_HANDLER(kOutlookSync, OnToggle)
    COMMAND_ID_HANDLER(kSyncAppointments, OnSyncAppointments)
    NOTIFY_HANDLER(kServers, NM_CLICK, OnServersClick)
    NOTIFY_HANDLER(kServers, LVN_ITEMCHANGED, OnServersClick)
    NOTIFY_HANDLER(kAddServer, NM_CLICK, OnAddServer)
    NOTIFY_HANDLER(kModifyServer, NM_CLICK, OnModifyServer)
    NOTIFY_HANDLER(kDeleteServer, NM_CLICK, OnDeleteServer)
    CHAIN_MSG_MAP(MPropPageBase)
  END_MSG_MAP()

 private:
  OptionsSheet::CConnectionValues Read() const;
  void UpdateEnabled();
  // Modify and delete are offered only while a server is selected.
  void UpdateServerLinks();
  LRESULT OnToggle(WORD, WORD, HWND, BOOL&) {
    UpdateEnabled();
    return 0;
  }
  LRESULT OnServersClick(int, LPNMHDR, BOOL& bHandled) {
    UpdateServerLinks();
    bHandled = FALSE;
    return 0;
  }
  // After question 2279: the busy plans emptied, the user's own busy plan sent to
  // the server at once and the appointment sync task run for every theme.
  LRESULT OnSyncAppointments(WORD, WORD, HWND, BOOL&);
  LRESULT OnAddServer(int, LPNMHDR, BOOL&);
  LRESULT OnModifyServer(int, LPNMHDR, BOOL&);
  LRESULT OnDeleteServer(int, LPNMHDR, BOOL&);

  QelDataMan::MManagerEx& m_man;
  CServersList m_servers;
};

class COptionsHttpPage : public COptionsPageBase {
 public:
  static constexpr int kSSL = 1148, kHangup = 1153, kSystem = 1296, kThisProxy = 1297, kDirect = 1298,
                       kProxy = 1021, kReuse0 = 1294, kReuse1 = 1293, kReuse2 = 1295;
  COptionsHttpPage() : COptionsPageBase(1078) {}
  void DataExchange(DataExDirection dir) override;

  BEGIN_MSG_MAP(COptionsHttpPage)
    COMMAND_RANGE_HANDLER(kSystem, kDirect, OnProxyType)
    CHAIN_MSG_MAP(MPropPageBase)
  END_MSG_MAP()

 private:
  void UpdateEnabled();
  LRESULT OnProxyType(WORD, WORD, HWND, BOOL&) {
    UpdateEnabled();
    return 0;
  }
};

class COptionsDocumentsPage : public COptionsPageBase {
 public:
  static constexpr int kDeleteAtShutdown = 1412, kEditWithoutOriginal = 1413;
  COptionsDocumentsPage() : COptionsPageBase(314) {}
  void DataExchange(DataExDirection dir) override;
};

class COptionsSheet : public WTL::CPropertySheetImpl<COptionsSheet> {
 public:
  explicit COptionsSheet(QelDataMan::MManagerEx& man);

  COptionsAccountPage m_account;
  COptionsConnectionPage m_connection;
  COptionsHttpPage m_http;
  COptionsDocumentsPage m_documents;

  BEGIN_MSG_MAP(COptionsSheet)
  END_MSG_MAP()
};

// Runs the options sheet modally over the active window.
void ShowKelmirOptns(QelDataMan::MManagerEx& man);
