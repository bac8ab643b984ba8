// Recordsets: rows read at open (a table's row keys, each row when first reached),
// navigation with DAO's EOF/BOF and RecordCount, and AddNew/Edit/Update/Delete
// written back to the one table the recordset updates.
#include <sqlite3.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/dao/Dao.h"
#include "platform/dao/DaoInternal.h"
#include "platform/text/Codec.h"

namespace kel::dao {

// ---------------------------------------------------------------------------
// Values in and out of SQLite.

namespace {
// Widens plain ASCII into out, sixteen or eight bytes at a time; false at the first byte above
// 0x7F (out then holds a part only).
bool WidenAscii(const unsigned char* p, size_t n, char16_t* out) {
  size_t k = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (; k + 16 <= n; k += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    if (_mm_movemask_epi8(bytes)) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 8), _mm_unpackhi_epi8(bytes, zero));
  }
#endif
  for (; k + 8 <= n; k += 8) {
    uint64_t word;
    std::memcpy(&word, p + k, sizeof word);
    if (word & 0x8080808080808080ull) return false;
    for (size_t j = 0; j < 8; ++j) out[k + j] = p[k + j];
  }
  for (; k < n; ++k) {
    if (p[k] & 0x80) return false;
    out[k] = p[k];
  }
  return true;
}
}  // namespace

// The column's value is read through its sqlite3_value: the same reads as the
// sqlite3_column_* calls, without taking the connection's lock for each of them.
Value ReadColumn(sqlite3_stmt* stmt, int i, int jetType) { return ReadColumnValue(sqlite3_column_value(stmt, i), jetType); }

Value ReadColumnValue(sqlite3_value* col, int jetType) {
  int st = sqlite3_value_type(col);
  if (st == SQLITE_NULL) return Value::Null();
  auto text = [&] {
    // Texts are stored as UTF-8. Plain ASCII, the usual case, is widened here in one
    // pass; anything else goes through SQLite's own conversion, so every text reads
    // back exactly as it was written.
    const unsigned char* u8 = sqlite3_value_text(col);
    const size_t n8 = static_cast<size_t>(sqlite3_value_bytes(col));
    if (u8) {
      std::u16string wide(n8, u'\0');
      if (WidenAscii(u8, n8, wide.data())) return CString(std::move(wide));
    }
    const void* p = sqlite3_value_text16(col);
    int n = sqlite3_value_bytes16(col);
    return CString(std::u16string_view(p ? static_cast<const char16_t*>(p) : u"", static_cast<size_t>(n) / 2));
  };
  // A number from the column whatever its storage; nullopt for text that is none.
  auto number = [&](double* out) {
    if (st == SQLITE_INTEGER) *out = static_cast<double>(sqlite3_value_int64(col));
    else if (st == SQLITE_FLOAT) *out = sqlite3_value_double(col);
    else {
      try {
        *out = Value::Text(text()).Double();
      } catch (const DaoError&) {
        return false;
      }
    }
    return true;
  };
  if (st == SQLITE_INTEGER && (jetType == dbLong || jetType == dbInteger)) {
    // A whole number that fits is itself rounded: no detour through a double (as
    // PackColumn reads it).
    const sqlite3_int64 v = sqlite3_value_int64(col);
    if (v >= INT32_MIN && v <= INT32_MAX)
      return jetType == dbLong ? Value::Long(static_cast<int32_t>(v)) : Value::Short(static_cast<int16_t>(v));
  }
  double d = 0;
  switch (jetType) {
    case 0:
      if (st == SQLITE_INTEGER) {
        sqlite3_int64 v = sqlite3_value_int64(col);
        if (v >= INT32_MIN && v <= INT32_MAX) return Value::Long(static_cast<int32_t>(v));
        return Value::Double(static_cast<double>(v));
      }
      if (st == SQLITE_FLOAT) return Value::Double(sqlite3_value_double(col));
      if (st == SQLITE_TEXT) return Value::Text(text());
      break;
    case dbBoolean:
      return number(&d) ? Value::Bool(d != 0) : Value::Null();
    case dbByte:
      return number(&d) ? Value::Byte(static_cast<uint8_t>(RoundHalfEven(d))) : Value::Null();
    case dbInteger:
      return number(&d) ? Value::Short(static_cast<int16_t>(RoundHalfEven(d))) : Value::Null();
    case dbLong:
      return number(&d) ? Value::Long(static_cast<int32_t>(RoundHalfEven(d))) : Value::Null();
    case dbSingle:
      return number(&d) ? Value::Single(static_cast<float>(d)) : Value::Null();
    case dbDouble:
      return number(&d) ? Value::Double(d) : Value::Null();
    case dbCurrency:
      return number(&d) ? Value::Currency(d) : Value::Null();
    case dbDate:
      return number(&d) ? Value::Date(d) : Value::Null();
    case dbText:
    case dbMemo:
      if (st == SQLITE_BLOB) break;
      return Value::Text(text());
    case dbGUID: {
      CString t = text(), g;
      return Value::Text(GuidValueText(t.View(), &g) ? g : t);
    }
    default:
      break;
  }
  const unsigned char* b = static_cast<const unsigned char*>(sqlite3_value_blob(col));
  int n = sqlite3_value_bytes(col);
  return Value::Binary(std::vector<uint8_t>(b, b + n));
}

int BindValue(sqlite3_stmt* stmt, int n, const Value& v, int jetType) {
  switch (v.Type()) {
    case VarType::Empty:
    case VarType::Null: return sqlite3_bind_null(stmt, n);
    case VarType::I2: case VarType::I4: case VarType::UI1: case VarType::Bool:
      return sqlite3_bind_int64(stmt, n, v.Long());
    case VarType::R4: case VarType::R8: case VarType::Currency: case VarType::Date:
      return sqlite3_bind_double(stmt, n, v.Double());
    case VarType::Text: {
      CString t = v.Text();
      // A GUID goes in its braced form, made on the stack.
      char16_t braced[38];
      if (jetType == dbGUID && BracedGuid(t.View(), braced))
        return sqlite3_bind_text16(stmt, n, braced, static_cast<int>(sizeof braced), SQLITE_TRANSIENT);
      return sqlite3_bind_text16(stmt, n, t.GetString(), t.GetLength() * 2, SQLITE_TRANSIENT);
    }
    case VarType::Binary:
      return sqlite3_bind_blob(stmt, n, v.Bytes().data(), static_cast<int>(v.Bytes().size()), SQLITE_TRANSIENT);
  }
  return SQLITE_MISUSE;
}

Value CoerceToField(const Value& v, int jetType, long size) {
  if (v.IsNull()) return Value::Null();
  try {
    switch (jetType) {
      case dbBoolean: return Value::Bool(v.Bool());
      case dbByte: {
        int32_t n = v.Long();
        if (n < 0 || n > 255) ThrowJet(jetNumericOverflow);
        return Value::Byte(static_cast<uint8_t>(n));
      }
      case dbInteger: {
        int32_t n = v.Long();
        if (n < -32768 || n > 32767) ThrowJet(jetNumericOverflow);
        return Value::Short(static_cast<int16_t>(n));
      }
      case dbLong: return Value::Long(v.Long());
      case dbSingle: return Value::Single(static_cast<float>(v.Double()));
      case dbDouble: return Value::Double(v.Double());
      case dbCurrency: return Value::Currency(v.Double());
      case dbDate: {
        double d = v.Double();
        return d == 0.0 ? Value::Null() : Value::Date(d);
      }
      case dbText:
      case dbMemo: {
        CString t = v.IsText() ? v.Text() : v.ToText();
        if (jetType == dbText && size > 0 && t.GetLength() > size) ThrowJet(jetFieldTooSmall);
        return Value::Text(t);
      }
      case dbGUID: {
        // A value already in the column's form stays the same text.
        CString g = v.IsText() ? v.Text() : v.ToText();
        if (!GuidValueText(g.View(), &g)) ThrowJet(jetConversionError);
        return Value::Text(g);
      }
      default:
        if (v.Type() == VarType::Binary) return v;
        {
          std::string u = v.ToText().ToUtf8();
          return Value::Binary(std::vector<uint8_t>(u.begin(), u.end()));
        }
    }
  } catch (const DaoError& e) {
    if (e.Number() == jetTypeMismatch) ThrowJet(jetConversionError);
    throw;
  }
}

// ---------------------------------------------------------------------------
// Packed rows: a query's rows are read at open and held until the recordset goes,
// so each is kept as one run of bytes rather than a value per column, and turned
// into values only when it is the row being read. Each column is a tag, then an
// int32 (whole numbers), a double (other numbers and dates) or a uint32 length and
// the bytes (ASCII text, UTF-16 text, binary). The values decoded are exactly the
// ones ReadColumn gives.

namespace {

enum PackTag : unsigned char {
  kPackNull, kPackShort, kPackLong, kPackByte, kPackBool, kPackSingle, kPackDouble, kPackCurrency, kPackDate,
  kPackAscii, kPackUtf16, kPackBinary
};

// Copies n bytes of plain ASCII to out, sixteen at a time where the processor can;
// false at the first byte above 0x7F (out then holds a part only).
bool CopyAscii(const unsigned char* p, size_t n, unsigned char* out) {
  size_t k = 0;
#ifdef __SSE2__
  for (; k + 16 <= n; k += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    if (_mm_movemask_epi8(bytes)) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), bytes);
  }
