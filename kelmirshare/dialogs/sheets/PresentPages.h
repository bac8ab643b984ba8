// The two pages that close every article sheet: the presentation page (free named
// properties, stored as sibling XML elements "<name>value</name>") with the dialog
// that edits one of them, and the tracking page (who confirmed reading a shared
// article that asked for a read receipt).
//
// A property name becomes an element name, so it must be an XML name: it begins with
// a letter or "_" and holds only letters, digits, "-" and "_". The page writes the
// list back only after the user changed it, so a stored text the page could not read
// is never overwritten by the rows it failed to show.
#pragma once

#include <utility>
#include <vector>

#include "kelmirshare/controls/lists/ListViewCtrl.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/dialogs/Property.h"
#include "platform/win/controls/BasicControls.h"
#include "kelmirshare/foundation/UILayout.h"

namespace NamedProps {

using Rows = std::vector<std::pair<CString, CString>>;

// 0 for a valid name, else the message that refuses it: 1029 empty, 1579 a digit
// first, 1554 another first character or a character outside the name set.
long CheckName(const CString& name);
// The stored form of the rows ("" for none).
CString Write(const Rows& rows);
// The rows of a stored text; XMLError for a text that is not well-formed.
Rows Read(const CString& text);

}  // namespace NamedProps

class CPropertyDlg : public MDialogImpl<CPropertyDlg> {
 public:
  enum { IDD = 277, kName = 1117, kValue = 1118 };

  CPropertyDlg(const char16_t* name, const char16_t* value);
  ~CPropertyDlg() override = default;

  const CString& GetName() const { return m_name; }
  const CString& GetValue() const { return m_value; }

  BEGIN_MSG_MAP(CPropertyDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
  END_MSG_MAP()

 protected:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);

  CString m_name;
  CString m_value;
};

class MArtPresentPropsPage : public MPropPage {
 public:
  enum { kList = 1116, kAdd = 1010, kDelete = 1014, kColumnsList = 2076, kParseError = 1540 };

  explicit MArtPresentPropsPage(QelDataMan::MArticleEx& article);

  void InitDialog() override;
  void DataExchange(DataExDirection dir) override;

  int AddItem(const CString& name, const CString& value);
  void FillItem(int index, const CString& name, const CString& value);
  bool IsEdited() const { return m_edited; }

  BEGIN_MSG_MAP(MArtPresentPropsPage)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    COMMAND_HANDLER(kAdd, BN_CLICKED, OnAdd)
    COMMAND_HANDLER(kDelete, BN_CLICKED, OnDel)
    NOTIFY_HANDLER(kList, LVN_BEGINLABELEDITW, OnBeginLabelEdit)
    NOTIFY_HANDLER(kList, LVN_ENDLABELEDITW, OnEndLabelEdit)
    NOTIFY_HANDLER(kList, NM_DBLCLK, OnDblClick)
    NOTIFY_HANDLER(kList, NM_CLICK, OnClick)
    NOTIFY_HANDLER(kList, LVN_ITEMCHANGED, OnClick)
    CHAIN_MSG_MAP(MPropPageBase)
  END_MSG_MAP()

 protected:
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnAdd(WORD, WORD, HWND, BOOL&);
  LRESULT OnDel(WORD, WORD, HWND, BOOL&);
  LRESULT OnBeginLabelEdit(int, LPNMHDR, BOOL&) { return FALSE; }
  LRESULT OnEndLabelEdit(int, LPNMHDR hdr, BOOL&);
  LRESULT OnDblClick(int, LPNMHDR, BOOL&);
  LRESULT OnClick(int, LPNMHDR, BOOL&);
  void EnableDelete();

  MListViewCtrl m_list;
  CUILayout m_layout;
  bool m_edited = false;
};

class MTrackingPropsPage : public MPropPage {
 public:
  enum { kList = 1049, kIcon = 1061, kSummary = 1147, kTexts = 2202 };

  explicit MTrackingPropsPage(QelDataMan::MArticleEx& article);

  // A stored, shared article that asked another role for a read receipt.
  static bool IsNeedShowed(QelDataMan::MArticleEx& article);

  void InitDialog() override;
  void DataExchange(DataExDirection dir) override;

  BEGIN_MSG_MAP(MTrackingPropsPage)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    CHAIN_MSG_MAP(MPropPageBase)
  END_MSG_MAP()

 protected:
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);

  MListViewCtrl m_list;
  CUILayout m_layout;
};
