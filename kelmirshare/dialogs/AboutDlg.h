// The about box: the program's version with the date of its file and the legal
// notice from the file's version strings, and a picture at its top on which the
// water ripples follow the mouse (CWaterImage over CWaterRoutine). A program file
// without version strings leaves the template's texts.
#pragma once

#include "kelmirshare/controls/graphics/DIBSectionLite.h"
#include "kelmirshare/controls/graphics/PictureHolder.h"
#include "kelmirshare/controls/graphics/WaterRoutine.h"
#include "platform/atl/AtlDialog.h"

class CWaterImage : public ATL::CWindowImpl<CWaterImage> {
 public:
  static constexpr UINT_PTR kTimerId = 1313;
  static constexpr UINT kInterval = 30;

  CWaterImage();
  ~CWaterImage() override;

  // Takes the picture control with its bitmap and starts the ripples' timer.
  BOOL SubclassWindow(HWND control);

  BEGIN_MSG_MAP(CWaterImage)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
  END_MSG_MAP()

  CWaterRoutine& Water() { return m_water; }
  const CDIBSectionLite& Target() const { return m_target; }
  const CDIBSectionLite& Source() const { return m_source; }

 private:
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& bHandled);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& bHandled);
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled);
  void Disturb(LPARAM point, int radius, int height);

  CWaterRoutine m_water;
  CDIBSectionLite m_source;
  CDIBSectionLite m_target;
  UINT_PTR m_timer = 0;
};

class CAboutDlg : public ATL::CDialogImpl<CAboutDlg> {
 public:
  enum { IDD = 100 };
  static constexpr int kVersion = 1076, kLegal = 1077, kPicture = 1125;
  static constexpr int kPictureBitmap = 100;

  CAboutDlg() = default;
  ~CAboutDlg() override;

  // The version text (string 2281 with "a.bb.ccc" and the file's date) and the legal
  // notice of the host program's file; either may be null. Nothing changes when the
  // file has no version strings.
  static void GetVersionInfo(CString* version, CString* legal);
  // The same for a given program file.
  static void GetVersionInfoOf(const CString& path, CString* version, CString* legal);

  CWaterImage& Picture() { return m_picture; }

  BEGIN_MSG_MAP(CAboutDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnClose)
    COMMAND_ID_HANDLER(IDCANCEL, OnClose)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(WORD, WORD id, HWND, BOOL&) {
    EndDialog(id);
    return 0;
  }

  CWaterImage m_picture;
  HBITMAP m_bitmap = nullptr;  // the template's picture when this box loaded it
};