#endif
  for (; k < n; ++k) {
    if (p[k] & 0x80) return false;
    out[k] = p[k];
  }
  return true;
}

// ASCII bytes as UTF-16, sixteen at a time where the processor can.
std::u16string WidenAscii(const unsigned char* p, size_t n) {
  std::u16string out(n, u'\0');
  char16_t* o = out.data();
  size_t k = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (; k + 16 <= n; k += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k + 8), _mm_unpackhi_epi8(bytes, zero));
  }
#endif
  for (; k < n; ++k) o[k] = p[k];
  return out;
}

// Bytes of packed rows are kept in blocks of this size (a larger row gets a block
// of its own). A result's first block comes from the heap; the blocks after it are
// pages of their own, which a result closed leaves to the next one (as many as one
// result takes before it is large, and kSpareLargeBlocks of large pages): heap
// memory of that size goes back to the system when it is freed, and pages new from
// the system are cleared and faulted in one by one, which costs a large result as
// much as reading its rows. A large result (past kLargeResult bytes) goes on in
// blocks of large pages.
constexpr size_t kPackedBlock = 256 * 1024;
constexpr size_t kLargePage = 2 * 1024 * 1024;
constexpr size_t kLargeResult = 4 * 1024 * 1024;
constexpr size_t kSpareLargeBlocks = 32;

// A recordset's row entries take pages of their own from this size on (the entries
// of some 20,000 rows).
constexpr size_t kLargeRowEntries = kLargePage / 2;

size_t LargePagesFor(size_t bytes) { return (bytes + kLargePage - 1) / kLargePage * kLargePage; }

using PackedBlock = std::unique_ptr<unsigned char[], PackedBlockRelease>;

// The blocks that closed results left, for the next ones: of kPackedBlock bytes and
// of one large page.
struct SpareBlocks {
  std::mutex mutex;
  std::vector<unsigned char*> usual, large;
  std::vector<unsigned char*>* Of(size_t size) {
    return size == kPackedBlock ? &usual : size == kLargePage ? &large : nullptr;
  }
  static size_t Kept(size_t size) { return size == kPackedBlock ? kLargeResult / kPackedBlock : kSpareLargeBlocks; }
};
SpareBlocks& Spares() {
  static SpareBlocks* spares = new SpareBlocks;  // never destroyed: blocks may go back at exit
  return *spares;
}

// A block a closed result left, of size bytes; null when there is none.
PackedBlock SpareBlock(size_t size) {
  SpareBlocks& spares = Spares();
  std::lock_guard<std::mutex> lock(spares.mutex);
  std::vector<unsigned char*>* blocks = spares.Of(size);
  if (!blocks || blocks->empty()) return PackedBlock();
  unsigned char* block = blocks->back();
  blocks->pop_back();
  return PackedBlock(block, PackedBlockRelease{size});
}

// kPackedBlock bytes of pages of their own; null when the system gives none.
PackedBlock MapUsualBlock() {
  if (PackedBlock spare = SpareBlock(kPackedBlock)) return spare;
  void* raw = ::mmap(nullptr, kPackedBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return PackedBlock();
  return PackedBlock(static_cast<unsigned char*>(raw), PackedBlockRelease{kPackedBlock});
}

// size bytes (a multiple of kLargePage) of pages aligned to a large page and
// advised to be backed by large ones; null when the system gives none.
PackedBlock MapLargeBlock(size_t size) {
  if (PackedBlock spare = SpareBlock(size)) return spare;
  void* raw = ::mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return PackedBlock();
  unsigned char* start = static_cast<unsigned char*>(raw);
  const uintptr_t at = reinterpret_cast<uintptr_t>(start);
  unsigned char* aligned = start + ((kLargePage - at % kLargePage) % kLargePage);
  if (aligned > start) ::munmap(start, static_cast<size_t>(aligned - start));
  unsigned char* end = start + size + kLargePage;
  if (end > aligned + size) ::munmap(aligned + size, static_cast<size_t>(end - (aligned + size)));
#ifdef MADV_HUGEPAGE
  ::madvise(aligned, size, MADV_HUGEPAGE);  // advice only: small pages serve as well
#endif
  return PackedBlock(aligned, PackedBlockRelease{size});
}

// Where rows are packed: straight into the recordset's blocks. A row that outgrows
// what is left of the current block moves, with what is written of it, to a new one.
class PackOut {
 public:
  PackOut(std::vector<PackedBlock>& blocks, unsigned char*& next, size_t& left, size_t& firstBytes)
      : m_blocks(blocks), m_next(next), m_left(left), m_firstBytes(firstBytes), m_row(next) {}
  void BeginRow() { m_row = m_next; }
  // The row packed since BeginRow.
  const unsigned char* Row() const { return m_row; }
  // n bytes to write at.
  unsigned char* Grow(size_t n) {
    if (n > m_left) NewBlock(n);
    unsigned char* at = m_next;
    m_next += n;
    m_left -= n;
    return at;
  }
  void push_back(unsigned char b) { *Grow(1) = b; }
  // Takes back the last n bytes grown.
  void Shrink(size_t n) {
    m_next -= n;
    m_left += n;
  }

 private:
  void NewBlock(size_t n) {
    const size_t written = m_row ? static_cast<size_t>(m_next - m_row) : 0;
    size_t size = std::max(kPackedBlock, written + n);
    PackedBlock fresh;
    if (!kReusePools) {
      // Every block from the heap, where the sanitizer sees it freed.
    } else if (m_blocks.size() * kPackedBlock >= kLargeResult) {
      size = LargePagesFor(size);
      fresh = MapLargeBlock(size);
    } else if (!m_blocks.empty() && size == kPackedBlock) {
      fresh = MapUsualBlock();
    }
    if (!fresh) fresh = PackedBlock(new unsigned char[size]);
    m_blocks.push_back(std::move(fresh));
    if (m_blocks.size() == 1) m_firstBytes = size;
    unsigned char* block = m_blocks.back().get();
    if (written) std::memcpy(block, m_row, written);
    m_row = block;
    m_next = block + written;
    m_left = size - written;
  }
  std::vector<PackedBlock>& m_blocks;
  unsigned char*& m_next;
  size_t& m_left;
  size_t& m_firstBytes;
  unsigned char* m_row;
};

template <class T>
void PackPlain(PackOut& out, PackTag tag, T v) {
  unsigned char* at = out.Grow(1 + sizeof v);
  at[0] = tag;
  std::memcpy(at + 1, &v, sizeof v);
}

void PackBytes(PackOut& out, PackTag tag, const void* p, size_t bytes, uint32_t count) {
  unsigned char* at = out.Grow(1 + sizeof count + bytes);
  at[0] = tag;
  std::memcpy(at + 1, &count, sizeof count);
  if (bytes) std::memcpy(at + 1 + sizeof count, p, bytes);
}

void PackValue(PackOut& out, const Value& v) {
  switch (v.Type()) {
    case VarType::I2: PackPlain(out, kPackShort, v.Long()); return;
    case VarType::I4: PackPlain(out, kPackLong, v.Long()); return;
    case VarType::UI1: PackPlain(out, kPackByte, v.Long()); return;
    case VarType::Bool: PackPlain(out, kPackBool, v.Long()); return;
    case VarType::R4: PackPlain(out, kPackSingle, v.Double()); return;
    case VarType::R8: PackPlain(out, kPackDouble, v.Double()); return;
    case VarType::Currency: PackPlain(out, kPackCurrency, v.Double()); return;
    case VarType::Date: PackPlain(out, kPackDate, v.Double()); return;
    case VarType::Text: {
      const CString t = v.Text();
      PackBytes(out, kPackUtf16, t.GetString(), static_cast<size_t>(t.GetLength()) * 2,
                static_cast<uint32_t>(t.GetLength()));
      return;
    }
    case VarType::Binary:
      PackBytes(out, kPackBinary, v.Bytes().data(), v.Bytes().size(), static_cast<uint32_t>(v.Bytes().size()));
      return;
    default: out.push_back(kPackNull); return;
  }
}

// Packs column i of the statement's current row as ReadColumn reads it; returns the
// kind of the value.
VarType PackColumn(PackOut& out, sqlite3_stmt* stmt, int i, int jetType) {
  sqlite3_value* col = sqlite3_column_value(stmt, i);
  const int st = sqlite3_value_type(col);
  if (st == SQLITE_NULL) {
    out.push_back(kPackNull);
    return VarType::Null;
  }
  if (st == SQLITE_TEXT && (jetType == 0 || jetType == dbText || jetType == dbMemo)) {
    // A text as text: plain ASCII as its bytes, anything else as SQLite's UTF-16.
    const unsigned char* u8 = sqlite3_value_text(col);
    const size_t n8 = static_cast<size_t>(sqlite3_value_bytes(col));
    const uint32_t count = static_cast<uint32_t>(n8);
    unsigned char* at = u8 ? out.Grow(1 + sizeof count + n8) : nullptr;
    if (at && CopyAscii(u8, n8, at + 1 + sizeof count)) {
      at[0] = kPackAscii;
      std::memcpy(at + 1, &count, sizeof count);
    } else {
      if (at) out.Shrink(1 + sizeof count + n8);
      const void* p = sqlite3_value_text16(col);
      const size_t bytes = p ? static_cast<size_t>(sqlite3_value_bytes16(col)) & ~size_t(1) : 0;
      PackBytes(out, kPackUtf16, p, bytes, static_cast<uint32_t>(bytes / 2));
    }
    return VarType::Text;
  }
  if (st == SQLITE_INTEGER && (jetType == dbLong || jetType == dbInteger)) {
    // A whole number that fits is itself rounded: no detour through a double.
    const sqlite3_int64 v = sqlite3_value_int64(col);
    if (v >= INT32_MIN && v <= INT32_MAX) {
      if (jetType == dbLong) {
        PackPlain(out, kPackLong, static_cast<int32_t>(v));
        return VarType::I4;
      }
      PackPlain(out, kPackShort, static_cast<int32_t>(static_cast<int16_t>(v)));
      return VarType::I2;
    }
  }
  if (st == SQLITE_INTEGER || st == SQLITE_FLOAT) {
    // The usual numbers, as ReadColumnValue converts them.
    const double d = st == SQLITE_INTEGER ? static_cast<double>(sqlite3_value_int64(col)) : sqlite3_value_double(col);
    switch (jetType) {
      case dbLong: PackPlain(out, kPackLong, static_cast<int32_t>(RoundHalfEven(d))); return VarType::I4;
      case dbInteger:
        PackPlain(out, kPackShort, static_cast<int32_t>(static_cast<int16_t>(RoundHalfEven(d))));
        return VarType::I2;
      case dbDouble: PackPlain(out, kPackDouble, d); return VarType::R8;
      case dbDate: PackPlain(out, kPackDate, d); return VarType::Date;
      default: break;
    }
  }
  const Value v = ReadColumnValue(col, jetType);
  PackValue(out, v);
  return v.Type();
}

// Decodes the n columns of a packed row into values.
void UnpackRow(const unsigned char* p, size_t n, std::vector<Value>& values) {
  values.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char tag = *p++;
    int32_t l = 0;
    double d = 0;
    uint32_t count = 0;
    if (tag >= kPackShort && tag <= kPackBool) {
      std::memcpy(&l, p, sizeof l);
      p += sizeof l;
    } else if (tag >= kPackSingle && tag <= kPackDate) {
      std::memcpy(&d, p, sizeof d);
      p += sizeof d;
    } else if (tag != kPackNull) {
      std::memcpy(&count, p, sizeof count);
      p += sizeof count;
    }
    Value& v = values[i];
    switch (tag) {
      case kPackShort: v = Value::Short(static_cast<int16_t>(l)); break;
      case kPackLong: v = Value::Long(l); break;
      case kPackByte: v = Value::Byte(static_cast<uint8_t>(l)); break;
      case kPackBool: v = Value::Bool(l != 0); break;
      case kPackSingle: v = Value::Single(static_cast<float>(d)); break;
      case kPackDouble: v = Value::Double(d); break;
      case kPackCurrency: v = Value::Currency(d); break;
      case kPackDate: v = Value::Date(d); break;
      case kPackAscii: {
        v = Value::Text(CString(WidenAscii(p, count)));
        p += count;
        break;
      }
      case kPackUtf16: {
        std::u16string wide(count, u'\0');
        if (count) std::memcpy(wide.data(), p, size_t(count) * 2);
        v = Value::Text(CString(std::move(wide)));
        p += size_t(count) * 2;
        break;
      }
      case kPackBinary:
        v = Value::Binary(std::vector<uint8_t>(p, p + count));
        p += count;
        break;
      default: v = Value::Null(); break;
    }
  }
}

}  // namespace

