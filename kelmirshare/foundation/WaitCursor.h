// Shows the wait cursor for the lifetime of the object and restores the previous one,
// at its end or earlier by Restore (once: the end then leaves the cursor alone).
#pragma once

#include "platform/ui/MessageBox.h"

class CWaitCursorScope {
 public:
  CWaitCursorScope() : m_previous(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
  ~CWaitCursorScope() { Restore(); }
  CWaitCursorScope(const CWaitCursorScope&) = delete;
  CWaitCursorScope& operator=(const CWaitCursorScope&) = delete;
  void Restore() {
    if (m_restored) return;
    m_restored = true;
    SetCursor(m_previous);
  }

 private:
  HCURSOR m_previous;
  bool m_restored = false;
};
