/*
 * Turns the bytes of a PDF file into tokens and the tokens into a tree of objects. The tokenizer
 * often reads one byte past a token and gives it back; the parser likewise puts back tokens it
 * looked ahead at, and GetToken serves those first. After the keyword "stream" raw bytes follow,
 * so GetStreamToken has to be called before GetToken is used again. The end of the file inside a
 * token and unknown syntax raise PdfError.
 */
#include "Zendex/zddll/pdf/PdfObjects.h"

#include "Zendex/zddll/pdf/PdfError.h"

namespace zendex::pdf {
namespace {

// Objects nest (arrays in arrays, dictionaries in dictionaries, indirect heads in
// front of objects) no deeper than this; deeper input is refused instead of
// exhausting the stack.
constexpr int kMaxNesting = 256;

// The longest keyword of the syntax ("startxref", "endstream").
constexpr size_t kMaxKeyword = 9;

// Reads a literal string of the object syntax: the end of the file inside it fails.
class TokenizerChars : public CharReader {
 public:
  explicit TokenizerChars(Tokenizer& t) : m_t(t) {}
  // This never returns a negative value, because Tokenizer::GetChar throws at the end of the file;
  // the quiet returns in ReadLiteralString serve other readers.
  int Get() override { return m_t.GetChar(); }
  void Unget(int c) override { m_t.UngetChar(c); }