void PackedBlockRelease::operator()(unsigned char* block) const {
  if (!mappedBytes) {
    delete[] block;
    return;
  }
  SpareBlocks& spares = Spares();
  {
    std::lock_guard<std::mutex> lock(spares.mutex);
    std::vector<unsigned char*>* blocks = spares.Of(mappedBytes);
    if (blocks && blocks->size() < SpareBlocks::Kept(mappedBytes)) {
      blocks->push_back(block);
      return;
    }
  }
  ::munmap(block, mappedBytes);
}

void* AllocateRowEntries(size_t bytes) {
  if (bytes < kLargeRowEntries || !kReusePools) return ::operator new(bytes);
  PackedBlock block = MapLargeBlock(LargePagesFor(bytes));
  if (!block) throw std::bad_alloc();  // as the heap would say
  return block.release();
}

void ReleaseRowEntries(void* entries, size_t bytes) {
  if (bytes < kLargeRowEntries || !kReusePools) {
    ::operator delete(entries);
    return;
  }
  PackedBlockRelease{LargePagesFor(bytes)}(static_cast<unsigned char*>(entries));
}

const std::vector<Value>& Recordset::ValuesOf(size_t index) const {
  const Row& r = m_rows[index];
  if (!r.packed) return r.values;
  if (m_unpackedRow != static_cast<long>(index)) {
    m_unpackedRow = -1;
    UnpackRow(r.packed, m_cols.size(), m_unpacked);
    m_unpackedRow = static_cast<long>(index);
  }
  return m_unpacked;
}

const std::vector<Value>& Recordset::CurrentValues() const {
  CurrentRowConst();
  return ValuesOf(static_cast<size_t>(m_pos));
}

void Recordset::ClearRows(bool keepBlock) {
  if (!kReusePools) {
    // Nothing of the rows kept for the next ones: all of it is freed.
    decltype(m_rows)().swap(m_rows);
    m_packed.clear();
    m_packedNext = nullptr;
    m_packedLeft = 0;
    m_unpackedRow = -1;
    std::vector<Value>().swap(m_unpacked);
    return;
  }
  // The first row's values keep their room for the first row read next.
  if (!m_rows.empty() && !m_rows[0].values.empty()) {
    m_spareValues = std::move(m_rows[0].values);
    m_spareValues.clear();
  }
  m_rows.clear();
  if (keepBlock && !m_packed.empty() && m_packed[0].get_deleter().mappedBytes == 0 &&
      m_packedFirstBytes == kPackedBlock) {
    // The rows read next go where these were: a block of the usual size serves again.
    m_packed.resize(1);
    m_packedNext = m_packed[0].get();
    m_packedLeft = m_packedFirstBytes;
  } else {
    m_packed.clear();
    m_packedNext = nullptr;
    m_packedLeft = 0;
  }
  m_unpackedRow = -1;
  m_unpacked.clear();
}

// ---------------------------------------------------------------------------
// Loading.

struct TableColumn {
  CString name;
  int type = 0;
  int size = 0;
  bool required = false;
  bool counter = false;
  int pk = 0;
  bool allowZeroLength = true;  // no CHECK against '' in the table's definition
  bool hasDefault = false;  // a DEFAULT clause (even DEFAULT NULL)
  bool textAffinity = false;  // SQLite keeps a text as text: TEXT affinity, or none
};

// The texts of a write to a table (an insert, or an edit of a row by its rowid) that
// sets some of a recordset's columns. A table's or a statement's recordsets are made
// time after time and write the same few sets of columns, so the shape keeps them (a
// deque keeps each entry where it stands while more are added).
struct WriteTexts {
  bool insert = false;
  std::u16string table;     // quoted
  std::vector<bool> dirty;  // the columns set
  std::u16string write;     // empty for an edit that sets no column
  std::u16string returning; // an insert: the write giving the row back
  std::u16string check;     // an edit: the read of the set columns as stored
};

namespace {

// What an insert stores in a column of a table left alone (a default, or the key: an
// automatic Long key is the row's key), and whether a text bound to it stays the text.
StoredAsBound StoredAsBoundOf(const TableColumn& tc) {
  StoredAsBound column;
  column.defaulted = tc.hasDefault || (tc.pk && !(tc.counter && tc.type == dbLong));
  column.counter = tc.counter && tc.type == dbLong;
  column.textAffinity = tc.textAffinity;
  column.guid = tc.type == dbGUID;
  return column;
}

}  // namespace

struct Database::TableShape {
  int schemaVersion = -1;
  std::vector<TableColumn> columns;
  std::u16string createSql;
  std::deque<WriteTexts> writes;  // of the recordsets of the table (LoadTable)
};

// What ResolveUpdateTarget found for the columns of a statement.
struct UpdateTarget {
  struct Rules {
    long attributes = 0;
    bool required = false;
    bool allowZeroLength = true;
  };
  std::vector<Rules> columns;  // per column
  std::vector<int> keyCols;
  CString table;               // empty: not updatable
  // Per column, what an insert into the table stores (empty when a column of the
  // table stands twice, or is not found there: an added row is then read back).
  std::vector<StoredAsBound> storedAsBound;
};

