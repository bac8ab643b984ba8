// One synthetic 32-bit id per pair of theme id and article id, so that a pair can
// travel where only one number fits (an item's data word, a command parameter). The
// ids come from one counter of the process (the first is 1), so ids of different
// maps never meet. A map only grows; its ids stay valid while it lives.
#pragma once

#include "platform/atl/AtlSimpColl.h"

struct CThemeArtID {
  long themeId = -1;
  long artId = -1;

  CThemeArtID() = default;
  CThemeArtID(long theme, long article) : themeId(theme), artId(article) {}
  // Neither id is -1.
  bool IsSet() const { return themeId != -1 && artId != -1; }
  bool operator==(const CThemeArtID&) const = default;
};

// ATL's simple map with the lookups the shared library uses: a missing key reads as
// the value type's default.
template <class TKey, class TVal>
class CMySimpleMap : public ATL::CSimpleMap<TKey, TVal> {
 public:
  // The value of the key, adding the key with the default value when it is missing.
  TVal& operator[](const TKey& key) {
    int i = this->FindKey(key);
    if (i < 0) {
      this->Add(key, TVal());
      i = this->GetSize() - 1;
    }
    return this->GetValueAt(i);
  }
  TVal* find(const TKey& key) {
    const int i = this->FindKey(key);
    return i < 0 ? nullptr : &this->GetValueAt(i);
  }
  bool erase(const TKey& key) { return this->Remove(key) != FALSE; }
  void clear() { this->RemoveAll(); }
};

class CThemeArtIDMap : public CMySimpleMap<long, CThemeArtID> {
 public:
  // The pair's id; a new pair gets the next id of the process's counter.
  long GetID(long themeId, long artId);
  // The pair's id, -1 when the map does not know it.
  long Find(long themeId, long artId) const;
  // The pair of an id, the null key (-1, -1) for an unknown one.
  const CThemeArtID& GetKey(long id) const;

  static long GetNextID();
  static const CThemeArtID& GetNullKey();
};
