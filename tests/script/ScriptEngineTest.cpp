// The report script engine, driven as a report host drives it: CoCreateInstance of
// CLSID_VBScript, a site, the named item "Context" with global members, script text,
// the connected state. Semantics are pinned by tables of expression and result taken
// from the language's documented behaviour.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/text/Codec.h"
#include "tests/platform/TestLocales.h"
#include "platform/time/Clock.h"
#include "tests/script/ScriptTestHost.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

// Failure messages and comparisons go through UTF-8 so that a mismatch prints as readable text.
std::string U8(const std::u16string& s) { return kel::Utf16ToUtf8(s); }

// Pins the subtype as well as the printed value: `32767 + 1` has to come back as Long, not merely
// print 32768. Null and Empty leave nothing after the bar.
struct ExprCase {
  const char16_t* expr;
  const char16_t* result;  // TypeName "|" text
};

// Each expression is logged as TypeName(e) & "|" & e.
void ExpectExpressions(const std::vector<ExprCase>& cases) {
  // The cases share one script, one line each, so variables would carry over from case to case;
  // `neverSet` has to stay unassigned in the whole table. An expression is evaluated twice, once
  // for its type name and once for its text.
  std::u16string script;
  // The brackets round the second copy matter because `&` binds tighter than comparisons. Without
  // them `1 = 1.0` would be read as `(... & "|" & 1) = 1.0` and log a Boolean instead of the
  // joined text.
  for (const auto& c : cases) script += u"Log TypeName(" + std::u16string(c.expr) + u") & \"|\" & (" + c.expr + u")\n";
  const ScriptRun run = RunScript(script);
  ASSERT_EQ(run.parse, S_OK);
  // Script lines count from 0 and each case takes one line, so the reported number is also the
  // index of the failing case in the table.
  for (const auto& e : run.errors) ADD_FAILURE() << "line " << e.line << ": " << U8(e.description) << " in " << U8(e.lineText);
  // A runtime error ends the script and leaves the log short, so the sizes must agree before the
  // loop below indexes the log by case number.
  ASSERT_EQ(run.log.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(U8(run.log[i]), U8(cases[i].result)) << U8(cases[i].expr);
}

// Results widen when the narrower type can't hold them: Integer is 16 bits, so `32767 + 1` becomes
// Long, and Long overflow becomes Double. A hex literal that fits 16 bits is an Integer bit
// pattern, hence `&HFFFF` is -1 while `&H10000` is Long 65536.
TEST(ScriptEngineTest, OperatorsFollowTheLanguagesTypeRules) {
  ExpectExpressions({
      {u"1 + 2", u"Integer|3"},
      {u"32767 + 1", u"Long|32768"},
      {u"2147483647 + 1", u"Double|2147483648"},
      {u"\"1\" + 2", u"Double|3"},
      {u"\"a\" + \"b\"", u"String|ab"},
      {u"\"a\" & 1", u"String|a1"},
      {u"Null & \"x\"", u"String|x"},
      {u"Null + 1", u"Null|"},
      {u"1.5 + 1", u"Double|2.5"},
      {u"7 \\ 2", u"Integer|3"},
      {u"7.5 \\ 2", u"Long|4"},
      {u"7 Mod 3", u"Integer|1"},
      {u"-7 Mod 3", u"Integer|-1"},
      {u"10 / 4", u"Double|2.5"},
      {u"2 ^ 10", u"Double|1024"},
      {u"-2 ^ 2", u"Double|-4"},
      {u"2 + 3 * 4", u"Integer|14"},
      {u"(2 + 3) * 4", u"Integer|20"},
      {u"&HFF", u"Integer|255"},
      {u"&HFFFF", u"Integer|-1"},
      {u"&H10000", u"Long|65536"},
      {u"&O17", u"Integer|15"},
      {u"5 And 3", u"Integer|1"},
      {u"3 Xor 5", u"Integer|6"},
      {u"4 Or 1", u"Integer|5"},
      {u"True And False", u"Boolean|False"},
      {u"True Or Null", u"Boolean|True"},
      {u"False And Null", u"Boolean|False"},
      {u"Not 0", u"Integer|-1"},
      {u"Not True", u"Boolean|False"},
      {u"Not 1 = 2", u"Boolean|True"},
      {u"1 = 1.0", u"Boolean|True"},
      {u"\"abc\" < \"abd\"", u"Boolean|True"},
      {u"\"a\" = \"A\"", u"Boolean|False"},
      {u"Empty = 0", u"Boolean|True"},
      {u"Empty = \"\"", u"Boolean|True"},
      {u"1 < \"a\"", u"Boolean|True"},
      {u"1 = Null", u"Null|"},
      {u"\"x\" & True", u"String|xTrue"},
      {u"0.1 + 0.2", u"Double|0.3"},
      {u"1E+20 * 1", u"Double|1E+20"},
      {u"#1/1/2024# + 1", u"Date|1/2/2024"},
      {u"#1/2/2024# - #1/1/2024#", u"Double|1"},
      {u"vbCrLf = Chr(13) & Chr(10)", u"Boolean|True"},
      {u"IsEmpty(neverSet)", u"Boolean|True"},
      {u"Nothing Is Nothing", u"Boolean|True"},
      {u"1 <> 2", u"Boolean|True"},
      {u"\"a\" <> \"a\"", u"Boolean|False"},
      {u"2 > 1", u"Boolean|True"},
      {u"\"b\" >= \"a\"", u"Boolean|True"},
      {u"2 <= 1", u"Boolean|False"},
      {u"5 - 7", u"Integer|-2"},
      {u"Empty", u"Empty|"},
      {u"True", u"Boolean|True"},
      {u"False", u"Boolean|False"},
      {u"\"it\"\"s\"", u"String|it\"s"},
      {u"1.5E3", u"Double|1500"},
      {u".25", u"Double|0.25"},
      {u"#3/15/2024 1:45:30 PM#", u"Date|3/15/2024 1:45:30 PM"},
      {u"vbCr & vbLf = vbCrLf", u"Boolean|True"},
      {u"AscW(vbCr) & AscW(vbLf) & AscW(vbTab)", u"String|13109"},
      {u"Len(vbNullString)", u"Long|0"},
      {u"vbGeneralDate & vbLongDate & vbShortDate & vbLongTime & vbShortTime", u"String|01234"},
  });
}

TEST(ScriptEngineTest, ClockFunctionsReadThePinnedClockInLocalTime) {
  // Berlin is one hour ahead of UTC on this date, as summer time starts at the end of March, so
  // 13:45:30 UTC must read as 2:45:30 PM.
  ScopedTimeZone berlin("Europe/Berlin");
  // The value is seconds scaled to microseconds. The clock has to stand still because `Date + Time
  // = Now` reads it three times; on a running clock a second could pass between the reads and make
  // the comparison false.
  kel::ScopedFixedClock at(int64_t{1710510330} * 1000000);  // 2024-03-15 13:45:30 UTC
  ExpectExpressions({
      {u"Now", u"Date|3/15/2024 2:45:30 PM"},
      {u"Date", u"Date|3/15/2024"},
      {u"Time", u"Date|2:45:30 PM"},
      {u"Date + Time = Now", u"Boolean|True"},
      {u"DateDiff(\"d\", #3/1/2024#, Date)", u"Long|14"},
  });
}

// Covers positions past the end, empty and Null input, and the subtype of each result. `Mid("abc",
// 9)` gives empty text rather than an error, `Split("")` gives an array with upper bound -1, and
// `Len(Null)` stays Null.
TEST(ScriptEngineTest, BuiltInFunctionsGiveTheDocumentedResults) {
  // Conversions and Round take halves to the even neighbour: 2.5 gives 2, 3.5 gives 4. Int goes
  // down and Fix goes towards zero, so -2.5 gives -3 and -2. Replace with a start position drops
  // the text before it: from position 3, "aXbXc" becomes "b-c". Chr goes through the ANSI code
  // page, where 128 is the euro sign, while ChrW takes the UTF-16 code 8364. VarType 8204 is 8192
  // for an array plus 12 for Variant. `Hex(-1)` is FFFF because -1 is a 16-bit Integer.
  ExpectExpressions({
      {u"Len(\"h\u00E9llo\")", u"Long|5"},
      {u"Len(12345)", u"Long|5"},
      {u"Len(Null)", u"Null|"},
      {u"Mid(\"abcdef\", 2, 3)", u"String|bcd"},
      {u"Mid(\"abcdef\", 4)", u"String|def"},
      {u"Mid(\"abc\", 9)", u"String|"},
      {u"Left(\"abc\", 5)", u"String|abc"},
      {u"Right(\"abcdef\", 2)", u"String|ef"},
      {u"InStr(\"abcabc\", \"c\")", u"Long|3"},
      {u"InStr(4, \"abcabc\", \"c\")", u"Long|6"},
      {u"InStr(1, \"ABC\", \"b\", 1)", u"Long|2"},
      {u"InStr(\"abc\", \"\")", u"Long|1"},
      {u"InStr(\"abc\", \"x\")", u"Long|0"},
      {u"InStrRev(\"abcabc\", \"b\")", u"Long|5"},
      {u"InStrRev(\"abcabc\", \"b\", 4)", u"Long|2"},
      {u"Replace(\"aXbXc\", \"X\", \"-\")", u"String|a-b-c"},
      {u"Replace(\"aXbxc\", \"x\", \"-\", 1, -1, 1)", u"String|a-b-c"},
      {u"Replace(\"aXbXc\", \"X\", \"-\", 1, 1)", u"String|a-bXc"},
      {u"Replace(\"aXbXc\", \"X\", \"-\", 3)", u"String|b-c"},
      {u"Trim(\"  a b  \") & \"|\"", u"String|a b|"},
      {u"LTrim(\"  a \") & \"|\"", u"String|a |"},
      {u"RTrim(\"  a \") & \"|\"", u"String|  a|"},
      {u"UCase(\"ab\u00E9\")", u"String|AB\u00C9"},
      {u"LCase(\"ABC\")", u"String|abc"},
      {u"Join(Split(\"a,b,c\", \",\"), \";\")", u"String|a;b;c"},
      {u"UBound(Split(\"a,b,c\", \",\"))", u"Long|2"},
      {u"UBound(Split(\"\", \",\"))", u"Long|-1"},
      {u"UBound(Split(\"a,b,c\", \",\", 2))", u"Long|1"},
      {u"Split(\"a b\")(1)", u"String|b"},
      {u"LBound(Split(\"a\"))", u"Long|0"},
      {u"Space(3) & \"x\"", u"String|   x"},
      {u"String(3, \"ab\")", u"String|aaa"},
      {u"String(2, 65)", u"String|AA"},
      {u"Chr(65)", u"String|A"},
      {u"Chr(128)", u"String|\u20AC"},
      {u"ChrW(8364)", u"String|\u20AC"},
      {u"Asc(\"A\")", u"Integer|65"},
      {u"AscW(\"\u20AC\")", u"Integer|8364"},
      {u"CStr(1.5)", u"String|1.5"},
      {u"CStr(True)", u"String|True"},
      {u"CLng(2.5)", u"Long|2"},
      {u"CLng(3.5)", u"Long|4"},
      {u"CInt(\"12\")", u"Integer|12"},
      {u"CDbl(\"1.25\")", u"Double|1.25"},
      {u"CBool(\"true\")", u"Boolean|True"},
      {u"CBool(0)", u"Boolean|False"},
      {u"CDate(\"3/15/2024\")", u"Date|3/15/2024"},
      {u"IsNumeric(\"12.5\")", u"Boolean|True"},
      {u"IsNumeric(\"abc\")", u"Boolean|False"},
      {u"IsNumeric(\"\")", u"Boolean|False"},
      {u"IsDate(\"3/15/2024\")", u"Boolean|True"},
      {u"IsDate(\"soon\")", u"Boolean|False"},
      {u"IsNull(Null)", u"Boolean|True"},
      {u"IsObject(Nothing)", u"Boolean|True"},
      {u"IsObject(Context)", u"Boolean|True"},
      {u"IsArray(Split(\"a\"))", u"Boolean|True"},
      {u"TypeName(Split(\"a\"))", u"String|Variant()"},
      {u"TypeName(Nothing)", u"String|Nothing"},
      {u"VarType(\"a\")", u"Integer|8"},
      {u"VarType(Split(\"a\"))", u"Integer|8204"},
      {u"Abs(-3)", u"Integer|3"},
      {u"Int(-2.5)", u"Double|-3"},
      {u"Fix(-2.5)", u"Double|-2"},
      {u"Round(2.5)", u"Double|2"},
      {u"Round(3.5)", u"Double|4"},
      {u"Round(3.14159, 2)", u"Double|3.14"},
      {u"Hex(255)", u"String|FF"},
      {u"Hex(-1)", u"String|FFFF"},
      {u"Hex(65536)", u"String|10000"},
  });
}

// DateDiff counts calendar boundaries crossed, not elapsed time: 10:00:59 to 10:01:00 is one
// minute, December 31 to January 1 is one year, and Saturday March 9 to Sunday March 10 is one
// week.
TEST(ScriptEngineTest, DateFunctionsCountAsTheCalendarDoes) {
  // DateSerial rolls over values out of range: month 13 is January of the next year, and day 0 of
  // March is the last day of February. DateAdd instead clamps to the end of the month, so January
  // 31 plus one month is February 29. Weekday counts from Sunday unless told otherwise, which
  // makes a Friday 6, or 5 when counted from Monday. FormatNumber's third argument drops the
  // leading zero and its fifth the digit grouping.
  ExpectExpressions({
      {u"Year(#3/15/2024#)", u"Integer|2024"},
      {u"Month(#3/15/2024#)", u"Integer|3"},
      {u"Day(#3/15/2024#)", u"Integer|15"},
      {u"Hour(#3/15/2024 1:45:30 PM#)", u"Integer|13"},
      {u"Minute(#3/15/2024 13:45:30#)", u"Integer|45"},
      {u"Second(#3/15/2024 13:45:30#)", u"Integer|30"},
      {u"Weekday(#3/15/2024#)", u"Integer|6"},
      {u"Weekday(#3/15/2024#, vbMonday)", u"Integer|5"},
      {u"WeekdayName(1)", u"String|Sunday"},
      {u"WeekdayName(2, True)", u"String|Mon"},
      {u"WeekdayName(1, False, vbMonday)", u"String|Monday"},
      {u"MonthName(12)", u"String|December"},
      {u"MonthName(1, True)", u"String|Jan"},
      {u"DateSerial(2024, 13, 1)", u"Date|1/1/2025"},
      {u"DateSerial(2024, 3, 0)", u"Date|2/29/2024"},
      {u"DateSerial(99, 1, 1)", u"Date|1/1/1999"},
      {u"DateAdd(\"m\", 1, #1/31/2024#)", u"Date|2/29/2024"},
      {u"DateAdd(\"yyyy\", 1, #2/29/2024#)", u"Date|2/28/2025"},
      {u"DateAdd(\"d\", -1, #3/1/2024#)", u"Date|2/29/2024"},
      {u"DateAdd(\"h\", 25, #1/1/2024#)", u"Date|1/2/2024 1:00:00 AM"},
      {u"DateAdd(\"ww\", 1, #1/1/2024#)", u"Date|1/8/2024"},
      {u"DateDiff(\"d\", #1/1/2024#, #3/1/2024#)", u"Long|60"},
      {u"DateDiff(\"m\", #1/31/2024#, #2/1/2024#)", u"Long|1"},
      {u"DateDiff(\"yyyy\", #12/31/2023#, #1/1/2024#)", u"Long|1"},
      {u"DateDiff(\"n\", #1/1/2024 10:00:59#, #1/1/2024 10:01:00#)", u"Long|1"},
      {u"DateDiff(\"ww\", #3/9/2024#, #3/10/2024#)", u"Long|1"},
      {u"DateDiff(\"d\", #3/2/2024#, #3/1/2024#)", u"Long|-1"},
      {u"FormatDateTime(#3/15/2024#, vbLongDate)", u"String|Friday, March 15, 2024"},
      {u"FormatDateTime(#3/15/2024#, vbShortDate)", u"String|3/15/2024"},
      {u"FormatDateTime(#3/15/2024 13:45:30#, vbShortTime)", u"String|13:45"},
      {u"FormatDateTime(#3/15/2024 13:45:30#, vbLongTime)", u"String|1:45:30 PM"},
      {u"FormatDateTime(#3/15/2024 13:45:30#)", u"String|3/15/2024 1:45:30 PM"},
      {u"FormatNumber(1234.567, 2)", u"String|1,234.57"},
      {u"FormatNumber(-1234.4, 0)", u"String|-1,234"},
      {u"FormatNumber(0.5, 2, 0)", u"String|.50"},
      {u"FormatNumber(1234.5, 1, , , 0)", u"String|1234.5"},
  });
}

TEST(ScriptEngineTest, TextsOfNumbersAndDatesFollowTheUsersLocale) {
  // The locale has to be in place before the script runs. It changes how texts are written and
  // read, so "2,5" converts to 2.5 and doubles to 5, but not the script's own literals: `1.5` and
  // `#3/15/2024#` keep the point and the month-first order.
  ScopedUserLocale german(GermanLocale());
  const ScriptRun run = RunScript(
      u"Log CStr(1.5)\nLog FormatNumber(1234.5, 1)\nLog CDbl(\"2,5\") * 2\nLog FormatDateTime(#3/15/2024#, vbShortDate)\n"
      u"Log MonthName(3)\nLog WeekdayName(2)\nLog CStr(#3/15/2024 13:05:00#)");
  // The streamed message is evaluated only when the assertion fails, which is what makes
  // `errors[0]` valid here.
  ASSERT_TRUE(run.errors.empty()) << U8(run.errors[0].description);
  EXPECT_EQ(U8(run.Joined()), U8(u"1,5|1.234,5|5|15.03.2024|M\u00E4rz|Montag|15.03.2024 13:05:00"));
}

// Each script starts with fresh variables, and several rely on an unset variable being Empty,
// which counts as 0 in arithmetic and as no text in `&`. That is why `s = s & i` needs no initial
// value and the skipped Else branch leaves `c` out of "12".
TEST(ScriptEngineTest, StatementsRunAsWritten) {
  struct Case {
    const char* name;
    const char16_t* script;
    const char16_t* log;
  };
  // After a For loop runs out, the counter holds the first value past the limit: 5 To 1 Step -2
  // logs 531 and leaves -1, and a loop that never runs keeps its start value 3. An error inside a
  // sub without its own handler leaves the sub at once; the caller resumes after the call, so
  // "after" is not logged. In the appending cases the left text is read before the function call
  // changes the variable: `acc = acc & F()` gives "ax", not "resetx".
  const Case cases[] = {
      {"sub with ByRef and ByVal",
       u"Sub Inc(ByRef a, ByVal b)\n a = a + 1 : b = b + 1\nEnd Sub\nx = 1 : y = 1\nInc x, y\nLog x & \",\" & y",
       u"2,1"},
      {"call with parentheses and Call", u"Sub S(a, b)\n Log a & b\nEnd Sub\nCall S(1, 2)\nS 3, 4\nS (5), 6", u"12|34|56"},
      {"recursive function", u"Function Fact(n)\n If n <= 1 Then Fact = 1 Else Fact = n * Fact(n - 1)\nEnd Function\nLog Fact(6)",
       u"720"},
      {"exit function", u"Function F()\n F = 1\n Exit Function\n F = 2\nEnd Function\nLog F()", u"1"},
      {"exit sub", u"Sub S()\n Log 1\n Exit Sub\n Log 2\nEnd Sub\nS", u"1"},
      {"for with negative step", u"For i = 5 To 1 Step -2\n s = s & i\nNext\nLog s & \"/\" & i", u"531/-1"},
      {"for with exit", u"For i = 1 To 10\n If i = 3 Then Exit For\nNext\nLog i", u"3"},
      {"for that never runs", u"For i = 3 To 1\n Log \"x\"\nNext\nLog i", u"3"},
      {"do while", u"i = 0\nDo While i < 3\n i = i + 1\nLoop\nLog i", u"3"},
      {"do until", u"i = 0\nDo Until i >= 4\n i = i + 1\nLoop\nLog i", u"4"},
      {"loop while tests after", u"i = 10\nDo\n i = i + 1\nLoop While i < 5\nLog i", u"11"},
      {"loop until with exit do", u"Do\n i = i + 1\n If i = 7 Then Exit Do\nLoop Until False\nLog i", u"7"},
      {"while wend", u"While n < 2\n n = n + 1\nWend\nLog n", u"2"},
      {"select case",
       u"For Each v In Split(\"1 2 5 x\")\n Select Case v\n Case \"1\", \"2\": Log \"low\"\n Case \"5\"\n  Log \"five\"\n "
       u"Case Else\n  Log \"other\"\n End Select\nNext",
       u"low|low|five|other"},
      {"if elseif else",
       u"For i = 1 To 3\n If i = 1 Then\n  Log \"one\"\n ElseIf i = 2 Then\n  Log \"two\"\n Else\n  Log \"many\"\n End If\nNext",
       u"one|two|many"},
      {"one-line if with several statements", u"If True Then a = 1 : b = 2 Else c = 3\nLog a & b & c", u"12"},
      {"one-line if else", u"If False Then Log \"no\" Else Log \"yes\"", u"yes"},
      {"arrays and redim preserve",
       u"Dim a(2)\na(0) = \"x\" : a(2) = \"z\"\nReDim Preserve a(3)\na(3) = \"w\"\nLog UBound(a) & a(0) & a(1) & a(2) & a(3)",
       u"3xzw"},
      {"two dimensions", u"Dim m(1, 2)\nm(1, 2) = 7\nLog UBound(m, 1) & UBound(m, 2) & m(1, 2)", u"127"},
      {"arrays are copied on assignment", u"Dim a(1)\na(0) = 1\nb = a\nb(0) = 2\nLog a(0) & b(0)", u"12"},
      {"dynamic array", u"Dim d()\nReDim d(1)\nd(1) = \"q\"\nLog d(1)", u"q"},
      {"const", u"Const Limit = 3, Name = \"n\"\nLog Limit & Name", u"3n"},
      {"continuation and comments",
       u"x = 1 + _\n    2 ' a comment\nRem another one\nLog x : Log \"done\" ' trailing", u"3|done"},
      {"names ignore case", u"DIM Total\ntotal = 5\nLOG TOTAL", u"5"},
      {"on error resume next and err",
       u"On Error Resume Next\nx = 1 / 0\nLog Err.Number & \" \" & Err.Description\nErr.Clear\nLog Err.Number\n"
       u"y = CLng(\"abc\")\nLog Err.Number",
       u"11 Division by zero|0|13"},
      {"err raise caught", u"On Error Resume Next\nErr.Raise 1000, \"mine\", \"custom\"\nLog Err.Number & Err.Source & Err.Description",
       u"1000minecustom"},
      {"an error in a sub goes to the caller's handler",
       u"Sub Bad()\n Log \"before\"\n x = 1 / 0\n Log \"after\"\nEnd Sub\nOn Error Resume Next\nBad\nLog Err.Number", u"before|11"},
      {"appending to a text in a loop", u"Function F(i)\n F = \"<\" & i & \">\"\nEnd Function\ns = \"\"\n"
       u"For i = 1 To 3\n s = s & F(i) & Null & \";\"\nNext\nLog s", u"<1>;<2>;<3>;"},
      {"appending to a text a called function changes",
       u"Function F()\n acc = \"reset\"\n F = \"x\"\nEnd Function\nacc = \"a\"\nacc = acc & F()\nLog acc", u"ax"},
      {"appending to a parameter bound to a changed variable",
       u"Function G()\n x = \"changed\"\n G = \"!\"\nEnd Function\nSub S(ByRef t)\n t = t & G()\nEnd Sub\n"
       u"x = \"start\"\nS x\nLog x", u"start!"},
      {"appending to a local", u"Function Build()\n Dim out\n out = \"\"\n For i = 1 To 3\n  out = out & i\n Next\n"
       u" Build = out\nEnd Function\nLog Build()", u"123"},
      {"for each over an array", u"For Each w In Split(\"p q\")\n Log w\nNext", u"p|q"},
  };
  for (const Case& c : cases) {
    const ScriptRun run = RunScript(c.script);
    // These checks don't stop the test, so one broken statement doesn't hide the results of the
    // cases after it.
    EXPECT_EQ(run.parse, S_OK) << c.name;
    for (const auto& e : run.errors) ADD_FAILURE() << c.name << ": line " << e.line << ": " << U8(e.description);
    // Log lines are joined with a bar, so "2,1" is one Log call and "12|34|56" is three.
    EXPECT_EQ(U8(run.Joined()), U8(c.log)) << c.name;
  }
}

// Both ways to a member are covered: through the named item, as in `Context.Name`, and bare, as in
// `Log`, `Name`, `XML` and `StringResource`, which works because the item is added with global
// members.
TEST(ScriptEngineTest, ObjectsAreReachedThroughTheirDispatchInterface) {
  const ScriptRun run = RunScript(
      u"Log Context.Name\n"
      u"Context.Name = \"renamed\"\n"
      u"Log Name\n"                        // a global member, bare
      u"Log Context.Child.Name\n"          // a member chain
      u"Log Context.Value(13)\n"           // a property get with an argument, by name
      u"Set c = Context.Child\n"
      u"Log c(5) & \" \" & c\n"            // default member with and without an argument
      u"c(2) = \"v\"\n"                    // default member put with an argument
      u"Log Context.Missing(, 2)\n"        // an omitted optional argument
      u"Log StringResource(1065)\n"
      u"Set n = Context.NoChild\n"
      u"Log (n Is Nothing) & \" \" & (c Is c) & \" \" & (c Is Context)\n"
      u"XML = \"<r/>\"\n"
      u"Set c = Nothing\n"
      u"Log CStr(IsObject(c))");
  // Checked before the log, since an error part way through would show up there merely as missing
  // entries.
  ASSERT_TRUE(run.errors.empty()) << U8(run.errors[0].description) << " line " << run.errors[0].line;
  // `Missing` reports the variant type of each argument: the omitted first one arrives as 10
  // (VT_ERROR), the literal 2 as 2 (VT_I2), hence "a:10,b:2". `c` alone yields its default member,
  // the name "child", and `c(5)` the same member with an argument. `NoChild` hands back a null
  // object, which must compare as Nothing, and a variable set to Nothing still counts as an
  // object.
  EXPECT_EQ(U8(run.Joined()),
            U8(u"bag|renamed|child|item13|item5 child|put(2)=v|a:10,b:2|S1065|True True False|True"));
  EXPECT_EQ(U8(run.xml), "<r/>");
}

// `Return` and `ReturnHTML` are ordinary subs here, not keywords. The call has no brackets, so the
// whole concatenation is the single argument: "<a>", 1 and "</a>" are joined before the sub passes
// them to the host.
TEST(ScriptEngineTest, HostPrefixSubsHandBackResults) {
  // A report host defines its result subs ahead of the template's own script.
  const ScriptRun run = RunScript(
      u"Sub Return( pXML )\n Context.XML = pXML\nEnd Sub\nSub ReturnHTML( pHTML )\n Context.HTML = pHTML\nEnd Sub\n"
      u"Return \"<a>\" & 1 & \"</a>\"");
  ASSERT_TRUE(run.errors.empty());
  EXPECT_EQ(U8(run.xml), "<a>1</a>");
}

// Pins what the host is told about an uncaught error. Language errors carry 0x800A0000 plus the
// error number, so Division by zero, 11, is 0x800A000B; an error raised by a host object keeps its
// own code and description, as `Context.Fail` shows.
TEST(ScriptEngineTest, RuntimeErrorsReportSourceDescriptionLineAndText) {
  struct Case {
    const char16_t* script;
    HRESULT scode;
    const char16_t* description;
    ULONG line;
    const char16_t* lineText;
  };
  const Case cases[] = {
      {u"x = 1\n  y = x / 0  \nLog 1", static_cast<HRESULT>(0x800A000B), u"Division by zero", 1, u"  y = x / 0  "},
      {u"Context.Fail", static_cast<HRESULT>(0x80040123), u"bag failed", 0, u"Context.Fail"},
      {u"Log Context.Nope", static_cast<HRESULT>(0x800A01B6), u"Object doesn't support this property or method: 'Nope'", 0,
       u"Log Context.Nope"},
      {u"Set o = Context.NoChild\nLog o.Name", static_cast<HRESULT>(0x800A005B), u"Object variable not set: 'Name'", 1,
       u"Log o.Name"},
      {u"Sub S(a)\nEnd Sub\nS 1, 2", static_cast<HRESULT>(0x800A01C2),
       u"Wrong number of arguments or invalid property assignment: 'S'", 2, u"S 1, 2"},
      {u"Dim a(1)\nLog a(2)", static_cast<HRESULT>(0x800A0009), u"Subscript out of range", 1, u"Log a(2)"},
      {u"Const K = 1\nK = 2", static_cast<HRESULT>(0x800A01F5), u"Illegal assignment: 'K'", 1, u"K = 2"},
      {u"Set x = 5", static_cast<HRESULT>(0x800A01A8), u"Object required", 0, u"Set x = 5"},
      {u"For Each o In Context\nNext", static_cast<HRESULT>(0x800A01C3), u"Object not a collection", 0,
       u"For Each o In Context"},
      {u"Err.Raise 5", static_cast<HRESULT>(0x800A0005), u"Invalid procedure call or argument", 0, u"Err.Raise 5"},
      {u"x = Space(1000000)\nDo\n x = x & x\nLoop", static_cast<HRESULT>(0x800A0007), u"Out of memory", 2, u" x = x & x"},
      {u"x = Space(2000000000)", static_cast<HRESULT>(0x800A0007), u"Out of memory", 0, u"x = Space(2000000000)"},
      {u"Log Null & 1\nLog CStr(Null)", static_cast<HRESULT>(0x800A005E), u"Invalid use of Null", 1, u"Log CStr(Null)"},
      {u"On Error Resume Next\nx = 1 / 0\nOn Error GoTo 0\nx = 2 / 0", static_cast<HRESULT>(0x800A000B),
       u"Division by zero", 3, u"x = 2 / 0"},
  };
  for (const Case& c : cases) {
    const ScriptRun run = RunScript(c.script);
    EXPECT_EQ(run.parse, S_OK) << U8(c.script);
    // The text parses, so the failure appears on connecting. SCRIPT_E_REPORTED means the site has
    // already received the details and the caller need not report them again.
    EXPECT_EQ(run.run, SCRIPT_E_REPORTED) << U8(c.script);
    // One error must reach the site exactly once; the check also protects the access to the first
    // entry below.
    ASSERT_EQ(run.errors.size(), 1u) << U8(c.script);
    const auto& e = run.errors[0];
    EXPECT_EQ(e.scode, c.scode) << U8(c.script);
    EXPECT_EQ(U8(e.description), U8(c.description)) << U8(c.script);
    EXPECT_EQ(e.line, c.line) << U8(c.script);
    EXPECT_EQ(U8(e.lineText), U8(c.lineText)) << U8(c.script);
    EXPECT_FALSE(e.source.empty());
  }
}

// Nothing is rolled back on an error: text logged and properties set on the host before the
// failing line stay as they are, and the lines after it don't run.
TEST(ScriptEngineTest, WorkBeforeARuntimeErrorStaysDone) {
  const ScriptRun run = RunScript(u"Log \"first\"\nXML = \"kept\"\nx = 1 / 0\nLog \"never\"");
  EXPECT_EQ(run.run, SCRIPT_E_REPORTED);
  EXPECT_EQ(U8(run.Joined()), "first");
  EXPECT_EQ(U8(run.xml), "kept");
}

// A text is parsed as a whole before any of it runs, so the valid `Log 1` ahead of a mistake must
// leave no trace in the log.
TEST(ScriptEngineTest, SyntaxErrorsRefuseTheTextAndRunNothing) {
  struct Case {
    const char16_t* script;
    ULONG line;
  };
  const Case cases[] = {
      {u"Log 1\nIf x Then\nLog 2", 2},
      {u"Log 1\nx = (1 + 2", 1},
      {u"Log \"open", 0},
      {u"Sub S()\nLog 1", 1},
      {u"x = 1 +", 0},
      {u"Log 1\nFor i = 1 2\nNext", 1},
      {u"Set o = New Thing", 0},
      {u"Log 1 $ 2", 0},
      {u"Log 1\nClass Thing\nEnd Class", 1},
      {u"Dim WithEvents w", 0},
      {u"With Context\n.Name = 1\nEnd With", 0},
  };
  for (const Case& c : cases) {
    const ScriptRun run = RunScript(c.script);
    EXPECT_EQ(run.parse, OLESCRIPT_E_SYNTAX) << U8(c.script);
    EXPECT_TRUE(run.log.empty()) << U8(c.script);
    ASSERT_EQ(run.errors.size(), 1u) << U8(c.script);
    EXPECT_EQ(run.errors[0].line, c.line) << U8(c.script);
    // The source text lets a host tell a compilation error from a runtime error.
    EXPECT_EQ(U8(run.errors[0].source), "Script compilation error");
  }
}

// A parser that recurses per level could exhaust the stack on such texts, which would end the
// whole test process rather than fail one check. The refusal has to come as an ordinary syntax
// error.
TEST(ScriptEngineTest, TextNestedTooDeeplyIsRefusedWithoutHarm) {
  std::u16string parens = u"x = " + std::u16string(100000, u'(') + u"1" + std::u16string(100000, u')');
  std::u16string ifs;
  for (int i = 0; i < 5000; ++i) ifs += u"If True Then\n";
  std::u16string nots = u"x = " + std::u16string();
  for (int i = 0; i < 100000; ++i) nots += u"Not ";
  nots += u"1";
  // This text has no brackets at all. `&` groups to the left, so 100000 of them form an expression
  // tree just as deep as nested brackets would, and it must be refused too.
  std::u16string chain = u"x = 1";
  for (int i = 0; i < 100000; ++i) chain += u" & 1";
  for (const std::u16string& text : {parens, ifs, nots, chain}) {
    const ScriptRun run = RunScript(text);
    EXPECT_EQ(run.parse, OLESCRIPT_E_SYNTAX);
    ASSERT_EQ(run.errors.size(), 1u);
  }
  // Deep enough for any template.
  std::u16string fine = u"x = " + std::u16string(50, u'(') + u"1" + std::u16string(50, u')') + u"\nLog x";
  EXPECT_EQ(U8(RunScript(fine).Joined()), "1");
}

// These names are not reserved words. They parse like any other name, and using them as functions
// or subs fails at run time with error 13, Type mismatch (0x800A000D).
TEST(ScriptEngineTest, NamesLeftOutOfTheLanguageAreUnknown) {
  const char16_t* const scripts[] = {
      u"Set fs = CreateObject(\"Scripting.FileSystemObject\")",
      u"Set o = GetObject(\"winmgmts:\")",
      u"Execute \"Log 1\"",
      u"x = Eval(\"1 + 1\")",
      u"MsgBox \"hi\"",
      u"x = InputBox(\"name\")",
  };
  for (const char16_t* s : scripts) {
    const ScriptRun run = RunScript(s);
    ASSERT_EQ(run.errors.size(), 1u) << U8(s);
    EXPECT_EQ(run.errors[0].scode, static_cast<HRESULT>(0x800A000D)) << U8(s);
    // Searches within the description instead of comparing it whole, so the name concerned may
    // follow the message.
    EXPECT_NE(run.errors[0].description.find(u"Type mismatch"), std::u16string::npos) << U8(s);
  }
}

// A script that exhausts its steps, time or memory must be ended from outside the language. The
// cases turn on `On Error Resume Next` first, which would pass over an ordinary error and carry
// on.
TEST(ScriptEngineTest, ARunawayScriptEndsWithinTheBudget) {
  using Clock = std::chrono::steady_clock;
  // 64 MiB, small enough for the scripts below to exceed quickly.
  constexpr ULONGLONG kSmallMemory = 64ull << 20;
  // A zero leaves that limit to RunScript's default. `ended` tells the causes apart: E_ABORT for
  // steps or time, E_OUTOFMEMORY for memory.
  struct Case {
    const char* name;
    const char16_t* script;
    ULONGLONG steps;
    ULONG ms;
    ULONGLONG memory;
    HRESULT ended;
  };
  // Memory counts as a total, not per value. One text of 1,000,000 characters takes about 2 MB and
  // fits, but a hundred kept in an array need about 200 MB. The split case starts from a text of
  // 4,000,000 characters and asks for 2,000,001 items, so it is the number of items that weighs.
  const Case cases[] = {
      {"time", u"On Error Resume Next\nDo\nLoop", 0, 300, 0, E_ABORT},
      {"steps", u"On Error Resume Next\nWhile True\n x = x + 1\nWend", 100000, 0, 0, E_ABORT},
      {"a loop inside a sub", u"Sub S()\n Do : Loop\nEnd Sub\nOn Error Resume Next\nS\nLog \"after\"", 0, 300, 0,
       E_ABORT},
      // Each text stops at its own length cap (error 7), which is passed over: the time
      // budget ends it, however long each copy of the text takes.
      {"a doubling text", u"s = \"x\"\nOn Error Resume Next\nDo\n s = s & s\nLoop", 0, 300, 0, E_ABORT},
      {"one array too large", u"On Error Resume Next\nReDim b(16000000)\nLog \"after\"", 0, 0, kSmallMemory,
       E_OUTOFMEMORY},
      {"arrays kept together",
       u"On Error Resume Next\nDim a(9)\nFor i = 0 To 9\n ReDim b(200000)\n a(i) = b\nNext\nLog \"after\"", 0, 0,
       kSmallMemory, E_OUTOFMEMORY},
      {"texts kept together",
       u"On Error Resume Next\nDim a(99)\nFor i = 0 To 99\n a(i) = String(1000000, \"x\")\nNext\nLog \"after\"", 0,
       0, kSmallMemory, E_OUTOFMEMORY},
      {"a split into many items",
       u"On Error Resume Next\ns = Replace(String(2000000, \"x\"), \"x\", \"x,\")\nb = Split(s, \",\")\nLog \"after\"", 0,
       0, kSmallMemory, E_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    const auto start = Clock::now();
    const ScriptRun run = RunScript(c.script, c.steps, c.ms, c.memory);
    // A loose bound that proves the script ends without depending on the speed of the machine; the
    // time limits under test are 300 ms.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << c.name;
    EXPECT_EQ(run.run, SCRIPT_E_REPORTED) << c.name;
    ASSERT_EQ(run.errors.size(), 1u) << c.name;
    // Tells the budgets apart: a memory case that merely ran until its time was up would give
    // E_ABORT and fail here.
    EXPECT_EQ(run.errors[0].scode, c.ended) << c.name;
    // An entry "after" would mean that the script's own handler had survived the end of the
    // budget.
    EXPECT_TRUE(run.log.empty()) << c.name;
  }
  // Within the budget the same kinds of work go through.
  const ScriptRun fits = RunScript(u"Dim a(9)\nFor i = 0 To 9\n ReDim b(20000)\n a(i) = b\nNext\n"
                                   u"s = String(1000000, \"x\")\nLog Len(s) & \" \" & UBound(a(9))",
                                   0, 0, kSmallMemory);
  // Guards against a budget that refuses too much: ten arrays of 20001 elements and a text of
  // 1,000,000 characters fit within the same 64 MiB.
  EXPECT_TRUE(fits.errors.empty());
  EXPECT_EQ(U8(fits.Joined()), "1000000 20000");
}

// Covers the places a script can hold an object: a global variable, a second variable for the same
// object, and an array element.
TEST(ScriptEngineTest, ObjectsAreReleasedWhenTheEngineGoes) {
  // Taken as a baseline, so the test depends on the change and not on the counter starting at
  // zero.
  const int before = TestBag::live;
  const ScriptRun run = RunScript(u"Set a = Context.Child\nSet b = a\nDim arr(1)\nSet arr(0) = Context.Child\nLog Count");
  ASSERT_TRUE(run.errors.empty());
  // `Count` is read while the script still holds its objects. `Set b = a` adds a reference, not an
  // object, so the total is the context plus the two children.
  EXPECT_EQ(U8(run.Joined()), std::to_string(before + 1 + 2));  // the context and two children
  // By now RunScript has released the engine and destroyed its site; a count above the baseline
  // would mean a reference was left behind.
  EXPECT_EQ(TestBag::live, before);
}

}  // namespace
}  // namespace kel::test
