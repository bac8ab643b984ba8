// Tokens and objects of the PDF syntax: the tokenizer over a document's byte
// source, with a stack of tokens given back for look-ahead, the object parser on
// top of it and the dictionary lookup.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Zendex/zddll/pdf/PdfByteSource.h"

namespace zendex::pdf {

// Byte classes of the PDF syntax.
bool IsWhiteSpace(int c);  // 0, TAB, LF, FF, CR, blank
bool IsDelimiter(int c);   // % ( ) / < > [ ] { }
inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
// The value of a hexadecimal digit, -1 for any other byte.
int HexDigitValue(int c);

// A byte reader for the literal string reader: Get returns a byte or -1 at the
// end; Unget gives one byte back.
class CharReader {
 public:
  virtual ~CharReader() = default;
  virtual int Get() = 0;
  virtual void Unget(int c) = 0;
};

// Reads a literal string whose opening '(' has been read, up to the balancing ')'
// or the end of the data, and appends its bytes to out. Line ends become one LF;
// escapes are decoded; a backslash before a byte with no escape meaning is dropped.
void ReadLiteralString(CharReader& in, std::string& out);

enum class TokenKind : int {
  Boolean = 0,
  Integer = 1,
  Real = 2,
  String = 3,
  Name = 4,
  ArrayBegin = 5,
  ArrayEnd = 6,
  DictBegin = 7,
  DictEnd = 8,
  Stream = 9,
  EndStream = 10,
  StreamData = 11,
  Obj = 12,
  EndObj = 13,
  R = 14,
  Xref = 15,
  Trailer = 16,
  StartXref = 17,
  Null = 18,
};

struct Token {
  TokenKind kind = TokenKind::Null;
  bool boolean = false;
  int32_t integer = 0;
  double real = 0;
  std::string bytes;  // a string's or name's bytes, or stream data
};

class Tokenizer {
 public:
  explicit Tokenizer(ByteSource& in) : m_in(in) {}

  Token GetToken();
  // The stream data after the keyword stream: exactly length bytes.
  Token GetStreamToken(int32_t length);
  // Gives a token back; the next GetToken returns it (last given back, first read).
  void PutBack(Token token) { m_stack.push_back(std::move(token)); }
  // Drops the tokens given back; done before every seek.
  void ClearStack() { m_stack.clear(); }

  // One byte; the end of the data fails with "GetChar: unexpected eof".
  int GetChar();
  void UngetChar(int c) { m_in.UngetByte(static_cast<unsigned char>(c)); }

 private:
  Token GetNumber();
  void GetName(std::string& out);
  void GetHexString(std::string& out);

  ByteSource& m_in;
  bool m_streamData = false;
  std::vector<Token> m_stack;
};

enum class ObjectKind : int {
  Boolean = 0,
  Integer = 1,
  Real = 2,
  String = 3,
  Name = 4,
  Array = 5,
  Dictionary = 6,
  Reference = 8,
  Null = 9,
};

struct DictEntry;

struct Object {
  ObjectKind kind = ObjectKind::Null;
  bool boolean = false;
  int32_t integer = 0;  // an integer; a reference's object number
  int32_t generation = 0;
  double real = 0;
  std::string bytes;                                  // string or name
  std::vector<Object> items;                          // array, in file order
  std::vector<DictEntry> entries;  // dictionary, in file order

  bool Is(ObjectKind k) const { return kind == k; }
};

struct DictEntry {
  std::string key;
  Object value;
};

// Parses the next object. The head of an indirect object ("n g obj") is skipped and
// the object after it returned. Never returns null: failures raise.
std::unique_ptr<Object> ParseObject(Tokenizer& tokens);

// The value stored under key in a dictionary (the last one when the key is written
// twice), or null when there is none or dict is not a dictionary.
const Object* Lookup(const Object* dict, const char* key);

}  // namespace zendex::pdf
