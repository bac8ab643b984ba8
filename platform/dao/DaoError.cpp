/*
 * Turns a Jet error number into a thrown DaoError that carries the number, a finished message and
 * a source. ThrowJet passes its number and argument to JetErrorText, which picks a message
 * template and fills in the argument, and the result goes to the DaoError constructor. No state is
 * shared between calls, so a message depends just on the two values passed in. JetErrorText can
 * also be called alone when the text is wanted without an exception.
 */
#include "platform/dao/DaoError.h"

#include "platform/dao/DaoTypes.h"

namespace kel::dao {

// The strings are taken by value and moved into the members, so the parameters must not be read
// after the initializer list.
DaoError::DaoError(long number, CString description, CString source)
    : m_number(number), m_description(std::move(description)), m_source(std::move(source)) {
  // Reads m_description because description has already been moved from. The text is built here so
  // that what(), which is noexcept, just returns a pointer into m_what; that pointer is valid
  // while this exception object lives. Number 3021 with the text "No current record." gives "3021:
  // No current record.".
  m_what = std::to_string(number) + ": " + m_description.ToUtf8();
}

CString JetErrorText(long number, const CString& arg) {
  // Fallback for a number with no case below: the default branch leaves it in place, and its |1 is
  // filled from arg like that of the other templates.
  const char16_t* text = u"Reserved error (|1); there is no message for this error.";
  switch (number) {
    case jetTypeMismatch: text = u"Type mismatch."; break;
    case jetInvalidArgument: text = u"Invalid argument."; break;
    case jetTableExists: text = u"Table '|1' already exists."; break;
    case jetObjectNotFound: text = u"The database engine could not find the object '|1'."; break;
    case jetUpdateWithoutEdit: text = u"Update or CancelUpdate without AddNew or Edit."; break;
    case jetNoCurrentRecord: text = u"No current record."; break;
    case jetDuplicateKey:
      // Adjacent literals are joined with nothing between them, so the space that ends the first
      // piece is needed to keep the words apart.
      text = u"The changes you requested to the table were not successful because they would create "
             u"duplicate values in the index, primary key, or relationship.";
      break;
    case jetFileNotFound: text = u"Could not find file '|1'."; break;
    case jetReadOnly: text = u"Cannot update. Database or object is read-only."; break;
    case jetNotValidAccount: text = u"Not a valid account name or password."; break;
    case jetTransactionError: text = u"You tried to commit or rollback a transaction without first beginning a transaction."; break;
    case jetFileInUse: text = u"Could not use '|1'; file already in use."; break;
    case jetCannotOpenFile:
      text = u"The database engine cannot open the file '|1'. It is already opened exclusively by "
             u"another user, or you need permission to view its data.";
      break;
    case jetIndexNullKey: text = u"Index or primary key cannot contain a Null value."; break;
    case jetTooFewParameters: text = u"Too few parameters. Expected 1."; break;
    case jetSyntaxInExpression: text = u"Syntax error in query expression '|1'."; break;
    case jetTableNotFound: text = u"The database engine cannot find the input table or query '|1'."; break;
    case jetUndefinedFunction: text = u"Undefined function '|1' in expression."; break;
    case jetInvalidSql: text = u"Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'."; break;
    case jetCannotExecuteSelect: text = u"Cannot execute a select query."; break;
    case jetFieldNotUpdatable: text = u"Field cannot be updated."; break;
    case jetObjectInvalid: text = u"Object invalid or no longer set."; break;
    case jetNotValidBookmark: text = u"Not a valid bookmark."; break;
    case jetFieldTooSmall: text = u"The field is too small to accept the amount of data you attempted to add."; break;
    case jetRecordDeleted: text = u"Record is deleted."; break;
    case jetDataChanged:
      text = u"The database engine stopped the process because you and another user are attempting to change "
             u"the same data at the same time.";
      break;
    case jetDatabaseExists: text = u"Database already exists."; break;
    case jetLocked: text = u"Could not update; currently locked."; break;
    case jetOperationNotSupported: text = u"Operation is not supported for this type of object."; break;
    case jetItemNotFound: text = u"Item not found in this collection."; break;
    case jetRequiredNull: text = u"The field '|1' cannot contain a Null value."; break;
    case jetZeroLength: text = u"Field '|1' cannot be a zero-length string."; break;
    case jetUnrecognizedFormat: text = u"Unrecognized database format '|1'."; break;
    case jetNumericOverflow: text = u"Numeric field overflow."; break;
    case jetConstraintNotFound: text = u"Cannot find table or constraint."; break;
    case jetIndexExists: text = u"The table already has an index named '|1'."; break;
    case jetConversionError: text = u"Data type conversion error."; break;
    case jetCriteriaMismatch: text = u"Data type mismatch in criteria expression."; break;
    default: break;
  }
  CString s(text);
  // With arg "Orders", "Table '|1' already exists." becomes "Table 'Orders' already exists."; an
  // empty arg leaves just the quotes. Templates without |1 ignore arg.
  s.Replace(u"|1", arg);
  return s;
}

// No source is passed, so errors raised here report the constructor's default, "DAO.Database".
void ThrowJet(long number, const CString& arg) { throw DaoError(number, JetErrorText(number, arg)); }

}  // namespace kel::dao
