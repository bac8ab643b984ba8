// An edit control that completes the entry being typed in a list of names separated
// by ";" or ",": when exactly one known pattern begins with it, the rest of the
// pattern and the default delimiter "; " are inserted and selected. Patterns carry
// ids, so the text reads back as ids (entries matching a pattern) and free texts.
// It subclasses an existing edit; the owner reflects EN_UPDATE to it (OCM_COMMAND).
#pragma once

#include <list>
#include <vector>

#include <string>

#include "platform/text/CString.h"
#include "platform/win/controls/UserDefs.h"

// The entry rules both completing edits share: entries are separated by ";" or ","
// and the entry at the caret runs from after the last delimiter before the caret to
// the end of the text.
namespace AutoComplText {
bool IsDelimiter(char16_t c);
// Where the entry at the caret begins.
size_t EntryStart(const std::u16string& text, size_t caret);
// The entry at the edit's caret, blanks trimmed; empty while text is selected.
CString EntryAtCaret(HWND edit);
// The text before an entry as an insertion keeps it: a blank is added after a final
// delimiter.
std::u16string TextBefore(const std::u16string& text, size_t entryStart);
// The edit's whole text.
std::u16string EditText(HWND edit);
}  // namespace AutoComplText

class CAutoComplEdit {
 public:
  struct CStringID {
    CString text;
    int id = 0;
    int GetLength() const { return text.GetLength(); }
    bool operator==(int other) const { return id == other; }
    bool operator==(const CString& start) const;  // the text begins with start, ignoring case
  };

  CAutoComplEdit() = default;
  ~CAutoComplEdit();
  CAutoComplEdit(const CAutoComplEdit&) = delete;
  CAutoComplEdit& operator=(const CAutoComplEdit&) = delete;

  BOOL SubclassWindow(HWND edit);
  HWND UnsubclassWindow();
  HWND m_hWnd = nullptr;

  static const CString& GetDefDelimiter();

  void AddPattern(const CString& text, int id);
  void GetItems(std::vector<int>& ids, std::list<CString>& others) const;
  bool IsSelect(long id) const;
  void SetText(const std::vector<int>& ids, const std::list<CString>& others);
  void SetText(const std::vector<int>& ids, const CString& other);
  void SetText(const std::vector<int>& ids);
  void SetText(long id);
  static CString GetText(const std::list<CString>& texts);

 protected:
  CString GetText(const std::vector<int>& ids) const;
  CString GetSubWord() const;
  void OnUpdate();
  void OnKeyDown(WPARAM key);
  void WriteText(const CString& text);

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  CString WindowText() const;
  std::vector<CStringID> m_patterns;
  bool m_deleting = false;
  bool m_updating = false;
  WNDPROC m_next = nullptr;
};
