// The documents on hold: before pending work of shared themes is forgotten, the
// manager lists per theme its documents on hold, its items waiting for sync (only
// while no sync task is queued for it) and its documents whose master copy should be
// released, in a tree (dialog 1109). The user opens a theme's documents-on-hold view
// in its client (1381, or a double click on the theme) or releases the held documents
// of all listed themes (OK), each then synchronised. Opened automatically (the call
// channel posts 34323 with lParam 1), the dialog offers a check box not to come
// again, kept as the value "1109" of section "ShowInfo".
#pragma once

#include <vector>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "platform/wtl/CtrlWrappers.h"

namespace QelDataMan {
class MManagerEx;
}

struct COnHoldTheme {
  QelDataMan::MThemeExPtr theme;
  QelDataMan::MArticleEnumPtr onHold;    // documents on hold
  QelDataMan::MArticleEnumPtr needSync;  // items waiting for sync; may be empty
  QelDataMan::MArticleEnumPtr release;   // documents whose master copy waits for release
  long Count() const;
};

// The shared themes with pending work, in the order of the themes; a data-manager
// error ends the collecting with what was found.
std::vector<COnHoldTheme> CollectOnHoldThemes(QelDataMan::MManagerEx& man);

class CDocumentsOnHoldDlg : public MDialogImpl<CDocumentsOnHoldDlg> {
 public:
  enum { IDD = 1109 };
  enum : int { kTree = 1245, kShowTheme = 1381, kIcon = 1061, kNotAgain = 1001 };
  static constexpr UINT kShowDocumentsOnHoldView = 33111;
  static constexpr int kExpandBelow = 6;  // a theme of fewer items shows them at once

  CDocumentsOnHoldDlg(QelDataMan::MManagerEx& man, std::vector<COnHoldTheme> themes, bool automatic);

  BEGIN_MSG_MAP(CDocumentsOnHoldDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_ID_HANDLER(kShowTheme, OnShowTheme)
    NOTIFY_HANDLER(kTree, TVN_ITEMEXPANDINGW, OnExpanding)
    NOTIFY_HANDLER(kTree, TVN_SELCHANGEDW, OnSelChanged)
    NOTIFY_HANDLER(kTree, NM_DBLCLK, OnDoubleClick)
  END_MSG_MAP()

  // The theme of the selected item (its parent's for a child), -1 for none.
  long SelectedTheme() const;
  // Opens the theme's documents-on-hold view in its client; true when asked.
  bool ShowTheme(long theme);
  // Releases the held documents of every listed theme and asks for their sync.
  void ReleaseAll();
  const std::vector<COnHoldTheme>& Themes() const { return m_themes; }

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnShowTheme(WORD, WORD, HWND, BOOL&);
  LRESULT OnExpanding(int, LPNMHDR, BOOL&);
  LRESULT OnSelChanged(int, LPNMHDR, BOOL&);
  LRESULT OnDoubleClick(int, LPNMHDR, BOOL&);
  void ApplyNotAgain();
  void AddChildren(HTREEITEM parent, QelDataMan::IEnumeratorImpl<QelDataMan::MArticleEx>* articles, int image);

  QelDataMan::MManagerEx& m_man;
  std::vector<COnHoldTheme> m_themes;
  bool m_automatic;
  WTL::CTreeViewCtrl m_tree;
  HIMAGELIST m_images = nullptr;
};

// Collects and, when a theme was found, shows the dialog over the parent (null: the
// manager's frame); when none was and the user asked (not automatic), says that
// nothing is pending.
void ShowDocumentsOnHold(bool automatic, HWND parent);
