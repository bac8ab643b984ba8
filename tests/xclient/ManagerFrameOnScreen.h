// The background manager's frame made in the test's own process on the screen: what
// every case with one does at its end.
#pragma once

#include "kelmirshare/foundation/ShareModule.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ManagerFrameWnd.h"
#include "tests/xserver/XServer.h"

namespace kel::xtest {

// The frame's window class goes with its frame: the next frame registers it again.
inline void FreeManagerFrameClass() {
  ::UnregisterClassW(Quandel::kManagerFrameClass, nullptr);
  CManagerFrame::GetWndClassInfo().m_atom = 0;
}

// The frame's window goes as at the program's end (the frame keeps its settings), and
// the shared library has no main window until the next frame.
inline void CloseManagerFrame(HWND frame) {
  SetMessageFilter(nullptr);
  if (::IsWindow(frame)) ::DestroyWindow(frame);
  KelmirShare::InitKelmirShareMainWnd(nullptr);
}

}  // namespace kel::xtest
