// The system's combo box wrapper: 32-bit item data with every entry, and the free
// ComboBox_ functions that do the same for any combo box.
#pragma once

#include "platform/wtl/CtrlWrappers.h"

class MComboBoxEx;

class MComboBox : public WTL::CComboBox {
 public:
  explicit MComboBox(HWND hwnd = nullptr) : WTL::CComboBox(hwnd) {}
  // The extended combo box's handle.
  explicit MComboBox(const MComboBoxEx& combo);
  MComboBox& operator=(HWND hwnd) {
    m_hWnd = hwnd;
    return *this;
  }

  // Adds the entry and, when that succeeded, its item data; the index or -1.
  int AddString(const char16_t* text, DWORD data);
  using WTL::CComboBox::AddString;
  // The item data of the selected entry, -1 when nothing is selected.
  long GetCurSelData() const;
  // Selects the first entry with the item data; false when none has it.
  bool SetCurSelByData(long data);

 private:
  explicit MComboBox(const WTL::CComboBox&);  // a plain wrapper's entries carry no data promise
};

// The extended combo box wrapper ("ComboBoxEx32").
class MComboBoxEx : public WTL::CComboBoxEx {
 public:
  explicit MComboBoxEx(HWND hwnd = nullptr) : WTL::CComboBoxEx(hwnd) {}
};

// The index of the first entry whose item data equals the value, -1 when none.
int ComboBox_FindByData(const MComboBox& combo, long data);
int ComboBox_FindByData(const MComboBoxEx& combo, long data);
// Adds the entry with its item data; the index.
int ComboBox_AddString(MComboBox& combo, const char16_t* text, long data);
