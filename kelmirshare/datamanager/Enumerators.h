// The one enumerator interface of every collection of the data manager, and the
// enumerator that holds its items by value.
//
//   IEnumerator        move next, reset, sort (does nothing), count, index,
//                      membership of an id, emptiness, the current item (untyped)
//   IEnumeratorT<T>    the current item typed; membership by the items' key
//   IEnumeratorImpl<T> the items in a vector, filled from an SQL query (one T per
//                      row, read through the column map of T's binder), or only
//                      their number (count mode)
//
// T provides BinderType (its row class, with GetBindMap, GetTableName and
// GetBindData, the start of the fields the map's offsets count from) and a
// constructor T(const BinderType&, const MManager*).
#pragma once

#include <cstring>
#include <utility>
#include <vector>

#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/PManHandler.h"
#include "platform/text/CString.h"

namespace QelDataMan {

class MDatabase;

// The database of a data manager (raises 12046 without one).
const MDatabase* DatabaseOf(const MManager* man);
// The ids written for an IN list of a statement ("4,7,9"): numbers only.
CString SqlIdList(const long* ids, size_t count);
// Raises QelErrDataMan with the code and no arguments.
[[noreturn]] void ThrowEnumError(LONG code);

// While one lives, the enumerators that its thread fills from a query read rows
// that are only to be shown: their items keep no row images, which a list's rows
// would otherwise push out of the database's images of rows being edited. An item
// stored later writes every column, as any row read without an image does.
class CRowsForShowingScope {
 public:
  CRowsForShowingScope();
  ~CRowsForShowingScope();
  CRowsForShowingScope(const CRowsForShowingScope&) = delete;
  CRowsForShowingScope& operator=(const CRowsForShowingScope&) = delete;
  static bool Active();
};

class IEnumerator {
 public:
  virtual ~IEnumerator() = default;
  virtual bool MoveNext() = 0;
  virtual void Reset() = 0;
  virtual void Sort(const CString& order) {}
  virtual long GetCount() const = 0;
  virtual long GetIndex() const = 0;
  // Not supported unless overridden: 12049.
  virtual bool IsIDWithin(long id) { ThrowEnumError(12049); }
  virtual bool IsEmpty() const { ThrowEnumError(12049); }
  virtual void* GetCurrentPure() = 0;
};

// The key (map entry 0) of an item.
template <class T>
long ItemKey(const T& item) {
  const typename T::BinderType& row = item;
  LONG key;
  std::memcpy(&key, row.GetBindData()->Bytes() + T::BinderType::GetBindMap()[0].offset,
              sizeof key);
  return key;
}

template <class T>
class IEnumeratorT : public IEnumerator {
 public:
  virtual const T* GetCurrent() const = 0;
  virtual T* GetCurrent() = 0;
  // Walks from the start; stays on the matching item, or at the end.
  bool IsIDWithin(long id) override {
    Reset();
    while (MoveNext())
      if (ItemKey(*GetCurrent()) == id) return true;
    return false;
  }
  void* GetCurrentPure() override { return GetCurrent(); }
};

template <class T>
class IEnumeratorImpl : public IEnumeratorT<T> {
 public:
  enum Type : int { typeItems = 0, typeCount = 1 };

  explicit IEnumeratorImpl(const MManager* man = nullptr) : m_man(man) {}
  IEnumeratorImpl(const IEnumeratorImpl&) = default;
  IEnumeratorImpl& operator=(const IEnumeratorImpl&) = default;
  ~IEnumeratorImpl() override = default;

  void Initialize(const MManager* man) { m_man.Initialize(man); }
  const MPManHandler& GetManager() const { return m_man; }

  bool MoveNext() override {
    const long size = static_cast<long>(m_items.size());
    if (m_pos < 0) {
      if (size == 0) return false;
      m_pos = 0;
    } else if (m_pos < size) {
      ++m_pos;
    }
    return m_pos < size;
  }
  void Reset() override { m_pos = -1; }
  long GetCount() const override {
    if (m_type == typeItems) return static_cast<long>(m_items.size());
    if (m_type == typeCount) return m_count;
    ThrowEnumError(12050);
  }
  bool IsEmpty() const override { return GetCount() == 0; }
  long GetIndex() const override { return m_pos; }
  const T* GetCurrent() const override {
    if (m_pos < 0 || m_pos >= static_cast<long>(m_items.size())) ThrowEnumError(12009);
    return &m_items[static_cast<size_t>(m_pos)];
  }
  T* GetCurrent() override {
    if (m_pos < 0 || m_pos >= static_cast<long>(m_items.size())) ThrowEnumError(12009);
    return &m_items[static_cast<size_t>(m_pos)];
  }

  void SetType(Type type) { m_type = type; }
  Type GetType() const { return m_type; }
  const std::vector<T>& GetItems() const { return m_items; }
  std::vector<T>& GetItems() { return m_items; }
  void push_back(const T& item) { m_items.push_back(item); }

  // Takes the other's manager link, items and position; the other gets this one's
  // items and no position. Types and counts stay.
  virtual void CopyEnum(IEnumeratorImpl& other) {
    m_man = other.m_man;
    m_items.swap(other.m_items);
    m_pos = other.m_pos;
    other.m_pos = -1;
  }

  // Fills from a complete SQL text (its values bound or escaped): one item per row
  // after those already held, or, in count mode, the number of rows only.
  void FillFromSQL(const CString& sql) { FillFromSQL(BoundSql{sql, {}}); }
  void FillFromSQL(const BoundSql& sql) {
    if (m_type == typeCount) {
      m_count = CountRows(m_man.GetPMan(), sql);
      return;
    }
    if (m_type != typeItems) return;
    const MManager* man = m_man.GetPMan();
    // Each row is read once, into its item: no recordset keeps the rows as well.
    MRecord rec(DatabaseOf(man));
    if (!rec.ExecQueryForward(sql)) return;
    const VYXBIND* map = T::BinderType::GetBindMap();
    const bool images = !CRowsForShowingScope::Active();
    do {
      typename T::BinderType row;
      if (images)
        rec.BindGet(row.GetBindData(), map);
      else
        rec.BindGetWithoutImage(row.GetBindData(), map);
      m_items.emplace_back(row, man);  // made in its place: an item is not copied
    } while (rec.MoveNext());
  }

  // The number of rows of a query: counted over the whole statement as a
  // sub-query, so derived tables, unions and TOP count as they select.
  static long CountRows(const MManager* man, const BoundSql& sql);

 protected:
  MPManHandler m_man;
  Type m_type = typeItems;
  std::vector<T> m_items;
  long m_pos = -1;  // -1: no current item; size: past the end
  long m_count = 0;
};

// The count-mode query (shared by every enumerator type).
long CountQueryRows(const MManager* man, const BoundSql& sql);

template <class T>
long IEnumeratorImpl<T>::CountRows(const MManager* man, const BoundSql& sql) {
  return CountQueryRows(man, sql);
}

}  // namespace QelDataMan
