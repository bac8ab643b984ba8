// The new-item dialog (218): a list of item kinds and, for documents, business tickets
// and theme shortcuts, a page inside the dialog (261, 1075, 1095). Documents and theme
// shortcuts are made here; the other kinds by the front end that derives from it.
//
// A new document's name is a name, never a path: a name holding a folder separator or
// "..", or one that would lie outside the theme's data folder, is refused (string
// 1029), as is one that would leave nothing but an extension. A file that cannot be
// created is reported (string 2232) and the dialog stays open. Office applications are
// not started here: every new file is made from its shell template.
#pragma once

#include <memory>
#include <vector>

#include "kelmirshare/controls/lists/ListViewCtrl.h"
#include "kelmirshare/datamanager/NewItem.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/ShellNewMenu.h"

namespace QelDataMan {
class MManagerEx;
class MArticleEx;
}  // namespace QelDataMan

class MNewDlgBase : public KelmirHelp::MDialogQelHelpImpl<MNewDlgBase> {
 public:
  static constexpr UINT IDD = 218;
  enum MNewDlgType : unsigned {
    ndtItems = 1,
    ndtDocument = 2,
    ndtTicket = 4,
    ndtThemeShortcut = 8,
    ndtFolderTopLevel = 0x100,
  };
  enum : int { kKinds = 1049, kContent = 1411, kMsgEnableOK = WM_USER + 101 };

  MNewDlgBase(QelDataMan::MManagerEx& man, unsigned type);
  MNewDlgBase(QelDataMan::MManagerEx& man, QelDataMan::MArticleEx& parent, unsigned type);
  MNewDlgBase(QelDataMan::MManagerEx& man, NewItem::CNewItemInit& init, unsigned type);
  ~MNewDlgBase() override;

  void SetNewArtLinks(const std::vector<long>* links) { m_links = links; }
  // The kinds the dialog offers for its type in this theme (VyxQueryArtType bits).
  long KindMask() const;
  // The path of a new document named `name` in the data folder, with the template's
  // extension unless it has it already; empty when the name is refused.
  static CString NewDocumentPath(const CString& dataDir, const CString& name, const CShellNewMenu::CItem& item);

  BEGIN_MSG_MAP(MNewDlgBase)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(kMsgEnableOK, OnEnableOK)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    NOTIFY_HANDLER(kKinds, LVN_ITEMCHANGING, OnListItemChanging)
    NOTIFY_HANDLER(kKinds, LVN_ITEMCHANGED, OnListItemChanged)
    NOTIFY_HANDLER(kKinds, NM_DBLCLK, OnListDblClick)
    COMMAND_ID_HANDLER(IDOK, OnClose)
    COMMAND_ID_HANDLER(IDCANCEL, OnClose)
    CHAIN_MSG_MAP(KelmirHelp::MDialogQelHelpImpl<MNewDlgBase>)
  END_MSG_MAP()

  class CPage;

 protected:
  virtual void OnCreateItem(long kind) = 0;
  virtual void OnDocumentCreated(QelDataMan::MArticleEx& article) = 0;
  virtual void OnCreateTicket(long businessCaseId) = 0;

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEnableOK(UINT, WPARAM, LPARAM, BOOL&) {
    EnableOK();
    return 0;
  }
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnListItemChanging(int, LPNMHDR, BOOL&);
  LRESULT OnListItemChanged(int, LPNMHDR, BOOL&);
  LRESULT OnListDblClick(int, LPNMHDR, BOOL&);
  LRESULT OnClose(WORD, WORD, HWND, BOOL&);
  bool OnOK();
  void ShowActiveItem();
  void EnableOK();
  long SelectedKind() const;
  RECT GetContentRect() const;
  CPage* PageOf(long kind);
  bool CreateDocument();
  // The new file at path from the template, or by its office program when the page's
  // box asks for it (path then names what was made); false when nothing was made.
  bool CreateNewFile(const CShellNewMenu::CItem& item, CString& path);
  bool CreateThemeShortcut();
  bool AddFile(const CString& path, bool existing);

  QelDataMan::MManagerEx& m_man;
  HWND m_focusOnDestroy = nullptr;
  HWND m_foregroundOnDestroy = nullptr;
  const std::vector<long>* m_links = nullptr;
  unsigned m_type;
  NewItem::CNewItemInit m_init;
  WTL::CImageList m_images;
  std::unique_ptr<MArtTypesLvwCtrl> m_kinds;
  std::unique_ptr<CPage> m_pageDoc;
  std::unique_ptr<CPage> m_pageTicket;
  std::unique_ptr<CPage> m_pageShortcut;
  CShellNewMenu m_templates;
};
