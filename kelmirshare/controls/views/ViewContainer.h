// What a view and its container agree on: the parameters a page is opened with
// (MPageParms), the back/forward history of opened pages (MPageStack) and the view's
// side of the contract (IViewContainerItem, implemented for a window class by
// IViewContainerItemImpl).
//
// Keys of the parameter tables are compared exactly (case-sensitive). Two parameter
// sets are equal when their view ids are equal and their value tables hold the same
// pairs in any order; a key missing on one side makes them unequal. The inter values
// (per-view settings) travel with assignment only: copies, the history and equality
// ignore them.
#pragma once

#include <vector>

#include "kelmirshare/controls/RefreshHint.h"
#include "platform/atl/AtlWin.h"
#include "platform/text/CString.h"

namespace WTL {
class CUpdateUIBase;
}

// Message 2372: the host's main window opens the page whose MPageParms address is in
// wParam (valid during the call); the answer is the opened view's
// IViewContainerItem address, or 0.
inline constexpr UINT kMsgOpenPage = WM_USER + 1348;

// The pairs of a page's parameters in the order they were added.
template <class TKey, class TVal>
class CPageValueMap {
 public:
  // Index of the key, -1 when absent (linear search from the first pair).
  int FindKey(const TKey& key) const {
    for (size_t i = 0; i < m_keys.size(); ++i)
      if (m_keys[i] == key) return static_cast<int>(i);
    return -1;
  }
  // Appends the pair at the end.
  void Add(const TKey& key, const TVal& val) {
    m_keys.push_back(key);
    m_vals.push_back(val);
  }
  void RemoveAll() {
    m_keys.clear();
    m_vals.clear();
  }
  int GetSize() const { return static_cast<int>(m_keys.size()); }
  const TKey& GetKeyAt(int i) const { return m_keys[static_cast<size_t>(i)]; }
  TVal& GetValueAt(int i) { return m_vals[static_cast<size_t>(i)]; }
  const TVal& GetValueAt(int i) const { return m_vals[static_cast<size_t>(i)]; }

 private:
  std::vector<TKey> m_keys;
  std::vector<TVal> m_vals;
};

class MPageParms {
 public:
  // One value: a number or a text. From a number: that number, empty text; from a
  // text: number -1 and the text; by default 0 and empty text.
  class Val {
   public:
    Val() = default;
    Val(long number) : m_number(static_cast<LONG>(number)) {}  // NOLINT(google-explicit-constructor)
    Val(int number) : m_number(number) {}                      // NOLINT(google-explicit-constructor)
    Val(const CString& text) : m_number(-1), m_text(text) {}   // NOLINT(google-explicit-constructor)
    Val(const char16_t* text) : m_number(-1), m_text(text) {}  // NOLINT(google-explicit-constructor)
    operator long() const { return m_number; }                 // NOLINT(google-explicit-constructor)
    operator CString() const { return m_text; }                // NOLINT(google-explicit-constructor)
    const CString& Text() const { return m_text; }
    bool operator==(const Val& other) const { return m_number == other.m_number && m_text == other.m_text; }
    bool operator!=(const Val& other) const { return !(*this == other); }

   private:
    LONG m_number = 0;
    CString m_text;
  };
  using Values = CPageValueMap<CString, Val>;

  explicit MPageParms(UINT viewId = static_cast<UINT>(-1)) : m_viewId(viewId) {}
  // A copy carries the view id and the values, never the inter values.
  MPageParms(const MPageParms& other) : m_viewId(other.m_viewId), m_values(other.m_values) {}
  // Assignment copies the inter values too.
  MPageParms& operator=(const MPageParms& other) = default;
  virtual ~MPageParms() = default;

  UINT GetViewID() const { return m_viewId; }
  void SetViewID(UINT id) { m_viewId = id; }

