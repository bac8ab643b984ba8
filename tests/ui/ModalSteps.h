// Runs a test's step inside the next modal dialog of the thread: once the dialog has
// answered WM_INITDIALOG, a thread timer of its modal loop calls the step with the
// dialog's window. The step ends the dialog (a command to it, or EndDialog).
#pragma once

#include <functional>

#include "platform/win/Window.h"

namespace kel::test {

class ModalSteps {
 public:
  explicit ModalSteps(std::function<void(HWND dialog)> step);
  ~ModalSteps();
  ModalSteps(const ModalSteps&) = delete;
  ModalSteps& operator=(const ModalSteps&) = delete;
  bool Ran() const { return m_ran; }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
  static void CALLBACK Timer(HWND, UINT, UINT_PTR id, DWORD);
  std::function<void(HWND)> m_step;
  HHOOK m_hook = nullptr;
  HWND m_dialog = nullptr;
  bool m_ran = false;
};

// Runs a step once in the first window other than `other` that becomes active while
// the thread runs a modal loop (a property sheet, which gets no WM_INITDIALOG): a
// thread timer looks for it every 30 ms.
class ActiveWindowStep {
 public:
  ActiveWindowStep(HWND other, std::function<void(HWND window)> step);
  ~ActiveWindowStep();
  ActiveWindowStep(const ActiveWindowStep&) = delete;
  ActiveWindowStep& operator=(const ActiveWindowStep&) = delete;
  bool Ran() const { return m_ran; }

 private:
  static void CALLBACK Timer(HWND, UINT, UINT_PTR id, DWORD);
  std::function<void(HWND)> m_step;
  HWND m_other;
  UINT_PTR m_timer = 0;
  bool m_ran = false;
};

}  // namespace kel::test
