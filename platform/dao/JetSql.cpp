/*
 * Turns one statement of Jet SQL into SQL for SQLite by working on tokens, with no full grammar.
 * Tokenizer makes a list of nodes in which parentheses nest; RewriteAll changes functions,
 * arithmetic and queries from the innermost group outwards; the Translate functions for DELETE,
 * UPDATE and INSERT then reshape the statement, and ToText prints the list. Statements that define
 * tables, views and indexes branch off before the rewriting and are built directly as text. Type
 * names are mapped both ways, so a declaration written here can later be read back as a Jet type.
 * Failures leave as exceptions through SyntaxError or ThrowJet.
 */
#include "platform/dao/JetSql.h"

#include <sqlite3.h>

#include <cstdio>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <variant>

#include "platform/dao/DaoError.h"
#include "platform/dao/DaoTypes.h"
#include "platform/dao/DaoValue.h"
#include "platform/text/Codec.h"

namespace kel::dao {

namespace {

// ---------------------------------------------------------------------------
// Tokens. Parentheses nest: a Group holds the tokens between them.

enum class K { Word, Kw, Ident, String, Number, Op, Comma, Dot, Group, Param };

// A token or a group. For strings and bracketed names t holds the content without its delimiters,
// with doubled quotes in strings already reduced, so the printer must quote again. Keywords are
// held in upper case, which lets IsKw compare exactly. The kids list is filled for groups and
// stays empty for other kinds.
struct Node {
  K k;
  std::u16string t;
  std::vector<Node> kids;
};
using List = std::vector<Node>;

Node Mk(K k, std::u16string t = {}) { return Node{k, std::move(t), {}}; }
Node Grp(List kids) { return Node{K::Group, {}, std::move(kids)}; }

std::u16string Upper(std::u16string_view s) {
  std::u16string r(s);
  for (auto& c : r) c = ToUpper(c);
  return r;
}
bool IEq(std::u16string_view a, std::u16string_view b) { return CompareNoCase(a, b) == 0; }

// Being noreturn, it can end a function that returns a value. Callers mostly pass the whole
// statement, either the source text or the tokens printed again, so that the error shows what was
// being read.
[[noreturn]] void SyntaxError(std::u16string_view text) {
  ThrowJet(jetSyntaxInExpression, CString(text));
}

// The words that stay SQL keywords (everything else is a name).
const std::unordered_set<std::u16string>& JetKeywords() {
  static const std::unordered_set<std::u16string> k = {
      u"SELECT", u"DISTINCT", u"TOP", u"PERCENT", u"FROM", u"WHERE", u"AND", u"OR", u"NOT",
      u"IN", u"IS", u"NULL", u"LIKE", u"BETWEEN", u"EXISTS", u"AS", u"ON", u"INNER", u"LEFT",
      u"RIGHT", u"OUTER", u"JOIN", u"GROUP", u"ORDER", u"BY", u"ASC", u"DESC", u"HAVING",
      u"UNION", u"ALL", u"ANY", u"SOME", u"INSERT", u"INTO", u"VALUES", u"UPDATE", u"SET",
      u"DELETE", u"CREATE", u"TABLE", u"INDEX", u"UNIQUE", u"PRIMARY", u"KEY", u"ALTER",
      u"ADD", u"COLUMN", u"DROP", u"CONSTRAINT", u"REFERENCES", u"FOREIGN", u"WITH",
      u"DISALLOW", u"IGNORE", u"CASE", u"WHEN", u"THEN", u"ELSE", u"END"};
  return k;
}

// The dollar sign counts as a letter so that LEFT$ or MID$ arrives as one word and can be found in
// kFunctions. Any character from 0x80 up counts too, which keeps accented names whole without
// brackets.
bool IsWordChar(char16_t c) {
  return c == '_' || c == '$' || IsAlnum(c) || c >= 0x80;
}

// Seventeen significant digits bring a double back unchanged. The forced ".0" makes SQLite read a
// floating-point value where the text would otherwise be an integer: 45000 prints as 45000.0,
// while 45000.5 is left as it is.
std::u16string FormatNumber(double d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  std::string s(buf);
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return std::u16string(s.begin(), s.end());
}

// Makes a single pass over the text, which it views and does not copy, so the text must outlive
// Run. The position m_i is shared by the reading methods, and each of them leaves it just after
// the token it took.
class Tokenizer {
 public:
  explicit Tokenizer(std::u16string_view s) : m_s(s) {}

  // Builds the tree without recursion: cur is the list being filled and frames remembers the
  // enclosing ones. The pointers stay valid because nothing is appended to an outer list while a
  // group inside it is open, so its nodes do not move. For "a(b)" the list holds a word and a
  // group whose kids hold b. A closing parenthesis too many, or one missing at the end, is a
  // syntax error.
  List Run() {
    List top;
    std::vector<List> stack;
    List* cur = &top;
    std::vector<List*> frames;
    while (true) {
      Skip();
      if (m_i >= m_s.size()) break;
      char16_t c = m_s[m_i];
      if (c == '(') {
        ++m_i;
        cur->push_back(Grp({}));
        frames.push_back(cur);
        cur = &cur->back().kids;
        continue;
      }
      if (c == ')') {
        ++m_i;
        if (frames.empty()) SyntaxError(m_s);
        cur = frames.back();
        frames.pop_back();
        continue;
      }
      cur->push_back(Next());
    }
    if (!frames.empty()) SyntaxError(m_s);
    return top;
  }

 private:
  void Skip() {
    while (m_i < m_s.size() && (IsSpace(m_s[m_i]) || m_s[m_i] == '\r' || m_s[m_i] == '\n')) ++m_i;
  }

  // Expects m_i on a character that is neither white space nor a parenthesis, since Run has dealt
  // with both. The order of the tests matters: digits are also word characters, so numbers must be
  // tried before words.
  Node Next() {
    char16_t c = m_s[m_i];
    if (c == '"' || c == '\'') return Quoted(c);
    // Everything up to the first closing mark is the name; there is no escape for that mark. The
    // result is an Ident and never a keyword, so [Order] is a column where a bare Order would be
    // the keyword.
    if (c == '[' || c == '`') {
      size_t e = m_s.find(c == '[' ? u']' : u'`', m_i + 1);
      if (e == std::u16string_view::npos) SyntaxError(m_s);
      Node n = Mk(K::Ident, std::u16string(m_s.substr(m_i + 1, e - m_i - 1)));
      m_i = e + 1;
      return n;
    }
    // A date literal becomes a plain number token, so the later steps need no date kind. When the
    // date can't be read, the error carries the literal alone and not the whole statement.
    if (c == '#') {
      size_t e = m_s.find('#', m_i + 1);
      if (e == std::u16string_view::npos) SyntaxError(m_s);
      double d = 0;
      if (!ParseDateText(m_s.substr(m_i + 1, e - m_i - 1), &d)) SyntaxError(m_s.substr(m_i, e - m_i + 1));
      m_i = e + 1;
      return Mk(K::Number, FormatNumber(d));
    }
    // A point starts a number only when a digit follows it. Thus ".5" is one number, while the
    // point in "t.col" goes on to the switch below and becomes a Dot.
    if (IsDigit(c) || (c == '.' && m_i + 1 < m_s.size() && IsDigit(m_s[m_i + 1]))) return Number();
    if (IsWordChar(c)) {
      size_t b = m_i;
      while (m_i < m_s.size() && IsWordChar(m_s[m_i])) ++m_i;
      return Word(m_s.substr(b, m_i - b));
    }
    // Steps past the character first, so that the cases for < and > can look at m_s[m_i] as the
    // one that follows and take it too when the operator has two characters.
    ++m_i;
    switch (c) {
      case ',': return Mk(K::Comma, u",");
      // The exclamation mark is read as a dot, so t!col and t.col give the same tokens from here
      // on.
      case '.': case '!': return Mk(K::Dot, u".");
      case '?': return Mk(K::Param, u"?");
      case ';': return Mk(K::Op, u";");
      case '<':
        if (m_i < m_s.size() && (m_s[m_i] == '>' || m_s[m_i] == '=')) return Mk(K::Op, std::u16string{c, m_s[m_i++]});
        return Mk(K::Op, u"<");
      case '>':
        if (m_i < m_s.size() && m_s[m_i] == '=') return Mk(K::Op, std::u16string{c, m_s[m_i++]});
        return Mk(K::Op, u">");
      case '=': case '+': case '-': case '*': case '/': case '\\': case '&': case '^':
        return Mk(K::Op, std::u16string(1, c));
      default:
        SyntaxError(m_s);
    }
  }

  // Either kind of quote yields a String token. A doubled delimiter stands for one: 'it''s' gives
  // it's, and the other kind of quote needs no doubling inside. Text that ends before the closing
  // quote is a syntax error.
  Node Quoted(char16_t q) {
    std::u16string v;
    size_t i = m_i + 1;
    while (true) {
      if (i >= m_s.size()) SyntaxError(m_s);
      if (m_s[i] == q) {
        if (i + 1 < m_s.size() && m_s[i + 1] == q) {
          v.push_back(q);
          i += 2;
          continue;
        }
        break;
      }
      v.push_back(m_s[i++]);
    }
    m_i = i + 1;
    return Mk(K::String, v);
  }

  Node Number() {
    size_t b = m_i;
    while (m_i < m_s.size() && IsDigit(m_s[m_i])) ++m_i;
    if (m_i < m_s.size() && m_s[m_i] == '.') {
      ++m_i;
      while (m_i < m_s.size() && IsDigit(m_s[m_i])) ++m_i;
    }
    // An exponent is taken only if at least one digit follows the e and its optional sign.
    // Otherwise the position goes back to the e: "1e5" is one number, but "2e" is the number 2
    // followed by the word e.
    if (m_i < m_s.size() && (m_s[m_i] == 'e' || m_s[m_i] == 'E')) {
      size_t save = m_i++;
      if (m_i < m_s.size() && (m_s[m_i] == '+' || m_s[m_i] == '-')) ++m_i;
      if (m_i < m_s.size() && IsDigit(m_s[m_i])) {
        while (m_i < m_s.size() && IsDigit(m_s[m_i])) ++m_i;
      } else {
        m_i = save;
      }
    }
    return Mk(K::Number, std::u16string(m_s.substr(b, m_i - b)));
  }

