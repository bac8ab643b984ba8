// Long values of entities other than articles (categories), one row of table
// EntPropertyValue per entity and property id. A value of 0 is the absence of the
// row.
#pragma once

#include "kelmirshare/datamanager/DataManDefs.h"

namespace QelDataMan {

class MManager;

// Table EntPropertyValue.
class MEntPropValueBinder : public QelDataMan::MBoundRow {
 public:
  MRowLife m_rowLife;  // first: see MBoundRow

 public:
  static const char16_t* GetTableName() { return u"EntPropertyValue"; }
  static const VYXBIND* GetBindMap();
  MBoundRow* GetBindData() { return this; }
  const MBoundRow* GetBindData() const { return this; }

  SHORT EntType = 0;  // a VyxEntityType
  LONG EntID = 0;
  LONG PropID = 0;
  LONG PropValueL = 0;
};

// The value of the row (statement 188), or def when there is none.
long GetEntPropValueL(const MManager* man, long entType, long entId, long propId, long def);
// Whether the value is not 0.
bool IsEntPropValueSet(const MManager* man, long entType, long entId, long propId);
// Writes the value: edits the row or adds one; storing 0 removes the row.
void PutEntPropValue(const MManager* man, short entType, long entId, long propId, long value);
// Removes the row (statement 189); no row is no error.
void DeleteEntPropValue(const MManager* man, long entType, long entId, long propId);

}  // namespace QelDataMan
