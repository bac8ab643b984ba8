// Questions before something is deleted or taken in:
// - CRemoveDlg (260): delete articles, optionally their document file too, or only
//   remove them from the folder the deletion starts in. A choice that is not shown
//   never counts: the file is deleted only when its check box was visible and ticked.
// - CDelFldDlg (308): delete a folder alone, with its contents, or with its contents
//   and their files. A folder's subfolders are looked at on their own (a folder with
//   only subfolders offers the contents too), and a folder that cannot be read offers
//   every choice, so "the folder only" is never the only way to go for content that
//   would be left without a parent.
// - CDropDocDlg (412): how dropped files become documents (refer, move or copy).
#pragma once

#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/services/ManLight.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class MManagerEx;
}

class CRemoveDlg : public MDialogImpl<CRemoveDlg> {
 public:
  static constexpr UINT IDD = 260;
  enum Type : long { rdtDelFile = 1, rdtFromFolder = 2 };

  CRemoveDlg() : CRemoveDlg(rdtDelFile, nullptr) {}
  CRemoveDlg(long type, LPCWSTR folderName) : CRemoveDlg(nullptr, type, folderName) {}
  CRemoveDlg(LPCWSTR question, long type, LPCWSTR folderName)
      : m_question(question ? question : u""), m_folderName(folderName ? folderName : u""), m_type(type) {}

  void SetRemoveFromFolderVal(bool preselect) { m_preselect = preselect; }
  void SetVisibleFlags(bool remove, bool delFile) {
    m_remove = remove;
    m_delFile = delFile;
  }
  bool IsDelPermanent() const { return !m_remove; }
  bool IsDelFile() const { return m_delFile; }

  BEGIN_MSG_MAP(CRemoveDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(6, OnEnd)
    COMMAND_ID_HANDLER(7, OnEnd)
    COMMAND_ID_HANDLER(IDCANCEL, OnEnd)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEnd(WORD, WORD id, HWND, BOOL&);

  CString m_question;
  CString m_folderName;
  long m_type;
  bool m_preselect = false;
  bool m_remove = false;
  bool m_delFile = true;
};

class CDelFldDlg : public MDialogImpl<CDelFldDlg> {
 public:
  static constexpr UINT IDD = 308;
  enum Type : long { dftFolderOnly = 0, dftContent = 1, dftContentFiles = 2 };

  // Reads the folder and what it holds; never throws.
  CDelFldDlg(long folderId, QelDataMan::MManagerEx& man);
  CDelFldDlg(LPCWSTR name, long type) : m_name(name ? name : u""), m_type(type) {}

  bool IsDelContent() const { return m_type != 0; }
  bool IsDelFiles() const { return m_type == dftContentFiles; }
  long GetType() const { return m_type; }
  const CString& GetName() const { return m_name; }

  BEGIN_MSG_MAP(CDelFldDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(6, OnEnd)
    COMMAND_ID_HANDLER(7, OnEnd)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEnd(WORD, WORD id, HWND, BOOL&);

  CString m_name;
  long m_type = dftFolderOnly;
};

class CDropDocDlg : public MDialogImpl<CDropDocDlg> {
 public:
  static constexpr UINT IDD = 412;
  CVyxManLight::AddFileArticle_Type GetType() const { return m_type; }

  BEGIN_MSG_MAP(CDropDocDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnEnd)
    COMMAND_ID_HANDLER(IDCANCEL, OnEnd)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEnd(WORD, WORD id, HWND, BOOL&);

  CVyxManLight::AddFileArticle_Type m_type = static_cast<CVyxManLight::AddFileArticle_Type>(0);
};