  // Sorts a bare word into literal, operator, keyword or name. True becomes -1, Jet's value for
  // it, and MOD becomes the operator %, which JetPrec places below the other multiplying
  // operators. Names keep their letter case; keywords do not.
  Node Word(std::u16string_view w) {
    std::u16string up = Upper(w);
    if (up == u"TRUE") return Mk(K::Number, u"-1");
    if (up == u"FALSE") return Mk(K::Number, u"0");
    if (up == u"MOD") return Mk(K::Op, u"%");
    if (up == u"DISTINCTROW") return Mk(K::Kw, u"DISTINCT");
    if (up == u"GROUP") {
      // "Group" is a column name unless "GROUP BY" follows.
      size_t j = m_i;
      while (j < m_s.size() && IsSpace(m_s[j])) ++j;
      // BY must stand as a whole word here: in "Group ByName" the character after BY is a word
      // character, so Group stays a name.
      if (j + 2 <= m_s.size() && IEq(m_s.substr(j, 2), u"BY") &&
          (j + 2 == m_s.size() || !IsWordChar(m_s[j + 2])))
        return Mk(K::Kw, up);
      return Mk(K::Word, std::u16string(w));
    }
    if (up == u"LEFT" || up == u"RIGHT") {
      // The functions Left( and Right( against LEFT JOIN, RIGHT JOIN.
      size_t j = m_i;
      while (j < m_s.size() && IsSpace(m_s[j])) ++j;
      if (j < m_s.size() && m_s[j] == '(') return Mk(K::Word, std::u16string(w));
    }
    if (JetKeywords().count(up)) return Mk(K::Kw, up);
    return Mk(K::Word, std::u16string(w));
  }

  std::u16string_view m_s;
  size_t m_i = 0;
};

// ---------------------------------------------------------------------------
// Output.

bool IsSqliteKeyword(const std::u16string& w) {
  // SQLite's check takes a pointer and a length, so no terminator is needed. Its keywords are
  // plain ASCII, so a word with any other character is answered at once.
  std::string a;
  for (char16_t c : w) {
    if (c > 127) return false;
    a.push_back(static_cast<char>(c));
  }
  return sqlite3_keyword_check(a.data(), static_cast<int>(a.size())) != 0;
}

}  // namespace

// Encloses a name in double quotes and doubles those inside it: a"b becomes "a""b". The quoting
// also keeps spaces, points and SQLite keywords in a name from being read as syntax.
std::u16string QuoteIdent(std::u16string_view name) {
  std::u16string r = u"\"";
  for (char16_t c : name) {
    if (c == '"') r.push_back('"');
    r.push_back(c);
  }
  r.push_back('"');
  return r;
}

namespace {

void Emit(const List& l, std::u16string& out);

// Prints the node at i and uses its neighbours to choose spacing and quoting, which is why it
// takes the list and not just the node. The variable glue means that no space goes before the
// token.
void EmitNode(const List& l, size_t i, std::u16string& out) {
  const Node& n = l[i];
  bool glue = out.empty() || out.back() == '(' || out.back() == '.' || n.k == K::Comma || n.k == K::Dot;
  // A group straight after a name belongs to it, as in a call or a column list, and is printed
  // without a gap: jet_len(x).
  if (n.k == K::Group && i > 0 && (l[i - 1].k == K::Word || l[i - 1].k == K::Ident)) glue = true;
  // A sign stays on its number: "= -3".
  if (n.k == K::Number && i > 0 && l[i - 1].k == K::Op && (l[i - 1].t == u"-" || l[i - 1].t == u"+") &&
      (i == 1 || l[i - 2].k == K::Op || l[i - 2].k == K::Kw || l[i - 2].k == K::Comma))
    glue = true;
  // Two signs in a row get a space between them, so "a - -3" does not come out with the two dashes
  // that start a comment in SQLite.
  if (!glue) out.push_back(' ');
  switch (n.k) {
    case K::Word: {
      // A bare word may be ordinary in Jet yet a keyword in SQLite. Plan, for instance, is printed
      // as "Plan". A word followed by a group is taken as a function name and left bare, and rowid
      // after a dot stays bare so that it names SQLite's row number.
      bool call = i + 1 < l.size() && l[i + 1].k == K::Group;
      bool afterDot = i > 0 && l[i - 1].k == K::Dot;
      if (!call && !afterDot && IsSqliteKeyword(n.t))
        out += QuoteIdent(n.t);
      else if (afterDot && IsSqliteKeyword(n.t) && !IEq(n.t, u"rowid"))
        out += QuoteIdent(n.t);
      else
        out += n.t;
      break;
    }
    case K::Ident: out += QuoteIdent(n.t); break;
    // Strings are printed in single quotes whatever the source used, because SQLite reads double
    // quotes as names. Single quotes inside are doubled again, undoing what Quoted did.
    case K::String: {
      out.push_back('\'');
      for (char16_t c : n.t) {
        if (c == '\'') out.push_back('\'');
        out.push_back(c);
      }
      out.push_back('\'');
      break;
    }
    case K::Group:
      out.push_back('(');
      Emit(n.kids, out);
      out.push_back(')');
      break;
    default: out += n.t; break;
  }
}

void Emit(const List& l, std::u16string& out) {
  for (size_t i = 0; i < l.size(); ++i) EmitNode(l, i, out);
}

std::u16string ToText(const List& l) {
  std::u16string s;
  Emit(l, s);
  return s;
}

bool IsKw(const Node& n, const char16_t* kw) { return n.k == K::Kw && n.t == kw; }
bool IsOp(const Node& n, const char16_t* op) { return n.k == K::Op && n.t == op; }
bool IsName(const Node& n) { return n.k == K::Word || n.k == K::Ident; }

// Splits a list at top-level commas.
std::vector<List> SplitCommas(const List& l) {
  // Commas inside parentheses sit in the kids of a group, so they do not split. An empty list
  // gives no parts, but "a," gives two with the second one empty; callers that need content must
  // test for that.
  std::vector<List> parts(1);
  for (const Node& n : l) {
    if (n.k == K::Comma)
      parts.emplace_back();
    else
      parts.back().push_back(n);
  }
  if (parts.size() == 1 && parts[0].empty()) parts.clear();
  return parts;
}

List JoinCommas(const std::vector<List>& parts) {
  List r;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) r.push_back(Mk(K::Comma, u","));
    r.insert(r.end(), parts[i].begin(), parts[i].end());
  }
  return r;
}

// Appends "name(args)" to a list.
void PushCall(List& out, const std::u16string& name, const std::vector<List>& args) {
  out.push_back(Mk(K::Word, name));
  out.push_back(Grp(JoinCommas(args)));
}

// ---------------------------------------------------------------------------
// Functions.

struct FnMap {
  const char16_t* jet;
  const char16_t* sqlite;
};
// Looked up by the upper-case word, so the jet column must be in upper case. Several spellings can
// share one function, as LEFT and LEFT$ do. The last two map to SQLite's own functions; a function
// missing from the table passes through under its own name.
const FnMap kFunctions[] = {
    {u"NOW", u"jet_now"},         {u"DATE", u"jet_date"},         {u"TIME", u"jet_time"},
    {u"DATEDIFF", u"jet_datediff"}, {u"DATEADD", u"jet_dateadd"}, {u"DATEPART", u"jet_datepart"},
    {u"DATESERIAL", u"jet_dateserial"}, {u"DATEVALUE", u"jet_cdate"}, {u"CDATE", u"jet_cdate"},
    {u"CVDATE", u"jet_cdate"},    {u"CSTR", u"jet_cstr"},         {u"CLNG", u"jet_clng"},
    {u"CINT", u"jet_cint"},       {u"CDBL", u"jet_cdbl"},         {u"CSNG", u"jet_cdbl"},
    {u"CBOOL", u"jet_cbool"},     {u"LEN", u"jet_len"},           {u"LEFT", u"jet_left"},
    {u"LEFT$", u"jet_left"},      {u"RIGHT", u"jet_right"},       {u"RIGHT$", u"jet_right"},
    {u"MID", u"jet_mid"},         {u"MID$", u"jet_mid"},          {u"INSTR", u"jet_instr"},
    {u"INT", u"jet_int"},         {u"FIX", u"jet_fix"},           {u"ROUND", u"jet_round"},
    {u"STRCOMP", u"jet_strcomp"}, {u"RTRIM", u"jet_rtrim"},       {u"RTRIM$", u"jet_rtrim"},
    {u"LTRIM", u"jet_ltrim"},     {u"LTRIM$", u"jet_ltrim"},      {u"TRIM", u"jet_trim"},
    {u"TRIM$", u"jet_trim"},      {u"UCASE", u"jet_ucase"},       {u"UCASE$", u"jet_ucase"},
    {u"LCASE", u"jet_lcase"},     {u"LCASE$", u"jet_lcase"},      {u"CHR", u"jet_chr"},
    {u"CHR$", u"jet_chr"},        {u"CHRW", u"jet_chr"},          {u"ASC", u"jet_asc"},
    {u"SPACE", u"jet_space"},     {u"SPACE$", u"jet_space"},      {u"VAL", u"jet_val"},
    {u"ISNULL", u"jet_isnull"},   {u"YEAR", u"jet_year"},         {u"MONTH", u"jet_month"},
    {u"DAY", u"jet_day"},         {u"HOUR", u"jet_hour"},         {u"MINUTE", u"jet_minute"},
    {u"SECOND", u"jet_second"},   {u"WEEKDAY", u"jet_weekday"},   {u"SGN", u"jet_sgn"},
    {u"SQR", u"sqrt"},            {u"ABS", u"abs"},
};

// The functions whose result makes a + mean joining text. The set holds the new names because
// IsTextOperand consults it after RewriteCalls has renamed the calls.
const std::unordered_set<std::u16string>& TextFunctions() {
  static const std::unordered_set<std::u16string> s = {
      u"jet_chr", u"jet_left", u"jet_right", u"jet_mid", u"jet_cstr", u"jet_ucase", u"jet_lcase",
      u"jet_trim", u"jet_ltrim", u"jet_rtrim", u"jet_space", u"jet_concat", u"jet_strplus"};
  return s;
}