struct StatementShape {
  int reprepares = 0;  // SQLite's count of the statement's preparations when read
  std::vector<RecordsetField> cols;  // as the statement declares them
  std::vector<int> types;            // Jet types of the declared columns (0: none)
  std::vector<int> expressions;      // the columns without a type (their values give it)
  std::unique_ptr<UpdateTarget> target;  // once ResolveUpdateTarget has looked
  // Where the fields stand among their table's columns in a row read whole (SELECT *
  // or RETURNING *), for rows of that many columns: found by name once, for every
  // recordset of the statement (a change record is read, edited or added through a
  // new recordset each time).
  std::vector<int> tableColumns;
  int tableColumnsOf = -1;
  std::deque<WriteTexts> writes;  // see WriteTexts
};

namespace {

std::vector<TableColumn> TableColumns(sqlite3* db, const std::string& table, std::u16string* createSql) {
  std::vector<TableColumn> cols;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name, type, \"notnull\", pk, dflt_value IS NOT NULL FROM pragma_table_info(?1)",
                         -1, &raw, nullptr) != SQLITE_OK)
    return cols;
  StmtHolder h{raw};
  sqlite3_bind_text(raw, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  int pkCount = 0;
  while (sqlite3_step(raw) == SQLITE_ROW) {
    TableColumn c;
    c.name = Col16(sqlite3_column_text16(raw, 0));
    CString decl = Col16(sqlite3_column_text16(raw, 1));
    c.type = JetTypeFromDecl(decl.View(), &c.size);
    c.required = sqlite3_column_int(raw, 2) != 0;
    c.pk = sqlite3_column_int(raw, 3);
    c.counter = decl.CompareNoCase(u"INTEGER") == 0 && c.pk;
    c.hasDefault = sqlite3_column_int(raw, 4) != 0;
    // SQLite's rules of affinity: a declared type naming INT is integer, then CHAR,
    // CLOB or TEXT text, then BLOB or nothing none; everything else converts texts
    // that read as numbers.
    CString upper = decl;
    upper.MakeUpper();
    c.textAffinity = upper.Find(u"INT") < 0 &&
                     (upper.Find(u"CHAR") >= 0 || upper.Find(u"CLOB") >= 0 || upper.Find(u"TEXT") >= 0 ||
                      upper.Find(u"BLOB") >= 0 || upper.IsEmpty());
    pkCount += c.pk ? 1 : 0;
    cols.push_back(c);
  }
  if (pkCount != 1)
    for (auto& c : cols) c.counter = false;
  if (createSql) {
    sqlite3_stmt* s2 = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type='table' AND name=?1", -1, &s2, nullptr) ==
        SQLITE_OK) {
      StmtHolder h2{s2};
      sqlite3_bind_text(s2, 1, table.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(s2) == SQLITE_ROW) *createSql = Col16(sqlite3_column_text16(s2, 0)).Str();
    }
  }
  return cols;
}

bool AllowsZeroLength(const std::u16string& createSql, const CString& column) {
  return createSql.find(u"CHECK (" + QuoteIdent(column.View()) + u" <> '')") == std::u16string::npos;
}

}  // namespace

const std::shared_ptr<Database::TableShape>& Database::ShapeOf(const std::string& table, int schemaVersion) {
  const int version = schemaVersion == -2 ? SchemaVersion() : schemaVersion;
  std::string key = table;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::shared_ptr<TableShape>& shape = m_shapes[key];
  if (!shape || shape->schemaVersion != version || version < 0) {
    auto fresh = std::make_shared<TableShape>();
    fresh->schemaVersion = version;
    fresh->columns = TableColumns(m_db, table, &fresh->createSql);
    for (TableColumn& c : fresh->columns) c.allowZeroLength = AllowsZeroLength(fresh->createSql, c.name);
    shape = std::move(fresh);
  }
  return shape;
}

const std::shared_ptr<StatementShape>& Database::ShapeOfStatement(sqlite3_stmt* stmt) {
  const int reprepares = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
  std::shared_ptr<StatementShape>& shape = m_statementShapes[stmt];
  if (shape && shape->reprepares == reprepares) return shape;
  auto fresh = std::make_shared<StatementShape>();
  fresh->reprepares = reprepares;
  const int n = sqlite3_column_count(stmt);
  fresh->cols.assign(static_cast<size_t>(n), RecordsetField());
  fresh->types.assign(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    RecordsetField& f = fresh->cols[static_cast<size_t>(i)];
    f.Name = Col16(sqlite3_column_name16(stmt, i));
    f.SourceTable = Col16(sqlite3_column_table_name16(stmt, i));
    f.SourceField = Col16(sqlite3_column_origin_name16(stmt, i));
    const void* decl = sqlite3_column_decltype16(stmt, i);
    if (decl) {
      int size = 0;
      fresh->types[static_cast<size_t>(i)] = JetTypeFromDecl(Col16(decl).View(), &size);
      f.Type = static_cast<short>(fresh->types[static_cast<size_t>(i)]);
      f.Size = size;
    }
    if (!f.Type) fresh->expressions.push_back(i);
  }
  shape = std::move(fresh);
  return shape;
}

std::shared_ptr<const void> Recordset::ColumnsIdentity() const {
  if (m_shape) return m_shape;
  return m_tableType ? m_tableShape : nullptr;
}

std::deque<WriteTexts>* Recordset::KeptWriteTexts() const {
  if (m_shape) return &m_shape->writes;
  // A table's recordset took its columns from the table's shape (LoadTable).
  if (m_tableShape) return &static_cast<Database::TableShape*>(const_cast<void*>(m_tableShape.get()))->writes;
  return nullptr;
}

void Recordset::LoadFromStatement(sqlite3_stmt* stmt, bool resolve) {
  m_tableColumnsOf = -1;
  ClearRows(true);
  // The columns are read after the first step: a statement prepared before the
  // schema changed is prepared again by it, with the columns of the new schema.
  int rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    sqlite3_reset(stmt);
    m_db->ThrowError(rc, m_sql);
  }
  m_tableShape.reset();
  // The statement read before, unchanged since (not prepared again, and no statement
  // finalized whose address it might have taken), has the shape it had then: the
  // database's table of shapes is asked otherwise.
  const bool sameStatement = m_shape && stmt == m_shapeStmt && m_shapeFinalized == m_db->m_finalized &&
                             m_shape->reprepares == sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
  const std::shared_ptr<StatementShape>& shape = sameStatement ? m_shape : m_db->ShapeOfStatement(stmt);
  m_shapeStmt = stmt;
  m_shapeFinalized = m_db->m_finalized;
  const int n = static_cast<int>(shape->cols.size());
  if (m_shape != shape || m_colsResolved != resolve || m_cols.size() != shape->cols.size()) {
    m_shape = shape;
    m_cols = m_shape->cols;
    m_colsResolved = false;
  } else {
    // The columns of the rows read before, from the same shape with the same rules
    // (a row read by its key, row after row): only the types of expressions, which
    // their values decide, are found again.
    for (int i : m_shape->expressions) {
      m_cols[static_cast<size_t>(i)].Type = 0;
      m_cols[static_cast<size_t>(i)].Size = m_shape->cols[static_cast<size_t>(i)].Size;
    }
  }
  const std::vector<int>& types = m_shape->types;
  // The kind of the first value that is not Null, per column (for expressions).
  m_firstKind.assign(static_cast<size_t>(n), VarType::Null);
  PackOut out(m_packed, m_packedNext, m_packedLeft, m_packedFirstBytes);
  for (bool firstStep = true;; firstStep = false) {
    if (!firstStep) rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      sqlite3_reset(stmt);
      m_db->ThrowError(rc, m_sql);
    }
    Row r;
    if (firstStep) {
      // The first row is read into values at once: it is the one read next (and often
      // the only one), so packing it would only copy it twice.
      r.values = std::move(m_spareValues);
      r.values.resize(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) r.values[static_cast<size_t>(i)] = ReadColumn(stmt, i, types[static_cast<size_t>(i)]);
      for (int i : m_shape->expressions) m_firstKind[static_cast<size_t>(i)] = r.values[static_cast<size_t>(i)].Type();
    } else {
      out.BeginRow();
      for (int i = 0; i < n; ++i) {
        const VarType kind = PackColumn(out, stmt, i, types[static_cast<size_t>(i)]);
        VarType& first = m_firstKind[static_cast<size_t>(i)];
        if (first == VarType::Null) first = kind;
      }
      r.packed = out.Row();
    }
    m_rows.push_back(std::move(r));
  }
  sqlite3_reset(stmt);
  // Expressions take the type of their values.
  for (int i : m_shape->expressions) {
    RecordsetField& f = m_cols[static_cast<size_t>(i)];
    f.Type = dbText;
    f.Size = 255;
    const VarType kind = m_firstKind[static_cast<size_t>(i)];
    if (kind == VarType::Null) continue;
    f.Type = kind == VarType::I4 ? dbLong : kind == VarType::R8 ? dbDouble : kind == VarType::Text ? dbText
             : dbLongBinary;
  }
  m_live = static_cast<long>(m_rows.size());
  m_pos = m_rows.empty() ? -1 : 0;
  m_visitedLive = 0;
  Visit(m_pos);
  if (resolve) ResolveUpdateTarget();
}

