// The report script language's reader: text to tokens to the syntax tree of VbsCore.h.
// Statements end at a line break or ':'; " _" at a line's end continues it; "'" and
// Rem start comments. Sub and Function are declared at the script's top level only.
#include <cmath>
#include <cstdlib>

#include "platform/script/VbsCore.h"
#include "platform/text/Codec.h"

namespace kel::vbs {

// Makes the keys by which names and keywords are compared without regard to case. It works one
// UTF-16 unit at a time, so the length stays the same.
std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = kel::ToLower(c);
  return out;
}

namespace {

// End is a statement's end, from a line break or ':'; Eof stands once, as the last token.
enum class T : uint8_t { Ident, Number, String, Date, Punct, End, Eof };

struct Token {
  T type = T::Eof;
  std::u16string text;  // Ident: as written; Punct: the operator; String: the value
  std::u16string key;   // Ident: lower case
  Value value;          // Number, Date
  int line = 0;
  // Tells "Foo (a)" from "Foo(a)" and "a .b" from "a.b", which the parser reads differently.
  bool spaceBefore = false;
};

// The one way out for errors of the lexer and the parser. The compile flag makes the site's report
// call it a compilation error. An empty what adds no quoted text to the description.
[[noreturn]] void Syntax(int line, HRESULT number, const std::u16string& what = {}) {
  ScriptError e;
  e.number = number;
  e.description = ErrorText(number);
  if (!what.empty()) e.description += u": '" + what + u"'";
  e.line = line;
  e.compile = true;
  throw e;
}

// An underscore may stand inside a name but not start one, which leaves a lone '_' free to mean
// line continuation.
bool IsIdentStart(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c > 127; }
bool IsIdentChar(char16_t c) { return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '_'; }

// Picks the smallest type that holds the value: 32767 is an Integer, 32768 a Long, 3000000000 a
// Double. A minus sign is a token of its own, so "-32768" is the Long 32768 negated afterwards.
Value IntegerLiteral(int64_t v) {
  if (v >= -32768 && v <= 32767) return Value::Integer(static_cast<int16_t>(v));
  if (v >= INT32_MIN && v <= INT32_MAX) return Value::Long(static_cast<int32_t>(v));
  return Value::Double(static_cast<double>(v));
}

// Turns the whole text into tokens before any parsing. Comments, blanks and continuations leave no
// token; they show only in line numbers and spaceBefore.
std::vector<Token> Lex(const std::u16string& s, int firstLine) {
  std::vector<Token> out;
  int line = firstLine;
  size_t i = 0;
  const size_t n = s.size();
  bool space = false;
  // Stamps the token with the current line and uses up the pending space flag, so spaceBefore
  // speaks only of the gap just before this token.
  auto push = [&](Token t) {
    t.line = line;
    t.spaceBefore = space;
    space = false;
    out.push_back(std::move(t));
  };
  auto endStatement = [&]() {
    // Runs of breaks and colons collapse into one End, so "a :: b" has a single End between a and
    // b. After "a:" the line break adds none, so an End alone does not tell whether the line is
    // over.
    if (out.empty() || out.back().type != T::End) push(Token{T::End});
  };
  while (i < n) {
    const char16_t c = s[i];
    if (c == ' ' || c == '\t' || c == 0xA0) {
      ++i;
      space = true;
      continue;
    }
    if (c == '\r' || c == '\n') {
      // Called before the line number goes up, so the End carries the line it closes;
      // ParseLineStatements relies on that.
      endStatement();
      if (c == '\r' && i + 1 < n && s[i + 1] == '\n') ++i;
      ++i;
      ++line;
      continue;
    }
    if (c == ':') {
      endStatement();
      ++i;
      continue;
    }
    if (c == '\'') {
      while (i < n && s[i] != '\r' && s[i] != '\n') ++i;
      continue;
    }
    // Reached only when the '_' is not part of a name: "foo_" is one identifier, so a continuation
    // needs a space after a name. No End is pushed, and the statement simply runs on into the next
    // line.
    if (c == '_' && (i + 1 >= n || !IsIdentChar(s[i + 1]))) {
      // A continuation: the rest of the line must be blank.
      size_t j = i + 1;
      while (j < n && (s[j] == ' ' || s[j] == '\t')) ++j;
      if (j < n && s[j] != '\r' && s[j] != '\n') Syntax(line, 1032, u"_");
      if (j < n && s[j] == '\r' && j + 1 < n && s[j + 1] == '\n') ++j;
      i = j + 1;
      // Counted like a real line break, so later tokens and errors keep their true line.
      ++line;
      space = true;
      continue;
    }
    if (c == '"') {
      std::u16string text;
      ++i;
      for (;;) {
        // A string has to close on the line it opens on.
        if (i >= n || s[i] == '\r' || s[i] == '\n') Syntax(line, 1033);
        if (s[i] == '"') {
          // A doubled quote stands for one quote in the value: "a""b" is the four characters a,
          // quote, quote, b in the source between its delimiters, and three in the value.
          if (i + 1 < n && s[i + 1] == '"') {
            text += u'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        text += s[i++];
      }
      Token t{T::String};
      t.text = std::move(text);
      push(std::move(t));
      continue;
    }
    if (c == '#') {
      const size_t close = s.find(u'#', i + 1);
      const size_t eol = s.find_first_of(u"\r\n", i + 1);
      // Both marks of a date must be on one line; without this check a stray '#' would pair with
      // one further down.
      if (close == std::u16string::npos || (eol != std::u16string::npos && eol < close)) Syntax(line, 1002);
      double d = 0;
      // Date literals are written in the English (US) form, whatever the user's locale.
      if (!kel::ParseOleDate(s.substr(i + 1, close - i - 1), 0x0409, &d)) Syntax(line, 1002);
      Token t{T::Date};
      t.value = Value::Date(d);
      push(std::move(t));
      i = close + 1;
      continue;
    }
    // An '&' directly before h or o starts a literal, so joining text to a name that begins with
    // one of these letters needs a space after the '&'.
    if (c == '&' && i + 1 < n && (s[i + 1] == 'h' || s[i + 1] == 'H' || s[i + 1] == 'o' || s[i + 1] == 'O')) {
      const bool hex = s[i + 1] == 'h' || s[i + 1] == 'H';
      size_t j = i + 2;
      uint64_t v = 0;
      size_t digits = 0;
      for (; j < n; ++j) {
        const int d = kel::HexDigitValue(s[j]);
        if (d < 0 || (!hex && d > 7)) break;
        v = v * (hex ? 16 : 8) + static_cast<unsigned>(d);
        // Eight hexadecimal digits fill 32 bits exactly; eleven octal digits can reach 33 bits, so
        // the range check below is still needed: &O40000000000 is 2^32 and overflows. Leading
        // zeros count as digits too.
        if (++digits > (hex ? 8u : 11u)) Syntax(line, 6);
      }
      if (digits == 0) Syntax(line, 1002);
      if (j < n && s[j] == '&') ++j;  // a Long suffix
      // A hexadecimal or octal literal is the bits of an Integer when it fits 16 bits,
      // else of a Long (&HFFFF is -1).
      Token t{T::Number};
      if (v <= 0xFFFF)
        t.value = Value::Integer(static_cast<int16_t>(static_cast<uint16_t>(v)));
      else if (v <= 0xFFFFFFFFull)
        t.value = Value::Long(static_cast<int32_t>(static_cast<uint32_t>(v)));
      else
        Syntax(line, 6);
      push(std::move(t));
      i = j;
      continue;
    }
    // A leading point needs a digit after it, else it is the dot of a member access.
    if ((c >= '0' && c <= '9') || (c == '.' && i + 1 < n && s[i + 1] >= '0' && s[i + 1] <= '9')) {
      size_t j = i;
      bool real = false;
      while (j < n && s[j] >= '0' && s[j] <= '9') ++j;
      if (j < n && s[j] == '.') {
        real = true;
        ++j;
        while (j < n && s[j] >= '0' && s[j] <= '9') ++j;
      }
      if (j < n && (s[j] == 'e' || s[j] == 'E')) {
        size_t k = j + 1;
        if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
        // The exponent is taken only when a digit follows, with or without a sign. In "1e" the
        // number is 1, and e starts a name.
        if (k < n && s[k] >= '0' && s[k] <= '9') {
          real = true;
          j = k;
          while (j < n && s[j] >= '0' && s[j] <= '9') ++j;
        }
      }
      std::string ascii;
      for (size_t k = i; k < j; ++k) ascii += static_cast<char>(s[k]);
      Token t{T::Number};
      const double d = std::strtod(ascii.c_str(), nullptr);
      // A point or an exponent makes the literal a Double even when its value is whole: 100 is an
      // Integer, but 100. and 1e2 are Doubles.
      if (!real && d < 9.3e18)
        t.value = IntegerLiteral(std::strtoll(ascii.c_str(), nullptr, 10));
      else
        t.value = Value::Double(d);
      if (j < n && (s[j] == '#' || s[j] == '!' || s[j] == '@')) ++j;
      else if (j < n && (s[j] == '%' || s[j] == '&')) {
        ++j;
      }
      push(std::move(t));
      i = j;
      continue;
    }
    if (IsIdentStart(c) || c == '[') {
      size_t j = i;
      std::u16string name;
      if (c == '[') {
        const size_t close = s.find(u']', i);
        if (close == std::u16string::npos) Syntax(line, 1010);
        name = s.substr(i + 1, close - i - 1);
        j = close + 1;
      } else {
        while (j < n && IsIdentChar(s[j])) ++j;
        name = s.substr(i, j - i);
        // A type suffix of an old-style name is not part of it.
      }
      std::u16string key = Lower(name);
      // Rem is recognised only as a whole word, so "remark" stays a name. Text up to the line
      // break is dropped, and the break itself is left to end the statement.
      if (key == u"rem" && c != '[') {
        while (j < n && s[j] != '\r' && s[j] != '\n') ++j;
        i = j;
        continue;
      }
      Token t{T::Ident};
      t.text = std::move(name);
      t.key = std::move(key);
      push(std::move(t));
      i = j;
      continue;
    }
    // Tried before the single characters, or "<=" would come out as two tokens. The spellings "=<"
    // and "=>" are turned into "<=" and ">=", so the parser knows one form of each.
    static const char16_t* const kTwo[] = {u"<=", u">=", u"<>", u"=<", u"=>"};
    Token t{T::Punct};
    for (const char16_t* two : kTwo) {
      if (i + 1 < n && s[i] == two[0] && s[i + 1] == two[1]) {
        t.text = two;
        if (t.text == u"=<") t.text = u"<=";
        if (t.text == u"=>") t.text = u">=";
        break;
      }
    }
    if (!t.text.empty()) {
      i += 2;
      push(std::move(t));
      continue;
    }
    if (std::u16string_view(u"+-*/\\^&=<>(),.").find(c) == std::u16string_view::npos) Syntax(line, 1032, std::u16string(1, c));
    t.text = std::u16string(1, c);
    ++i;
    push(std::move(t));
  }
  // Makes sure the last statement has its End even when the text stops without a line break. The
  // Eof pushed next is what Peek falls back on when asked beyond the end.
  endStatement();
  Token eof{T::Eof};
  eof.line = line;
  out.push_back(std::move(eof));
  return out;
}

// These words cannot name variables, procedures or parameters. Some, such as class and with, have
// no statement here and are refused with error 1024 when they start one. Member names after a dot
// are not checked against the list.
bool IsReserved(const std::u16string& k) {
  static const char16_t* const kWords[] = {
      u"and", u"or", u"not", u"xor", u"eqv", u"imp", u"is", u"mod", u"if", u"then", u"else", u"elseif",
      u"end", u"sub", u"function", u"dim", u"redim", u"preserve", u"const", u"set", u"call", u"do",
      u"loop", u"while", u"wend", u"until", u"for", u"to", u"step", u"next", u"each", u"in", u"exit",
      u"select", u"case", u"on", u"error", u"resume", u"goto", u"byval", u"byref", u"true", u"false",
      u"empty", u"null", u"nothing", u"new", u"option", u"private", u"public", u"class", u"with", u"let", u"get",
      u"property"};
  for (const char16_t* w : kWords)
    if (k == w) return true;
  return false;
}

// A recursive descent parser. Its place in the text is m_pos alone, so stepping back is a matter
// of setting it. Methods take the tokens they recognise and leave the first one that is not theirs
// to the caller.
class Parser {
 public:
  Parser(std::vector<Token> tokens, Program* program) : m_t(std::move(tokens)), m_program(program) {}

  void ParseProgram() {
    SkipEnds();
    while (Peek().type != T::Eof) {
      // Private and Public also declare variables, so the word after them decides. Before a
      // procedure the prefix is dropped; otherwise the word is left for ParseStatement, which
      // treats it like Dim.
      if (IsKey(u"sub") || IsKey(u"function") ||
          ((IsKey(u"private") || IsKey(u"public")) && (IsKeyAt(1, u"sub") || IsKeyAt(1, u"function")))) {
        if (IsKey(u"private") || IsKey(u"public")) Next();
        ParseProcedure();
      } else if (IsKey(u"option")) {
        Next();
        ExpectKey(u"explicit");
        EndOfStatement();
      } else {
        ParseStatement(m_program->body, false);
      }
      SkipEnds();
    }
  }

 private:
  // Asking beyond the end gives the Eof token again, so looking ahead needs no bounds check. The
  // vector is not changed after construction, so a reference from Peek stays valid across Next.
  const Token& Peek(size_t ahead = 0) const { return m_t[std::min(m_pos + ahead, m_t.size() - 1)]; }
  const Token& Next() { return m_t[std::min(m_pos++, m_t.size() - 1)]; }
  bool IsKey(const char16_t* k) const { return Peek().type == T::Ident && Peek().key == k; }
  bool IsKeyAt(size_t ahead, const char16_t* k) const {
    return Peek(ahead).type == T::Ident && Peek(ahead).key == k;
  }
  bool IsPunct(const char16_t* p) const { return Peek().type == T::Punct && Peek().text == p; }
  // Else counts as an end because on a one-line If it closes the statement before it: in "If a
  // Then Foo Else Bar", Foo has no arguments.
  bool AtEnd() const { return Peek().type == T::End || Peek().type == T::Eof || IsKey(u"else"); }
  void SkipEnds() {
    while (Peek().type == T::End) Next();
  }
  [[noreturn]] void Expected(HRESULT number) {
    const Token& t = Peek();
    // An End or Eof has no text worth quoting, so the message then stands without the quoted part.
    Syntax(t.line, number, t.type == T::End || t.type == T::Eof ? std::u16string() : t.text);
  }
  void ExpectKey(const char16_t* k, HRESULT number = 1002) {
    if (!IsKey(k)) Expected(number);
    Next();
  }
  void ExpectPunct(const char16_t* p, HRESULT number) {
    if (!IsPunct(p)) Expected(number);
    Next();
  }
  void EndOfStatement() {
    if (Peek().type == T::End) {
      Next();
      return;
    }
    // The end of the text also ends a statement, but it is not consumed, so the loops that test
    // for it still see it.
    if (Peek().type == T::Eof) return;
    Expected(1025);
  }
  std::u16string Identifier(std::u16string* key) {
    const Token& t = Peek();
    if (t.type != T::Ident || IsReserved(t.key)) Expected(1010);
    Next();
    *key = t.key;
    return t.text;
  }

  // Reads from the word Sub or Function through its End line. The parameter list may be missing
  // altogether, and a parameter may carry empty parentheses, which are read and dropped.
  void ParseProcedure() {
    auto p = std::make_unique<Procedure>();
    p->isFunction = Peek().key == u"function";
    p->line = Peek().line;
    Next();
    p->name = Identifier(&p->key);
    if (IsPunct(u"(")) {
      Next();
      if (!IsPunct(u")")) {
        for (;;) {
          Param param;
          if (IsKey(u"byval")) {
            param.byVal = true;
            Next();
          } else if (IsKey(u"byref")) {
            Next();
          }
          param.name = Identifier(&param.key);
          if (IsPunct(u"(")) {
            Next();
            ExpectPunct(u")", 1006);
          }
          p->params.push_back(std::move(param));
          if (!IsPunct(u",")) break;
          Next();
        }
      }
      ExpectPunct(u")", 1006);
    }
    EndOfStatement();
    const char16_t* closer = p->isFunction ? u"function" : u"sub";
    for (;;) {
      SkipEnds();
      if (Peek().type == T::Eof) Syntax(Peek().line, p->isFunction ? 1050 : 1051);
      // Only the matching word closes the body. An End Sub inside a Function reaches
      // ParseStatement, where the reserved word End gives error 1024.
      if (IsKey(u"end") && IsKeyAt(1, closer)) {
        Next();
        Next();
        EndOfStatement();
        break;
      }
      if (IsKey(u"sub") || IsKey(u"function")) Expected(1024);
      ParseStatement(p->body, true);
    }
    // Keys are in lower case, so Foo and FOO clash. The check comes after the body, so an error
    // inside the body is reported first; the duplicate is reported on the line of the second
    // definition.
    for (const auto& q : m_program->procedures)
      if (q->key == p->key) Syntax(p->line, 1041, p->name);
    m_program->procedures.push_back(std::move(p));
  }

  // Parses statements into b until one of the closing keywords (not consumed).
  void ParseBlockUntil(Block& b, bool inProc, std::initializer_list<const char16_t*> closers) {
    for (;;) {
      SkipEnds();
      if (Peek().type == T::Eof) Syntax(Peek().line, 1002);
      for (const char16_t* c : closers) {
        // A plain entry is one keyword, such as loop; "!if" stands for the pair End If. A lone End
        // therefore does not close a block. The closer stays unread, because the caller may have
        // to tell Else from ElseIf.
        if (c[0] == '!') {  // "end x"
          if (IsKey(u"end") && IsKeyAt(1, c + 1)) return;
        } else if (IsKey(c)) {
          return;
        }
      }
      ParseStatement(b, inProc);
    }
  }

  void ParseStatement(Block& b, bool inProc) {
    // Counts this statement while its blocks are read, so blocks within blocks add up towards the
    // limit.
    Nesting nesting(*this);
    auto s = std::make_unique<Stmt>();
    s->line = Peek().line;
    const Token& t = Peek();
    if (t.type != T::Ident) Expected(1024);
    // This reference stays good through the whole chain of tests, even after Next has moved on.
    const std::u16string& k = t.key;
    if (k == u"dim" || k == u"redim" || k == u"private" || k == u"public") {
      Next();
      s->kind = k == u"redim" ? St::ReDim : St::Dim;
      if (s->kind == St::ReDim && IsKey(u"preserve")) {
        Next();
        s->preserve = true;
      }
      for (;;) {
        DimItem d;
        d.name = Identifier(&d.key);
        if (IsPunct(u"(")) {
          Next();
          // Dim a() leaves bounds empty and differs from Dim a by isArray alone. ReDim needs at
          // least one bound, which is checked below.
          d.isArray = true;
          if (!IsPunct(u")")) {
            for (;;) {
              d.bounds.push_back(ParseExpr());
              if (!IsPunct(u",")) break;
              Next();
            }
          }
          ExpectPunct(u")", 1006);
        }
        if (s->kind == St::ReDim && d.bounds.empty()) Expected(1005);
        s->dims.push_back(std::move(d));
        if (!IsPunct(u",")) break;
        Next();
      }
    } else if (k == u"const") {
      Next();
      s->kind = St::Const;
      for (;;) {
        DimItem d;
        d.name = Identifier(&d.key);
        ExpectPunct(u"=", 1011);
        // A constant's value is stored as the first and only entry of bounds; no field of its own
        // exists for it.
        d.bounds.push_back(ParseExpr());
        s->dims.push_back(std::move(d));
        if (!IsPunct(u",")) break;
        Next();
      }
    } else if (k == u"set") {
      Next();
      s->kind = St::Set;
      s->target = ParseTarget();
      ExpectPunct(u"=", 1011);
      s->value = ParseExpr();
    } else if (k == u"call") {
      Next();
      s->kind = St::Call;
      s->target = ParseTarget();
    } else if (k == u"if") {
      ParseIf(*s, inProc);
      b.push_back(std::move(s));
      return;  // a one-line If has taken its line end
    } else if (k == u"select") {
      Next();
      ExpectKey(u"case");
      s->kind = St::Select;
      s->value = ParseExpr();
      EndOfStatement();
      SkipEnds();
      // Each Case adds one entry to caseValues and one to blocks, so equal positions belong
      // together. Case Else leaves its list of values empty, which a plain Case cannot do because
      // it needs an expression.
      while (IsKey(u"case")) {
        Next();
        std::vector<ExprPtr> values;
        if (IsKey(u"else")) {
          Next();
        } else {
          for (;;) {
            values.push_back(ParseExpr());
            if (!IsPunct(u",")) break;
            Next();
          }
        }
        // The line end is optional, so the first statement may follow the values on the same line.
        if (Peek().type == T::End) Next();
        s->caseValues.push_back(std::move(values));
        s->blocks.emplace_back();
        ParseBlockUntil(s->blocks.back(), inProc, {u"case", u"!select"});
      }
      ExpectKey(u"end");
      ExpectKey(u"select");
    } else if (k == u"do") {
      Next();
      s->kind = St::Do;
      if (IsKey(u"while") || IsKey(u"until")) {
        s->untilLoop = Next().key == u"until";
        s->conds.push_back(ParseExpr());
      }
      EndOfStatement();
      s->blocks.emplace_back();
      ParseBlockUntil(s->blocks.back(), inProc, {u"loop"});
      Next();
      if (IsKey(u"while") || IsKey(u"until")) {
        // A Do loop takes its condition at the top or after Loop, not both. With neither, conds
        // stays empty and the loop has no test of its own.
        if (!s->conds.empty()) Expected(1025);
        s->untilLoop = Next().key == u"until";
        s->testFirst = false;
        s->conds.push_back(ParseExpr());
      }
    } else if (k == u"while") {
      Next();
      // While...Wend becomes the same kind of node as Do While...Loop, so nothing after the parser
      // has to know of it.
      s->kind = St::Do;
      s->conds.push_back(ParseExpr());
      EndOfStatement();
      s->blocks.emplace_back();
      ParseBlockUntil(s->blocks.back(), inProc, {u"wend"});
      Next();
    } else if (k == u"for") {
      Next();
      if (IsKey(u"each")) {
        Next();
        s->kind = St::ForEach;
        s->var = Identifier(&s->varKey);
        ExpectKey(u"in");
        s->value = ParseExpr();
      } else {
        s->kind = St::For;
        s->var = Identifier(&s->varKey);
        ExpectPunct(u"=", 1011);
        s->value = ParseExpr();
        ExpectKey(u"to", 1013);
        s->limit = ParseExpr();
        // Without Step the step expression stays null.
        if (IsKey(u"step")) {
          Next();
          s->step = ParseExpr();
        }
      }
      EndOfStatement();
      s->blocks.emplace_back();
      ParseBlockUntil(s->blocks.back(), inProc, {u"next"});
      Next();
      // The name after Next is optional and plays no part in pairing: Next closes the innermost
      // open For.
      if (Peek().type == T::Ident && !IsReserved(Peek().key)) Next();  // Next i
    } else if (k == u"exit") {
      Next();
      s->kind = St::Exit;
      if (IsKey(u"do")) s->exitKind = 'd';
      else if (IsKey(u"for")) s->exitKind = 'f';
      else if (IsKey(u"sub") || IsKey(u"function")) s->exitKind = 's';
      else Expected(1002);
      if (s->exitKind == 's' && !inProc) Expected(1002);
      Next();
    } else if (k == u"on") {
      Next();
      ExpectKey(u"error");
      if (IsKey(u"resume")) {
        Next();
        ExpectKey(u"next");
        s->kind = St::OnErrorNext;
      } else {
        ExpectKey(u"goto");
        // The number 0 is the one target GoTo may have here; it stands for turning error handling
        // off and not for a label.
        if (Peek().type != T::Number || Peek().value.I() != 0) Expected(1002);
        Next();
        s->kind = St::OnErrorGoto0;
      }
    } else if (k == u"let") {
      Next();
      s->kind = St::Assign;
      s->target = ParseTarget();
      ExpectPunct(u"=", 1011);
      s->value = ParseExpr();
    } else if (IsReserved(k) && k != u"me") {
      Expected(1024);
    } else {
      ParseCallOrAssign(*s);
    }
    // A statement may stand before Else on a one-line If: leave Else to it.
    if (!IsKey(u"else")) EndOfStatement();
    b.push_back(std::move(s));
  }

  void ParseIf(Stmt& s, bool inProc) {
    Next();
    s.kind = St::If;
    s.conds.push_back(ParseExpr());
    ExpectKey(u"then", 1017);
    // A comment after Then leaves no token, so "Then ' note" still opens the form that runs to End
    // If.
    if (Peek().type != T::End && Peek().type != T::Eof) {
      // One line: statements up to Else and the line's end.
      s.blocks.emplace_back();
      ParseLineStatements(s.blocks.back(), inProc);
      if (IsKey(u"else")) {
        Next();
        s.blocks.emplace_back();
        ParseLineStatements(s.blocks.back(), inProc);
      }
      if (Peek().type == T::End) Next();
      return;
    }
    s.blocks.emplace_back();
    ParseBlockUntil(s.blocks.back(), inProc, {u"elseif", u"else", u"!if"});
    // Each condition has the block at the same position, and an Else adds one block more: If,
    // ElseIf, Else gives two conditions and three blocks. The one-line form keeps the same rule.
    while (IsKey(u"elseif")) {
      Next();
      s.conds.push_back(ParseExpr());
      ExpectKey(u"then", 1017);
      s.blocks.emplace_back();
      ParseBlockUntil(s.blocks.back(), inProc, {u"elseif", u"else", u"!if"});
    }
    if (IsKey(u"else")) {
      Next();
      s.blocks.emplace_back();
      ParseBlockUntil(s.blocks.back(), inProc, {u"!if"});
    }
    ExpectKey(u"end");
    ExpectKey(u"if");
    EndOfStatement();
  }

  // The statements of a one-line If branch: separated by ':', ending at Else or the line.
  void ParseLineStatements(Block& b, bool inProc) {
    const int line = Peek().line;
    while (Peek().type != T::Eof && !IsKey(u"else") && Peek().line == line) {
      if (Peek().type == T::End) {
        // ':' separators are End tokens on the same line; a line break ends the branch.
        if (Peek(1).line != line || Peek(1).type == T::Eof) return;
        Next();
        continue;
      }
      if (IsKey(u"if")) {
        auto s = std::make_unique<Stmt>();
        s->line = line;
        ParseIf(*s, inProc);
        b.push_back(std::move(s));
        // The inner If has taken the rest of the line, an Else included, so Else goes to the
        // nearest If: in "If a Then If b Then x = 1 Else x = 2" it belongs to b.
        return;
      }
      ParseStatementNoEnd(b, inProc);
    }
  }

  void ParseStatementNoEnd(Block& b, bool inProc) {
    // ParseStatement consumes the statement's end; on a one-line If that end is the
    // separator or the line break the caller looks at, so put it back.
    const size_t before = b.size();
    ParseStatement(b, inProc);
    // A statement that stopped before Else took no End, so the token behind is something else and
    // nothing is put back.
    if (b.size() > before && m_pos > 0 && m_t[m_pos - 1].type == T::End) --m_pos;
  }

  // A call target or an assignment target: a name with members and argument lists.
  ExprPtr ParseTarget() {
    ExprPtr e = ParsePrimaryChain();
    if (e->op == Op::Literal || e->op == Op::Paren) Expected(1024);
    return e;
  }

  void ParseCallOrAssign(Stmt& s) {
    // Remembered because the target may have to be read twice.
    const size_t start = m_pos;
    ExprPtr target = ParseTarget();
    // At the start of a statement '=' after the target is assignment; inside an expression the
    // same token is comparison. So "a = b = c" assigns to a the result of comparing b with c.
    if (IsPunct(u"=")) {
      Next();
      s.kind = St::Assign;
      s.target = std::move(target);
      s.value = ParseExpr();
      return;
    }
    s.kind = St::Call;
    // "Foo (x)" ends here with x as its argument list. In "Foo (1) + 2" the '+' follows, so the
    // text is read again and the single argument becomes (1) + 2.
    if (AtEnd()) {
      s.target = std::move(target);
      return;
    }
    // Arguments without parentheses: "Foo a, b", "obj.M (x), y". Read the target again
    // without its last argument list when that list was the first argument.
    m_pos = start;
    target = ParsePrimaryChain(/*stopBeforeSpacedParen=*/true);
    target->hasArgs = true;
    target->args = ParseArgList(/*closer=*/nullptr);
    s.target = std::move(target);
  }

  // Argument list: expressions separated by commas, empty ones left out (null).
  std::vector<ExprPtr> ParseArgList(const char16_t* closer) {
    std::vector<ExprPtr> args;
    // A null closer means a list without parentheses, which ends with its statement or at an Else.
    auto atClose = [&]() { return closer ? IsPunct(closer) : AtEnd(); };
    if (atClose()) return args;
    for (;;) {
      if (IsPunct(u",")) {
        // The comma is not taken here but by the test below, so one comma both marks the gap and
        // separates. "(,2,)" gives null, 2, null, while "()" gives no arguments at all.
        args.push_back(nullptr);
      } else {
        args.push_back(ParseExpr());
      }
      if (!IsPunct(u",")) break;
      Next();
      if (atClose()) {
        args.push_back(nullptr);
        break;
      }
    }
    return args;
  }

  ExprPtr Node(Op op, int line) {
    auto e = std::make_unique<Expr>();
    e->op = op;
    e->line = line;
    return e;
  }

  // name [ (args) ] { . name [ (args) ] | (args) }
  ExprPtr ParsePrimaryChain(bool stopBeforeSpacedParen = false) {
    const Token& t = Peek();
    ExprPtr e;
    if (t.type == T::Ident && !IsReserved(t.key)) {
      e = Node(Op::Name, t.line);
      e->name = t.text;
      e->key = t.key;
      Next();
    } else {
      Expected(1024);
    }
    for (;;) {
      if (IsPunct(u"(")) {
        // Asked for on the second reading of a call without parentheses: the spaced "(" starts the
        // first argument there and not an argument list.
        if (stopBeforeSpacedParen && Peek().spaceBefore) break;
        Next();
        auto args = ParseArgList(u")");
        ExpectPunct(u")", 1006);
        // The first list belongs to the name or member itself. Another one applies to its result
        // and needs a node of its own: a(1)(2) is an Apply with argument 2 over the name a with
        // argument 1.
        if ((e->op == Op::Name || e->op == Op::Member) && !e->hasArgs) {
          e->hasArgs = true;
          e->args = std::move(args);
        } else {
          ExprPtr apply = Node(Op::Apply, e->line);
          apply->a = std::move(e);
          apply->hasArgs = true;
          apply->args = std::move(args);
          e = std::move(apply);
        }
        continue;
      }
      if (IsPunct(u".") && !Peek().spaceBefore) {
        Next();
        const Token& m = Peek();
        // Any word is accepted after the dot, reserved or not, so an object may have a member
        // called End or Next.
        if (m.type != T::Ident) Expected(1010);
        ExprPtr member = Node(Op::Member, m.line);
        member->name = m.text;
        member->key = m.key;
        member->a = std::move(e);
        Next();
        e = std::move(member);
        continue;
      }
      break;
    }
    return e;
  }

  // Precedence, lowest first: Imp, Eqv, Xor, Or, And, Not, comparisons, &, + -, Mod, \, * /, unary -, ^.
  ExprPtr ParseExpr() { return ParseBinary(0); }

  // A higher number binds tighter, and 0 means the token is no binary operator; op is written only
  // when the result is not 0. Level 6 is missing because Not takes it in ParseUnary, and '^' is
  // handled by ParsePowTail.
  static int Level(const Token& t, Op* op) {
    if (t.type == T::Ident) {
      if (t.key == u"imp") return *op = Op::Imp, 1;
      if (t.key == u"eqv") return *op = Op::Eqv, 2;
      if (t.key == u"xor") return *op = Op::Xor, 3;
      if (t.key == u"or") return *op = Op::Or, 4;
      if (t.key == u"and") return *op = Op::And, 5;
      if (t.key == u"is") return *op = Op::Is, 7;
      if (t.key == u"mod") return *op = Op::Mod, 10;
      return 0;
    }
    if (t.type != T::Punct) return 0;
    const std::u16string& p = t.text;
    if (p == u"=") return *op = Op::Eq, 7;
    if (p == u"<>") return *op = Op::Ne, 7;
    if (p == u"<") return *op = Op::Lt, 7;
    if (p == u"<=") return *op = Op::Le, 7;
    if (p == u">") return *op = Op::Gt, 7;
    if (p == u">=") return *op = Op::Ge, 7;
    if (p == u"&") return *op = Op::Concat, 8;
    if (p == u"+") return *op = Op::Add, 9;
    if (p == u"-") return *op = Op::Sub, 9;
    if (p == u"\\") return *op = Op::IntDiv, 11;
    if (p == u"*") return *op = Op::Mul, 12;
    if (p == u"/") return *op = Op::Div, 12;
    return 0;
  }

  ExprPtr ParseBinary(int minLevel) {
    Nesting nesting(*this);
    ExprPtr left = ParseUnary(minLevel);
    for (int operands = 1;; ++operands) {
      // A long row such as a & b & c grows in this loop and not by recursion, so the nesting guard
      // does not see it. The counter equals the operands read so far: 2000 pass, one more is
      // refused.
      if (operands > kMaxOperands) Syntax(Peek().line, 1002, u"expression too long");
      Op op;
      const int level = Level(Peek(), &op);
      // An equal level also stops the inner call, which makes operators group from the left: in 10
      // - 3 - 2 the right side of the first minus is just 3, giving (10 - 3) - 2 = 5.
      if (level == 0 || level <= minLevel) return left;
      const int line = Next().line;
      // Only tighter operators are taken into the right side: in 1 + 2 * 3 this call gets level 9
      // and returns 2 * 3.
      ExprPtr right = ParseBinary(level);
      ExprPtr e = Node(op, line);
      e->a = std::move(left);
      e->b = std::move(right);
      left = std::move(e);
    }
  }

  ExprPtr ParseUnary(int minLevel) {
    Nesting nesting(*this);
    if (IsKey(u"not")) {
      const int line = Next().line;
      ExprPtr e = Node(Op::Not, line);
      // Level 6 lets Not cover comparisons but not And: "Not a = b" is Not (a = b), while "Not a
      // And b" is (Not a) And b. Inside a tighter operator the higher level is kept.
      e->a = ParseBinary(std::max(minLevel, 6));
      return e;
    }
    if (IsPunct(u"-") || IsPunct(u"+")) {
      const bool neg = Peek().text == u"-";
      const int line = Next().line;
      // Unary minus binds tighter than * / but looser than ^.
      ExprPtr operand = ParseUnary(12);
      operand = ParsePowTail(std::move(operand));
      // A plus sign leaves no node in the tree. With a minus, -2 ^ 2 becomes Neg over the power,
      // that is -4, while -2 * 3 multiplies the negated 2.
      if (!neg) return operand;
      ExprPtr e = Node(Op::Neg, line);
      e->a = std::move(operand);
      return e;
    }
    return ParsePowTail(ParsePrimary());
  }

  ExprPtr ParsePowTail(ExprPtr left) {
    // Powers group from the left: 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2 = 64. One minus sign may stand directly
    // before the exponent, as in 2 ^ -1.
    while (IsPunct(u"^")) {
      const int line = Next().line;
      ExprPtr right;
      if (IsPunct(u"-")) {
        const int l2 = Next().line;
        right = Node(Op::Neg, l2);
        right->a = ParsePrimary();
      } else {
        right = ParsePrimary();
      }
      ExprPtr e = Node(Op::Pow, line);
      e->a = std::move(left);
      e->b = std::move(right);
      left = std::move(e);
    }
    return left;
  }

  ExprPtr ParsePrimary() {
    const Token& t = Peek();
    const int line = t.line;
    if (t.type == T::Number || t.type == T::Date) {
      ExprPtr e = Node(Op::Literal, line);
      e->literal = t.value;
      Next();
      return e;
    }
    if (t.type == T::String) {
      ExprPtr e = Node(Op::Literal, line);
      e->literal = Value::Str(t.text);
      Next();
      return e;
    }
    if (t.type == T::Punct && t.text == u"(") {
      Next();
      // The parentheses stay in the tree as a node, so (x) can still be told from plain x after
      // parsing.
      ExprPtr e = Node(Op::Paren, line);
      e->a = ParseExpr();
      ExpectPunct(u")", 1006);
      return e;
    }
    if (t.type == T::Ident) {
      // Made for the keyword constants; when the word is none of them, this node is dropped and
      // the chain reader builds its own.
      ExprPtr e = Node(Op::Literal, line);
      if (t.key == u"true") e->literal = Value::Bool(true);
      else if (t.key == u"false") e->literal = Value::Bool(false);
      else if (t.key == u"empty") e->literal = Value();
      else if (t.key == u"null") e->literal = Value::Null();
      else if (t.key == u"nothing") e->literal = Value::Object(nullptr);
      else if (t.key == u"new") Syntax(line, 1002, t.text);  // classes are not part of the language here
      else return ParsePrimaryChain();
      Next();
      return e;
    }
    Expected(1002);
  }

  // Nesting of expressions and statements is bounded, so that a hostile or broken
  // template cannot exhaust the stack of the parser or of the interpreter after it.
  struct Nesting {
    Parser& p;
    explicit Nesting(Parser& parser) : p(parser) {
      if (++p.m_nesting > kMaxNesting) Syntax(p.Peek().line, 1002, u"nested too deeply");
    }
    // Undoes the count when the guarded method returns, or when an error unwinds through it.
    ~Nesting() { --p.m_nesting; }
  };
  // A level of parentheses costs two, one in ParseBinary and one in ParseUnary, and a statement
  // costs one. An assignment at top level can therefore hold 98 nested parentheses: 1 + 2 + 2 * 98
  // = 199.
  static constexpr int kMaxNesting = 200;
  static constexpr int kMaxOperands = 2000;  // operators of one level in a row (the tree leans that deep)

  std::vector<Token> m_t;
  size_t m_pos = 0;
  // Owned by the caller and filled in place while parsing goes on.
  Program* m_program;
  int m_nesting = 0;
};

}  // namespace

// The whole text is split into tokens first, so a bad character or open string on a late line is
// reported before a syntax error on an earlier one. When this throws, out may be partly filled and
// should be discarded, as ParseScriptText does with its local chunk.
void Parse(const std::u16string& text, int firstLine, Program* out) {
  Parser p(Lex(text, firstLine), out);
  p.ParseProgram();
}

}  // namespace kel::vbs