// iif(c, a, b) becomes (CASE WHEN c THEN a ELSE b END); known functions get their
// SQLite names.
void RewriteCalls(List& l) {
  // Works on one level of the list; the arguments of each call were handled when RewriteAll
  // visited their group. A name after a dot is a column and is skipped, even when it is spelled
  // like a function.
  for (size_t i = 0; i + 1 < l.size(); ++i) {
    if (l[i].k != K::Word || l[i + 1].k != K::Group) continue;
    if (i > 0 && l[i - 1].k == K::Dot) continue;
    std::u16string up = Upper(l[i].t);
    if (up == u"IIF") {
      std::vector<List> args = SplitCommas(l[i + 1].kids);
      if (args.size() != 3) SyntaxError(ToText(l));
      List c;
      c.push_back(Mk(K::Kw, u"CASE"));
      c.push_back(Mk(K::Kw, u"WHEN"));
      c.insert(c.end(), args[0].begin(), args[0].end());
      c.push_back(Mk(K::Kw, u"THEN"));
      c.insert(c.end(), args[1].begin(), args[1].end());
      c.push_back(Mk(K::Kw, u"ELSE"));
      c.insert(c.end(), args[2].begin(), args[2].end());
      c.push_back(Mk(K::Kw, u"END"));
      // The CASE goes into a group so that the arithmetic pass sees a single operand. The old
      // argument group is then removed, which leaves one node where there were two: iif(a > 0, 1,
      // 2) + b becomes (CASE WHEN a > 0 THEN 1 ELSE 2 END) + b.
      l[i] = Grp(std::move(c));
      l.erase(l.begin() + static_cast<long>(i) + 1);
      continue;
    }
    for (const FnMap& f : kFunctions) {
      if (up == f.jet) {
        l[i].t = f.sqlite;
        break;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Arithmetic: & \ MOD / and + on text, with Jet's precedence.

struct Expr {
  // A node of the arithmetic tree. With op at 0 the tokens of one operand are in leaf and both
  // children are null; otherwise both children are set and leaf is empty.
  int op = 0;  // 0 leaf; else the operator character
  List leaf;
  std::unique_ptr<Expr> l, r;
};

// A higher number binds tighter. The order differs from SQLite's, where MOD ranks with * and /, so
// the tree is built by this table and printed by SqlPrec. A result of 0 means the character is no
// arithmetic operator.
int JetPrec(int op) {
  switch (op) {
    case '^': return 6;
    case '*': case '/': return 5;
    case '\\': return 4;
    case '%': return 3;
    case '+': case '-': return 2;
    case '&': return 1;
  }
  return 0;
}

// Commas, comparisons and keywords end a run of arithmetic. NULL is a keyword too but stands as an
// operand, so "a & NULL = b" splits at the equals sign and not before it.
bool IsBoundary(const Node& n) {
  if (n.k == K::Comma) return true;
  if (n.k == K::Kw) return n.t != u"NULL";
  if (n.k == K::Op) return JetPrec(n.t[0]) == 0 || n.t.size() > 1;
  return false;
}

// Reads one operand (unary signs, then a primary) at l[i]; false when the tokens
// are no operand (as the * of "SELECT *").
bool ReadOperand(const List& l, size_t& i, size_t end, List& out) {
  while (i < end && l[i].k == K::Op && (l[i].t == u"-" || l[i].t == u"+")) out.push_back(l[i++]);
  if (i >= end) return false;
  const Node& n = l[i];
  if (n.k == K::Word || n.k == K::Ident) {
    out.push_back(l[i++]);
    bool chain = false;
    while (i < end && l[i].k == K::Dot) {
      out.push_back(l[i++]);
      if (i >= end) return false;
      if (!(IsName(l[i]) || IsOp(l[i], u"*"))) return false;
      out.push_back(l[i++]);
      chain = true;
    }
    if (!chain && i < end && l[i].k == K::Group) out.push_back(l[i++]);
    return true;
  }
  if (n.k == K::Group || n.k == K::String || n.k == K::Number || n.k == K::Param || IsKw(n, u"NULL")) {
    out.push_back(l[i++]);
    return true;
  }
  return false;
}

// Precedence climbing over items that alternate operand, operator, operand; RewriteSegment ensures
// that order, and std::get would throw without it. Passing prec + 1 to the right side makes equal
// operators group to the left: in 8 - 3 - 2 the inner call reads 3 and stops at the second minus,
// which gives (8 - 3) - 2.
std::unique_ptr<Expr> ParseExpr(const std::vector<std::variant<List, int>>& items, size_t& pos, int minPrec) {
  auto lhs = std::make_unique<Expr>();
  lhs->leaf = std::get<List>(items[pos++]);
  while (pos < items.size()) {
    int op = std::get<int>(items[pos]);
    int prec = JetPrec(op);
    if (prec < minPrec) break;
    ++pos;
    auto rhs = ParseExpr(items, pos, prec + 1);
    auto e = std::make_unique<Expr>();
    e->op = op;
    e->l = std::move(lhs);
    e->r = std::move(rhs);
    lhs = std::move(e);
  }
  return lhs;
}

// Judges by form alone: a string literal or a call to one of the TextFunctions. A column does not
// count, whatever its type, and neither does anything in parentheses.
bool IsTextOperand(const Expr& e) {
  if (e.op) return false;
  const List& l = e.leaf;
  if (l.size() == 1 && l[0].k == K::String) return true;
  if (l.size() == 2 && l[0].k == K::Word && l[1].k == K::Group) return TextFunctions().count(l[0].t) > 0;
  return false;
}

// The levels SQLite will apply to the printed text. Operators that are printed as calls rank with
// leaves, since a call needs no parentheses around it.
int SqlPrec(const Expr& e) {
  switch (e.op) {
    case '+': case '-': return 1;
    case '*': case '/': case '%': return 2;
    default: return 3;  // leaves and calls
  }
}

void EmitExpr(const Expr& e, List& out);

// Adds parentheses where SQLite would group the printed text differently from the tree. Jet reads
// a MOD b * c as a MOD (b * c); for SQLite both operators rank equal, so the right child gets
// parentheses and a % (b * c) is printed. Without them the remainder would be taken first.
void EmitChild(const Expr& child, int parentPrec, bool right, List& out) {
  int p = SqlPrec(child);
  if (p < parentPrec || (right && p == parentPrec)) {
    List inner;
    EmitExpr(child, inner);
    out.push_back(Grp(std::move(inner)));
  } else {
    EmitExpr(child, out);
  }
}

// Gathers the operands of a chain of one operator from left to right, so a & b & c turns into one
// call with three arguments and not a nest of calls. It stops at any other operator, which stays
// whole as one part.
void Flatten(const Expr& e, int op, std::vector<const Expr*>& parts) {
  if (e.op == op) {
    Flatten(*e.l, op, parts);
    Flatten(*e.r, op, parts);
  } else {
    parts.push_back(&e);
  }
}

void EmitCallOf(const std::u16string& name, const std::vector<const Expr*>& parts, List& out) {
  std::vector<List> args;
  for (const Expr* p : parts) {
    args.emplace_back();
    EmitExpr(*p, args.back());
  }
  PushCall(out, name, args);
}

void EmitExpr(const Expr& e, List& out) {
  if (!e.op) {
    out.insert(out.end(), e.leaf.begin(), e.leaf.end());
    return;
  }
  switch (e.op) {
    case '&': {
      std::vector<const Expr*> parts;
      Flatten(e, '&', parts);
      EmitCallOf(u"jet_concat", parts, out);
      return;
    }
    case '+': {
      std::vector<const Expr*> parts;
      Flatten(e, '+', parts);
      // One text operand anywhere in the chain turns the whole chain into a call: a + 'x' + b
      // becomes jet_strplus(a, 'x', b). Without one the plus stays a numeric operator.
      bool text = false;
      for (const Expr* p : parts) text = text || IsTextOperand(*p);
      if (text) {
        EmitCallOf(u"jet_strplus", parts, out);
        return;
      }
      EmitChild(*e.l, 1, false, out);
      out.push_back(Mk(K::Op, u"+"));
      EmitChild(*e.r, 1, true, out);
      return;
    }
    // SQLite has no operator for integer division or for powers, so both become calls. Their
    // arguments are separated by a comma and need no added parentheses.
    case '\\': EmitCallOf(u"jet_idiv", {e.l.get(), e.r.get()}, out); return;
    case '^': EmitCallOf(u"pow", {e.l.get(), e.r.get()}, out); return;
    case '/':
      // Jet divides in floating point whatever the operands.
      EmitChild(*e.l, 2, false, out);
      // The factor goes before the division because SQLite works from left to right here: 7 / 2
      // becomes 7 * 1.0 / 2, which is 3.5, where two integers would give 3.
      out.push_back(Mk(K::Op, u"*"));
      out.push_back(Mk(K::Number, u"1.0"));
      out.push_back(Mk(K::Op, u"/"));
      EmitChild(*e.r, 2, true, out);
      return;
    default: {
      int p = e.op == '-' ? 1 : 2;
      EmitChild(*e.l, p, false, out);
      out.push_back(Mk(K::Op, std::u16string(1, static_cast<char16_t>(e.op))));
      EmitChild(*e.r, p, true, out);
      return;
    }
  }
}

// Rewrites one run of operands and arithmetic operators; false leaves it alone.
bool RewriteSegment(const List& l, size_t b, size_t e, List& out) {
  bool needed = false, plus = false;
  for (size_t i = b; i < e; ++i) {
    if (l[i].k != K::Op) continue;
    char16_t c = l[i].t[0];
    if (c == '&' || c == '\\' || c == '/' || c == '%' || c == '^') needed = true;
    if (c == '+') plus = true;
  }
  std::vector<std::variant<List, int>> items;
  size_t i = b;
  while (i < e) {
    List operand;
    if (!ReadOperand(l, i, e, operand)) return false;
    items.emplace_back(std::move(operand));
    if (i >= e) break;
    if (l[i].k != K::Op || !JetPrec(l[i].t[0])) return false;
    items.emplace_back(static_cast<int>(l[i].t[0]));
    ++i;
    if (i >= e) return false;
  }
  if (items.empty()) return false;
  size_t pos = 0;
  auto tree = ParseExpr(items, pos, 1);
  if (!needed && plus) {
    std::vector<const Expr*> parts;
    Flatten(*tree, '+', parts);
    for (const Expr* p : parts) needed = needed || IsTextOperand(*p);
  }
  if (!needed) return false;
  EmitExpr(*tree, out);
  return true;
}

// Cuts one level at its boundaries and treats each run separately: in a / b > c & d the division
// and the joining are two runs. The list is replaced only when at least one run changed.
void RewriteArithmetic(List& l) {
  List out;
  size_t i = 0;
  bool changed = false;
  while (i < l.size()) {
    if (IsBoundary(l[i])) {
      out.push_back(l[i++]);
      continue;
    }
    size_t b = i;
    while (i < l.size() && !IsBoundary(l[i])) ++i;
    if (RewriteSegment(l, b, i, out))
      changed = true;
    else
      out.insert(out.end(), l.begin() + static_cast<long>(b), l.begin() + static_cast<long>(i));
  }
  if (changed) l = std::move(out);
}

// ---------------------------------------------------------------------------
// SELECT: TOP n and UNION operands.

std::vector<std::pair<size_t, size_t>> Branches(const List& l, std::vector<List>* unionOps) {
  std::vector<std::pair<size_t, size_t>> r;
  size_t b = 0;
  for (size_t i = 0; i < l.size(); ++i) {
    if (IsKw(l[i], u"UNION")) {
      r.emplace_back(b, i);
      List op{l[i]};
      if (i + 1 < l.size() && IsKw(l[i + 1], u"ALL")) op.push_back(l[++i]);
      if (unionOps) unionOps->push_back(op);
      b = i + 1;
    }
  }
  r.emplace_back(b, l.size());
  return r;
}

size_t FindOrderBy(const List& l, size_t b, size_t e) {
  for (size_t i = b; i + 1 < e; ++i)
    if (IsKw(l[i], u"ORDER") && IsKw(l[i + 1], u"BY")) return i;
  return e;
}

size_t FindKwTop(const List& l, const char16_t* kw) {
  for (size_t i = 0; i < l.size(); ++i)
    if (IsKw(l[i], kw)) return i;
  return l.size();
}

// Tells a subquery from other parentheses, such as arguments, value lists or nested joins. Much of
// the code below uses this to decide whether to look inside a group.
bool IsSelectGroup(const Node& n) { return n.k == K::Group && !n.kids.empty() && IsKw(n.kids[0], u"SELECT"); }

// SQLite accepts neither parentheses around an operand of a UNION nor a LIMIT inside one.
// Selecting everything from the group gives a plain SELECT with the same rows.
List SelectStarFrom(Node group) {
  return List{Mk(K::Kw, u"SELECT"), Mk(K::Op, u"*"), Mk(K::Kw, u"FROM"), std::move(group)};
}

void RewriteSelect(List& l);
struct TableRef;
void CollectRefs(const List& l, std::vector<TableRef>& out);
void RequalifyDerived(List& branch);


// INSERT INTO t [(cols)] SELECT ...: the query part is rewritten as a query.
bool RewriteInsertQuery(List& l) {
  if (l.empty() || !IsKw(l[0], u"INSERT")) return false;
  size_t s = FindKwTop(l, u"SELECT");
  if (s >= l.size()) return true;
  List q(l.begin() + static_cast<long>(s), l.end());
  RewriteSelect(q);
  l.erase(l.begin() + static_cast<long>(s), l.end());
  l.insert(l.end(), q.begin(), q.end());
  return true;
}

// Runs on every group, so a list that is not a query must come back unchanged. Jet's TOP n in
// front becomes LIMIT n at the end: SELECT TOP 5 a FROM t ORDER BY b turns into SELECT a FROM t
// ORDER BY b LIMIT 5. In a UNION such a branch is wrapped by SelectStarFrom, which confines the
// limit to that branch.
void RewriteSelect(List& l) {
  if (RewriteInsertQuery(l)) return;
  std::vector<List> ops;
  auto br = Branches(l, &ops);
  bool compound = br.size() > 1;
  if (!compound && !(l.size() && IsKw(l[0], u"SELECT"))) return;
  if (compound && !(IsKw(l[0], u"SELECT") || IsSelectGroup(l[0]))) return;
  List out;
  for (size_t k = 0; k < br.size(); ++k) {
    auto [b, e] = br[k];
    size_t tailStart = e;  // the compound's ORDER BY stays outside the branches
    if (compound && k + 1 == br.size()) tailStart = FindOrderBy(l, b, e);
    List branch(l.begin() + static_cast<long>(b), l.begin() + static_cast<long>(tailStart));
    if (branch.size() >= 1 && IsSelectGroup(branch[0]) && compound) {
      if (branch.size() != 1) SyntaxError(ToText(l));
      branch = SelectStarFrom(branch[0]);
    }
    std::optional<std::u16string> top;
    if (!branch.empty() && IsKw(branch[0], u"SELECT")) {
      // TOP may follow DISTINCT, so its place is found before it is cut out. The number is kept
      // for the LIMIT added below; a percentage has no such form and is refused.
      size_t t = 1;
      if (t < branch.size() && IsKw(branch[t], u"DISTINCT")) ++t;
      if (t + 1 < branch.size() && IsKw(branch[t], u"TOP") && branch[t + 1].k == K::Number) {
        top = branch[t + 1].t;
        size_t n = 2;
        if (t + 2 < branch.size() && IsKw(branch[t + 2], u"PERCENT")) ThrowJet(jetOperationNotSupported);
        branch.erase(branch.begin() + static_cast<long>(t), branch.begin() + static_cast<long>(t + n));
      }
      for (size_t j = 1; j + 1 < branch.size(); ++j)
        if (IsKw(branch[j], u"INTO") && !IsKw(branch[0], u"INSERT")) ThrowJet(jetOperationNotSupported);
    }
    // Must come before the LIMIT is added and the branch wrapped, because it looks for the FROM of
    // this very SELECT.
    RequalifyDerived(branch);
    if (top) {
      branch.push_back(Mk(K::Kw, u"LIMIT"));
      branch.push_back(Mk(K::Number, *top));
      if (compound) branch = SelectStarFrom(Grp(std::move(branch)));
    }
    if (k) out.insert(out.end(), ops[k - 1].begin(), ops[k - 1].end());
    out.insert(out.end(), branch.begin(), branch.end());
    // Puts back the ORDER BY that was held off the last branch. For the other branches, and for a
    // query without UNION, tailStart equals e and nothing is added.
    out.insert(out.end(), l.begin() + static_cast<long>(tailStart), l.begin() + static_cast<long>(e));
  }
  l = std::move(out);
}

// All rewrites that apply inside expressions and queries, innermost first.
void RewriteAll(List& l) {
  for (Node& n : l)
    if (n.k == K::Group) RewriteAll(n.kids);
  RewriteCalls(l);
  RewriteArithmetic(l);
  RewriteSelect(l);
}

// ---------------------------------------------------------------------------
// Statements.

struct TableRef {
  std::u16string table;
  Node name;   // the table as written (for "x.rowid")
  bool derived = false;
};

// A source is expected at the start and after each JOIN or comma; the rest, such as an ON
// condition, is passed over. "Article AS a INNER JOIN Stock ON ..." gives Article named a, and
// Stock named Stock. Parentheses around joins are entered, while a subquery counts as one derived
// source and is recorded only if it has an alias.
void CollectRefs(const List& l, std::vector<TableRef>& out) {
  bool expect = true;
  for (size_t i = 0; i < l.size(); ++i) {
    const Node& n = l[i];
    if (expect) {
      if (n.k == K::Group) {
        if (IsSelectGroup(n)) {
          TableRef r;
          r.derived = true;
          size_t j = i + 1;
          if (j < l.size() && IsKw(l[j], u"AS")) ++j;
          if (j < l.size() && IsName(l[j])) {
            r.name = l[j];
            out.push_back(r);
          }
        } else {
          CollectRefs(n.kids, out);
        }
        expect = false;
        continue;
      }
      if (IsName(n)) {
        TableRef r;
        r.table = n.t;
        r.name = n;
        size_t j = i + 1;
        if (j < l.size() && IsKw(l[j], u"AS")) ++j;
        if (j < l.size() && IsName(l[j])) r.name = l[j];
        out.push_back(r);
        expect = false;
      }
      continue;
    }
    if (IsKw(n, u"JOIN") || n.k == K::Comma) expect = true;
  }
}

// Jet lets a query name a column of a derived table by the table it came from
// ("SELECT Article.ArtID FROM (SELECT Article.ArtID ...) AS tblArt"); SQLite needs
// the derived table's alias.
void Requalify(List& l, const std::vector<std::pair<std::u16string, Node>>& map) {
  // Looks at a name only where it starts a dotted chain. It goes into calls and other parentheses
  // but not into subqueries, whose names refer to their own FROM. The first entry of the map that
  // matches wins.
  for (size_t i = 0; i < l.size(); ++i) {
    Node& n = l[i];
    if (n.k == K::Group) {
      if (!IsSelectGroup(n)) Requalify(n.kids, map);
      continue;
    }
    if (!IsName(n) || i + 1 >= l.size() || l[i + 1].k != K::Dot || (i > 0 && l[i - 1].k == K::Dot)) continue;
    for (const auto& [table, alias] : map)
      if (IEq(n.t, table)) {
        n = alias;
        break;
      }
  }
}

// Splits a SELECT into the part before FROM, the FROM clause and the rest. It learns from the FROM
// which tables are hidden inside derived tables, then renames their qualifiers in the other two
// parts. The FROM clause itself is not changed.
void RequalifyDerived(List& branch) {
  if (branch.empty() || !IsKw(branch[0], u"SELECT")) return;
  size_t from = FindKwTop(branch, u"FROM");
  if (from >= branch.size()) return;
  size_t end = from + 1;
  while (end < branch.size() && !IsKw(branch[end], u"WHERE") && !IsKw(branch[end], u"GROUP") &&
         !IsKw(branch[end], u"HAVING") && !IsKw(branch[end], u"ORDER") && !IsKw(branch[end], u"LIMIT"))
    ++end;
  List fromPart(branch.begin() + static_cast<long>(from) + 1, branch.begin() + static_cast<long>(end));
  std::vector<TableRef> refs;
  CollectRefs(fromPart, refs);
  std::vector<std::pair<std::u16string, Node>> map;
  // A name the FROM itself offers, as a table or an alias, must keep its meaning, so a table of
  // the same name inside a derived table is not mapped.
  auto visible = [&](const std::u16string& name) {
    for (const TableRef& r : refs)
      if (IEq(r.name.t, name) || (!r.derived && IEq(r.table, name))) return true;
    return false;
  };
  // The derived tables of this FROM and the tables they read.
  std::function<void(const List&)> scan = [&](const List& l) {
    for (size_t i = 0; i < l.size(); ++i) {
      if (!IsSelectGroup(l[i])) {
        if (l[i].k == K::Group) scan(l[i].kids);
        continue;
      }
      size_t j = i + 1;
      if (j < l.size() && IsKw(l[j], u"AS")) ++j;
      if (j >= l.size() || !IsName(l[j])) continue;
      const List& sub = l[i].kids;
      size_t sf = FindKwTop(sub, u"FROM");
      if (sf >= sub.size()) continue;
      std::vector<TableRef> inner;
      CollectRefs(List(sub.begin() + static_cast<long>(sf) + 1, sub.end()), inner);
      for (const TableRef& r : inner)
        if (!r.derived && !visible(r.table)) map.emplace_back(r.table, l[j]);
    }
  };
  scan(fromPart);
  if (map.empty()) return;
  List head(branch.begin(), branch.begin() + static_cast<long>(from));
  List tail(branch.begin() + static_cast<long>(end), branch.end());
  Requalify(head, map);
  Requalify(tail, map);
  // Renaming swaps one node for another, so both parts keep their length and can be copied back
  // over their old places without moving the FROM clause.
  std::copy(head.begin(), head.end(), branch.begin());
  std::copy(tail.begin(), tail.end(), branch.begin() + static_cast<long>(end));
}

// Tells whether more than one table takes part, by a JOIN or a comma, also within nested
// parentheses. Joins inside a subquery do not count, since they don't change which table a
// statement writes to.
bool HasJoin(const List& l) {
  for (const Node& n : l) {
    if (IsKw(n, u"JOIN") || n.k == K::Comma) return true;
    if (n.k == K::Group && !IsSelectGroup(n) && HasJoin(n.kids)) return true;
  }
  return false;
}

size_t FindKw(const List& l, const char16_t* kw, size_t from = 0) {
  for (size_t i = from; i < l.size(); ++i)
    if (IsKw(l[i], kw)) return i;
  return l.size();
}

List Slice(const List& l, size_t b, size_t e) {
  return List(l.begin() + static_cast<long>(b), l.begin() + static_cast<long>(std::min(e, l.size())));
}

// Tries every alias before any table name, so an alias that equals another source's table name
// wins. The result points into refs, which must not grow while it is in use.
const TableRef* FindRef(const std::vector<TableRef>& refs, const std::u16string& q) {
  for (const TableRef& r : refs)
    if (IEq(r.name.t, q)) return &r;
  for (const TableRef& r : refs)
    if (!r.derived && IEq(r.table, q)) return &r;
  return nullptr;
}

// A word followed by a group is a function and does not count by itself, but its arguments are
// searched. Literals and parameters give false, so the UPDATE can use such a value directly
// without reading the joined row.
bool MentionsColumns(const List& l) {
  for (size_t i = 0; i < l.size(); ++i) {
    const Node& n = l[i];
    if (n.k == K::Ident) return true;
    if (n.k == K::Word && !(i + 1 < l.size() && l[i + 1].k == K::Group)) return true;
    if (n.k == K::Group && MentionsColumns(n.kids)) return true;
  }
  return false;
}

// Wraps a value assigned to a date or GUID column so that text becomes the stored form.
List CoerceForColumn(const JetSchema* schema, const std::u16string& table, const std::u16string& col, List value) {
  // Without a schema, or for a column of another type, the value comes back as it was. Otherwise
  // the whole expression becomes the single argument of the converting function.
  if (!schema || table.empty()) return value;
  int t = schema->ColumnType(table, col);
  const char16_t* fn = t == dbDate ? u"jet_todate" : t == dbGUID ? u"jet_toguid" : nullptr;
  if (!fn) return value;
  List r;
  PushCall(r, fn, {value});
  return r;
}

// "rowid IN (SELECT x.rowid FROM <from> [WHERE <cond>])"
List RowidIn(const Node& qualifier, const List& from, const List& cond) {
  List sub{Mk(K::Kw, u"SELECT"), qualifier, Mk(K::Dot, u"."), Mk(K::Word, u"rowid"), Mk(K::Kw, u"FROM")};
  sub.insert(sub.end(), from.begin(), from.end());
  if (!cond.empty()) {
    sub.push_back(Mk(K::Kw, u"WHERE"));
    sub.insert(sub.end(), cond.begin(), cond.end());
  }
  return List{Mk(K::Word, u"rowid"), Mk(K::Kw, u"IN"), Grp(std::move(sub))};
}

List TranslateDelete(const List& l) {
  size_t from = FindKw(l, u"FROM");
  if (from >= l.size()) SyntaxError(ToText(l));
  List named = Slice(l, 1, from);
  size_t where = FindKw(l, u"WHERE", from);
  List fromPart = Slice(l, from + 1, where);
  List cond = where < l.size() ? Slice(l, where + 1, l.size()) : List{};
  if (!HasJoin(fromPart)) {
    List r{Mk(K::Kw, u"DELETE"), Mk(K::Kw, u"FROM")};
    r.insert(r.end(), fromPart.begin(), fromPart.end());
    if (!cond.empty()) {
      r.push_back(Mk(K::Kw, u"WHERE"));
      r.insert(r.end(), cond.begin(), cond.end());
    }
    return r;
  }
  std::vector<TableRef> refs;
  CollectRefs(fromPart, refs);
  const TableRef* target = nullptr;
  // The rows to delete come from the table named before FROM. If nothing stands there, or one
  // token that matches no source, the first source is taken; a longer form such as x.* with an
  // unknown x is an error. A derived table can't be the target.
  if (!named.empty() && IsName(named[0])) target = FindRef(refs, named[0].t);
  if (!target && !refs.empty() && named.size() <= 1) target = &refs[0];
  if (!target || target->derived) SyntaxError(ToText(l));
  List r{Mk(K::Kw, u"DELETE"), Mk(K::Kw, u"FROM"), Mk(K::Ident, target->table), Mk(K::Kw, u"WHERE")};
  List in = RowidIn(target->name, fromPart, cond);
  r.insert(r.end(), in.begin(), in.end());
  return r;
}

List TranslateUpdate(const List& l, const JetSchema* schema) {
  size_t set = FindKw(l, u"SET");
  if (set >= l.size()) SyntaxError(ToText(l));
  List target = Slice(l, 1, set);
  size_t where = FindKw(l, u"WHERE", set);
  std::vector<List> assigns = SplitCommas(Slice(l, set + 1, where));
  List cond = where < l.size() ? Slice(l, where + 1, l.size()) : List{};
  std::vector<TableRef> refs;
  CollectRefs(target, refs);
  bool join = HasJoin(target);
  const TableRef* dest = nullptr;
  struct Assign {
    std::u16string column;
    List value;
  };
  std::vector<Assign> parsed;
  for (List& a : assigns) {
    // The first equals sign ends the column; later ones belong to the value, where they compare.
    // Left of it may stand col or t.col and nothing else.
    size_t eq = 0;
    while (eq < a.size() && !IsOp(a[eq], u"=")) ++eq;
    if (eq == 0 || eq >= a.size()) SyntaxError(ToText(l));
    const TableRef* ref = nullptr;
    std::u16string column = a[eq - 1].t;
    if (eq == 3 && a[1].k == K::Dot) {
      ref = FindRef(refs, a[0].t);
      if (!ref) SyntaxError(ToText(l));
    } else if (eq != 1 || !IsName(a[0])) {
      SyntaxError(ToText(l));
    } else if (join && schema) {
      // An unqualified column in a join goes to the first table whose schema knows it. If none
      // does, or there is no schema, the first source is used.
      for (const TableRef& r : refs)
        if (!r.derived && schema->ColumnType(r.table, column)) {
          ref = &r;
          break;
        }
    }
    if (!ref && !refs.empty()) ref = &refs[0];
    if (!ref || ref->derived) SyntaxError(ToText(l));
    // One SQLite UPDATE writes one table, so assignments that name a second table are refused. Two
    // names for the same table pass this test.
    if (dest && dest != ref && !IEq(dest->table, ref->table)) ThrowJet(jetOperationNotSupported);
    if (!dest) dest = ref;
    parsed.push_back({column, Slice(a, eq + 1, a.size())});
  }
  if (!dest) SyntaxError(ToText(l));
  List r{Mk(K::Kw, u"UPDATE"), Mk(K::Ident, dest->table)};
  if (join) {
    r.push_back(Mk(K::Kw, u"AS"));
    // The row being updated gets a name of its own, since the same table appears again inside the
    // subqueries and its rowid must be told apart from theirs.
    r.push_back(Mk(K::Word, u"kel_upd"));
  }
  r.push_back(Mk(K::Kw, u"SET"));
  for (size_t i = 0; i < parsed.size(); ++i) {
    if (i) r.push_back(Mk(K::Comma, u","));
    r.push_back(Mk(K::Ident, parsed[i].column));
    r.push_back(Mk(K::Op, u"="));
    List value = parsed[i].value;
    if (join && MentionsColumns(value)) {
      // The value reads other tables of the join: take it from the joined row.
      List sub{Mk(K::Kw, u"SELECT")};
      sub.insert(sub.end(), value.begin(), value.end());
      sub.push_back(Mk(K::Kw, u"FROM"));
      sub.insert(sub.end(), target.begin(), target.end());
      sub.push_back(Mk(K::Kw, u"WHERE"));
      sub.push_back(dest->name);
      sub.push_back(Mk(K::Dot, u"."));
      sub.push_back(Mk(K::Word, u"rowid"));
      sub.push_back(Mk(K::Op, u"="));
      sub.push_back(Mk(K::Word, u"kel_upd"));
      sub.push_back(Mk(K::Dot, u"."));
      sub.push_back(Mk(K::Word, u"rowid"));
      // The condition is repeated here so that the value comes from a joined row that meets it.
      // The parentheses keep an OR inside it from escaping the match on rowid.
      if (!cond.empty()) {
        sub.push_back(Mk(K::Kw, u"AND"));
        sub.push_back(Grp(cond));
      }
      // Several joined rows can match the updated one; the value is then taken from one of them.
      sub.push_back(Mk(K::Kw, u"LIMIT"));
      sub.push_back(Mk(K::Number, u"1"));
      value = List{Grp(std::move(sub))};
    }
    value = CoerceForColumn(schema, dest->table, parsed[i].column, std::move(value));
    r.insert(r.end(), value.begin(), value.end());
  }
  if (join) {
    r.push_back(Mk(K::Kw, u"WHERE"));
    List in = RowidIn(dest->name, target, cond);
    r.insert(r.end(), in.begin(), in.end());
  } else if (!cond.empty()) {
    r.push_back(Mk(K::Kw, u"WHERE"));
    r.insert(r.end(), cond.begin(), cond.end());
  }
  return r;
}

// The column names a SELECT list gives its results ("x AS a", "t.col", "col").
bool SelectNames(const List& sel, std::vector<std::u16string>& names) {
  if (sel.empty() || !IsKw(sel[0], u"SELECT")) return false;
  size_t b = 1;
  if (b < sel.size() && IsKw(sel[b], u"DISTINCT")) ++b;
  size_t from = FindKw(sel, u"FROM", b);
  for (const List& item : SplitCommas(Slice(sel, b, from))) {
    if (item.empty()) return false;
    const Node& last = item.back();
    if (item.size() >= 2 && IsKw(item[item.size() - 2], u"AS") && IsName(last)) {
      names.push_back(last.t);
    } else if (IsName(last) && (item.size() == 1 || (item.size() >= 3 && item[item.size() - 2].k == K::Dot))) {
      names.push_back(last.t);
    } else {
      return false;
    }
  }
  return !names.empty();
}

List TranslateInsert(List l, const JetSchema* schema) {
  if (l.size() < 3 || !IsKw(l[1], u"INTO") || !IsName(l[2])) SyntaxError(ToText(l));
  std::u16string table = l[2].t;
  size_t i = 3;
  std::vector<std::u16string> cols;
  if (i < l.size() && l[i].k == K::Group && !IsSelectGroup(l[i])) {
    for (const List& c : SplitCommas(l[i].kids)) {
      if (c.size() != 1 || !IsName(c[0])) SyntaxError(ToText(l));
      cols.push_back(c[0].t);
    }
    ++i;
  }
  if (i < l.size() && IsKw(l[i], u"VALUES") && i + 1 < l.size() && l[i + 1].k == K::Group) {
    if (!cols.empty()) {
      std::vector<List> vals = SplitCommas(l[i + 1].kids);
      // Values are converted by the column at the same position, so this happens only when a
      // column list is given and the counts agree. Otherwise they stay as written.
      if (vals.size() == cols.size())
        for (size_t k = 0; k < vals.size(); ++k) vals[k] = CoerceForColumn(schema, table, cols[k], vals[k]);
      l[i + 1].kids = JoinCommas(vals);
    }
  } else if (cols.empty() && i < l.size()) {
    // Jet matches the SELECT's columns to the table's by name.
    List sel = IsSelectGroup(l[i]) ? l[i].kids : Slice(l, i, l.size());
    auto br = Branches(sel, nullptr);
    List first = Slice(sel, br[0].first, br[0].second);
    // The first branch of a UNION names the result, also when it stands in parentheses. So INSERT
    // INTO t SELECT x AS a, b FROM u gains the column list ("a", "b"). If a name can't be found,
    // no list is added and SQLite matches by position.
    if (!first.empty() && IsSelectGroup(first[0])) first = first[0].kids;
    std::vector<std::u16string> names;
    if (SelectNames(first, names)) {
      List g;
      for (size_t k = 0; k < names.size(); ++k) {
        if (k) g.push_back(Mk(K::Comma, u","));
        g.push_back(Mk(K::Ident, names[k]));
      }
      l.insert(l.begin() + static_cast<long>(i), Grp(std::move(g)));
    }
  }
  l[2] = Mk(K::Ident, table);
  return l;
}

// ---------------------------------------------------------------------------
// DDL.

struct ColumnParse {
  // A column definition with the start value of its counter. A seed of 0 means that none was
  // given.
  JetColumnDef def;
  long seed = 0;
};

// A keyword is accepted where a name must stand, so a column may be called Key without brackets.
// Its text is then in upper case, as the tokenizer keeps keywords.
std::u16string NameOf(const Node& n, const List& whole) {
  if (!IsName(n) && n.k != K::Kw) SyntaxError(ToText(whole));
  return n.t;
}

// Reads name, type, an optional size in parentheses and then the clauses in any order. The whole
// statement is passed along just for error messages.
ColumnParse ParseColumn(const List& c, const List& whole) {
  if (c.size() < 2) SyntaxError(ToText(whole));
  ColumnParse p;
  p.def.name = NameOf(c[0], whole);
  bool counter = false;
  if (!JetTypeFromName(c[1].t, &p.def.type, &counter)) SyntaxError(ToText(whole));
  p.def.counter = counter;
  size_t i = 2;
  if (i < c.size() && c[i].k == K::Group) {
    std::vector<List> args = SplitCommas(c[i].kids);
    // The first number means a size, or the start value for a counter: TEXT(50) has size 50, while
    // COUNTER(100, 1) starts at 100. Further arguments are not used.
    if (!args.empty() && args[0].size() == 1 && args[0][0].k == K::Number) {
      long n = std::stol(std::string(args[0][0].t.begin(), args[0][0].t.end()));
      if (counter) p.seed = n; else p.def.size = static_cast<int>(n);
    }
    ++i;
  }
  if (p.def.type == dbText && p.def.size == 0) p.def.size = 255;
  for (; i < c.size(); ++i) {
    if (IsKw(c[i], u"NOT") && i + 1 < c.size() && IsKw(c[i + 1], u"NULL")) {
      p.def.required = true;
      ++i;
    } else if (IsKw(c[i], u"NULL")) {
    } else if (IsKw(c[i], u"CONSTRAINT") && i + 2 < c.size()) {
      // The clause is CONSTRAINT name PRIMARY KEY or CONSTRAINT name UNIQUE. The index moves to
      // its last word, 3 or 2 further on, and the loop's own step then leaves it.
      std::u16string name = c[i + 1].t;
      if (IsKw(c[i + 2], u"PRIMARY")) { p.def.primaryKeyName = name; i += 3; }
      else if (IsKw(c[i + 2], u"UNIQUE")) { p.def.uniqueName = name; i += 2; }
      else ThrowJet(jetOperationNotSupported);
    } else if (IsKw(c[i], u"PRIMARY")) {
      p.def.primaryKeyName = u"PrimaryKey";
      ++i;
    } else if (IsKw(c[i], u"UNIQUE")) {
      p.def.uniqueName = p.def.name;
    } else if (IsKw(c[i], u"WITH") && i + 1 < c.size()) {
      ++i;  // WITH COMPRESSION / COMP: storage detail
    } else {
      SyntaxError(ToText(whole));
    }
  }
  return p;
}

// Produces the quoted columns of a key or index, separated by commas. DESC is carried over; ASC is
// dropped, being the default order.
std::u16string JoinNames(const List& g, const List& whole) {
  std::u16string r;
  for (const List& item : SplitCommas(g)) {
    if (item.empty() || !IsName(item[0])) SyntaxError(ToText(whole));
    if (!r.empty()) r += u", ";
    r += QuoteIdent(item[0].t);
    if (item.size() > 1 && IsKw(item[1], u"DESC")) r += u" DESC";
  }
  return r;
}

// SQLite gives an AUTOINCREMENT column the stored number plus one, so a seed of 100 stores 99 and
// the first row gets 100. The text begins with a semicolon because it follows the CREATE TABLE,
// which has to run first so that sqlite_sequence exists.
std::u16string SeedStatement(const std::u16string& table, long seed) {
  std::u16string t;
  for (char16_t c : table) {
    if (c == '\'') t.push_back('\'');
    t.push_back(c);
  }
  std::string n = std::to_string(seed - 1);
  return u"; INSERT INTO sqlite_sequence (name, seq) VALUES ('" + t + u"', " + std::u16string(n.begin(), n.end()) + u")";
}

// Sorts the items between the parentheses into columns, one primary key and unique constraints,
// then prints the columns first and the constraints after them, as SQLite requires. The primary
// key is held back until the end because it may merge with a counter column.
std::u16string TranslateCreateTable(const List& l) {
  if (l.size() != 4 || !IsName(l[2]) || l[3].k != K::Group) SyntaxError(ToText(l));
  std::u16string table = l[2].t;
  std::vector<ColumnParse> cols;
  std::vector<std::u16string> constraints;
  struct TablePk {
    std::u16string name;
    List cols;
  };
  std::optional<TablePk> pk;
  for (const List& item : SplitCommas(l[3].kids)) {
    if (item.empty()) SyntaxError(ToText(l));
    size_t i = 0;
    std::u16string cname;
    if (IsKw(item[0], u"CONSTRAINT")) {
      if (item.size() < 3) SyntaxError(ToText(l));
      cname = item[1].t;
      i = 2;
    }
    if (IsKw(item[i], u"PRIMARY")) {
      if (i + 2 >= item.size() || item[i + 2].k != K::Group) SyntaxError(ToText(l));
      pk = TablePk{cname.empty() ? u"PrimaryKey" : cname, item[i + 2].kids};
    } else if (IsKw(item[i], u"UNIQUE")) {
      if (i + 1 >= item.size() || item[i + 1].k != K::Group) SyntaxError(ToText(l));
      constraints.push_back(u"CONSTRAINT " + QuoteIdent(cname.empty() ? u"Unique" : cname) + u" UNIQUE (" +
                            JoinNames(item[i + 1].kids, l) + u")");
    } else if (IsKw(item[i], u"FOREIGN")) {
      // Relationships are declared but not enforced, as in the system's database.
      continue;
    } else if (!cname.empty()) {
      SyntaxError(ToText(l));
    } else {
      cols.push_back(ParseColumn(item, l));
    }
  }
  // A table-level primary key on the counter alone is the counter's own key.
  if (pk) {
    // SQLite allows AUTOINCREMENT only on a column that is itself declared the primary key, so the
    // table-level key is folded into the counter and then cleared. Otherwise the table would
    // declare two keys. Its name is kept on the column.
    std::vector<List> pkCols = SplitCommas(pk->cols);
    if (pkCols.size() == 1 && !pkCols[0].empty()) {
      for (ColumnParse& c : cols)
        if (c.def.counter && IEq(c.def.name, pkCols[0][0].t)) {
          c.def.primaryKeyName = pk->name;
          pk.reset();
          break;
        }
    }
  }
  std::u16string out = u"CREATE TABLE " + QuoteIdent(table) + u" (";
  long seed = 0;
  for (size_t k = 0; k < cols.size(); ++k) {
    if (k) out += u", ";
    // A table has one primary key, and a counter would bring its own. When the key is on other
    // columns, the counter is declared as a plain long and no longer numbers rows by itself.
    if (cols[k].def.counter && pk) cols[k].def.counter = false;  // the other key wins
    out += SqliteColumnDef(cols[k].def);
    // A seed of 1 needs no statement, since numbering starts there anyway.
    if (cols[k].def.counter && cols[k].seed > 1) seed = cols[k].seed;
  }
  if (pk) out += u", CONSTRAINT " + QuoteIdent(pk->name) + u" PRIMARY KEY (" + JoinNames(pk->cols, l) + u")";
  for (const auto& c : constraints) out += u", " + c;
  out += u")";
  if (seed) out += SeedStatement(table, seed);
  return out;
}

// Index names are shared by the whole database in SQLite but belong to their table in Jet. The
// table in front keeps two tables' indexes apart: ByName on Article is stored as Article.ByName.
std::u16string IndexName(const std::u16string& table, const std::u16string& index) { return table + u"." + index; }

// Receives the tokens before any rewriting and returns finished SQL. A view's query is printed and
// sent through TranslateJetSql again to be translated like any other. What is neither CREATE nor
// DROP is treated as ALTER, since the caller lets no other statement in.
std::u16string TranslateDdl(const List& l, const JetSchema* schema) {
  // CREATE [UNIQUE] INDEX name ON table (cols) [WITH PRIMARY | DISALLOW NULL | IGNORE NULL]
  if (IsKw(l[0], u"CREATE")) {
    if (l.size() > 1 && IsKw(l[1], u"TABLE")) return TranslateCreateTable(l);
    // CREATE VIEW name AS select: a saved query.
    if (l.size() > 4 && l[1].k == K::Word && Upper(l[1].t) == u"VIEW" && IsName(l[2]) && IsKw(l[3], u"AS"))
      return u"CREATE VIEW " + QuoteIdent(l[2].t) + u" AS " + TranslateJetSql(ToText(Slice(l, 4, l.size())), schema);
    size_t i = 1;
    bool unique = false;
    if (i < l.size() && IsKw(l[i], u"UNIQUE")) { unique = true; ++i; }
    if (i + 4 >= l.size() || !IsKw(l[i], u"INDEX") || !IsName(l[i + 1]) || !IsKw(l[i + 2], u"ON") ||
        !IsName(l[i + 3]) || l[i + 4].k != K::Group)
      SyntaxError(ToText(l));
    std::u16string name = l[i + 1].t, table = l[i + 3].t;
    bool primary = false, ignoreNull = false;
    for (size_t j = i + 5; j < l.size(); ++j) {
      if (IsKw(l[j], u"PRIMARY")) primary = true;
      if (IsKw(l[j], u"IGNORE") && j + 1 < l.size() && IsKw(l[j + 1], u"NULL")) ignoreNull = true;
    }
    std::u16string n = IndexName(table, name);
    // SQLite can't add a primary key to an existing table, so a unique index stands in for it. The
    // suffix records that it was declared primary, and DROP INDEX below has to look for it as
    // well.
    if (primary) {
      n += u".primary";
      unique = true;
    }
    std::u16string out = std::u16string(u"CREATE ") + (unique ? u"UNIQUE " : u"") + u"INDEX " + QuoteIdent(n) +
                         u" ON " + QuoteIdent(table) + u" (" + JoinNames(l[i + 4].kids, l) + u")";
    // IGNORE NULL: rows whose indexed fields are all Null stay out of the index, so
    // that a column mostly Null still reads as selective to the planner.
    if (ignoreNull && !primary) {
      // For the columns a and b this gives "a" IS NOT NULL OR "b" IS NOT NULL, so a row leaves the
      // index only when both are Null. A primary index is never made partial, as it has to cover
      // the whole table.
      std::u16string any;
      for (const List& item : SplitCommas(l[i + 4].kids))
        any += (any.empty() ? u"" : u" OR ") + QuoteIdent(item[0].t) + u" IS NOT NULL";
      out += u" WHERE " + any;
    }
    return out;
  }
  if (IsKw(l[0], u"DROP")) {
    if (l.size() == 3 && IsKw(l[1], u"TABLE") && IsName(l[2])) return u"DROP TABLE " + QuoteIdent(l[2].t);
    if (l.size() == 5 && IsKw(l[1], u"INDEX") && IsName(l[2]) && IsKw(l[3], u"ON") && IsName(l[4])) {
      std::u16string n = IndexName(l[4].t, l[2].t);
      // The statement names the index without the suffix. The schema decides which form exists;
      // without a schema the plain name is used.
      if (schema && !schema->HasIndex(n) && schema->HasIndex(n + u".primary")) n += u".primary";
      return u"DROP INDEX " + QuoteIdent(n);
    }
    SyntaxError(ToText(l));
  }
  // ALTER TABLE t ADD [COLUMN] def | DROP [COLUMN] name
  if (l.size() < 5 || !IsKw(l[1], u"TABLE") || !IsName(l[2])) SyntaxError(ToText(l));
  std::u16string table = l[2].t;
  // Tokens 0 to 3 are ALTER, TABLE, the name and the action, so the column starts at 4, or at 5
  // after the optional word COLUMN.
  size_t i = 4;
  if (i < l.size() && IsKw(l[i], u"COLUMN")) ++i;
  if (IsKw(l[3], u"ADD")) {
    if (i < l.size() && IsKw(l[i], u"CONSTRAINT")) ThrowJet(jetOperationNotSupported);
    ColumnParse c = ParseColumn(Slice(l, i, l.size()), l);
    // SQLite's ADD COLUMN takes neither a primary key nor a unique column, so these are refused
    // here with a Jet error.
    if (c.def.counter || !c.def.primaryKeyName.empty() || !c.def.uniqueName.empty())
      ThrowJet(jetOperationNotSupported);
    return u"ALTER TABLE " + QuoteIdent(table) + u" ADD COLUMN " + SqliteColumnDef(c.def);
  }
  if (IsKw(l[3], u"DROP") && i + 1 == l.size() && IsName(l[i]))
    return u"ALTER TABLE " + QuoteIdent(table) + u" DROP COLUMN " + QuoteIdent(l[i].t);
  SyntaxError(ToText(l));
}

}  // namespace

// The entry point for one statement. Semicolons at the end are dropped, one further inside is a
// syntax error, and empty text or an unknown first word gives jetInvalidSql. The schema may be
// null: the translation still works, but values are not converted by column type.
std::u16string TranslateJetSql(std::u16string_view jet, const JetSchema* schema) {
  List l = Tokenizer(jet).Run();
  while (!l.empty() && IsOp(l.back(), u";")) l.pop_back();
  for (const Node& n : l)
    if (IsOp(n, u";")) SyntaxError(jet);
  if (l.empty()) ThrowJet(jetInvalidSql);
  const Node& first = l[0];
  if (IsKw(first, u"CREATE") || IsKw(first, u"ALTER") || IsKw(first, u"DROP")) return TranslateDdl(l, schema);
  bool select = IsKw(first, u"SELECT") || IsSelectGroup(first);
  if (!select && !IsKw(first, u"INSERT") && !IsKw(first, u"UPDATE") && !IsKw(first, u"DELETE"))
    ThrowJet(jetInvalidSql);
  // The kind of statement is noted before RewriteAll, which may replace the list that first refers
  // to.
  const bool isDelete = IsKw(first, u"DELETE"), isUpdate = IsKw(first, u"UPDATE"), isInsert = IsKw(first, u"INSERT");
  RewriteAll(l);  // (first is no longer valid)
  if (isDelete) l = TranslateDelete(l);
  else if (isUpdate) l = TranslateUpdate(l, schema);
  else if (isInsert) l = TranslateInsert(std::move(l), schema);
  return ToText(l);
}

// Cuts a script at semicolons that stand outside quotes, brackets and date marks, and removes
// comments that start with two dashes. Pieces are trimmed and empty ones dropped, so ";;" adds
// nothing. The statements are returned untranslated.
std::vector<std::u16string> SplitJetScript(std::u16string_view s) {
  std::vector<std::u16string> out;
  std::u16string cur;
  auto flush = [&] {
    size_t b = 0, e = cur.size();
    while (b < e && (IsSpace(cur[b]) || cur[b] == '\n' || cur[b] == '\r')) ++b;
    while (e > b && (IsSpace(cur[e - 1]) || cur[e - 1] == '\n' || cur[e - 1] == '\r')) --e;
    if (e > b) out.push_back(cur.substr(b, e - b));
    cur.clear();
  };
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    // A quoted part is copied whole, with any semicolon or dashes in it. A doubled quote needs no
    // special case: 'it''s' is read as two quoted parts side by side. An unclosed one takes the
    // rest of the text, leaving the error to the tokenizer.
    if (c == '\'' || c == '"' || c == '[' || c == '#') {
      char16_t close = c == '[' ? u']' : c;
      size_t e = s.find(close, i + 1);
      if (e == std::u16string_view::npos) e = s.size() - 1;
      cur.append(s.substr(i, e - i + 1));
      i = e;
      continue;
    }
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      while (i < s.size() && s[i] != '\n') ++i;
      // The line break ending the comment is put back in its place, so the words before and after
      // it don't run together.
      cur.push_back('\n');
      continue;
    }
    if (c == ';') {
      flush();
      continue;
    }
    cur.push_back(c);
  }
  flush();
  return out;
}

// Ignores letter case. In the table a negative type marks a counter: COUNTER is stored as -dbLong
// and comes back as dbLong with counter set. For an unknown name it returns false and leaves both
// outputs untouched.
bool JetTypeFromName(std::u16string_view name, int* type, bool* counter) {
  struct T {
    const char16_t* name;
    int type;
  };
  static const T kTypes[] = {
      {u"BIT", dbBoolean},         {u"YESNO", dbBoolean},       {u"LOGICAL", dbBoolean},
      {u"LOGICAL1", dbBoolean},    {u"BOOLEAN", dbBoolean},     {u"BYTE", dbByte},
      {u"TINYINT", dbByte},        {u"INTEGER1", dbByte},       {u"SHORT", dbInteger},
      {u"SMALLINT", dbInteger},    {u"INTEGER2", dbInteger},    {u"LONG", dbLong},
      {u"INT", dbLong},            {u"INTEGER", dbLong},        {u"INTEGER4", dbLong},
      {u"COUNTER", -dbLong},       {u"AUTOINCREMENT", -dbLong}, {u"IDENTITY", -dbLong},
      {u"SINGLE", dbSingle},       {u"REAL", dbSingle},         {u"FLOAT4", dbSingle},
      {u"IEEESINGLE", dbSingle},   {u"DOUBLE", dbDouble},       {u"FLOAT", dbDouble},
      {u"FLOAT8", dbDouble},       {u"IEEEDOUBLE", dbDouble},   {u"NUMBER", dbDouble},
      {u"NUMERIC", dbDouble},      {u"DECIMAL", dbDouble},      {u"CURRENCY", dbCurrency},
      {u"MONEY", dbCurrency},      {u"DATETIME", dbDate},       {u"DATE", dbDate},
      {u"TIME", dbDate},           {u"TIMESTAMP", dbDate},      {u"TEXT", dbText},
      {u"CHAR", dbText},           {u"VARCHAR", dbText},        {u"CHARACTER", dbText},
      {u"ALPHANUMERIC", dbText},   {u"STRING", dbText},         {u"NCHAR", dbText},
      {u"NVARCHAR", dbText},       {u"MEMO", dbMemo},           {u"LONGTEXT", dbMemo},
      {u"LONGCHAR", dbMemo},       {u"NOTE", dbMemo},           {u"NTEXT", dbMemo},
      {u"GUID", dbGUID},           {u"UNIQUEIDENTIFIER", dbGUID}, {u"BINARY", dbBinary},
      {u"VARBINARY", dbBinary},    {u"LONGBINARY", dbLongBinary}, {u"OLEOBJECT", dbLongBinary},
      {u"GENERAL", dbLongBinary},  {u"IMAGE", dbLongBinary},
  };
  std::u16string up = Upper(name);
  for (const T& t : kTypes) {
    if (up == t.name) {
      *counter = t.type < 0;
      *type = t.type < 0 ? -t.type : t.type;
      return true;
    }
  }
  return false;
}

// Writes the column in words that JetTypeFromDecl can read back, so the Jet type survives in
// SQLite's own schema: dbByte is written BYTE and found again as dbByte. Those names must stay in
// step with the table in JetTypeFromName.
std::u16string SqliteColumnDef(const JetColumnDef& c) {
  std::u16string r = QuoteIdent(c.name) + u" ";
  auto num = [](int n) {
    std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
  };
  // SQLite accepts AUTOINCREMENT only with the exact type INTEGER as primary key. Such a column is
  // complete as it stands, so the function returns before the other clauses.
  if (c.counter) {
    r += u"INTEGER CONSTRAINT " + QuoteIdent(c.primaryKeyName.empty() ? u"PrimaryKey" : c.primaryKeyName) +
         u" PRIMARY KEY AUTOINCREMENT";
    return r;
  }
  bool text = false;
  switch (c.type) {
    case dbBoolean: r += u"BIT"; break;
    case dbByte: r += u"BYTE"; break;
    case dbInteger: r += u"SMALLINT"; break;
    case dbLong: r += u"LONG"; break;
    case dbCurrency: r += u"CURRENCY"; break;
    case dbSingle: r += u"REAL"; break;
    case dbDouble: r += u"DOUBLE"; break;
    case dbDate: r += u"DATETIME"; break;
    case dbText: r += u"TEXT(" + num(c.size > 0 ? c.size : 255) + u")"; text = true; break;
    case dbMemo: r += u"LONGTEXT"; text = true; break;
    case dbGUID: r += u"GUID"; text = true; break;
    case dbBinary: r += u"BINARY(" + num(c.size > 0 ? c.size : 510) + u")"; break;
    case dbLongBinary: r += u"LONGBINARY"; break;
    default: ThrowJet(jetInvalidArgument);
  }
  // The collation is part of the column, so comparisons, sorting and indexes on it use it by
  // default. It must be registered on the connection before SQLite can use such a column.
  if (text) r += u" COLLATE JETNOCASE";
  if (c.required) r += u" NOT NULL";
  if (!c.primaryKeyName.empty()) r += u" CONSTRAINT " + QuoteIdent(c.primaryKeyName) + u" PRIMARY KEY";
  if (!c.uniqueName.empty()) r += u" CONSTRAINT " + QuoteIdent(c.uniqueName) + u" UNIQUE";
  // Keeps text of zero length out while still letting Null in, because SQLite takes a check that
  // yields Null as met. Null is refused by the separate NOT NULL above.
  if (!c.allowZeroLength && (c.type == dbText || c.type == dbMemo)) r += u" CHECK (" + QuoteIdent(c.name) + u" <> '')";
  return r;
}

namespace {
int JetTypeOfDecl(std::u16string_view decl, int* size);
}  // namespace

int JetTypeFromDecl(std::u16string_view decl, int* size) {
  // Every row set asks for the types of its columns: a table has few distinct
  // declarations, so each is worked out once per thread.
  thread_local std::map<std::u16string, std::pair<int, int>, std::less<>> known;
  // The comparison std::less<> lets the view be looked up directly, without building a string for
  // each call.
  auto it = known.find(decl);
  if (it == known.end()) {
    // Keeps the map from growing without end when declarations vary; after clearing, it simply
    // fills again.
    if (known.size() >= 256) known.clear();
    int n = 0;
    // The size is always asked for and stored, even if this caller passed null, because a later
    // caller may want it from the same entry.
    const int type = JetTypeOfDecl(decl, &n);
    it = known.emplace(std::u16string(decl), std::make_pair(type, n)).first;
  }
  if (size) *size = it->second.second;
  return it->second.first;
}

namespace {

// Splits a declaration such as TEXT(50) into the name TEXT and the size 50. Only the digits right
// after the parenthesis count, and without them the size is 0, except that plain text reports 255.
int JetTypeOfDecl(std::u16string_view decl, int* size) {
  std::u16string up = Upper(decl);
  int n = 0;
  size_t paren = up.find('(');
  if (paren != std::u16string::npos) {
    for (size_t i = paren + 1; i < up.size() && IsDigit(up[i]); ++i) n = n * 10 + (up[i] - '0');
    up = up.substr(0, paren);
  }
  while (!up.empty() && up.back() == ' ') up.pop_back();
  if (size) *size = n;
  if (up == u"INTEGER") return dbLong;
  int type = 0;
  bool counter = false;
  if (JetTypeFromName(up, &type, &counter)) {
    if (type == dbText && size && !n) *size = 255;
    return type;
  }
  // Columns made outside this layer: by SQLite's affinity rules.
  if (up.find(u"INT") != std::u16string::npos) return dbLong;
  if (up.find(u"CHAR") != std::u16string::npos || up.find(u"CLOB") != std::u16string::npos ||
      up.find(u"TEXT") != std::u16string::npos)
    return dbMemo;
  // These tests keep SQLite's order, where the first match decides: BIGINT holds INT and is a
  // long, while VARCHAR2 holds CHAR and becomes a memo. A column without a type counts as binary,
  // and what is left is numeric.
  if (up.empty() || up.find(u"BLOB") != std::u16string::npos) return dbLongBinary;
  return dbDouble;
}

}  // namespace

}  // namespace kel::dao

