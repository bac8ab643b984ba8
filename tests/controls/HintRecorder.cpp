/*
 * Serves as the main window of KelmirShare from construction to destruction and records what is
 * sent to it: refresh hints are copied, a null one as an empty optional, and page requests are
 * copied and answered with openAnswer.
 */
#include "tests/controls/HintRecorder.h"

#include "kelmirshare/foundation/ShareModule.h"

namespace kel::test {

HintRecorder::HintRecorder() {
  RECT rc{0, 0, 100, 100};
  m_main = Create(nullptr, rc, u"main", WS_POPUP);
  KelmirShare::InitKelmirShareMainWnd(&m_main);
}

HintRecorder::~HintRecorder() {
  KelmirShare::InitKelmirShareMainWnd(nullptr);
  if (IsWindow()) DestroyWindow();
}

LRESULT HintRecorder::OnHint(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (lParam)
    hints.emplace_back(*reinterpret_cast<const MRefreshHint*>(lParam));
  else
    hints.emplace_back(std::nullopt);
  return 0;
}

LRESULT HintRecorder::OnOpenPage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  pages.emplace_back();
  pages.back() = *reinterpret_cast<const MPageParms*>(wParam);
  return reinterpret_cast<LRESULT>(openAnswer);
}

}  // namespace kel::test
