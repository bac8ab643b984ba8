// Every row of a query read at once, before any of them is changed: the rows as
// binder structures, or one column of them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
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

// Runs `head` "(?, ...)" `tail` for the distinct ids given, a bounded number at a
// time. A statement has room for 8, 64 or 256 ids, the last one repeated in the room
// left: blocks of any size run one of three statements, each prepared once, not a new
// text for every block. (With many more ids the database may walk the whole table
// instead of looking each id up.) run gets the statement and the block's ids.
inline void ForIdBlocks(const std::vector<long>& ids, const char16_t* head, const char16_t* tail,
                        const std::function<void(const BoundSql& sql, const std::vector<long>& block)>& run) {
  std::vector<long> distinct(ids);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  constexpr size_t kRooms[] = {8, 64, 256};
  for (size_t at = 0; at < distinct.size();) {
    const size_t left = distinct.size() - at;
    const size_t room = *std::find_if(std::begin(kRooms), std::end(kRooms) - 1, [&](size_t r) { return r >= left; });
    const size_t n = std::min(room, left);
    BoundSql sql;
    std::u16string text = head;
    text += u" (";
    for (size_t i = 0; i < room; ++i) {
      text += i ? u",?" : u"?";
      sql.params.push_back(kel::dao::Value::Long(static_cast<int32_t>(distinct[at + std::min(i, n - 1)])));
    }
    sql.sql = CString(text + u")" + tail);
    const std::vector<long> block(distinct.begin() + static_cast<long>(at), distinct.begin() + static_cast<long>(at + n));
    at += n;
    run(sql, block);
  }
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
