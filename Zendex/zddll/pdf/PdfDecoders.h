// The decoders of content streams. A chain starts with the stream data and has one
// decoder per filter on top of it; each decoder reads the one below it through
// GetChar and gives bytes back through UnGetChar. Destroying the top destroys the
// chain.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zendex::pdf {

// Largest output of one Flate stream (and largest compressed input it collects).
constexpr size_t kFlateLimit = size_t{64} << 20;

// How many bytes the reader may read from one document and decode from it in all:
// every byte read from the file (an object read again counts again) and every byte
// handed out by a decoder. It bounds the work, and the text, that a small file can
// cause by inflating into huge streams or by naming the same objects many times.
constexpr int64_t kReadBudget = int64_t{512} << 20;

// The bytes still allowed for one document, shared by all its reading.
struct ReadBudget {
  int64_t left = kReadBudget;
  // Takes n bytes; fails once the budget is spent.
  void Spend(int64_t n);
};

class FilterInterface {
 public:
  virtual ~FilterInterface() = default;
  FilterInterface(const FilterInterface&) = delete;
  FilterInterface& operator=(const FilterInterface&) = delete;

  // The next decoded byte (0-255), or -1 at the end.
  int GetChar();
  // Gives one byte (or -1) back; the next GetChar returns it.
  void UnGetChar(int c);

 protected:
  FilterInterface(std::unique_ptr<FilterInterface> source, ReadBudget* budget);
  explicit FilterInterface(std::unique_ptr<FilterInterface> source);

  virtual int GetNextChar() = 0;
  // The next byte of the decoder below.
  int SourceChar() { return m_source->GetChar(); }
  void SourceUnget(int c) { m_source->UnGetChar(c); }

  bool m_end = false;

 private:
  std::unique_ptr<FilterInterface> m_source;
  ReadBudget* m_budget;
  bool m_hasPutBack = false;
  int m_putBack = 0;
};

// Hands out the raw stream data, which the caller keeps alive. The decoders above
// it spend from budget (null: no limit); the data itself was counted when read.
class StreamDataFilter : public FilterInterface {
 public:
  StreamDataFilter(const std::string& data, ReadBudget* budget);

 protected:
  int GetNextChar() override;

 private:
  const std::string& m_data;
  size_t m_pos = 0;
};

class FlateFilter : public FilterInterface {
 public:
  explicit FlateFilter(std::unique_ptr<FilterInterface> source) : FilterInterface(std::move(source)) {}

 protected:
  int GetNextChar() override;

 private:
  void Decode();

  bool m_decoded = false;
  std::vector<unsigned char> m_out;
  size_t m_pos = 0;
};

class LzwFilter : public FilterInterface {
 public:
  explicit LzwFilter(std::unique_ptr<FilterInterface> source);

 protected:
  int GetNextChar() override;

 private:
  struct Entry {
    int prefix;            // code of the string without its last byte, -1 for single bytes
    unsigned char last;    // last byte of the string
    unsigned char first;   // first byte of the string
    int length;
  };
  void Reset();
  int GetCode();
  void AppendString(int code);
  void DecodeStep();

  std::vector<Entry> m_table;
  int m_nextCode = 258;
  int m_width = 9;
  int m_previous = -1;  // code of the previous string, -1 when none
  unsigned m_bits = 0;  // bits left over from the last input byte
  int m_bitCount = 0;
  std::vector<unsigned char> m_out;
  size_t m_pos = 0;
  bool m_sawEnd = false;
};

class Ascii85Filter : public FilterInterface {
 public:
  explicit Ascii85Filter(std::unique_ptr<FilterInterface> source) : FilterInterface(std::move(source)) {}

 protected:
  int GetNextChar() override;

 private:
  unsigned char m_group[4] = {};
  int m_count = 0;
  int m_index = 0;
  bool m_final = false;  // the end marker (or the end of the input) was read
};

class AsciiHexFilter : public FilterInterface {
 public:
  explicit AsciiHexFilter(std::unique_ptr<FilterInterface> source) : FilterInterface(std::move(source)) {}
  static int HexToInt(int c);

 protected:
  int GetNextChar() override;
};

class RunLengthFilter : public FilterInterface {
 public:
  explicit RunLengthFilter(std::unique_ptr<FilterInterface> source) : FilterInterface(std::move(source)) {}

 protected:
  int GetNextChar() override;

 private:
  int m_repeat = 0;   // copies of m_byte still to hand out
  int m_literal = 0;  // bytes still to copy from the input
  int m_byte = 0;
};

// Puts the decoder of a filter name on top of a chain and returns the new top. A
// name without a decoder fails (the chain is destroyed).
std::unique_ptr<FilterInterface> ChainFilter(std::unique_ptr<FilterInterface> chain, const std::string& name);

}  // namespace zendex::pdf
