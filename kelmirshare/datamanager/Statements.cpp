#include "kelmirshare/datamanager/Statements.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>
#include <string>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/EmbeddedTexts.h"
#include "platform/dao/JetEscape.h"

namespace QelDataMan {

namespace {

using Table = std::array<CString, kStatementCount>;

// Reads the embedded statement file: "<number><TAB><text>" per line.
Table LoadTable() {
  Table table;
  embedded::ForEachDataLine(embedded::kStatements, [&](std::string_view number, std::string_view raw) {
    int n = std::stoi(std::string(number));
    if (n < 0 || n >= kStatementCount) return;
    std::string body;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == 't') {
        body.push_back('\t');
        ++i;
      } else {
        body.push_back(raw[i]);
      }
    }
    table[static_cast<size_t>(n)] = CString::FromUtf8(body);
  });
  return table;
}

[[noreturn]] void ThrowArgs(const CString& format) {
  throw QelErrDataMan(12000, static_cast<const _com_error*>(nullptr),
                      (CString(u"Statement arguments do not match: ") + format).GetString());
}

bool IsIdentChar(char16_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the SQL written so far ends with an equals sign (blanks after it allowed).
bool EndsWithEquals(const std::u16string& out) {
  size_t e = out.size();
  while (e > 0 && (out[e - 1] == ' ' || out[e - 1] == '\t')) --e;
  return e > 0 && out[e - 1] == '=';
}

// Whether the SQL written so far ends with the word LIKE (blanks after it allowed).
bool EndsWithLike(const std::u16string& out) {
  size_t e = out.size();
  while (e > 0 && (out[e - 1] == ' ' || out[e - 1] == '\t')) --e;
  if (e < 4) return false;
  static const char16_t kLike[] = u"LIKE";
  for (size_t i = 0; i < 4; ++i) {
    char16_t c = out[e - 4 + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char16_t>(c - 'a' + 'A');
    if (c != kLike[i]) return false;
  }
  return e == 4 || !IsIdentChar(out[e - 5]);
}

std::u16string NumberText(long n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(n)).ptr;
  return std::u16string(digits, end);
}

}  // namespace

void embedded::ForEachDataLine(std::string_view text,
                               const std::function<void(std::string_view, std::string_view)>& line) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view one = text.substr(pos, end - pos);
    pos = end + 1;
    if (one.empty() || one[0] == '#') continue;
    size_t tab = one.find('\t');
    if (tab != std::string_view::npos) line(one.substr(0, tab), one.substr(tab + 1));
  }
}

const CString& GetStatement(QueryConst n) {
  static const Table table = LoadTable();
  static const CString empty;
  if (n < 0 || n >= kStatementCount) return empty;
  return table[static_cast<size_t>(n)];
}

BoundSql BuildStatement(const CString& format, std::initializer_list<SqlArg> args, bool bind) {
  BoundSql result;
  std::u16string out;
  out.reserve(static_cast<size_t>(format.GetLength()) + 64);
  auto next = args.begin();
  auto take = [&]() -> const SqlArg& {
    if (next == args.end()) ThrowArgs(format);
    return *next++;
  };

  // The literal being read: as written (quotes doubled), its value, and whether a
  // value of the caller went into it.
  char16_t quote = 0;
  bool like = false;
  bool filled = false;
  std::u16string litWritten;  // escaped form, for the SQL text
  std::u16string litValue;    // plain value, for a bound parameter

  std::u16string_view f = format.View();
  for (size_t i = 0; i < f.size(); ++i) {
    char16_t c = f[i];
    if (c == '%' && i + 1 < f.size()) {
      char16_t conv = f[i + 1];
      ++i;
      if (conv == '%') {
        (quote ? litWritten : out) += u'%';
        if (quote) litValue += u'%';
        continue;
      }
      const SqlArg& a = take();
      if (conv == 'd') {
        if (a.GetKind() != SqlArg::Number) ThrowArgs(format);
        if (quote) {
          const std::u16string n = NumberText(a.GetNumber());
          litWritten += n;
          litValue += n;
          filled = true;
        } else if (bind && EndsWithEquals(out) && a.GetNumber() == static_cast<int32_t>(a.GetNumber())) {
          // A number compared or assigned is bound: the statement's text stays the
          // same from one use to the next, so it is prepared once.
          out += u'?';
          result.params.push_back(kel::dao::Value::Long(static_cast<int32_t>(a.GetNumber())));
        } else {
          out += NumberText(a.GetNumber());
        }
      } else if (conv == 'c') {
        if (a.GetKind() != SqlArg::Letter || !IsIdentChar(a.GetLetter())) ThrowArgs(format);
        (quote ? litWritten : out) += a.GetLetter();
        if (quote) litValue += a.GetLetter();
      } else if (conv == 's') {
        CString text = a.GetKind() == SqlArg::Number ? CString(NumberText(a.GetNumber())) : a.GetText();
        if (a.GetKind() == SqlArg::Letter) ThrowArgs(format);
        if (!quote) {
          // A fragment built by the program.
          out += text.View();
        } else {
          if (like) text = kel::dao::EscapeLikePattern(text);
          litValue += text.View();
          litWritten += (quote == '\'' ? kel::dao::EscapeSingleQuoted(text) : kel::dao::EscapeDoubleQuoted(text)).View();
          filled = true;
        }
      } else {
        ThrowArgs(format);
      }
      continue;
    }
    if (!quote) {
      if (c == '\'' || c == '"') {
        quote = c;
        like = EndsWithLike(out);
        filled = false;
        litWritten.clear();
        litValue.clear();
      } else {
        // The text up to the next placeholder or literal is copied in one go (found
        // by a plain scan: find_first_of tries each of the three characters at
        // every unit).
        size_t end = i + 1;
        while (end < f.size() && f[end] != u'%' && f[end] != u'\'' && f[end] != u'"') ++end;
        out.append(f.substr(i, end - i));
        i = end - 1;
      }
      continue;
    }
    // Inside a literal.
    if (c == quote) {
      if (i + 1 < f.size() && f[i + 1] == quote) {  // a doubled quote stands for one
        litWritten += c;
        litWritten += c;
        litValue += c;
        ++i;
        continue;
      }
      if (bind && filled) {
        out += u'?';
        result.params.push_back(kel::dao::Value::Text(CString(litValue)));
      } else {
        out += quote;
        out += litWritten;
        out += quote;
      }
      quote = 0;
      continue;
    }
    litWritten += c;
    litValue += c;
  }
  if (quote || next != args.end()) ThrowArgs(format);
  result.sql = CString(out);
  return result;
}

CString FormatStatement(QueryConst n, std::initializer_list<SqlArg> args) {
  return BuildStatement(GetStatement(n), args, false).sql;
}

BoundSql BindStatement(QueryConst n, std::initializer_list<SqlArg> args) {
  return BuildStatement(GetStatement(n), args, true);
}

}  // namespace QelDataMan
