// Shows the wait cursor for the lifetime of the object and restores the previous one.
#pragma once

#include "platform/ui/MessageBox.h"

class CWaitCursorScope {
 public:
  CWaitCursorScope() : m_previous(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
  ~CWaitCursorScope() { SetCursor(m_previous); }
  CWaitCursorScope(const CWaitCursorScope&) = delete;
  CWaitCursorScope& operator=(const CWaitCursorScope&) = delete;

 private:
  HCURSOR m_previous;
};