namespace {

// The table a query's columns come from, each column's rules there and the columns
// of the table's key; no table when the columns do not hold the whole key.
UpdateTarget FindUpdateTarget(const std::vector<RecordsetField>& cols,
                              const std::function<const std::vector<TableColumn>&(const CString&)>& columnsOf) {
  UpdateTarget target;
  target.columns.resize(cols.size());
  for (size_t i = 0; i < cols.size(); ++i) {
    target.columns[i].attributes = cols[i].Attributes;
    target.columns[i].required = cols[i].Required;
    target.columns[i].allowZeroLength = cols[i].AllowZeroLength;
  }
  CString table;
  for (const auto& c : cols)
    if (!c.SourceTable.IsEmpty()) {
      table = c.SourceTable;
      break;
    }
  if (table.IsEmpty()) return target;
  const std::vector<TableColumn>& tcols = columnsOf(table);
  // Names as the table declares them mostly come back as they are: an exact match is
  // tried before one that ignores case.
  auto same = [](const CString& a, const CString& b) { return a == b || a.CompareNoCase(b) == 0; };
  for (size_t i = 0; i < cols.size(); ++i) {
    if (!same(cols[i].SourceTable, table)) continue;
    for (const auto& tc : tcols)
      if (same(tc.name, cols[i].SourceField)) {
        if (tc.counter) target.columns[i].attributes |= dbAutoIncrField;
        target.columns[i].required = tc.required;
        target.columns[i].allowZeroLength = tc.allowZeroLength;
      }
  }
  for (const auto& tc : tcols) {
    if (!tc.pk) continue;
    int found = -1;
    for (size_t i = 0; i < cols.size(); ++i)
      if (same(cols[i].SourceTable, table) && same(cols[i].SourceField, tc.name)) {
        found = static_cast<int>(i);
        break;
      }
    if (found < 0) {
      target.keyCols.clear();
      return target;
    }
    target.keyCols.push_back(found);
  }
  if (target.keyCols.empty()) return target;
  target.table = table;
  // An added row gives each column of the table what the insert stored there, and
  // Null to the others (as reading it back by RETURNING * would).
  std::vector<bool> taken(tcols.size(), false);
  target.storedAsBound.resize(cols.size());
  for (size_t i = 0; i < cols.size(); ++i) {
    if (!same(cols[i].SourceTable, table)) {
      target.storedAsBound[i].elsewhere = true;
      continue;
    }
    size_t k = 0;
    while (k < tcols.size() && !same(tcols[k].name, cols[i].SourceField)) ++k;
    if (k == tcols.size() || taken[k]) {
      target.storedAsBound.clear();
      break;
    }
    taken[k] = true;
    target.storedAsBound[i] = StoredAsBoundOf(tcols[k]);
  }
  return target;
}

}  // namespace

void Recordset::ResolveUpdateTarget() {
  m_tableColumnsOf = -1;
  m_updatable = false;
  m_keyCols.clear();
  m_storedAsBound.clear();
  auto columnsOf = [this](const CString& table) -> const std::vector<TableColumn>& {
    return m_db->ShapeOf(table.ToUtf8())->columns;
  };
  // Found once per statement and shape (the shape is made again when the schema changes).
  std::unique_ptr<UpdateTarget> own;
  const UpdateTarget* target;
  if (m_shape) {
    if (!m_shape->target) m_shape->target = std::make_unique<UpdateTarget>(FindUpdateTarget(m_shape->cols, columnsOf));
    target = m_shape->target.get();
  } else {
    own = std::make_unique<UpdateTarget>(FindUpdateTarget(m_cols, columnsOf));
    target = own.get();
  }
  // Columns that already carry the rules (a statement's recordset reading its rows
  // again) keep them.
  if (!m_colsResolved || !m_shape)
    for (size_t i = 0; i < m_cols.size() && i < target->columns.size(); ++i) {
      RecordsetField& f = m_cols[i];
      f.Attributes = target->columns[i].attributes;
      f.Required = target->columns[i].required;
      f.AllowZeroLength = target->columns[i].allowZeroLength;
    }
  m_colsResolved = m_shape != nullptr;
  if (target->table.IsEmpty()) {
    m_table.clear();
    m_table16.Empty();
    return;
  }
  m_keyCols = target->keyCols;
  // The same table as before is the same text.
  if (m_table16.GetString() != target->table.GetString()) {
    m_table = target->table.ToUtf8();
    m_table16 = target->table;
  }
  m_insertSql.clear();
  m_storedAsBound = target->storedAsBound;
  m_updatable = true;
}

void Recordset::LoadTable(const std::string& table, bool appendOnly, int schemaVersion) {
  m_tableColumnsOf = -1;
  m_shape.reset();
  m_colsResolved = false;
  m_table = table;
  m_table16 = CString::FromUtf8(table);
  m_insertSql.clear();
  m_sql.clear();
  const std::shared_ptr<Database::TableShape>& shape = m_db->ShapeOf(table, schemaVersion);
  m_tableShape = shape;
  const std::vector<TableColumn>& tcols = shape->columns;
  m_cols.clear();
  m_storedAsBound.clear();
  for (const auto& tc : tcols) {
    m_storedAsBound.push_back(StoredAsBoundOf(tc));
    RecordsetField f;
    f.Name = tc.name;
    f.Type = static_cast<short>(tc.type);
    f.Size = tc.size;
    f.Attributes = tc.counter ? long(dbAutoIncrField) : 0L;
    f.Required = tc.required;
    f.AllowZeroLength = tc.allowZeroLength;
    f.SourceTable = m_table16;
    f.SourceField = tc.name;
    m_cols.push_back(f);
  }
  ClearRows();
  m_appendOnly = appendOnly;
  if (!appendOnly) {
    std::u16string sql = u"SELECT rowid FROM " + QuoteIdent(Utf8ToUtf16(table)) + u" ORDER BY rowid";
    sqlite3_stmt* raw = m_db->PrepareSqlite(sql, {});
    StmtHolder h{raw};
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
      Row r;
      r.rowid = sqlite3_column_int64(raw, 0);
      r.loaded = false;
      m_rows.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) m_db->ThrowError(rc, sql);
  }
  m_live = static_cast<long>(m_rows.size());
  m_pos = m_rows.empty() ? -1 : 0;
  m_visitedLive = 0;
  Visit(m_pos);
}

void Recordset::DropRows() {
  ClearRows(true);
  // The room of a large result's row entries is not kept.
  if (m_rows.capacity() > kRowsKeptRoom) decltype(m_rows)().swap(m_rows);
  m_live = 0;
  m_pos = -1;
  m_visitedLive = 0;
  m_mode = dbEditNone;
  m_lastModified = -1;
  m_buffer.clear();
  m_dirty.clear();
}

void Recordset::StartAddingAgain() {
  DropRows();
  m_tableColumnsOf = -1;
}

void Recordset::Refetch(Row& row, long long rowid) {
  CachedStmt h(m_db, u"SELECT * FROM " + QuoteIdent(Utf8ToUtf16(m_table)) + u" WHERE rowid = ?1");
  const std::u16string& sql = h.sql;
  sqlite3_stmt* raw = h.stmt;
  sqlite3_bind_int64(raw, 1, rowid);
  const int rc = sqlite3_step(raw);
  Row stored;
  if (rc == SQLITE_ROW) ReadTableRow(stored, raw);
  TakeStoredRow(row, rowid, stored);
  if (rc != SQLITE_ROW) {
    if (rc != SQLITE_DONE) m_db->ThrowError(rc, sql);
    row.deleted = true;  // removed by someone else
  }
}

void Recordset::ReadTableRow(Row& row, sqlite3_stmt* stmt) {
  // Where each field stands among the table's columns, looked up by name once (and
  // again should the table's columns change).
  const int n = sqlite3_column_count(stmt);
  if (m_tableColumnsOf != n && m_shape && m_shape->tableColumnsOf == n &&
      m_shape->tableColumns.size() == m_cols.size()) {
    m_tableColumns = m_shape->tableColumns;
    m_tableColumnsOf = n;
  }
  if (m_tableColumnsOf != n && m_tableType && static_cast<size_t>(n) == m_cols.size()) {
    // A table's recordset reads its rows by "SELECT *" (or an insert's RETURNING *):
    // its fields are the table's columns in their order, unless the table changed.
    bool inOrder = true;
    for (int k = 0; k < n && inOrder; ++k) {
      const void* name = sqlite3_column_name16(stmt, k);
      inOrder = name && kel::CompareNoCase(m_cols[static_cast<size_t>(k)].SourceField.View(),
                                           static_cast<const char16_t*>(name)) == 0;
    }
    if (inOrder) {
      m_tableColumns.resize(m_cols.size());
      for (int k = 0; k < n; ++k) m_tableColumns[static_cast<size_t>(k)] = k;
      m_tableColumnsOf = n;
    }
  }
  if (m_tableColumnsOf != n) {
    m_tableColumns.assign(m_cols.size(), -1);
    CString table = CString::FromUtf8(m_table);
    for (size_t i = 0; i < m_cols.size(); ++i) {
      const RecordsetField& f = m_cols[i];
      if (f.SourceTable.CompareNoCase(table) != 0) continue;
      for (int k = 0; k < n; ++k)
        if (f.SourceField.CompareNoCase(Col16(sqlite3_column_name16(stmt, k))) == 0) {
          m_tableColumns[i] = k;
          break;
        }
    }
    m_tableColumnsOf = n;
    if (m_shape) {
      m_shape->tableColumns = m_tableColumns;
      m_shape->tableColumnsOf = n;
    }
  }
  row.values.resize(m_cols.size());
  for (size_t i = 0; i < m_cols.size(); ++i)
    if (m_tableColumns[i] >= 0) row.values[i] = ReadColumn(stmt, m_tableColumns[i], m_cols[i].Type);
}

