// Runs a test's step inside the next modal dialog of the thread: once the dialog has
// answered WM_INITDIALOG, a thread timer of its modal loop calls the step with the
// dialog's window. The step ends the dialog (a command to it, or EndDialog).
#pragma once

#include <functional>
#include <string>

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

// Runs a test's step on the first visible active window that is not `except` and not
// of the class `skipClass` (a property sheet, whose frame gets no WM_INITDIALOG of its
// own): a thread timer of the modal loop looks for it every 20 ms.
class ActiveModalStep {
 public:
  ActiveModalStep(HWND except, std::function<void(HWND window)> step, const char16_t* skipClass = nullptr);
  ~ActiveModalStep();
  ActiveModalStep(const ActiveModalStep&) = delete;
  ActiveModalStep& operator=(const ActiveModalStep&) = delete;
  bool Ran() const { return m_ran; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  HWND m_except;
  std::function<void(HWND)> m_step;
  std::u16string m_skipClass;
  UINT_PTR m_timer = 0;
  bool m_ran = false;
};

}  // namespace kel::test
