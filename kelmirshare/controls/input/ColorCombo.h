// Combo boxes filled from fixed data of the system:
// - CColorComboBox: the 16 named colours (StaticTables.h), optionally headed by a
//   default entry (string 2156, item data -1), owner-drawn as a swatch and a name;
// - the keyed resource lists: one resource string alternating entry texts and keys
//   (decimal numbers), so callers store keys, never texts; each entry's item data is
//   the index of its key in that list;
// - MGroupComboBase / MGroupCombo: a flat combo box of all themes, the current one
//   selected, placed in a toolbar.
#pragma once

#include <vector>

#include "kelmirshare/controls/input/ComboBox.h"
#include "kelmirshare/controls/input/FlatCombo.h"
#include "platform/text/CString.h"
#include "platform/win/controls/UserDefs.h"

namespace QelDataMan {
class MManagerEx;
}

class CColorComboBox : public MComboBox {
 public:
  explicit CColorComboBox(bool withDefault = false) : m_withDefault(withDefault) {}
  // Attaches the (owner-drawn, with strings) combo box and fills it.
  CColorComboBox& operator=(HWND hwnd) {
    m_hWnd = hwnd;
    Init();
    return *this;
  }

  void Init();
  // The colour of the selection; -1 for the default entry (and for no selection).
  COLORREF GetCurColor() const;
  // Selects the first table entry with the colour; false, changing nothing, when the
  // colour is not in the table.
  bool SelectColor(COLORREF color);
  bool IsCurDefault() const;
  // Draws one entry for the owner's WM_DRAWITEM.
  void DrawItem(const DRAWITEMSTRUCT* item) const;

 private:
  bool m_withDefault;
};

// Fills the combo box with the texts of list string listId (text, key, text, key...),
// item data the key's index; selects the entry whose key is the text of string
// selectionId ("-1" selects nothing by key, "0" the first entry).
void ComboBoxReg_Init(HWND combo, int listId, int selectionId);
// The key text of the selected entry, empty when nothing is selected.
CString ComboBoxReg_GetCurSel(HWND combo, int listId);
// The combo box index of the entry with the key, -1 when the key is in neither the
// list nor the combo box.
int ComboBoxReg_FindByKey(HWND combo, const CString& key, int listId);
int ComboBoxReg_FindByKey(HWND combo, int key, int listId);
// Selects the entry with the key when there is one.
void ComboBoxReg_SetCurSel(HWND combo, int listId, int key);
// Every line of the string as an entry with item data 0; the first selected.
void ComboBoxStrs_Init(HWND combo, int listId);

// A combo box of the data manager's themes: text the title, item data the id.
template <class TBase = kFlatCombo>
class MGroupComboBase : public TBase {
 public:
  explicit MGroupComboBase(QelDataMan::MManagerEx& man) : m_man(man) {}
  // Adopts an existing combo box (not subclassed).
  MGroupComboBase& operator=(HWND hwnd) {
    this->m_hWnd = hwnd;
    return *this;
  }
  void SkipTheme(long id) { m_skip.push_back(id); }
  // Lists every theme not skipped; selects theme id (> 0), else the current theme.
  // A data-manager error ends the filling with the entries added so far.
  void Fill(long id);
  int FindByData(long data) const { return ComboBox_FindByData(MComboBox(this->m_hWnd), data); }

 protected:
  QelDataMan::MManagerEx& m_man;
  std::vector<long> m_skip;
};

class MGroupCombo : public MGroupComboBase<kFlatCombo> {
 public:
  explicit MGroupCombo(QelDataMan::MManagerEx& man) : MGroupComboBase<kFlatCombo>(man) {}
  using MGroupComboBase<kFlatCombo>::operator=;
  // Turns the toolbar button of the command into a separator 30 average characters
  // wide and creates the combo box over it (20 lines high when dropped), filled with
  // the current theme selected; its window.
  HWND Create(HWND toolbar, UINT commandId, DWORD style);
};

// The one fill of the theme combo boxes (defined with MGroupComboBase<kFlatCombo>).
void FillThemeCombo(HWND combo, QelDataMan::MManagerEx& man, const std::vector<long>& skip, long id);

template <class TBase>
void MGroupComboBase<TBase>::Fill(long id) {
  FillThemeCombo(this->m_hWnd, m_man, m_skip, id);
}
