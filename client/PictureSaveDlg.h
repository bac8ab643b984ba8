// Where a picture pasted from the clipboard goes: a file (a free "ImageNNN.jpg" in the
// theme's data folder is proposed), its format (JPEG or BMP) and the title of the new
// document. OK makes sure the file can be written (an existing one only after the user
// agreed to replace it) and leaves it there, empty.
#pragma once

#include "kelmirshare/dialogs/DialogBase.h"
#include "platform/text/CString.h"
#include "platform/win/controls/CommCtrl.h"

namespace QelDataMan {
class MManagerEx;
}

class CPictureSaveDlg : public MDialogImpl<CPictureSaveDlg> {
 public:
  static constexpr UINT IDD = 381;
  enum Mode : long { kIntoFolder = 0, kRelated = 1 };
  enum Format : long { kJpeg = 0, kBmp = 1 };
  enum : int { kPath = 126, kTitle = 1003, kFormat = 1139, kExplanation = 1147, kIcon = 1061, kBrowse = 1030 };
  static constexpr int kMaxNumber = 100;

  CPictureSaveDlg(long mode, QelDataMan::MManagerEx& man) : m_man(man), m_mode(mode) {}

  // Valid after OK.
  long GetFormat() const { return m_format; }
  const CString& GetPath() const { return m_path; }
  const CString& GetTitle() const { return m_title; }

  // The first free "Image001.jpg" to "Image100.jpg" in the theme's data folder; empty
  // when all are taken or the folder is unknown.
  CString GetDefaultPath() const;

  BEGIN_MSG_MAP(CPictureSaveDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_HANDLER(kFormat, CBN_SELCHANGE, OnFormatChange)
    COMMAND_ID_HANDLER(kBrowse, OnBrowse)
    COMMAND_ID_HANDLER(IDOK, OnOkCancel)
    COMMAND_ID_HANDLER(IDCANCEL, OnOkCancel)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnFormatChange(WORD, WORD, HWND, BOOL&);
  LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);
  LRESULT OnOkCancel(WORD, WORD id, HWND, BOOL&);
  long SelectedFormat() const;

  QelDataMan::MManagerEx& m_man;
  long m_mode;
  long m_format = kJpeg;
  CString m_path;
  CString m_title;
};
