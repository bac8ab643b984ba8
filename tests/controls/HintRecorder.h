// A main window of the host for tests: registered with the shared library, it keeps
// a copy of every refresh hint (2337) and of every page asked to open (2372).
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/views/ViewContainer.h"

namespace kel::test {

class HintRecorder : public ATL::CWindowImpl<HintRecorder> {
 public:
  HintRecorder();
  ~HintRecorder() override;

  // One entry per 2337 received: the copied hint, or none for a null hint.
  std::vector<std::optional<MRefreshHint>> hints;
  // Full copies, inter values included (a deque never moves its elements).
  std::deque<MPageParms> pages;
  // What 2372 answers.
  IViewContainerItem* openAnswer = nullptr;

  BEGIN_MSG_MAP(HintRecorder)
    MESSAGE_HANDLER(kMsgRefreshHint, OnHint)
    MESSAGE_HANDLER(kMsgOpenPage, OnOpenPage)
  END_MSG_MAP()

 private:
  LRESULT OnHint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOpenPage(UINT, WPARAM, LPARAM, BOOL&);
  HWND m_main = nullptr;
};

}  // namespace kel::test
