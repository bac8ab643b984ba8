// ATL's simple map: two parallel arrays of keys and values, searched linearly, kept
// in insertion order. Add appends without looking for the key; Lookup answers V()
// and ReverseLookup K() when nothing matches.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/win/WinTypes.h"

namespace ATL {

// The key at index i belongs to the value at index i, so each change to the length must touch both
// vectors. Keys need not be unique: after Add(1, a) and Add(1, b), Lookup(1) gives a, and
// Remove(1) drops that pair so that b is found next.
template <class TKey, class TVal>
class CSimpleMap {
 public:
  int GetSize() const { return static_cast<int>(m_keys.size()); }
  BOOL Add(const TKey& key, const TVal& val) {
    m_keys.push_back(key);
    m_vals.push_back(val);
    return TRUE;
  }
  BOOL Remove(const TKey& key) {
    const int i = FindKey(key);
    return i >= 0 ? RemoveAt(i) : FALSE;
  }
  BOOL RemoveAt(int index) {
    if (index < 0 || index >= GetSize()) return FALSE;
    // The pairs behind index move down by one, so a loop that counts upwards while removing must
    // look at the same index again.
    m_keys.erase(m_keys.begin() + index);
    m_vals.erase(m_vals.begin() + index);
    return TRUE;
  }
  void RemoveAll() {
    m_keys.clear();
    m_vals.clear();
  }
  // Changes the first match only and never adds a pair; an unknown key gives FALSE.
  BOOL SetAt(const TKey& key, const TVal& val) {
    const int i = FindKey(key);
    if (i < 0) return FALSE;
    m_vals[static_cast<size_t>(i)] = val;
    return TRUE;
  }
  BOOL SetAtIndex(int index, const TKey& key, const TVal& val) {
    if (index < 0 || index >= GetSize()) return FALSE;
    m_keys[static_cast<size_t>(index)] = key;
    m_vals[static_cast<size_t>(index)] = val;
    return TRUE;
  }
  // A stored value equal to TVal() looks the same as a miss; FindKey tells the two apart.
  TVal Lookup(const TKey& key) const {
    const int i = FindKey(key);
    return i >= 0 ? m_vals[static_cast<size_t>(i)] : TVal();
  }
  TKey ReverseLookup(const TVal& val) const {
    const int i = FindVal(val);
    return i >= 0 ? m_keys[static_cast<size_t>(i)] : TKey();
  }
  int FindKey(const TKey& key) const {
    auto it = std::find(m_keys.begin(), m_keys.end(), key);
    return it == m_keys.end() ? -1 : static_cast<int>(it - m_keys.begin());
  }
  int FindVal(const TVal& val) const {
    auto it = std::find(m_vals.begin(), m_vals.end(), val);
    return it == m_vals.end() ? -1 : static_cast<int>(it - m_vals.begin());
  }
  // Unlike RemoveAt and SetAtIndex, the four accessors by index check nothing: index must be from
  // 0 to GetSize() - 1. Adding or removing pairs can invalidate the returned reference.
  TKey& GetKeyAt(int index) { return m_keys[static_cast<size_t>(index)]; }
  const TKey& GetKeyAt(int index) const { return m_keys[static_cast<size_t>(index)]; }
  TVal& GetValueAt(int index) { return m_vals[static_cast<size_t>(index)]; }
  const TVal& GetValueAt(int index) const { return m_vals[static_cast<size_t>(index)]; }

 private:
  std::vector<TKey> m_keys;
  std::vector<TVal> m_vals;
};

}  // namespace ATL
