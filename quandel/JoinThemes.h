// Joining themes that a theme server offers: the dialog (251) asks the chosen server
// for the account's themes ("name<TAB>title" lines), leaves out those already here
// (names compared without regard to case), takes the one theme at once when a
// single server offers one or two and one of them is not the news theme, and hands
// back the chosen names; each becomes a local theme bound to the server, to be filled
// by its first synchronisation.
#pragma once

#include <vector>

#include "kelmirshare/controls/lists/ListViewCtrl.h"
#include "platform/atl/AtlDialog.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class MManagerEx;
}

struct CServerTheme {
  CString name;
  CString title;
  bool operator==(const CServerTheme&) const = default;
};

namespace jointhemes {
// One theme per line holding a tab: the name before the first tab, the title after
// it; lines without a tab or with an empty name are skipped.
std::vector<CServerTheme> ParseServerThemes(const CString& text);
// Leaves out the themes whose name a local theme has, without regard to case.
void RemoveLocalThemes(QelDataMan::MManagerEx& man, std::vector<CServerTheme>& themes);
// The theme taken without asking: with fewer than two servers and one or two themes
// offered, the first that is not "kel.news"; empty otherwise.
CString AutoChoice(const std::vector<CServerTheme>& themes, int serverCount);
// The names of the text, split at commas (each is trimmed when its theme is made).
std::vector<CString> SplitNames(const CString& text);
}  // namespace jointhemes

// The local theme for a name on the server: the name trimmed, title item 0 of string
// 2147, synchronised, bound to the server's account, marked as being prepared
// (setting 72 = 2); the themes list hears of it and the frame starts its sync (1541
// with 5). Returns its id.
long CreateJoinedTheme(QelDataMan::MManagerEx& man, long serverId, const CString& name);

class CJoinThemesDlg : public ATL::CDialogImpl<CJoinThemesDlg> {
 public:
  enum { IDD = 251 };
  static constexpr int kText = 1002, kServers = 1139, kList = 1049, kChosen = 1080, kNote = 1191;
  static constexpr UINT_PTR kLoadTimer = 13;

  explicit CJoinThemesDlg(QelDataMan::MManagerEx& man) : m_man(man) {}

  BEGIN_MSG_MAP(CJoinThemesDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    COMMAND_HANDLER(kServers, CBN_SELCHANGE, OnServerChanged)
    COMMAND_HANDLER(kChosen, EN_CHANGE, OnChosenChanged)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    NOTIFY_HANDLER(kList, LVN_ITEMCHANGED, OnItemChanged)
    NOTIFY_HANDLER(kList, NM_DBLCLK, OnDoubleClick)
  END_MSG_MAP()

  // Asks the selected server for its themes and fills the list (or chooses at once).
  void LoadThemes();

  const std::vector<CString>& ChosenNames() const { return m_names; }
  long ChosenServer() const { return m_server; }

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnServerChanged(WORD, WORD, HWND, BOOL&);
  LRESULT OnChosenChanged(WORD, WORD, HWND, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnItemChanged(int, LPNMHDR, BOOL&);
  LRESULT OnDoubleClick(int, LPNMHDR, BOOL&);

  QelDataMan::MManagerEx& m_man;
  MListViewCtrl m_list;
  CString m_pattern;
  bool m_patternTaken = false;
  std::vector<CString> m_names;
  long m_server = 0;
};

// Runs the dialog over the active window and joins the chosen themes in order; an
// error stops the joining (the themes made before it stay).
void ShowJoinThemes();
void ShowJoinThemes(QelDataMan::MManagerEx& man);