void Recordset::EnsureLoaded(size_t index) const {
  Row& r = m_rows[index];
  if (r.loaded) return;
  const_cast<Recordset*>(this)->Refetch(r, r.rowid);
}

// ---------------------------------------------------------------------------
// Position.

void Recordset::CheckOpen() const {
  if (!m_open) ThrowJet(jetObjectInvalid);
}

bool Recordset::IsEOF() const {
  CheckOpen();
  return m_live == 0 || m_pos >= static_cast<long>(m_rows.size());
}

bool Recordset::IsBOF() const {
  CheckOpen();
  return m_live == 0 || m_pos < 0;
}

long Recordset::FirstLive(long from, int step) const {
  long n = static_cast<long>(m_rows.size());
  for (long i = from; i >= 0 && i < n; i += step)
    if (!m_rows[static_cast<size_t>(i)].deleted) return i;
  return step > 0 ? n : -1;
}

void Recordset::Visit(long pos) {
  if (pos < 0 || pos >= static_cast<long>(m_rows.size())) return;
  Row& r = m_rows[static_cast<size_t>(pos)];
  if (!r.visited && !r.deleted) {
    r.visited = true;
    ++m_visitedLive;
  }
}

void Recordset::MoveFirst() {
  CheckOpen();
  if (m_live == 0) ThrowJet(jetNoCurrentRecord);
  m_mode = dbEditNone;
  m_pos = FirstLive(0, 1);
  Visit(m_pos);
}

void Recordset::MoveLast() {
  CheckOpen();
  if (m_live == 0) ThrowJet(jetNoCurrentRecord);
  m_mode = dbEditNone;
  for (long i = 0; i < static_cast<long>(m_rows.size()); ++i) Visit(i);
  m_pos = FirstLive(static_cast<long>(m_rows.size()) - 1, -1);
}

void Recordset::MoveNext() {
  if (IsEOF()) ThrowJet(jetNoCurrentRecord);
  m_mode = dbEditNone;
  m_pos = FirstLive(m_pos + 1, 1);
  Visit(m_pos);
}

void Recordset::MovePrevious() {
  if (IsBOF()) ThrowJet(jetNoCurrentRecord);
  m_mode = dbEditNone;
  m_pos = FirstLive(m_pos - 1, -1);
  Visit(m_pos);
}

void Recordset::Move(long rows) {
  CheckOpen();
  if (rows == 0) {
    CurrentRowConst();
    return;
  }
  if ((rows > 0 && IsEOF()) || (rows < 0 && IsBOF())) ThrowJet(jetNoCurrentRecord);
  m_mode = dbEditNone;
  int step = rows > 0 ? 1 : -1;
  for (long k = 0; k < (rows > 0 ? rows : -rows); ++k) {
    m_pos = FirstLive(m_pos + step, step);
    Visit(m_pos);
    if (m_pos < 0 || m_pos >= static_cast<long>(m_rows.size())) break;
  }
}

long Recordset::RecordCount() const {
  CheckOpen();
  return m_tableType && m_type == dbOpenTable ? m_live : m_visitedLive;
}

const Recordset::Row& Recordset::CurrentRowConst() const {
  CheckOpen();
  if (m_pos < 0 || m_pos >= static_cast<long>(m_rows.size())) ThrowJet(jetNoCurrentRecord);
  EnsureLoaded(static_cast<size_t>(m_pos));
  const Row& r = m_rows[static_cast<size_t>(m_pos)];
  if (r.deleted) ThrowJet(jetRecordDeleted);
  return r;
}

Recordset::Row& Recordset::CurrentRow() { return const_cast<Row&>(CurrentRowConst()); }

// ---------------------------------------------------------------------------
// Fields.

const RecordsetField& Recordset::GetFieldInfo(int index) const {
  CheckOpen();
  if (index < 0 || index >= FieldCount()) ThrowJet(jetItemNotFound);
  return m_cols[static_cast<size_t>(index)];
}

int FieldIndexIn(const std::vector<RecordsetField>& cols, const CString& name) {
  for (size_t i = 0; i < cols.size(); ++i)
    if (cols[i].Name.CompareNoCase(name) == 0) return static_cast<int>(i);
  int dot = name.Find(u'.');
  if (dot > 0) {
    CString t = name.Left(dot), f = name.Mid(dot + 1);
    for (size_t i = 0; i < cols.size(); ++i)
      if (cols[i].SourceTable.CompareNoCase(t) == 0 && cols[i].SourceField.CompareNoCase(f) == 0)
        return static_cast<int>(i);
  }
  return -1;
}

int Recordset::FieldIndex(const CString& name) const { return FieldIndexIn(m_cols, name); }

// ---------------------------------------------------------------------------
// Statements read row by row.

bool Statement::Next() {
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) {
    // The columns are taken at the first row, as a recordset takes them: a statement
    // prepared before the schema changed is prepared again by its first step.
    if (!m_shape) m_shape = m_db->ShapeOfStatement(m_stmt);
    return true;
  }
  m_shape.reset();
  sqlite3_reset(m_stmt);
  if (rc != SQLITE_DONE) m_db->ThrowError(rc, m_text->sql);
  return false;
}

Value Statement::ColumnValue(int i) const {
  if (!m_shape || i < 0 || i >= static_cast<int>(m_shape->types.size())) ThrowJet(jetItemNotFound);
  return ReadColumn(m_stmt, i, m_shape->types[static_cast<size_t>(i)]);
}

int Statement::ColumnIndex(const CString& name) const { return m_shape ? FieldIndexIn(m_shape->cols, name) : -1; }

std::shared_ptr<const void> Statement::ColumnsIdentity() const { return m_shape; }

int Recordset::FieldIndexOrThrow(const CString& name) const {
  int i = FieldIndex(name);
  if (i < 0) ThrowJet(jetItemNotFound);
  return i;
}

Value Recordset::GetValue(int index) const { return GetValueRef(index); }

const Value& Recordset::GetValueRef(int index) const {
  GetFieldInfo(index);
  return GetValuesRef()[static_cast<size_t>(index)];
}

const std::vector<Value>& Recordset::GetValuesRef() const {
  CheckOpen();
  if (m_mode != dbEditNone) return m_buffer;
  return CurrentValues();
}

Value Recordset::GetValue(const CString& name) const { return GetValue(FieldIndexOrThrow(name)); }

void Recordset::SetValue(int index, const Value& value) {
  const RecordsetField& f = GetFieldInfo(index);
  if (m_mode == dbEditNone) ThrowJet(jetUpdateWithoutEdit);
  // (A field of a table recordset shares the table's name: no comparison of texts.)
  if ((f.Attributes & dbAutoIncrField) ||
      (f.SourceTable.GetString() != m_table16.GetString() && f.SourceTable.CompareNoCase(m_table16) != 0))
    ThrowJet(jetFieldNotUpdatable);
  m_buffer[static_cast<size_t>(index)] = CoerceToField(value, f.Type, f.Size);
  m_dirty[static_cast<size_t>(index)] = true;
}

void Recordset::SetValue(const CString& name, const Value& value) { SetValue(FieldIndexOrThrow(name), value); }

// ---------------------------------------------------------------------------
// Changes.

void Recordset::AddNew() {
  CheckOpen();
  if (!m_updatable) ThrowJet(jetReadOnly);
  m_buffer.assign(m_cols.size(), Value::Null());
  m_dirty.assign(m_cols.size(), false);
  m_mode = dbEditAdd;
}

void Recordset::Edit() {
  CheckOpen();
  if (!m_updatable) ThrowJet(jetReadOnly);
  m_buffer = CurrentValues();
  m_dirty.assign(m_cols.size(), false);
  m_mode = dbEditInProgress;
}

void Recordset::CancelUpdate() {
  CheckOpen();
  if (m_mode == dbEditNone) ThrowJet(jetUpdateWithoutEdit);
  m_mode = dbEditNone;
}

