/*
 * Fills the about box from the running program's file and animates its picture. OnInitDialog sets
 * the texts, sees to it that the picture control has a bitmap and only then subclasses the
 * control, because the water field takes its size from the control's window at that moment. From
 * then on mouse messages raise the water, and a timer renders the source picture through it into
 * the target, which is drawn on the control.
 */
#include "kelmirshare/dialogs/AboutDlg.h"

#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/SupportModules.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/Module.h"
#include "platform/win/controls/BasicControls.h"

namespace {

constexpr int kVersionFormat = 2281;

}  // namespace

// ---- CWaterImage

CWaterImage::CWaterImage() = default;

CWaterImage::~CWaterImage() {
  if (m_hWnd && ::IsWindow(m_hWnd) && m_timer) ::KillTimer(m_hWnd, m_timer);
}

BOOL CWaterImage::SubclassWindow(HWND control) {
  if (!ATL::CWindowImpl<CWaterImage>::SubclassWindow(control)) return FALSE;
  RECT rc{};
  ::GetWindowRect(control, &rc);
  m_water.Create(rc.right - rc.left, rc.bottom - rc.top);
  m_water.FlattenWater();
  auto bitmap = reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP));
  BITMAP info{};
  if (bitmap && ::GetObjectW(bitmap, sizeof info, &info)) {
    CPictureHolder picture;
    if (picture.CreateFromBitmap(bitmap, nullptr, false)) {
      // Two copies are needed: the source stays as it is and feeds each frame, while the target is
      // overwritten by it.
      m_source.Create32BitFromPicture(picture, info.bmWidth, info.bmHeight);
      m_target.Create32BitFromPicture(picture, info.bmWidth, info.bmHeight);
    }
  }
  m_timer = SetTimer(kTimerId, kInterval);
  return TRUE;
}

void CWaterImage::Disturb(LPARAM point, int radius, int height) {
  // The cast to short keeps the sign of the coordinate: 0xFFFF is -1, not 65535.
  const int x = static_cast<short>(LOWORD(point));
  // The picture's rows run bottom-up; 90 turns a window row into a picture row.
  const int y = 90 - static_cast<short>(HIWORD(point));
  m_water.HeightBlob(x, y, radius, height, m_water.Page());
}

LRESULT CWaterImage::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
  Disturb(lParam, 5, 50);
  // Left unhandled so that the control's own processing still sees the message.
  bHandled = FALSE;
  return 0;
}

LRESULT CWaterImage::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
  // A click makes a far larger splash than a move: ten times the radius and five times the height.
  Disturb(lParam, 50, 250);
  bHandled = FALSE;
  return 0;
}

LRESULT CWaterImage::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  if (wParam != m_timer) return 0;
  auto* source = static_cast<const uint32_t*>(m_source.GetDIBits());
  auto* target = static_cast<uint32_t*>(m_target.GetDIBits());
  // The fields and the pictures have the same size: the control takes its bitmap's.
  if (!source || !target || m_source.GetWidth() != m_water.Width() || m_source.GetHeight() != m_water.Height())
    return 0;
  m_water.Render(source, target);
  if (HDC dc = ::GetDC(m_hWnd)) {
    // Draws straight to the window at each tick, without waiting for a paint message.
    m_target.Draw(dc, POINT{0, 0});
    ::ReleaseDC(m_hWnd, dc);
  }
  return 0;
}

// ---- CAboutDlg

CAboutDlg::~CAboutDlg() {
  if (m_bitmap) ::DeleteObject(m_bitmap);
}

void CAboutDlg::GetVersionInfoOf(const CString& path, CString* version, CString* legal) {
  long parts[4] = {};
  if (!OnlineSupport::ReadFileVersion(path, parts)) return;
  if (version) {
    CString number;
    // The third part is left out: parts 5, 3, 0, 42 give "5.03.042".
    number.Format(u"%d.%.2d.%.3d", static_cast<int>(parts[0]), static_cast<int>(parts[1]), static_cast<int>(parts[3]));
    const CString date = CFile(path).GetCreateTime().FormatDate();
    version->Format(CString(CStringResource(kVersionFormat)), static_cast<LPCWSTR>(number),
                    static_cast<LPCWSTR>(date));
  }
  if (legal) {
    CString notice;
    // The caller's text is replaced only when the string could be read.
    if (OnlineSupport::ReadVersionString(path, u"LegalCopyright", notice)) *legal = notice;
  }
}

void CAboutDlg::GetVersionInfo(CString* version, CString* legal) {
  char16_t path[1024] = {};
  // A null module means the program file of the process, even if this code runs from a library.
  if (!::GetModuleFileNameW(nullptr, path, 1024)) return;
  GetVersionInfoOf(CString(path), version, legal);
}

LRESULT CAboutDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CenterWindow(GetParent());
  CString version, legal;
  GetVersionInfo(&version, &legal);
  if (!version.IsEmpty()) ::SetDlgItemTextW(m_hWnd, kVersion, version);
  if (!legal.IsEmpty()) ::SetDlgItemTextW(m_hWnd, kLegal, legal);
  HWND picture = GetDlgItem(kPicture);
  if (picture && !SendDlgItemMessage(kPicture, STM_GETIMAGE, IMAGE_BITMAP)) {
    // The picture control of the template shows the library's bitmap of the box.
    if (HBITMAP bitmap = ::LoadBitmapW(ATL::DialogResourceInstance(), MAKEINTRESOURCEW(kPictureBitmap))) {
      // STM_SETIMAGE does not hand the bitmap over to the control, so it is kept here for the
      // destructor to delete.
      m_bitmap = bitmap;
      SendDlgItemMessage(kPicture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
      BITMAP info{};
      if (::GetObjectW(bitmap, sizeof info, &info))
        ::SetWindowPos(picture, nullptr, 0, 0, info.bmWidth, info.bmHeight, SWP_NOMOVE | SWP_NOZORDER);
    }
  }
  if (picture) m_picture.SubclassWindow(picture);
  return TRUE;
}
