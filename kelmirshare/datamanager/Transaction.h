// One transaction on the database of a data manager: begun by the constructor,
// ended by Commit, rolled back when the object goes away without it (an exception
// on the way). A transaction begun while another one is open is a savepoint of the
// outer one: its commit keeps the changes for the outer one to commit or roll back.
// Operations that change several rows together (deleting an article with its rows,
// filing, moving) run inside one, so a failure leaves no half state behind. A
// rollback makes the records forget how their rows were stored (MRecord::Update
// then writes them whole again).
#pragma once

#include <memory>

namespace kel::dao {
class Database;
}

namespace QelDataMan {

class MDatabase;
class MManager;

class MTransaction {
 public:
  // 12046 without a data manager, 12004 without an open database, 12000 when the
  // database refuses to begin.
  explicit MTransaction(const MManager* man);
  ~MTransaction();
  MTransaction(const MTransaction&) = delete;
  MTransaction& operator=(const MTransaction&) = delete;

  // Makes the changes final (for a savepoint: part of the outer transaction).
  // 12000 when the database refuses; the transaction is rolled back then.
  void Commit();

 private:
  const MDatabase* m_owner;
  std::shared_ptr<kel::dao::Database> m_db;
  bool m_open = false;
};

}  // namespace QelDataMan
