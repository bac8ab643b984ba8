// Constants of the DAO / Jet database layer: field types, field and index
// attributes, recordset types and options, edit modes and the engine options the
// system sets. The numbers are those of DAO 3.6, so code written against DAO
// reads the same here.
#pragma once

#include <cstdint>

namespace kel::dao {

// DataTypeEnum: the Jet type of a field.
enum FieldType : short {
  dbBoolean = 1,
  dbByte = 2,
  dbInteger = 3,   // 16-bit
  dbLong = 4,      // 32-bit
  dbCurrency = 5,
  dbSingle = 6,
  dbDouble = 7,
  dbDate = 8,      // OLE date: days since 1899-12-30, local time
  dbBinary = 9,
  dbText = 10,     // up to 255 characters
  dbLongBinary = 11,
  dbMemo = 12,
  dbGUID = 15,
};

// FieldAttributeEnum.
enum FieldAttribute : long {
  dbFixedField = 1,
  dbVariableField = 2,
  dbAutoIncrField = 16,
  dbUpdatableField = 32,
  dbSystemField = 0x2000,
  dbHyperlinkField = 0x8000,
};
// Attribute of an index field: descending order.
constexpr long dbDescending = 1;

// RecordsetTypeEnum.
enum RecordsetType : short {
  dbOpenDefault = -1,  // a table for a table name, else a dynaset
  dbOpenTable = 1,
  dbOpenDynaset = 2,
  dbOpenSnapshot = 4,
  dbOpenForwardOnly = 8,
};

// RecordsetOptionEnum (the ones this layer honours).
enum RecordsetOption : long {
  dbReadOnly = 4,
  dbAppendOnly = 8,
  dbFailOnError = 128,
};

// OpenDatabase options: shared or exclusive.
constexpr int dbShared = 0;
constexpr int dbExclusive = -1;

// EditModeEnum.
enum EditMode : short { dbEditNone = 0, dbEditInProgress = 1, dbEditAdd = 2 };

// UpdateTypeEnum.
constexpr long dbUpdateRegular = 1;

// Engine options (SetOptionEnum) the system sets; accepted and kept.
constexpr long dbPageTimeout = 6;
constexpr long dbFlushTransactionTimeout = 66;

// The Jet error numbers this layer raises (DaoError::Number). The HRESULT form of
// a number n is 0x800A0000 | n, as DAO reports it through COM.
enum JetError : long {
  jetTypeMismatch = 13,
  jetReservedError = 3000,
  jetInvalidArgument = 3001,
  jetTableExists = 3010,
  jetObjectNotFound = 3011,
  jetUpdateWithoutEdit = 3020,
  jetNoCurrentRecord = 3021,
  jetDuplicateKey = 3022,
  jetFileNotFound = 3024,
  jetReadOnly = 3027,
  jetNotValidAccount = 3029,
  jetFileInUse = 3045,
  jetCannotOpenFile = 3051,
  jetIndexNullKey = 3058,
  jetTooFewParameters = 3061,
  jetSyntaxInExpression = 3075,
  jetTableNotFound = 3078,
  jetUndefinedFunction = 3085,
  jetNotValidBookmark = 3159,
  jetFieldTooSmall = 3163,
  jetRecordDeleted = 3167,
  jetDataChanged = 3197,  // another writer changed a column this edit changed
  jetDatabaseExists = 3204,
  jetLocked = 3218,
  jetOperationNotSupported = 3251,
  jetItemNotFound = 3265,
  jetInvalidSql = 3129,
  jetRequiredNull = 3314,
  jetZeroLength = 3315,
  jetUnrecognizedFormat = 3343,
  jetNumericOverflow = 3349,
  jetConstraintNotFound = 3371,
  jetIndexExists = 3375,
  jetConversionError = 3421,
  jetCriteriaMismatch = 3464,
  jetTransactionError = 3034,
  jetCannotExecuteSelect = 3065,
  jetFieldNotUpdatable = 3164,
  jetObjectInvalid = 3420,
};

}  // namespace kel::dao
