// The navigation bar's find page: the shared find dialog on the page "find_top_zd.htm"
// with a quick text search over all themes ("Simple", "Exact" or on the theme
// servers), every query's result in the view pane (33906; 33907, the saved query
// files, while no query is shown), and queries kept as saved query files: documents
// "<title>.qelqml" in a theme's data folder whose file holds the query document
// (QelDataMan::WriteSavedQueryFile: Windows-1252 where the text survives it). A saved query comes back from its document (1539 from the list
// of saved query files) or from a path (1540: the command line's "QELQML " switch or
// call 11 of the call channel), read-only when it is a file or the user may not write
// the document.
#pragma once

#include "kelmirshare/controls/outlbar/OutlBarPages.h"
#include "kelmirshare/dialogs/find/FindEditDlg.h"

class CBarFindDlg : public FindDlg::CFindEditDlg, public OutlBar2::IOutlBar2Wnd {
 public:
  static constexpr char16_t kExtension[] = u"qelqml";
  static constexpr char16_t kPage[] = u"find_top_zd.htm";
  static constexpr UINT kQueryResultView = 33906, kSavedQueriesView = 33907;
  static constexpr unsigned kInitialType = OverThemes | ShowFindTopBack;  // 0x11
  static constexpr int kStrCannotWrite = 1534, kStrCannotRead = 1577;

  CBarFindDlg();

  // IOutlBar2Wnd: the page in the bar, its stored choice of the quick search's type.
  HWND Create(HWND parent) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  CString Serialize() override;
  void LoadSerialize(const CString& text) override;
  BOOL IsWindow() override { return ::IsWindow(m_hWnd); }
  BOOL DestroyWindow() override { return ::DestroyWindow(m_hWnd); }
  BOOL IProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                             DWORD mapId) override {
    return ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
  }

  // Loads the query of a saved query document; a document whose file cannot be read
  // is shown in its client instead (2352).
  void LoadSavedQuery(long articleId);
  // Loads a saved query file; false (with the message shown) when it cannot be read.
  bool LoadSavedQueryFile(const CString& path);
  // The quick search of the form "FindZdQuandel": its view with the page's "text".
  void QuickSearch(const CHtmlGetReq& request);

  long EditedQuery() const { return m_editedQuery; }
  unsigned Type() const { return m_type; }
  // The quick search's type, kept for the process ("Simple", "Exact", "Server").
  static CString& SearchType();
  // The file path a saved query of that title gets in the folder.
  static CString SavedQueryPath(const CString& folder, const CString& title);
  // Writes the query text into the file, replacing it whole; false with info 1534 shown.
  static bool WriteQueryFile(const CString& path, const CString& query);
  // The file's text; false when it cannot be read (errno kept).
  static bool ReadQueryFile(const CString& path, CString& query);

  using FindDlg::CFindEditDlg::MakeSubmit;
  void MakeSubmit(const CHtmlGetReq& request) override;

 protected:
  void StoreSubmitFolder(const char16_t* xml, unsigned viewId) override;
  void OnDocCompleteImpl() override;
  void ShowSubmit(const char16_t* xml, unsigned viewId) override;
  void OnShowTop() override;

 private:
  // Opens a view of the manager's view pane (2372 to the main window).
  static void OpenPage(const MPageParms& page);
  void SaveQuery(const CString& query);
  void ShowQuery(const CString& query);
  void SetReadOnlyBits(bool on);

  long m_editedQuery = 0;
};