namespace {

std::u16string ColumnList(const std::vector<RecordsetField>& cols, const std::vector<bool>& dirty,
                          const char16_t* sep, const char16_t* suffix) {
  std::u16string r;
  for (size_t i = 0; i < cols.size(); ++i) {
    if (!dirty[i]) continue;
    if (!r.empty()) r += sep;
    r += QuoteIdent(cols[i].SourceField.View()) + suffix;
  }
  return r;
}

// At most this many texts are kept per shape.
constexpr size_t kKeptWriteTexts = 16;

// The texts of an insert (or an edit) of the dirty columns into table (quoted) by a
// recordset whose columns are cols: those kept in kept (the shape the columns and
// table were taken from, null for none) when there, made (and kept) otherwise.
const WriteTexts& TextsOfWrite(std::deque<WriteTexts>* kept, bool insert, const std::vector<RecordsetField>& cols,
                               const std::vector<bool>& dirty, const std::u16string& table, WriteTexts& own) {
  if (kept)
    for (const WriteTexts& t : *kept)
      if (t.insert == insert && t.dirty == dirty && t.table == table) return t;
  WriteTexts made;
  made.insert = insert;
  made.table = table;
  made.dirty = dirty;
  if (insert) {
    const std::u16string list = ColumnList(cols, dirty, u", ", u"");
    if (list.empty()) {
      made.write = u"INSERT INTO " + table + u" DEFAULT VALUES";
    } else {
      std::u16string marks;
      for (size_t i = 0; i < cols.size(); ++i)
        if (dirty[i]) marks += marks.empty() ? u"?" : u", ?";
      made.write = u"INSERT INTO " + table + u" (" + list + u") VALUES (" + marks + u")";
    }
    made.returning = made.write + u" RETURNING *";
  } else {
    const std::u16string sets = ColumnList(cols, dirty, u", ", u" = ?");
    if (!sets.empty()) {
      made.write = u"UPDATE " + table + u" SET " + sets + u" WHERE rowid = ? RETURNING *";
      made.check = u"SELECT " + ColumnList(cols, dirty, u", ", u"") + u" FROM " + table + u" WHERE rowid = ?";
    }
  }
  if (kept && kept->size() < kKeptWriteTexts) return kept->emplace_back(std::move(made));
  own = std::move(made);
  return own;
}

}  // namespace

namespace {

// The UTF-8 form of a text (the form the file keeps), into buffer, whose storage
// serves call after call; its length in *length. False when the text holds a UTF-16
// surrogate (paired or not), or is too long to bind: such a text is left to SQLite's
// own conversion, so that what is stored stays as it always was (a lone surrogate
// does not survive that conversion). Plain ASCII goes eight units at a time where
// the processor can.
bool Utf8WithoutSurrogates(std::u16string_view t, std::string& buffer, size_t* length) {
  const size_t n = t.size();
  if (n > static_cast<size_t>(std::numeric_limits<int>::max() / 3)) return false;
  if (buffer.size() < n * 3) buffer.resize(n * 3);
  const char16_t* p = t.data();
  unsigned char* o = reinterpret_cast<unsigned char*>(buffer.data());
  size_t k = 0, w = 0;
  while (k < n) {
#ifdef __SSE2__
    const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    for (; k + 8 <= n; k += 8, w += 8) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, notAscii), zero)) != 0xFFFF) break;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o + w), _mm_packus_epi16(units, units));
    }
    if (k == n) break;
