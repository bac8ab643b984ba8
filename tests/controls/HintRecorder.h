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
  // The article requests of the property sheets' pages and the views (2341 an article
  // window, 2343 new item, 2345 show a folder, 2346 the discussion view, 2349 article
  // action, 2375 activate a window): message, wParam, lParam.
  struct Request {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Request> requests;

  BEGIN_MSG_MAP(HintRecorder)
    MESSAGE_HANDLER(kMsgRefreshHint, OnHint)
    MESSAGE_HANDLER(kMsgOpenPage, OnOpenPage)
    MESSAGE_HANDLER(2341, OnRequest)
    MESSAGE_HANDLER(2343, OnRequest)
    MESSAGE_HANDLER(2345, OnRequest)
    MESSAGE_HANDLER(2346, OnRequest)
    MESSAGE_HANDLER(2349, OnRequest)
    MESSAGE_HANDLER(2375, OnRequest)
  END_MSG_MAP()

 private:
  LRESULT OnHint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOpenPage(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRequest(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&) {
    requests.push_back({msg, wParam, lParam});
    return 0;
  }
  HWND m_main = nullptr;
};

}  // namespace kel::test
