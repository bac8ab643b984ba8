// Progress of a long operation in the status bar: CProgressBar is a progress bar in
// pane 0 of its parent status bar (or in any other window) that shows the
// operation's text, the wait cursor while it runs and the former status text
// afterwards; SharedProgressBar::CProgress lets code deep inside an operation report
// progress through the one bar the main frame registered, and does nothing when
// none is registered.
#pragma once

#include "platform/text/CString.h"
#include "platform/wtl/BarWrappers.h"

class CProgressBar : public WTL::CProgressBarCtrl {
 public:
  enum Type { pbStatusBar = 0, pbPlain = 1 };

  explicit CProgressBar(Type type) : m_type(type) {}
  virtual ~CProgressBar();
  CProgressBar(const CProgressBar&) = delete;
  CProgressBar& operator=(const CProgressBar&) = delete;
  CProgressBar& operator=(HWND hwnd) {
    m_hWnd = hwnd;
    return *this;
  }

  // Range 0 to steps (as a 16-bit count), the operation's text in pane 0 with the bar
  // right of it, the wait cursor.
  void BeginOperation(int steps, const CString& text);
  void BeginOperation(int steps, int stringId);  // -1: no text
  void NextStep(int n);
  void ShowInfo(const CString& text);
  void EndOperation();
  void HourGlassOn();
  void HourGlassOff();
  void FitInStatusBar(int x);

  static constexpr COLORREF kBarColour = 0x0099FF;  // RGB(255, 153, 0)

 private:
  HWND StatusBar() const;
  Type m_type;
  int m_hourglass = 0;
  HCURSOR m_restore = nullptr;
  bool m_haveRestore = false;
  CString m_saved;
};

namespace SharedProgressBar {

class CProgress {
 public:
  static void Init(CProgressBar* bar);
  static void DeInit();
  static bool IsInit();

  CProgress(int steps, int stringId);
  CProgress(int steps, const CString& text);
  ~CProgress();
  CProgress(const CProgress&) = delete;
  CProgress& operator=(const CProgress&) = delete;

  void EndOperation();
  void NextStep(int n);
  static void ShowInfo(const CString& text);

 private:
  static CProgressBar* m_pBar;
  bool m_ended = false;
};

}  // namespace SharedProgressBar
