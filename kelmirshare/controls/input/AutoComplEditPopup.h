// An edit for lists of addresses separated by ";" or ",": while the entry at the
// caret matches one to five known variants, a small list of them shows under the
// caret; Enter or Tab takes the selected one. A variant has a value (inserted) and
// optionally a display text (shown and matched too). It subclasses an existing edit;
// the owner reflects EN_CHANGE, EN_KILLFOCUS, WM_DRAWITEM and WM_MEASUREITEM and calls
// PreTranslateMessageImpl from its message pre-translation.
#pragma once

#include <utility>
#include <vector>

#include "platform/atl/AtlWin.h"
#include "platform/text/CString.h"
#include "platform/wtl/CtrlWrappers.h"

class CAutoComplEditPopup : public ATL::CWindowImpl<CAutoComplEditPopup, ATL::CWindow> {
 public:
  // The key a variants list is asked to move its selection with (wParam: VK_UP,
  // VK_DOWN, VK_PRIOR or VK_NEXT).
  static constexpr UINT kKeyForward = WM_USER + 101;

  // The owner-drawn list of variants, a hidden child of the edit's parent until shown.
  class CVariantsWnd : public ATL::CWindowImpl<CVariantsWnd, WTL::CListBox> {
   public:
    DECLARE_WND_SUPERCLASS(u"KelmirAutoComplVariants", WC_LISTBOXW)

    explicit CVariantsWnd(CAutoComplEditPopup& edit) : m_edit(edit) {}
    bool Create();
    // Fills the list and places it under the edit's caret.
    void Show();
    void Hide();
    // Takes the texts, unless the list is visible and their number is unchanged
    // (false: the list stays as it is).
    bool SetVariants(const std::vector<CString>& texts);
    CString GetCurSelText() const;

    BEGIN_MSG_MAP(CVariantsWnd)
      MESSAGE_HANDLER(kKeyForward, OnKeyForward)
      MESSAGE_HANDLER(OCM_DRAWITEM, OnDrawItem)
    END_MSG_MAP()

   private:
    LRESULT OnKeyForward(UINT, WPARAM key, LPARAM, BOOL&);
    LRESULT OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&);
    void FillList(int* widest, int* tallest);

    std::vector<CString> m_texts;
    CAutoComplEditPopup& m_edit;
  };

  CAutoComplEditPopup() : m_variantsWnd(*this) {}
  CAutoComplEditPopup(const CAutoComplEditPopup&) = delete;
  CAutoComplEditPopup& operator=(const CAutoComplEditPopup&) = delete;

  void AddVariant(const CString& value);
  void AddVariant(LPCWSTR value);
  void AddVariant(LPCWSTR value, LPCWSTR display);
  void SetVariants(const std::vector<CString>& values);
  void ClearVariants() { m_variants.clear(); }
  // False keeps the variants list from appearing until true again.
  void Enable(bool enable) { m_inserting = !enable; }
  bool IsVariantsVisible() const;
  // Tab and Enter take the selected variant, Esc hides the list; only while it shows.
  BOOL PreTranslateMessageImpl(MSG* msg);
  void SelectCurrentVariant();

  BEGIN_MSG_MAP(CAutoComplEditPopup)
    REFLECTED_COMMAND_CODE_HANDLER(EN_CHANGE, OnChange)
    REFLECTED_COMMAND_CODE_HANDLER(EN_KILLFOCUS, OnKillFocus)
    MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
    DEFAULT_REFLECTION_HANDLER()
  END_MSG_MAP()

 protected:
  // The texts of the variants whose value, or else display text, begins with the
  // entry (case ignored), in variant order: each its display text, else its value.
  std::vector<CString> FindVariants(const CString& entry) const;
  void InsertWord(const CString& value);
  LRESULT OnChange(WORD, WORD, HWND, BOOL&);
  LRESULT OnKillFocus(WORD, WORD, HWND, BOOL&);
  LRESULT OnKeyDown(UINT, WPARAM key, LPARAM, BOOL& handled);

 private:
  static const CString& Shown(const std::pair<CString, CString>& variant) {
    return variant.second.IsEmpty() ? variant.first : variant.second;
  }
  std::vector<std::pair<CString, CString>> m_variants;  // value, display text
  bool m_inserting = false;
  CVariantsWnd m_variantsWnd;
};