 private:
  Tokenizer& m_t;
};

struct KeywordEntry {
  const char* text;
  TokenKind kind;
};

// "true" and "false" share one kind; GetToken sets the value from the word itself.
const KeywordEntry kKeywords[] = {
    {"stream", TokenKind::Stream},   {"endstream", TokenKind::EndStream}, {"obj", TokenKind::Obj},
    {"endobj", TokenKind::EndObj},   {"R", TokenKind::R},                 {"xref", TokenKind::Xref},
    {"trailer", TokenKind::Trailer}, {"startxref", TokenKind::StartXref}, {"null", TokenKind::Null},
    {"true", TokenKind::Boolean},    {"false", TokenKind::Boolean},
};

std::unique_ptr<Object> ParseObjectAt(Tokenizer& tokens, int depth) {
  // The outermost object has depth 0, so depth 256 still passes and 257 fails.
  if (depth > kMaxNesting) Fail("ParseObject: objects nested too deeply");
  Token t = tokens.GetToken();
  auto obj = std::make_unique<Object>();
  switch (t.kind) {
    case TokenKind::Boolean:
      obj->kind = ObjectKind::Boolean;
      obj->boolean = t.boolean;
      return obj;
    case TokenKind::Real:
      obj->kind = ObjectKind::Real;
      obj->real = t.real;
      return obj;
    case TokenKind::String:
      obj->kind = ObjectKind::String;
      obj->bytes = std::move(t.bytes);
      return obj;
    case TokenKind::Name:
      obj->kind = ObjectKind::Name;
      obj->bytes = std::move(t.bytes);
      return obj;
    case TokenKind::Null:
      obj->kind = ObjectKind::Null;
      return obj;
    case TokenKind::Integer: {
      // A number may begin "12 0 R" or "12 0 obj", which takes two more tokens to tell. In "12 0
      // 7" both are put back, the later one first, so that 0 comes off the stack before 7.
      Token second = tokens.GetToken();
      if (second.kind == TokenKind::Integer) {
        Token third = tokens.GetToken();
        if (third.kind == TokenKind::R) {
          obj->kind = ObjectKind::Reference;
          obj->integer = t.integer;
          obj->generation = second.integer;
          return obj;
        }
        // The number and generation of an object head are dropped; the caller receives just the
        // object behind it.
        if (third.kind == TokenKind::Obj) return ParseObjectAt(tokens, depth + 1);
        tokens.PutBack(std::move(third));
      }
      tokens.PutBack(std::move(second));
      obj->kind = ObjectKind::Integer;
      obj->integer = t.integer;
      return obj;
    }
    case TokenKind::ArrayBegin:
      obj->kind = ObjectKind::Array;
      for (;;) {
        Token next = tokens.GetToken();
        if (next.kind == TokenKind::ArrayEnd) break;
        // The token goes back so that the recursive call sees the whole element. One that cannot
        // start an object, such as "endobj" in an unclosed array, fails there.
        tokens.PutBack(std::move(next));
        obj->items.push_back(std::move(*ParseObjectAt(tokens, depth + 1)));
      }
      return obj;
    case TokenKind::DictBegin:
      obj->kind = ObjectKind::Dictionary;
      for (;;) {
        Token next = tokens.GetToken();
        if (next.kind == TokenKind::DictEnd) break;
        tokens.PutBack(std::move(next));
        std::unique_ptr<Object> key = ParseObjectAt(tokens, depth + 1);
        if (!key->Is(ObjectKind::Name)) Fail("corrupt pdf file");
        // A key without a value makes this call meet ">>", which no object starts with, so the
        // dictionary is refused.
        std::unique_ptr<Object> value = ParseObjectAt(tokens, depth + 1);
        obj->entries.push_back(DictEntry{std::move(key->bytes), std::move(*value)});
      }
      return obj;
    default:
      Fail("Token type not handled");
  }
}

}  // namespace

int HexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsWhiteSpace(int c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

bool IsDelimiter(int c) {
  switch (c) {
    case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{': case '}':
      return true;
    default:
      return false;
  }
}

// Starts behind the opening parenthesis, hence depth 1. Balanced inner pairs stay in the text:
// "(a(b)c)" gives "a(b)c". If the reader runs out, what was collected so far stays in out and no
// error is raised.
void ReadLiteralString(CharReader& in, std::string& out) {
  int depth = 1;
  for (;;) {
    int c = in.Get();
    if (c < 0) return;
    if (c == '(') {
      ++depth;
      out.push_back('(');
    } else if (c == ')') {
      if (--depth == 0) return;
      out.push_back(')');
    } else if (c == '\r' || c == '\n') {
      out.push_back('\n');
      const int n = in.Get();
      if (n < 0) return;
      if (n != '\r' && n != '\n') in.Unget(n);
    } else if (c == '\\') {
      const int e = in.Get();
      if (e < 0) return;
      switch (e) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case '\r':
        case '\n': {
          // A line continuation: the string goes on without a line end.
          const int n = in.Get();
          if (n < 0) return;
          if (n != '\r' && n != '\n') in.Unget(n);
          break;
        }
        default:
          if (IsDigit(e)) {
            // Up to three digits form one octal code: \101 is 64 + 1 = 65, 'A'. A shorter code
            // stops at the first other byte, which is given back. Values above 255 keep their low
            // 8 bits, so \501 (321) also gives 65.
            unsigned value = static_cast<unsigned>(e - '0');
            for (int k = 0; k < 2; ++k) {
              const int d = in.Get();
              if (!IsDigit(d)) {
                if (d >= 0) in.Unget(d);
                break;
              }
              value = value * 8 + static_cast<unsigned>(d - '0');
            }
            out.push_back(static_cast<char>(value & 0xFF));
          } else {
            // '(', ')' and the backslash stand for themselves; before any other
            // byte the backslash has no meaning and is dropped.
            out.push_back(static_cast<char>(e));
          }
      }
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

int Tokenizer::GetChar() {
  unsigned char b;
  if (!m_in.GetByte(b)) Fail("GetChar: unexpected eof");
  return b;
}

Token Tokenizer::GetToken() {
  // Tokens put back come before the stream check, since they were read from the file earlier.
  if (!m_stack.empty()) {
    Token t = std::move(m_stack.back());
    m_stack.pop_back();
    return t;
  }
  if (m_streamData) {
    m_streamData = false;
    Fail("GetToken: stream data has to be read with the GetStreamToken function");
  }
  int c;
  for (;;) {
    c = GetChar();
    if (IsWhiteSpace(c)) continue;
    if (c == '%') {
      do c = GetChar();
      while (c != '\r' && c != '\n');
      if (c == '\r') {
        const int n = GetChar();
        if (n != '\n') UngetChar(n);
      }
      continue;
    }
    break;
  }
  Token t;
  switch (c) {
    case '(': {
      t.kind = TokenKind::String;
      TokenizerChars chars(*this);
      ReadLiteralString(chars, t.bytes);
      return t;
    }
    case '[':
      t.kind = TokenKind::ArrayBegin;
      return t;
    case ']':
      t.kind = TokenKind::ArrayEnd;
      return t;
    case '<': {
      // The second byte decides: "<<" opens a dictionary, while anything else is already part of a
      // hex string and goes back.
      const int n = GetChar();
      if (n == '<') {
        t.kind = TokenKind::DictBegin;
        return t;
      }
      UngetChar(n);
      t.kind = TokenKind::String;
      GetHexString(t.bytes);
      return t;
    }
    case '>':
      if (GetChar() != '>') Fail("GetToken: invalid token");
      t.kind = TokenKind::DictEnd;
      return t;
    case '/':
      t.kind = TokenKind::Name;
      GetName(t.bytes);
      return t;
    default:
      break;
  }
  if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
    // GetNumber expects to see the sign or first digit itself.
    UngetChar(c);
    return GetNumber();
  }
  // A keyword: regular bytes up to white space or a delimiter.
  std::string word;
  while (!IsWhiteSpace(c) && !IsDelimiter(c)) {
    // Tested before the byte is added, so nine bytes pass and a tenth fails at once, which keeps
    // binary data from growing the word.
    if (word.size() == kMaxKeyword) Fail("GetToken: invalid token");
    word.push_back(static_cast<char>(c));
    c = GetChar();
  }
  // The byte that ended the word may open the next token, as in "null]".
  UngetChar(c);
  // A stray ')', '{' or '}' leaves the word empty, matches nothing here and fails below.
  for (const KeywordEntry& k : kKeywords) {
    if (word == k.text) {
      t.kind = k.kind;
      if (k.kind == TokenKind::Boolean) t.boolean = word == "true";
      if (k.kind == TokenKind::Stream) m_streamData = true;
      return t;
    }
  }
  Fail("GetToken: invalid token");
}

Token Tokenizer::GetNumber() {
  int c = GetChar();
  if (!IsDigit(c) && c != '+' && c != '-' && c != '.') Fail("GetNumber: invalid token");
  const bool negative = c == '-';
  if (c == '+' || c == '-') c = GetChar();
  // Integers wrap to 32 bits instead of overflowing.
  uint32_t whole = 0;
  double value = 0;
  // Both forms are built side by side, because only a '.' after the digits tells a real from an
  // integer. Digits are not required: a lone '-' gives the integer 0.
  while (IsDigit(c)) {
    whole = whole * 10 + static_cast<uint32_t>(c - '0');
    value = value * 10 + (c - '0');
    c = GetChar();
  }
  Token t;
  if (c == '.') {
    double scale = 0.1;
    c = GetChar();
    while (IsDigit(c)) {
      value += (c - '0') * scale;
      scale /= 10;
      c = GetChar();
    }
    UngetChar(c);
    t.kind = TokenKind::Real;
    t.real = negative ? -value : value;
    return t;
  }
  UngetChar(c);
  t.kind = TokenKind::Integer;
  // Negating as unsigned lets -2147483648 come out as the smallest int32_t without signed
  // overflow.
  t.integer = static_cast<int32_t>(negative ? 0u - whole : whole);
  return t;
}

void Tokenizer::GetName(std::string& out) {
  for (;;) {
    int c = GetChar();
    if (IsWhiteSpace(c) || IsDelimiter(c)) {
      UngetChar(c);
      return;
    }
    if (c == '#') {
      // "#41" gives 4 * 16 + 1 = 65, 'A'. A first digit that is not hexadecimal counts as 0, and a
      // bad second one is dropped, leaving the first digit's value alone.
      int value = HexDigitValue(GetChar());
      if (value < 0) value = 0;
      const int low = HexDigitValue(GetChar());
      if (low >= 0) value = value * 16 + low;
      c = value;
    }
    out.push_back(static_cast<char>(c));
  }
}

// White space may stand between any two digits, even inside a pair, and a byte that is not a hex
// digit counts as 0.
void Tokenizer::GetHexString(std::string& out) {
  for (;;) {
    int c = GetChar();
    if (IsWhiteSpace(c)) continue;
    if (c == '>') return;
    int high = HexDigitValue(c);
    if (high < 0) high = 0;
    do c = GetChar();
    while (IsWhiteSpace(c));
    if (c == '>') {
      // An odd last digit is the high half of its byte: "<7>" gives 0x70.
      out.push_back(static_cast<char>(high << 4));
      return;
    }
    int low = HexDigitValue(c);
    if (low < 0) low = 0;
    out.push_back(static_cast<char>(high * 16 + low));
  }
}

Token Tokenizer::GetStreamToken(int32_t length) {
  // A token waiting on the stack means the file position is already beyond it, so raw reading
  // would start too late.
  if (!m_stack.empty()) Fail("GetStreamToken: cannot call GetStreamToken now");
  const int c = GetChar();
  if (c == '\r')
    GetChar();
  else if (c != '\n')
    UngetChar(c);
  Token t;
  t.kind = TokenKind::StreamData;
  // Grown as the bytes arrive, so that a false length costs no more memory than
  // the file holds.
  if (length > 0) t.bytes.reserve(static_cast<size_t>(length < (1 << 20) ? length : (1 << 20)));
  // A length of zero or less gives an empty token; a file that ends before length bytes fails in
  // GetChar.
  for (int32_t i = 0; i < length; ++i) t.bytes.push_back(static_cast<char>(GetChar()));
  // Cleared once the data is complete, so that GetToken works again for what follows it.
  m_streamData = false;
  return t;
}

std::unique_ptr<Object> ParseObject(Tokenizer& tokens) { return ParseObjectAt(tokens, 0); }

const Object* Lookup(const Object* dict, const char* key) {
  if (!dict || !dict->Is(ObjectKind::Dictionary) || !key) return nullptr;
  // Searching from the back lets the last of several equal keys win: /A 1 /A 2 gives 2. The result
  // points into the dictionary, so it is good only while that lives unchanged, and a reference is
  // returned as it stands, not followed.
  for (auto it = dict->entries.rbegin(); it != dict->entries.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

}  // namespace zendex::pdf