#endif
    const char16_t c = p[k++];
    if (c < 0x80) {
      o[w++] = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      o[w++] = static_cast<unsigned char>(0xC0 | (c >> 6));
      o[w++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if ((c & 0xF800) == 0xD800) {
      return false;
    } else {
      o[w++] = static_cast<unsigned char>(0xE0 | (c >> 12));
      o[w++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      o[w++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
  }
  *length = w;
  return true;
}

// The texts of the row being added as UTF-8, made once while the insert is bound;
// the buffers are kept for the next rows.
struct InsertTexts {
  std::vector<std::string> buffers;
  std::vector<size_t> lengths;
  std::vector<char> ready;  // the column's text is in its buffer
  bool allReady = true;     // no text was left to SQLite's conversion
};

}  // namespace

sqlite3_stmt* Recordset::KeptInsert(std::shared_ptr<KeptStmt>& kept, const std::u16string& sql) {
  if (!m_db->Handle()) ThrowJet(jetObjectInvalid);
  if (kept && kept->stmt) {
    m_db->MaybeOptimize();
    return kept->stmt;
  }
  kept = m_db->Keep(sql);
  return kept->stmt;
}

bool Recordset::InsertStoresAsBound() const {
  if (m_storedAsBound.size() != m_cols.size()) return false;
  for (size_t i = 0; i < m_cols.size(); ++i) {
    const StoredAsBound& column = m_storedAsBound[i];
    if (column.elsewhere && m_dirty[i]) return false;
    if (!m_dirty[i]) {
      if (column.defaulted) return false;
      continue;
    }
    const Value& v = m_buffer[i];
    switch (v.Type()) {
      case VarType::I2: case VarType::I4: case VarType::UI1: case VarType::Bool:
        if (column.textAffinity) return false;  // kept as its text
        break;
      case VarType::R4: case VarType::R8: case VarType::Currency: case VarType::Date: {
        // SQLite stores NaN as Null, -0.0 in a numeric column as 0, and a number in
        // a text column as its text.
        const double d = v.Double();
        if (column.textAffinity || std::isnan(d) || (d == 0.0 && std::signbit(d))) return false;
        break;
      }
      case VarType::Text: {
        // A text that reads as a number becomes one in a numeric column (a GUID never
        // does). A text comes back as bound unless it holds surrogates, which the
        // caller finds while it converts the text.
        if (!column.textAffinity && !column.guid) return false;
        break;
      }
      default: break;
    }
  }
  return true;
}

void Recordset::Update(long type, bool force) {
  (void)type;
  (void)force;
  CheckOpen();
  if (m_mode == dbEditNone) ThrowJet(jetUpdateWithoutEdit);
  sqlite3* db = m_db->Handle();
  auto bindDirty = [&](sqlite3_stmt* s) {
    int n = 0;
    for (size_t i = 0; i < m_cols.size(); ++i)
      if (m_dirty[i]) {
        int rc = BindValue(s, ++n, m_buffer[i], m_cols[i].Type);
        if (rc != SQLITE_OK) m_db->ThrowError(rc);
      }
    return n;
  };
  if (m_mode == dbEditAdd) {
    if (m_insertSql.empty() || m_insertDirty != m_dirty) {
      // The statement of the last row added serves while the same columns are set.
      WriteTexts own;
      const WriteTexts& texts =
          TextsOfWrite(KeptWriteTexts(), true, m_cols, m_dirty, QuoteIdent(Utf8ToUtf16(m_table)), own);
      m_insertSql = texts.write;
      m_insertReturningSql = texts.returning;
      m_insertDirty = m_dirty;
      m_insertStmt.reset();
      m_insertReturningStmt.reset();
    }
    // The kept statement is reset however the insert ends (its parameters are all
    // bound again on the next one).
    struct ResetAfter {
      sqlite3_stmt* stmt;
      ~ResetAfter() {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
      }
    };
    // Each text of a text column is converted to UTF-8 once, here, which also finds
    // the surrogates; a GUID's text is hexadecimal digits only.
    thread_local InsertTexts texts;
    texts.buffers.resize(std::max(texts.buffers.size(), m_cols.size()));
    texts.lengths.resize(texts.buffers.size());
    texts.ready.assign(texts.buffers.size(), 0);
    texts.allReady = true;
    for (size_t i = 0; i < m_cols.size(); ++i) {
      if (!m_dirty[i] || !m_buffer[i].IsText() || m_cols[i].Type == dbGUID) continue;
      const CString text = m_buffer[i].Text();
      if (Utf8WithoutSurrogates(text.View(), texts.buffers[i], &texts.lengths[i]))
        texts.ready[i] = 1;
      else
        texts.allReady = false;
    }
    auto bindAdded = [&](sqlite3_stmt* s) {
      int n = 0;
      for (size_t i = 0; i < m_cols.size(); ++i) {
        if (!m_dirty[i]) continue;
        // (Bound without a copy: the statement is reset, its bindings cleared, before
        // the buffers serve again.)
        const int rc = texts.ready[i] ? sqlite3_bind_text(s, ++n, texts.buffers[i].data(),
                                                          static_cast<int>(texts.lengths[i]), SQLITE_STATIC)
                                      : BindValue(s, ++n, m_buffer[i], m_cols[i].Type);
        if (rc != SQLITE_OK) m_db->ThrowError(rc);
      }
    };
    Row r;
    if (texts.allReady && InsertStoresAsBound()) {
      // The row is what was bound, its key the new rowid: nothing to read back.
      ResetAfter h{KeptInsert(m_insertStmt, m_insertSql)};
      bindAdded(h.stmt);
      const int rc = sqlite3_step(h.stmt);
      if (rc != SQLITE_DONE) m_db->ThrowError(rc == SQLITE_ROW ? SQLITE_ERROR : rc, m_insertSql);
      r.rowid = sqlite3_last_insert_rowid(db);
      r.values.resize(m_cols.size());
      for (size_t i = 0; i < m_cols.size(); ++i) {
        if (m_dirty[i])
          r.values[i] = std::move(m_buffer[i]);
        else if (m_storedAsBound[i].counter)
          r.values[i] = Value::Long(static_cast<int32_t>(RoundHalfEven(static_cast<double>(r.rowid))));
        else
          r.values[i] = Value::Null();
      }
    } else {
      // The new row comes back from the insert itself, as stored (its key, defaults).
      ResetAfter h{KeptInsert(m_insertReturningStmt, m_insertReturningSql)};
      const std::u16string& sql = m_insertReturningSql;
      sqlite3_stmt* raw = h.stmt;
      bindAdded(raw);
      int rc = sqlite3_step(raw);
      if (rc != SQLITE_ROW) m_db->ThrowError(rc == SQLITE_DONE ? SQLITE_ERROR : rc, sql);
      r.values.assign(m_cols.size(), Value::Null());
      r.rowid = sqlite3_last_insert_rowid(db);
      ReadTableRow(r, raw);
      rc = sqlite3_step(raw);
      if (rc != SQLITE_DONE) m_db->ThrowError(rc, sql);
    }
    r.visited = true;
    // The row added before goes back to being read when reached: a recordset that
    // adds many rows keeps only their keys. That holds for the current row too (a
    // caller that moves to each row it adds stands on the one added before), which
    // is read again should it be read.
    if (m_lastModified >= 0 && static_cast<size_t>(m_lastModified) < m_rows.size()) {
      Row& before = m_rows[static_cast<size_t>(m_lastModified)];
      if (before.rowid != 0 && before.loaded && !before.deleted) {
        before.loaded = false;
        std::vector<Value>().swap(before.values);
      }
    }
    m_rows.push_back(std::move(r));
    ++m_live;
    ++m_visitedLive;
    m_lastModified = static_cast<long>(m_rows.size()) - 1;
    m_mode = dbEditNone;
    return;
  }
  const std::u16string table = QuoteIdent(Utf8ToUtf16(m_table));
  Row& row = CurrentRow();
  long long rowid = row.rowid;
  if (!m_tableType && rowid == 0) {
    // Find the row by the table's key as it was read.
    std::u16string where;
    for (int k : m_keyCols) {
      if (!where.empty()) where += u" AND ";
      where += QuoteIdent(m_cols[static_cast<size_t>(k)].SourceField.View()) + u" IS ?";
    }
    // Kept prepared: a row read by a query is edited this way every time.
    CachedStmt h(m_db, u"SELECT rowid FROM " + table + u" WHERE " + where);
    const std::u16string& sql = h.sql;
    sqlite3_stmt* raw = h.stmt;
    int n = 0;
    const std::vector<Value>& read = ValuesOf(static_cast<size_t>(m_pos));
    for (int k : m_keyCols) BindValue(raw, ++n, read[static_cast<size_t>(k)], m_cols[static_cast<size_t>(k)].Type);
    int rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW) {
      if (rc != SQLITE_DONE) m_db->ThrowError(rc, sql);
      ThrowJet(jetRecordDeleted);
    }
    rowid = sqlite3_column_int64(raw, 0);
  }
  WriteTexts own;
  const WriteTexts& texts = TextsOfWrite(KeptWriteTexts(), false, m_cols, m_dirty, table, own);
  if (!texts.write.empty()) {
    // The check and the write are one step for other writers: under the write
    // lock of the caller's transaction, or of one taken here.
    const bool ownTransaction = sqlite3_get_autocommit(db) != 0;
    if (ownTransaction) m_db->RunSqlite(u"BEGIN IMMEDIATE", {});
    // The row as stored comes back from the write itself; the row takes it once the
    // write is committed.
    Row stored;
    try {
      CheckUnchangedSinceRead(texts.check, ValuesOf(static_cast<size_t>(m_pos)), rowid);
      CachedStmt h(m_db, texts.write);
      const std::u16string& sql = h.sql;
      sqlite3_stmt* raw = h.stmt;
      int n = bindDirty(raw);
      sqlite3_bind_int64(raw, n + 1, rowid);
      int rc = sqlite3_step(raw);
      if (rc == SQLITE_DONE) ThrowJet(jetRecordDeleted);
      if (rc != SQLITE_ROW) m_db->ThrowError(rc, sql);
      ReadTableRow(stored, raw);
      rc = sqlite3_step(raw);
      if (rc != SQLITE_DONE) m_db->ThrowError(rc, sql);
      if (ownTransaction) m_db->RunSqlite(u"COMMIT", {});
    } catch (...) {
      if (ownTransaction && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    TakeStoredRow(row, rowid, stored);
  } else {
    Refetch(row, rowid);
  }
  m_lastModified = m_pos;
  m_mode = dbEditNone;
}

// (stored without values: the row was not found; the row keeps what was read.)
void Recordset::TakeStoredRow(Row& row, long long rowid, Row& stored) {
  if (row.packed) {
    // The row becomes one of values; columns of other tables keep what was read.
    UnpackRow(row.packed, m_cols.size(), row.values);
    row.packed = nullptr;
  }
  m_unpackedRow = -1;
  row.rowid = rowid;
  row.loaded = true;
  row.values.resize(m_cols.size());
  if (stored.values.empty()) return;
  for (size_t i = 0; i < m_cols.size(); ++i)
    if (m_tableColumns[i] >= 0) row.values[i] = std::move(stored.values[i]);
}

void Recordset::CheckUnchangedSinceRead(const std::u16string& checkSql, const std::vector<Value>& read,
                                        long long rowid) {
  CachedStmt h(m_db, checkSql);
  const std::u16string& sql = h.sql;
  sqlite3_stmt* raw = h.stmt;
  sqlite3_bind_int64(raw, 1, rowid);
  int rc = sqlite3_step(raw);
  if (rc != SQLITE_ROW) {
    if (rc != SQLITE_DONE) m_db->ThrowError(rc, sql);
    ThrowJet(jetRecordDeleted);
  }
  int k = 0;
  for (size_t i = 0; i < m_cols.size(); ++i) {
    if (!m_dirty[i]) continue;
    if (ReadColumn(raw, k++, m_cols[i].Type) != read[i]) ThrowJet(jetDataChanged);
  }
}

void Recordset::Delete() {
  CheckOpen();
  if (!m_updatable) ThrowJet(jetReadOnly);
  Row& row = CurrentRow();
  m_mode = dbEditNone;
  std::u16string table = QuoteIdent(Utf8ToUtf16(m_table));
  bool byRowid = m_tableType || row.rowid;
  std::u16string where;
  if (byRowid) {
    where = u"rowid = ?";
  } else {
    for (int k : m_keyCols) {
      if (!where.empty()) where += u" AND ";
      where += QuoteIdent(m_cols[static_cast<size_t>(k)].SourceField.View()) + u" IS ?";
    }
  }
  CachedStmt h(m_db, u"DELETE FROM " + table + u" WHERE " + where);
  const std::u16string& sql = h.sql;
  sqlite3_stmt* raw = h.stmt;
  if (byRowid) {
    sqlite3_bind_int64(raw, 1, row.rowid);
  } else {
    int n = 0;
    const std::vector<Value>& read = ValuesOf(static_cast<size_t>(m_pos));
    for (int k : m_keyCols)
      BindValue(raw, ++n, read[static_cast<size_t>(k)], m_cols[static_cast<size_t>(k)].Type);
  }
  int rc = sqlite3_step(raw);
  if (rc != SQLITE_DONE) m_db->ThrowError(rc, sql);
  if (sqlite3_changes(m_db->Handle()) == 0) ThrowJet(jetRecordDeleted);
  row.deleted = true;
  --m_live;
  if (row.visited) --m_visitedLive;
}

// ---------------------------------------------------------------------------
// Bookmarks and the rest.

Bookmark Recordset::GetBookmark() const {
  CurrentRowConst();
  return m_pos;
}

void Recordset::SetBookmark(Bookmark b) {
  CheckOpen();
  if (b < 0 || b >= static_cast<long>(m_rows.size()) || m_rows[static_cast<size_t>(b)].deleted)
    ThrowJet(jetNotValidBookmark);
  m_mode = dbEditNone;
  m_pos = b;
  Visit(m_pos);
}

Bookmark Recordset::LastModified() const {
  CheckOpen();
  if (m_lastModified < 0) ThrowJet(jetNoCurrentRecord);
  return m_lastModified;
}

void Recordset::Requery() {
  CheckOpen();
  m_mode = dbEditNone;
  m_lastModified = -1;
  if (m_tableType) {
    LoadTable(m_table, m_appendOnly);
    return;
  }
  if (m_sql.empty()) ThrowJet(jetOperationNotSupported);
  bool updatable = m_updatable;
  CachedStmt h(m_db, m_sql);
  LoadFromStatement(h.stmt, updatable);
}

void Recordset::Close() {
  m_open = false;
  m_insertStmt.reset();
  m_insertReturningStmt.reset();
  ClearRows();
  m_mode = dbEditNone;
}

Recordset::~Recordset() = default;

}  // namespace kel::dao
