// A row added through a recordset on a table reads, right after Update, exactly as
// the file holds it: whether the layer kept what it bound or read the row back.
// Each case is a value SQLite may store otherwise than it is bound.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "tests/dao/DaoTestUtil.h"

namespace kel::test {
namespace {

using dao::Value;
using dao::VarType;

// Type, text and (for numbers) the bits of a value, so -0.0 and 0.0 differ.
std::string Describe(const Value& v) {
  std::string out = std::to_string(static_cast<int>(v.Type())) + ":" + v.ToText().ToUtf8();
  if (v.IsNumeric()) {
    const double d = v.Double();
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    out += ":" + std::to_string(bits);
  }
  if (v.IsText()) {
    out += ":";
    for (char16_t c : v.Text().View()) out += std::to_string(static_cast<unsigned>(c)) + ",";
  }
  return out;
}

struct AddedValue {
  const char* name;
  const char16_t* column;
  Value value;
};

TEST(DaoAddedRow, ReadsAsStoredWhateverTheValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const AddedValue cases[] = {
      {"plain text", u"S", Value::Text(u"plain words")},
      {"text with a pair of surrogates", u"S", Value::Text(u"face \U0001F600")},
      {"text with a lone surrogate", u"S", Value::Text(CString(std::u16string{u'a', char16_t(0xD800), u'b'}))},
      {"text with a lone low surrogate past its eighth unit", u"S",
       Value::Text(CString(std::u16string(u"abcdefghijk") + char16_t(0xDC00)))},
      {"text with a lone surrogate as its ninth unit", u"S",
       Value::Text(CString(std::u16string(u"abcdefgh") + char16_t(0xDBFF) + u"abcdefgh"))},
      {"number-like text in a text column of numeric affinity", u"Str", Value::Text(u"1.50")},
      {"plain text in a text column of numeric affinity", u"Str", Value::Text(u"words")},
      {"a number into a text column", u"S", Value::Double(0.30000000000000004)},
      {"a whole number", u"L", Value::Long(-7)},
      {"a whole double in a double column", u"N", Value::Double(3.0)},
      {"negative zero", u"N", Value::Double(-0.0)},
      {"negative zero as currency", u"C", Value::Currency(-0.0)},
      {"not a number", u"N", Value::Double(nan)},
      {"a date", u"D", Value::Date(39512.75)},
      {"a GUID", u"G", Value::Text(u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}")},
      {"Yes", u"B", Value::Bool(true)},
      {"bytes", u"Bin", Value::Binary({0, 1, 0xFF})},
  };
  TemplateDb t = MakeEmptyDb();
  t.db->ExecuteScript(
      u"CREATE TABLE W (ID COUNTER CONSTRAINT pk PRIMARY KEY, S TEXT(50), L LONG, N DOUBLE, C CURRENCY,"
      u" D DATETIME, G GUID, B BIT, Bin LONGBINARY);");
  // A column of another make: text by its Jet name, numeric by SQLite's affinity.
  ASSERT_EQ(sqlite3_exec(t.db->Handle(), "ALTER TABLE W ADD COLUMN Str STRING", nullptr, nullptr, nullptr), SQLITE_OK);
  for (bool withDefault : {false, true}) {
    if (withDefault) {
      ASSERT_EQ(sqlite3_exec(t.db->Handle(), "ALTER TABLE W ADD COLUMN Def LONG DEFAULT 42", nullptr, nullptr, nullptr),
                SQLITE_OK);
    }
    for (const AddedValue& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (withDefault ? ", with a column of a default" : ""));
      auto rs = t.db->OpenRecordset(u"W");
      rs->AddNew();
      rs->SetValue(CString(c.column), c.value);
      rs->Update();
      rs->SetBookmark(rs->LastModified());
      const long id = rs->GetValue(u"ID").Long();
      auto stored = t.db->OpenRecordset(CString(u"SELECT * FROM W WHERE ID = ") + CString::FromUtf8(std::to_string(id)));
      ASSERT_FALSE(stored->IsEOF());
      ASSERT_EQ(rs->FieldCount(), stored->FieldCount());
      for (int i = 0; i < rs->FieldCount(); ++i)
        EXPECT_EQ(Describe(rs->GetValue(i)), Describe(stored->GetValue(i))) << rs->GetFieldInfo(i).Name.ToUtf8();
      if (withDefault) {
        EXPECT_EQ(rs->GetValue(u"Def").Long(), 42);
      }
    }
  }
}

}  // namespace
}  // namespace kel::test