  // The value of the key; a missing key is added with a default value first.
  Val& operator[](const char16_t* key) { return GetValsRef(m_values, key); }
  // The number of the key: 0 when missing, -1 when set from a text.
  long GetValueL(const char16_t* key) const { return Lookup(m_values, key); }
  // The text of the key: empty when missing or set from a number.
  CString GetValue(const char16_t* key) const { return LookupText(m_values, key); }
  bool IsSetVal(const CString& key) const { return m_values.FindKey(key) >= 0; }

  Val& GetInterValR(const CString& key) { return GetValsRef(m_inter, key); }
  long GetInterValueL(const CString& key) const { return Lookup(m_inter, key); }
  CString GetInterValue(const CString& key) const { return LookupText(m_inter, key); }

  const Values& GetValues() const { return m_values; }
  const Values& GetInterValues() const { return m_inter; }

  // Same view id and the same pairs in any order; inter values not compared.
  bool operator==(const MPageParms& other) const;
  bool operator!=(const MPageParms& other) const { return !(*this == other); }

 protected:
  static Val& GetValsRef(Values& table, const CString& key);

 private:
  static long Lookup(const Values& table, const CString& key);
  static CString LookupText(const Values& table, const CString& key);

  UINT m_viewId;
  Values m_values;
  Values m_inter;
};

// One entry of the history: a copy of the page's parameters (without inter values).
class MPageData {
 public:
  explicit MPageData(const MPageParms& parms) : m_parms(parms) {}
  operator const MPageParms&() const { return m_parms; }  // NOLINT(google-explicit-constructor)
  const MPageParms& Parms() const { return m_parms; }

 private:
  MPageParms m_parms;
};

// The back/forward history of opened pages, oldest first.
class MPageStack {
 public:
  MPageStack() = default;

  // Erases every entry after the current one and appends a copy that becomes current.
  void Append(const MPageParms& parms);
  bool CanGoBack() const;
  bool CanGoForward() const;
  // Moves one entry back (forward) when that is allowed; returns the current entry.
  // Callers check CanGoBack / CanGoForward first: the history must not be empty.
  const MPageParms& GoBack();
  const MPageParms& GoForward();
  void Empty();
  size_t GetCount() const { return m_pages.size(); }

 private:
  std::vector<MPageData> m_pages;
  int m_current = -1;  // index of the current entry, -1 with an empty history
};

// The view's side of the contract with its container.
class IViewContainerItem {
 public:
  IViewContainerItem() = default;
  // A copy takes the title and the parameters as MPageParms copies them (no inter values).
  IViewContainerItem(const IViewContainerItem& other) : m_params(other.m_params), m_title(other.m_title) {}
  IViewContainerItem& operator=(const IViewContainerItem& other) = default;
  virtual ~IViewContainerItem() = default;

  virtual ATL::CMessageMap& getMessageMap() = 0;
  virtual ATL::CWindow& getWindow() = 0;
  // Stores the view id, the values and the inter values of the page.
  virtual void Open(const MPageParms& parms) { m_params = parms; }
  // A change made in another process: action, theme id, article id.
  virtual void Refresh(MRefreshHint::Action, long, long) {}
  // A refresh hint of this process (null: refresh everything).
  virtual void Refresh(MRefreshHint*) {}
  virtual BOOL PreTranslateMessage(MSG*) { return FALSE; }
  virtual void OnUpdateUI(WTL::CUpdateUIBase*) {}

  MPageParms& GetParams() { return m_params; }
  const MPageParms& GetParams() const { return m_params; }
  operator MPageParms&() { return m_params; }              // NOLINT(google-explicit-constructor)
  operator const MPageParms&() const { return m_params; }  // NOLINT(google-explicit-constructor)
  UINT GetViewID() const { return m_params.GetViewID(); }
  const CString& GetTitle() const { return m_title; }
  void SetTitle(const CString& title) { m_title = title; }

 protected:
  MPageParms m_params;
  CString m_title;
};

// The implementation base of a window class T that is a view.
template <class T>
class IViewContainerItemImpl : public IViewContainerItem {
 public:
  ATL::CMessageMap& getMessageMap() override { return *static_cast<T*>(this); }
  ATL::CWindow& getWindow() override { return *static_cast<T*>(this); }
};
