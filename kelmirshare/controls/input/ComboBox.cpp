// The combo box wrapper with item data (see ComboBox.h).
#include "kelmirshare/controls/input/ComboBox.h"

namespace {
// Item data is read back as a signed 32-bit value, so an entry stored with DWORD 0xFFFFFFFF is
// found by searching for -1.
int FindByData(const WTL::CComboBox& combo, long data) {
  int n = combo.GetCount();
  for (int i = 0; i < n; ++i)
    if (static_cast<long>(static_cast<int32_t>(combo.GetItemData(i))) == data) return i;
  return -1;
}
}  // namespace

MComboBox::MComboBox(const MComboBoxEx& combo) : WTL::CComboBox(combo.m_hWnd) {}

int MComboBox::AddString(const char16_t* text, DWORD data) {
  int index = WTL::CComboBox::AddString(text);
  if (index >= 0) SetItemData(index, data);
  // A full list box memory (CB_ERRSPACE, -2) is folded into the same -1 as a plain failure.
  return index < 0 ? -1 : index;
}

// An entry whose own data is -1 gives the same answer as no selection; where that matters, check
// GetCurSel.
long MComboBox::GetCurSelData() const {
  int sel = GetCurSel();
  return sel < 0 ? -1 : static_cast<long>(static_cast<int32_t>(GetItemData(sel)));
}

bool MComboBox::SetCurSelByData(long data) {
  int index = FindByData(*this, data);
  if (index < 0) return false;
  SetCurSel(index);
  return true;
}

int ComboBox_FindByData(const MComboBox& combo, long data) { return FindByData(combo, data); }
int ComboBox_FindByData(const MComboBoxEx& combo, long data) { return FindByData(combo, data); }

int ComboBox_AddString(MComboBox& combo, const char16_t* text, long data) {
  return combo.AddString(text, static_cast<DWORD>(data));
}
