// The client's sharing dialog (257) over the shared library's CSharingDlgBase: for one
// article or a selection, the roles' permissions as three-state cells, the publishing
// and upload switches of documents and the shared flag of the items the user holds the
// editing right of; a shared folder asks first which of its parts go along (dialog
// 275). OK (or its drop-down's 34113, which then starts a message to the personal roles
// shared with) applies everything to every article.
#pragma once

#include <memory>
#include <vector>

#include "kelmirshare/controls/input/DropDownBtn.h"
#include "kelmirshare/dialogs/SharingDlg.h"
#include "kelmirshare/foundation/UILayout.h"

namespace QelDataMan {
class MArticleEx;
}

// The OK button's drop-down: its message item is offered only when the client can open
// message windows.
class CShareOkButton : public CDropDownBtn {
 public:
  CShareOkButton() : CDropDownBtn(kMenu) {}
  static constexpr UINT kMenu = 299;

 protected:
  bool InitPopupMnu(CPopupMenu& menu) const override;
};

class CClientSharingDlg : public CSharingDlgBase {
 public:
  static constexpr UINT kTemplate = 257;
  enum : int { kOnHold = 1075, kUpload = 1074, kSharedFlag = 1076 };
  static constexpr UINT kShareAndMessage = 34113;
  static constexpr int kReadOnlyText = 2067;

  explicit CClientSharingDlg(QelDataMan::MManagerEx& man);
  ~CClientSharingDlg() override;

  // The articles to share, in order.
  void AddArticle(std::unique_ptr<QelDataMan::MArticleEx> article);
  size_t ArticleCount() const { return m_articles.size(); }

  BEGIN_MSG_MAP(CClientSharingDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInit)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_GETMINMAXINFO, OnGetMinMaxInfo)
    MESSAGE_HANDLER(WM_DRAWITEM, OnDrawItem)
    NOTIFY_CODE_HANDLER(CMultiLinesListBoxImpl::MLN_LBUTTONDOWN, OnPermClick)
    COMMAND_ID_HANDLER(IDOK, OnOKCmd)
    COMMAND_ID_HANDLER(kShareAndMessage, OnOKCmd)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancelCmd)
    COMMAND_ID_HANDLER(kOnHold, OnOnHold)
    COMMAND_ID_HANDLER(kSharedFlag, OnSharedFlag)
    CHAIN_MSG_MAP(CSharingDlgBase)
  END_MSG_MAP()

 private:
  LRESULT OnInit(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnGetMinMaxInfo(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDrawItem(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPermClick(int, LPNMHDR, BOOL&);
  LRESULT OnOKCmd(WORD, WORD id, HWND, BOOL&);
  LRESULT OnCancelCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnOnHold(WORD, WORD, HWND, BOOL&);
  LRESULT OnSharedFlag(WORD, WORD, HWND, BOOL&);

  bool InitState();
  void CheckPossible();
  void InitCheckBoxes();
  void InitPermissions();
  void UpdateTitle();
  void UpdateSharedFlagBox();
  bool Apply();
  void ApplyShareStates();
  void ApplyPermissions(QelDataMan::MArticleEx& article);
  void ApplySharedFlag();
  void OnOK(UINT command);
  int CheckState(int id) const;
  static void ShowBits(HWND box, int bits);

  std::vector<std::unique_ptr<QelDataMan::MArticleEx>> m_articles;
  CShareOkButton m_ok;
  short m_masterBits = 0;  // bit 0: some article is held by the user, bit 1: some is not
  bool m_folderRestricted = false;
  bool m_hasDocuments = false;
  CUILayout m_layout;
};

// Runs the dialog over the active window for the articles (an id that cannot be read
// is reported and left out): 1 (OK), 34113 (shared and a message started) or 2.
int ShowSharingDlg(QelDataMan::MManagerEx& man, const std::vector<long>& ids);
int ShowSharingDlg(QelDataMan::MManagerEx& man, long id);
// With the permission of roles added in the dialog (instead of read and reference).
int ShowSharingDlg(QelDataMan::MManagerEx& man, long id, QelDataMan::VyxPermissionType added);
