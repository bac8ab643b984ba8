/*
 * Ties a database transaction to the lifetime of an object, with m_open telling Commit and the
 * destructor whether there is still something to end.
 */
#include "kelmirshare/datamanager/Transaction.h"

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/MDatabase.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "platform/dao/Dao.h"

namespace QelDataMan {

MTransaction::MTransaction(const MManager* man) : m_owner(DatabaseOf(man)), m_db(m_owner->GetDatabase()) {
  if (!m_db) ThrowDataMan(12004);
  try {
    m_db->BeginTrans();
  } catch (const kel::dao::DaoError& e) {
    ThrowDataMan(12000, e);
  }
  // Set only once BeginTrans has returned. When the constructor throws, no destructor runs, so
  // nothing is rolled back.
  m_open = true;
}

MTransaction::~MTransaction() {
  if (!m_open) return;
  // Done ahead of the rollback, so that it also happens when Rollback throws.
  m_owner->ForgetRowImages();
  try {
    m_db->Rollback();
  } catch (const kel::dao::DaoError&) {
    LogCaughtError("transaction: rolling back while unwinding");
    // Nothing more can be done while unwinding.
  }
}

void MTransaction::Commit() {
  if (!m_open) return;
  try {
    m_db->CommitTrans();
    m_open = false;
  } catch (const kel::dao::DaoError& e) {
    // The destructor rolls back what is left.
    ThrowDataMan(12000, e);
  }
}

}  // namespace QelDataMan
