// Every row of a query read at once, before any of them is changed: the rows as
// binder structures, or one column of them.
#pragma once

#include <vector>

#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/MRecord.h"

namespace QelDataMan {

template <class Row>
std::vector<Row> RowsOf(const MManager* man, const BoundSql& sql) {
  std::vector<Row> rows;
  MRecord rec(DatabaseOf(man));
  if (!rec.ExecQuery(sql)) return rows;
  do {
    Row row;
    rec.BindGet(row.GetBindData(), Row::GetBindMap());
    rows.push_back(row);
  } while (rec.MoveNext());
  return rows;
}

inline std::vector<long> ColumnOf(const MManager* man, const BoundSql& sql, const char16_t* column) {
  std::vector<long> values;
  MRecord rec(DatabaseOf(man));
  if (!rec.ExecQuery(sql)) return values;
  do {
    values.push_back(rec.GetLong(column));
  } while (rec.MoveNext());
  return values;
}

}  // namespace QelDataMan
