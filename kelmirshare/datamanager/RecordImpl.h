// The record template: one binder row, one MRecord and the link to the data
// manager, reading, saving and deleting one row of the binder's table and reporting
// its changes to the change tracking (for entity types other than 0). Also the
// enumerator over the rows of one SQL statement and the entity id handed to lists.
#pragma once

#include <cstring>
#include <memory>

#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/PManHandler.h"

namespace QelDataMan {

// Change tracking behind the template (ModInfo.cpp).
// Records a change of an entity: the theme is the entity itself for entTheme, else
// the data manager's current theme.
void RecordChange(const MManager* man, long entityId, VyxEntityType type, long dirty, VyxModifyType modType);
// The deletion bookkeeping of an entity: its change record is removed, or kept as a
// deletion record when one is asked for and the entity was synchronised.
void RecordDeletion(const MManager* man, long entityId, VyxEntityType type, bool keepDeletionRecord);
// The current user's role in a theme: the data manager's current role for its
// current theme, else the first row of statement 121, else ROLE_UNKNOWN.
long CurrentRoleOfTheme(const MManager* man, long themeId);

// MPManHandler is a virtual base: a class derived from the template initialises it
// itself (MPManHandler(man) in its constructor), as the most derived class does.
template <class B, int EntType, int ModType = 1>
class MRecordImpl : public B, public virtual MPManHandler {
 public:
  using BinderType = B;

  explicit MRecordImpl(const MManager* man = nullptr) : MPManHandler(man), m_rec(man ? DatabaseOf(man) : nullptr) {}
  MRecordImpl(const MManager* man, long id) : MRecordImpl(man) {
    if (id > 0) Read(id);
  }
  // Copies the row and the manager; the copy has no recordset.
  MRecordImpl(const MRecordImpl& other) : MPManHandler(other), B(other), m_rec(other.m_rec) {
    m_rec.CopyRowImage(other.GetBindData(), B::GetBindData());
  }
  MRecordImpl& operator=(const B& row) {
    B::operator=(row);
    m_rec.CopyRowImage(row.GetBindData(), B::GetBindData());
    return *this;
  }
  MRecordImpl& operator=(const MRecordImpl& other) {
    B::operator=(other);
    MPManHandler::operator=(other);
    m_rec = other.m_rec;
    m_rec.CopyRowImage(other.GetBindData(), B::GetBindData());
    return *this;
  }

  void Initialize(const MManager* man) {
    if (!man) return;
    MPManHandler::Initialize(man);
    m_rec.Initialize(DatabaseOf(man));
  }

  // Reads the row with that key into target; false (and key 0) when absent, false
  // without touching the database for an id below 1.
  bool Read(long id, B* target = nullptr) {
    if (!target) target = this;
    if (id < 1) return false;
    SetKey(target, id);
    if (m_rec.Read(target->GetBindData(), B::GetBindMap(), B::GetTableName())) {
      m_rec.BindGet(target->GetBindData(), B::GetBindMap());
      return true;
    }
    SetKey(target, 0);
    return false;
  }
  void BindGet(B* target = nullptr) { m_rec.BindGet((target ? target : this)->GetBindData(), B::GetBindMap()); }

  // Saves the row (a key of 0 adds it and takes the new key) and records the change.
  long Update(long dirty, B* source = nullptr) {
    if (!source) source = this;
    long key = m_rec.Update(source->GetBindData(), B::GetBindMap(), B::GetTableName());
    if (EntType != 0 && dirty != 0)
      RecordChange(GetPMan(), KeyOf(source), static_cast<VyxEntityType>(EntType), dirty,
                   static_cast<VyxModifyType>(ModType));
    return key;
  }
  // Deletes the row with that key (id 0: the record's current row), then keeps or
  // removes its change record.
  void Delete(long id, bool keepDeletionRecord) {
    if (id != 0) {
      SetKey(this, id);
      m_rec.Delete(B::GetBindData(), B::GetBindMap(), B::GetTableName());
    } else {
      id = GetID();
      m_rec.Delete();
    }
    UpdateModInfoDelete(id, keepDeletionRecord);
  }
  void UpdateModInfoDelete(long id, bool keepDeletionRecord) {
    if (EntType != 0) RecordDeletion(GetPMan(), id, static_cast<VyxEntityType>(EntType), keepDeletionRecord);
  }
  void UpdateModInfo(long dirty, const B* source = nullptr) {
    if (EntType != 0 && dirty != 0)
      RecordChange(GetPMan(), KeyOf(source ? source : this), static_cast<VyxEntityType>(EntType), dirty,
                   static_cast<VyxModifyType>(ModType));
  }
  void UpdateInitNewItem(B*) {}

  long GetID() const { return m_rec.GetLong(B::GetBindMap()[0].column); }
  void CreateTable() { m_rec.CreateTable(B::GetTableName(), B::GetBindMap()); }
  static CString GetFields() { return MRecord::GetFields(B::GetBindMap()); }
  static int GetEntType() { return EntType; }
  static int GetModType() { return ModType; }

  using MPManHandler::GetCurrentRoleID;
  long GetCurrentRoleID(long themeId) const { return CurrentRoleOfTheme(GetPMan(), themeId); }

  MRecord& GetRecord() { return m_rec; }
  const MRecord& GetRecord() const { return m_rec; }

 protected:
  static long KeyOf(const B* row) {
    LONG key;
    std::memcpy(&key, row->GetBindData()->Bytes() + B::GetBindMap()[0].offset, sizeof key);
    return key;
  }
  static void SetKey(B* row, long id) {
    LONG key = static_cast<LONG>(id);
    std::memcpy(row->GetBindData()->Bytes() + B::GetBindMap()[0].offset, &key, sizeof key);
  }

  MRecord m_rec;
};

// The rows of one SQL query, held in an owned record; derived enumerators read the
// current row from it.
class CSQLQueryEnum : public IEnumerator {
 public:
  explicit CSQLQueryEnum(const MManager* man = nullptr) : m_man(man) {}
  // Copies take the record over; the source keeps none.
  CSQLQueryEnum(const CSQLQueryEnum& other);
  CSQLQueryEnum& operator=(const CSQLQueryEnum& other);
  ~CSQLQueryEnum() override;

  void Initialize(const MManager* man) { m_man.Initialize(man); }

  // Runs the query; the first row is current. A query without rows leaves no record.
  void FillFromSQLQuery(const CString& sql);
  void FillFromSQLQuery(const BoundSql& sql);

  bool MoveNext() override;
  void Reset() override;
  long GetCount() const override;
  long GetIndex() const override { ThrowEnumError(12049); }

 protected:
  MPManHandler m_man;
  mutable std::unique_ptr<MRecord> m_rec;
};

// The entity id of a row as list windows receive it.
class CEntBinderBase {
 public:
  explicit CEntBinderBase(LONG id = 0) : m_entID(id) {}
  LONG GetEntID() const { return m_entID; }
  void SetEntID(LONG id) { m_entID = id; }
  bool IsNewEntity() const { return m_entID <= 0; }

 protected:
  LONG m_entID;
};

}  // namespace QelDataMan
