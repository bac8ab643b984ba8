// A field value as DAO hands it out: a variant whose kind follows the field's Jet
// type (a Long field gives a 32-bit integer, a Date field a date, a GUID field the
// text "{guid {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}}", a Yes/No field True = -1).
// The kind numbers are the VARIANT types, so a COM layer maps them one to one.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/text/CString.h"

namespace kel::dao {

enum class VarType : uint16_t {
  Empty = 0,
  Null = 1,
  I2 = 2,
  I4 = 3,
  R4 = 4,
  R8 = 5,
  Currency = 6,
  Date = 7,
  Text = 8,
  Bool = 11,
  UI1 = 17,
  Binary = 0x2011,  // array of bytes
};

class Value {
 public:
  Value() = default;  // Empty: written to a field it stores Null
  // (Made here: every value of every row read is one of these.)
  static Value Null() { return Value(VarType::Null); }
  static Value Long(int32_t v) { return Value(VarType::I4, static_cast<int64_t>(v)); }
  static Value Short(int16_t v) { return Value(VarType::I2, static_cast<int64_t>(v)); }
  static Value Byte(uint8_t v) { return Value(VarType::UI1, static_cast<int64_t>(v)); }
  static Value Double(double v) { return Value(VarType::R8, v); }
  static Value Single(float v) { return Value(VarType::R4, static_cast<double>(v)); }
  static Value Currency(double v) { return Value(VarType::Currency, v); }
  static Value Date(double oleDate) { return Value(VarType::Date, oleDate); }
  static Value Bool(bool v) { return Value(VarType::Bool, static_cast<int64_t>(v ? -1 : 0)); }  // stored as -1 / 0
  static Value Text(const CString& v) { return Value(v); }
  static Value Text(CString&& v) { return Value(std::move(v)); }
  static Value Binary(std::vector<uint8_t> bytes);

  VarType Type() const { return m_type; }
  bool IsNull() const { return m_type == VarType::Null || m_type == VarType::Empty; }
  bool IsText() const { return m_type == VarType::Text; }
  bool IsNumeric() const;  // any number, date or Yes/No

  // Reads with the data layer's rules: text only from a text value ("" for Null and
  // for numbers); numbers with Null as 0 / 0.0.
  CString Text() const { return m_type == VarType::Text ? m_text : CString(); }
  // Null 0; numbers rounded half to even; numeric text parsed; other text raises
  // DaoError 13 (type mismatch).
  int32_t Long() const {
    if (m_type == VarType::I4 || m_type == VarType::I2 || m_type == VarType::UI1 || m_type == VarType::Bool)
      return static_cast<int32_t>(m_int);
    return LongOfOther();
  }
  // Null 0.0; dates as their day count; text parsed or error 13.
  double Double() const {
    if (m_type == VarType::R8 || m_type == VarType::Date || m_type == VarType::R4 || m_type == VarType::Currency)
      return m_real;
    return DoubleOfOther();
  }
  bool Bool() const;       // Null false; nonzero true
  const std::vector<uint8_t>& Bytes() const;

  // Any value as text, as a COM conversion to a string gives it: numbers in plain
  // decimal form, dates as "yyyy-mm-dd hh:mm:ss" (time or date part left out when
  // zero), Yes/No as "True"/"False", Null as "".
  CString ToText() const;

  bool operator==(const Value& o) const;
  bool operator!=(const Value& o) const { return !(*this == o); }

 private:
  explicit Value(VarType type) : m_type(type) {}
  Value(VarType type, int64_t v) : m_type(type), m_int(v) {}
  Value(VarType type, double v) : m_type(type), m_real(v) {}
  explicit Value(const CString& text) : m_type(VarType::Text), m_text(text) {}
  explicit Value(CString&& text) : m_type(VarType::Text), m_text(std::move(text)) {}
  int32_t LongOfOther() const;
  double DoubleOfOther() const;
  // Rows of a recordset hold a value per column, so a value is kept small: the
  // number in one slot, read by its kind; bytes shared, never changed once made.
  VarType m_type = VarType::Empty;
  union {
    int64_t m_int = 0;
    double m_real;
  };
  CString m_text;
  std::shared_ptr<const std::vector<uint8_t>> m_bytes;
};

// Rounds half to even, as the COM conversions and Jet's Round do.
double RoundHalfEven(double v);

// OLE dates (days since 1899-12-30; the fraction is the time of day).
double OleDateFromParts(int year, int month, int day, int hour = 0, int minute = 0, double second = 0);
struct DateParts {
  int year, month, day, hour, minute, second, dayOfWeek;  // dayOfWeek 1 = Sunday
};
DateParts OleDateToParts(double oleDate);
// Parses a date text as Jet's CDate and #...# literals read it: ISO
// "yyyy-mm-dd[ hh:mm[:ss]]" (also with "T" or "/" separators), US "m/d/yyyy", dotted
// "d.m.yyyy", each with an optional time "h:mm[:ss][ AM|PM]", or a time alone.
// False when the text is no date.
bool ParseDateText(std::u16string_view text, double* oleDate);
// "yyyy-mm-dd hh:mm:ss" with the date or time part left out when zero.
CString FormatDateText(double oleDate);

// GUID text: the braced upper-case form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" of a
// braced or "{guid {...}}" text; false when the text is no GUID.
bool NormalizeGuidText(std::u16string_view text, CString* braced);

}  // namespace kel::dao
