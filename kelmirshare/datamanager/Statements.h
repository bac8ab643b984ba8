// The numbered statement table of the data store and the one way its statements
// are filled in.
//
// A statement's placeholders are %d (a number), %s (a text) and %c (one letter,
// statement 52). A %s outside quotes takes an SQL fragment the program built (a
// select list, a condition beginning with " AND ", an id list); a %s inside a
// quoted literal ('...' or "...") takes a value. Values never reach the SQL text as
// written: a literal holding a value is either handed to the database as a bound
// parameter (BuildStatement with bind), or escaped for the quote that encloses it
// (the escaping helper of the database layer). In a literal that follows LIKE the
// wildcards of the value are made literal as well.
#pragma once

#include <initializer_list>
#include <vector>

#include "platform/dao/DaoValue.h"
#include "platform/text/CString.h"

namespace QelDataMan {

// A statement number, 0-191.
using QueryConst = int;
constexpr int kStatementCount = 192;

// One argument of a statement.
class SqlArg {
 public:
  enum Kind { Number, Text, Letter };
  SqlArg(int v) : m_kind(Number), m_number(v) {}             // NOLINT(google-explicit-constructor)
  SqlArg(long v) : m_kind(Number), m_number(v) {}            // NOLINT(google-explicit-constructor)
  SqlArg(short v) : m_kind(Number), m_number(v) {}           // NOLINT(google-explicit-constructor)
  SqlArg(const CString& v) : m_kind(Text), m_text(v) {}      // NOLINT(google-explicit-constructor)
  SqlArg(const char16_t* v) : m_kind(Text), m_text(v ? v : u"") {}  // NOLINT(google-explicit-constructor)
  SqlArg(char16_t v) : m_kind(Letter), m_letter(v) {}        // NOLINT(google-explicit-constructor)

  Kind GetKind() const { return m_kind; }
  long GetNumber() const { return m_number; }
  const CString& GetText() const { return m_text; }
  char16_t GetLetter() const { return m_letter; }

 private:
  Kind m_kind;
  long m_number = 0;
  CString m_text;
  char16_t m_letter = 0;
};

// A Jet statement with the values of its ? markers, in order.
struct BoundSql {
  CString sql;
  std::vector<kel::dao::Value> params;
};

// The text of statement n, unformatted (empty for a number outside the table).
const CString& GetStatement(QueryConst n);

// Fills a statement text with its arguments (see above). With bind the literals that
// hold a value become ? markers and the values go to params; without, the values are
// escaped into the text. Raises QelErrDataMan 12000 when the arguments do not match
// the placeholders.
BoundSql BuildStatement(const CString& format, std::initializer_list<SqlArg> args, bool bind);

// Statement n with escaped values in its text.
CString FormatStatement(QueryConst n, std::initializer_list<SqlArg> args);
// Statement n with its values bound.
BoundSql BindStatement(QueryConst n, std::initializer_list<SqlArg> args);

}  // namespace QelDataMan