namespace kel::dao {

// Reads the keys back from the text of a CREATE TABLE, whether they stand at a column or as
// separate items. Text the tokenizer rejects, or text without parentheses, gives an empty result
// and no exception.
std::vector<TableConstraint> ParseTableConstraints(std::u16string_view sql) {
  std::vector<TableConstraint> out;
  List l;
  try {
    l = Tokenizer(sql).Run();
  } catch (const DaoError&) {
    return out;
  }
  const Node* defs = nullptr;
  for (const Node& n : l)
    if (n.k == K::Group) defs = &n;
  if (!defs) return out;
  auto name = [](const Node& n) { return n.t; };  // "..." reads as a text token here
  for (const List& item : SplitCommas(defs->kids)) {
    if (item.empty()) continue;
    if (IsKw(item[0], u"CONSTRAINT") || IsKw(item[0], u"PRIMARY") || IsKw(item[0], u"UNIQUE")) {
      TableConstraint c;
      size_t i = 0;
      if (IsKw(item[0], u"CONSTRAINT") && item.size() > 2) {
        c.name = name(item[1]);
        i = 2;
      }
      c.primary = IsKw(item[i], u"PRIMARY");
      // Unnamed constraints get the same names that TranslateCreateTable would give them.
      if (c.name.empty()) c.name = c.primary ? u"PrimaryKey" : u"Unique";
      for (size_t j = i; j < item.size(); ++j) {
        if (item[j].k != K::Group) continue;
        // Takes the first token of each entry as the column, so a DESC after it is ignored. The
        // loop ends at the first group, which holds the constraint's columns.
        for (const List& col : SplitCommas(item[j].kids))
          if (!col.empty()) c.columns.push_back(name(col[0]));
        break;
      }
      if (!IsKw(item[i], u"FOREIGN") && !IsKw(item[i], u"CHECK")) out.push_back(c);
      continue;
    }
    for (size_t j = 1; j < item.size(); ++j) {
      bool pk = IsKw(item[j], u"PRIMARY"), uq = IsKw(item[j], u"UNIQUE");
      if (!pk && !uq) continue;
      TableConstraint c;
      c.primary = pk;
      // In "ID" INTEGER CONSTRAINT "PrimaryKey" PRIMARY KEY the word PRIMARY is token 4, so
      // CONSTRAINT is found at 2 and the name at 3. Without a name, a unique column's constraint
      // is called after the column, as in ParseColumn. A column with both keys gives two entries.
      if (j >= 2 && IsKw(item[j - 2], u"CONSTRAINT")) c.name = name(item[j - 1]);
      if (c.name.empty()) c.name = pk ? u"PrimaryKey" : name(item[0]);
      c.columns.push_back(name(item[0]));
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace kel::dao
