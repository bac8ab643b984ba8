// The themes list: an article list window whose rows are themes. A row shows the
// theme's name, title, a sharing image by its type, a state image or its own icon, the
// number of unread items and the time of the last sync; the unread count is that of the
// row's own theme. The list shows all themes, or the themes of the page's "FindXML"
// query, and prints the shown themes through the report engine (command 34010).
#pragma once

#include <vector>

#include "kelmirshare/controls/lists/BaseListWnd.h"

// What printing the themes list needs of the report engine.
class IThemesReport {
 public:
  virtual ~IThemesReport() = default;
  // False when no template is chosen for "themes" (nothing is printed then).
  virtual bool HasTemplate() = 0;
  // Shows the report over the themes; a failure throws _com_error or mySTL::Error.
  virtual void Show(const std::vector<long>& themeIds, QelDataMan::MManagerEx& man) = 0;
};

class CThemesWndBase : public MBaseListWnd {
 public:
  enum { ID_PRINT = 34010 };
  // The codes of the values a row reads (ReadRowData) for FillColumn.
  enum ValueCode : long {
    vcSharingImage = 6,
    vcEmphasis = 17,
    vcLastSync = 18,
    vcStateImage = 19,
    vcUnreadCount = 20,
    vcHasMessages = 23,
    vcIconText = 25,
    vcDisabled = 42,
  };
  // One value of a row.
  class CValue : public MColumn {
   public:
    CValue(long code, bool flag) : m_code(code), m_flag(flag) {}
    CValue(long code, double date) : m_code(code), m_date(date) {}
    CValue(long code, const CString& text) : m_code(code), m_text(text) {}
    CValue(long code, const CMLImage& image) : m_code(code), m_image(image) {}
    long m_code;
    bool m_flag = false;
    double m_date = 0;
    CString m_text;
    CMLImage m_image;
  };

  explicit CThemesWndBase(QelDataMan::MManagerEx* man);

  // The process's report engine for printing (null: printing does nothing).
  static void SetReport(IThemesReport* report);
  // Whether a report engine is set (printing can run).
  static bool HasReport();

  BEGIN_MSG_MAP(CThemesWndBase)
    COMMAND_ID_HANDLER(ID_PRINT, OnPrint)
    CHAIN_MSG_MAP(MBaseListWnd)
  END_MSG_MAP()

  int InsertColumn(const CString& name) override;
  CString GetColumnTitle(const CString& name) override;
  void InitColumns(bool resetToDefault) override;
  void DeleteAllColumns() override;
  QelDataMan::IEnumerator* GetCollection() override;
  MListRecord GetCurrent(QelDataMan::IEnumerator& items) override;
  int InsertItem(const MListRecord& record) override;
  using MBaseListWnd::InsertItem;
  void FillItem(long row, const MListRecord& record) override;
  void ReadRowData(MRowData* data, const MListRecord& record) override;
  void FillColumn(long row, const MColumn* value) override;
  void Print();

  int GetNameColumn() const { return m_colName; }
  int GetUnreadColumn() const { return m_colUnread; }
  int GetLastSyncColumn() const { return m_colLastSync; }
  int GetThemeIconsList() const { return m_themeIconsList; }

 protected:
  LRESULT OnCreate() override;
  void OnToolTip(GETTOOLTIP&) override {}
  bool FindQSTitel(const CString& text) override;
  LRESULT OnPrint(WORD, WORD, HWND, BOOL&);

  int m_colName = -1;
  int m_colUnread = -1;
  int m_colLastSync = -1;
  int m_themeIconsList = -1;
};
