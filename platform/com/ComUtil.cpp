/*
 * Gives COM strings, errors and variants C++ owners that free what they hold, and turns failed
 * HRESULTs into thrown _com_error objects. A _bstr_t points to a counted Data block that several
 * strings may share, so changing text builds a new block, while GetBSTR reaches into the shared
 * one. A _variant_t is itself a VARIANT, which must be initialised before the Variant functions
 * touch it and emptied when its content passes to another owner. The two meet in conversions: a
 * _bstr_t can be made from a variant through VariantChangeType, and a variant from a string.
 */
#include "platform/com/ComUtil.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/text/Codec.h"

void _com_issue_error(HRESULT hr) { throw _com_error(hr); }

// ---- _bstr_t

struct _bstr_t::Data {
  // The block owns this string and frees it; null is allowed.
  BSTR wide = nullptr;
  // The ANSI form, made on first request and owned by the block. It is atomic because threads
  // sharing the block may ask at the same time.
  mutable std::atomic<char*> ansi{nullptr};
  explicit Data(BSTR owned) : wide(owned) {}
  Data(const Data&) = delete;
  Data& operator=(const Data&) = delete;
  ~Data() {
    SysFreeString(wide);
    delete[] ansi.load();
  }
};

// Takes over the BSTR without copying; the caller must not free it afterwards.
std::shared_ptr<_bstr_t::Data> _bstr_t::Make(BSTR owned) { return std::make_shared<Data>(owned); }

namespace {
BSTR CopyOrThrow(const char16_t* text, size_t len) {
  BSTR b = SysAllocStringLen(text, static_cast<UINT>(len));
  if (!b) _com_issue_error(E_OUTOFMEMORY);
  return b;
}
// Null stays null instead of becoming an empty string. Taking the length from the BSTR keeps
// characters after an embedded zero.
BSTR CopyOrThrow(BSTR b) { return b ? CopyOrThrow(b, SysStringLen(b)) : nullptr; }
}  // namespace

_bstr_t::_bstr_t(const char* ansi) {
  // Null leaves the object without a block, whereas "" gets a block with an empty BSTR; operator!
  // is true for the first and false for the second.
  if (!ansi) return;
  std::u16string w = kel::AnsiToUtf16(ansi);
  m_data = Make(CopyOrThrow(w.data(), w.size()));
}

_bstr_t::_bstr_t(const char16_t* text) {
  if (!text) return;
  m_data = Make(CopyOrThrow(text, std::char_traits<char16_t>::length(text)));
}

_bstr_t::_bstr_t(const _variant_t& v) {
  // A string variant is copied directly; other types go through a conversion that may fail and
  // throw.
  if (v.vt == VT_BSTR) {
    m_data = Make(CopyOrThrow(v.bstrVal));
    return;
  }
  _variant_t t;
  HRESULT hr = VariantChangeType(&t, &v, 0, VT_BSTR);
  if (FAILED(hr)) _com_issue_error(hr);
  // The converted string is taken as it is. Unless t is then marked empty, its destructor would
  // free the same BSTR again.
  m_data = Make(t.bstrVal);
  t.vt = VT_EMPTY;  // the BSTR now belongs to m_data
}

// With copy false the object becomes the owner of b.
_bstr_t::_bstr_t(BSTR b, bool copy) { m_data = Make(copy ? CopyOrThrow(b) : b); }

_bstr_t& _bstr_t::operator=(const char* ansi) { return *this = _bstr_t(ansi); }
_bstr_t& _bstr_t::operator=(const char16_t* text) { return *this = _bstr_t(text); }
_bstr_t& _bstr_t::operator=(const _variant_t& v) { return *this = _bstr_t(v); }

// The sum is a new block, so other strings that shared the old one keep their text.
_bstr_t& _bstr_t::operator+=(const _bstr_t& s) { return *this = *this + s; }

_bstr_t _bstr_t::operator+(const _bstr_t& s) const {
  unsigned a = length(), b = s.length();
  // Two strings without a block give one without a block; if either has one, the result is a real
  // BSTR, perhaps empty.
  if (!m_data && !s.m_data) return _bstr_t();
  // A null source only reserves room; the two copies fill it. For "ab" and "c", a is 2 and b is 1,
  // so three characters are reserved and the second copy starts at r + 2.
  BSTR r = SysAllocStringLen(nullptr, a + b);
  if (!r) _com_issue_error(E_OUTOFMEMORY);
  if (a) std::memcpy(r, m_data->wide, a * sizeof(OLECHAR));
  if (b) std::memcpy(r + a, s.m_data->wide, b * sizeof(OLECHAR));
  return _bstr_t(r, false);
}

_bstr_t operator+(const char16_t* a, const _bstr_t& b) { return _bstr_t(a) + b; }

// The pointer is lent, not given: it holds only as long as the block and its string do.
_bstr_t::operator const char16_t*() const noexcept { return m_data ? m_data->wide : nullptr; }
_bstr_t::operator char16_t*() const noexcept { return m_data ? m_data->wide : nullptr; }

_bstr_t::operator const char*() const {
  if (!m_data || !m_data->wide) return nullptr;
  char* have = m_data->ansi.load();
  if (have) return have;
  std::string a = kel::Utf16ToAnsi(std::u16string_view(m_data->wide, SysStringLen(m_data->wide)));
  char* made = new char[a.size() + 1];
  std::memcpy(made, a.c_str(), a.size() + 1);
  // have is null here, so the exchange succeeds for the first thread to arrive. A later one gets
  // the winner's pointer in have and drops its own copy, so all callers see one buffer, owned by
  // the block.
  if (!m_data->ansi.compare_exchange_strong(have, made)) {
    delete[] made;
    return have;
  }
  return made;
}

_bstr_t::operator char*() const { return const_cast<char*>(static_cast<const char*>(*this)); }

bool _bstr_t::operator!() const noexcept { return !m_data || !m_data->wide; }

// A null string is read as empty text, so the two compare equal. The order is by UTF-16 code
// units, without regard to language, and the result is reduced to -1, 0 or 1.
int _bstr_t::Compare(const _bstr_t& s) const {
  std::u16string_view a(m_data && m_data->wide ? m_data->wide : u"", length());
  std::u16string_view b(s.m_data && s.m_data->wide ? s.m_data->wide : u"", s.length());
  int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool _bstr_t::operator==(const _bstr_t& s) const { return Compare(s) == 0; }
bool _bstr_t::operator<(const _bstr_t& s) const { return Compare(s) < 0; }

// With copy true the caller must free the result; with false it is the block's own string and must
// not be freed.
BSTR _bstr_t::copy(bool copy) const {
  if (!m_data) return nullptr;
  return copy ? CopyOrThrow(m_data->wide) : m_data->wide;
}

unsigned int _bstr_t::length() const noexcept { return m_data ? SysStringLen(m_data->wide) : 0; }

void _bstr_t::Assign(BSTR s) { m_data = Make(CopyOrThrow(s)); }

// The reference leads into the block, so a write through it shows in each string that shares the
// block. Whoever overwrites a string here must first see to the old one.
BSTR& _bstr_t::GetBSTR() {
  if (!m_data) m_data = Make(nullptr);
  return m_data->wide;
}

// For out parameters: a fresh block holds null, so the callee overwrites nothing owned, and
// strings that shared the former block keep theirs.
BSTR* _bstr_t::GetAddress() {
  m_data = Make(nullptr);
  return &m_data->wide;
}

void _bstr_t::Attach(BSTR s) { m_data = Make(s); }

BSTR _bstr_t::Detach() {
  if (!m_data) return nullptr;
  BSTR r;
  // A sole owner hands over its BSTR and clears the field, or the block would free it on reset.
  // When others share the block they still need the string, so the caller gets a copy. In both
  // cases the caller must free the result.
  if (m_data.use_count() == 1) {
    r = m_data->wide;
    m_data->wide = nullptr;
  } else {
    r = CopyOrThrow(m_data->wide);
  }
  m_data.reset();
  return r;
}

// ---- _com_error

_com_error::_com_error(HRESULT hr, IErrorInfo* info, bool addRef) : m_hr(hr), m_info(info) {
  // With addRef false the object takes over the caller's reference; the destructor releases it
  // either way.
  if (m_info && addRef) m_info->AddRef();
}

// The message text is not copied; ErrorMessage builds it again when asked.
_com_error::_com_error(const _com_error& other) : m_hr(other.m_hr), m_info(other.m_info) {
  if (m_info) m_info->AddRef();
}

_com_error& _com_error::operator=(const _com_error& other) {
  if (this != &other) {
    // AddRef comes before Release because both errors may hold the same info object, which could
    // otherwise be freed in between.
    if (other.m_info) other.m_info->AddRef();
    if (m_info) m_info->Release();
    m_hr = other.m_hr;
    m_info = other.m_info;
    // The stored text described the former code.
    m_message.clear();
  }
  return *this;
}

_com_error::~_com_error() {
  if (m_info) m_info->Release();
}

// Dispatch codes are carried as 0x80040200 plus the number: 0x80040205 gives 5. 0x80040154 lies
// below that base and gives 0, the answer for any code outside the range.
WORD _com_error::WCode() const {
  uint32_t hr = static_cast<uint32_t>(m_hr);
  if ((hr & 0xFFFF0000u) == 0x80040000u && (hr & 0xFFFF) >= 0x200) return static_cast<WORD>((hr & 0xFFFF) - 0x200);
  return 0;
}

IErrorInfo* _com_error::ErrorInfo() const {
  // The caller gets a reference of its own and must release it.
  if (m_info) m_info->AddRef();
  return m_info;
}

namespace {
// The three text getters have the same signature, so a member pointer selects one. A missing info
// object or a failed call gives a null string; on success the returned BSTR is taken over, not
// copied.
_bstr_t InfoText(IErrorInfo* info, HRESULT (IErrorInfo::*get)(BSTR*)) {
  if (!info) return _bstr_t();
  BSTR b = nullptr;
  if (FAILED((info->*get)(&b))) return _bstr_t();
  return _bstr_t(b, false);
}
}  // namespace

_bstr_t _com_error::Description() const { return InfoText(m_info, &IErrorInfo::GetDescription); }
_bstr_t _com_error::Source() const { return InfoText(m_info, &IErrorInfo::GetSource); }
_bstr_t _com_error::HelpFile() const { return InfoText(m_info, &IErrorInfo::GetHelpFile); }

DWORD _com_error::HelpContext() const {
  DWORD c = 0;
  if (m_info) m_info->GetHelpContext(&c);
  return c;
}

// The text is built once and kept, so the pointer holds until the error is assigned to or
// destroyed. The dispatch number comes first, then the table, then the bare code: 0x80040205 reads
// "IDispatch error #5".
const char16_t* _com_error::ErrorMessage() const {
  if (m_message.empty()) {
    char buf[64];
    if (WCode() != 0) {
      std::snprintf(buf, sizeof buf, "IDispatch error #%d", static_cast<int>(WCode()));
      m_message = kel::AnsiToUtf16(buf);
    } else {
      m_message = kel::com::SystemMessage(m_hr);
      if (m_message.empty()) {
        std::snprintf(buf, sizeof buf, "Unknown error 0x%0X", static_cast<unsigned>(m_hr));
        m_message = kel::AnsiToUtf16(buf);
      }
    }
  }
  return m_message.c_str();
}

namespace kel::com {

// An empty result means the code is not in the table; ErrorMessage relies on that to fall back to
// the number.
std::u16string SystemMessage(HRESULT hr) {
  struct Entry {
    HRESULT hr;
    const char16_t* text;
  };
  static const Entry kMessages[] = {
      {S_OK, u"The operation completed successfully."},
      {S_FALSE, u"The operation completed with a false result."},
      {E_NOTIMPL, u"Not implemented"},
      {E_NOINTERFACE, u"No such interface supported"},
      {E_POINTER, u"Invalid pointer"},
      {E_ABORT, u"Operation aborted"},
      {E_FAIL, u"Unspecified error"},
      {E_UNEXPECTED, u"Catastrophic failure"},
      {E_ACCESSDENIED, u"Access is denied."},
      {E_HANDLE, u"The handle is invalid."},
      {E_OUTOFMEMORY, u"Not enough memory is available to complete this operation."},
      {E_INVALIDARG, u"The parameter is incorrect."},
      {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), u"The system cannot find the file specified."},
      {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), u"The system cannot find the path specified."},
      {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), u"The specified module could not be found."},
      {HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), u"Cannot create a file when that file already exists."},
      {CO_E_CLASSSTRING, u"Invalid class string"},
      {REGDB_E_CLASSNOTREG, u"Class not registered"},
      {DISP_E_UNKNOWNINTERFACE, u"Unknown interface."},
      {DISP_E_MEMBERNOTFOUND, u"Member not found."},
      {DISP_E_PARAMNOTFOUND, u"Parameter not found."},
      {DISP_E_TYPEMISMATCH, u"Type mismatch."},
      {DISP_E_UNKNOWNNAME, u"Unknown name."},
      {DISP_E_EXCEPTION, u"Exception occurred."},
      {DISP_E_OVERFLOW, u"Out of present range."},
      {DISP_E_BADVARTYPE, u"Bad variable type."},
      {DISP_E_BADPARAMCOUNT, u"Invalid number of parameters."},
  };
  for (const Entry& e : kMessages)
    if (e.hr == hr) return e.text;
  return std::u16string();
}

}  // namespace kel::com

// ---- _variant_t

namespace {
// Only failures throw; success codes such as S_FALSE pass.
void CheckHr(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}
}  // namespace

_variant_t::_variant_t(const VARIANT& v) {
  // VariantCopy clears its target before copying, so the target must be a valid empty variant;
  // leftover memory could look like a string to free.
  VariantInit(this);
  CheckHr(VariantCopy(this, &v));
}

_variant_t::_variant_t(const VARIANT* v) {
  VariantInit(this);
  if (!v) _com_issue_error(E_POINTER);
  CheckHr(VariantCopy(this, v));
}

_variant_t::_variant_t(const _variant_t& v) : _variant_t(static_cast<const VARIANT&>(v)) {}

_variant_t::_variant_t(_variant_t&& v) noexcept {
  *static_cast<VARIANT*>(this) = v;
  // The assignment above copies the raw fields, pointers included. Emptying v leaves one owner, so
  // the content is not freed twice.
  VariantInit(&v);
}

_variant_t::_variant_t(VARIANT& v, bool copy) {
  VariantInit(this);
  // With copy false the content moves out of the caller's variable, which is left VT_EMPTY.
  if (copy) {
    CheckHr(VariantCopy(this, &v));
  } else {
    *static_cast<VARIANT*>(this) = v;
    VariantInit(&v);
  }
}

_variant_t::_variant_t(short s, VARTYPE vt) {
  VariantInit(this);
  // Only types that a short can fill are accepted; another tag would make readers use a field that
  // was never set.
  if (vt != VT_I2 && vt != VT_BOOL) _com_issue_error(E_INVALIDARG);
  this->vt = vt;
  // VARIANT_TRUE is -1, so a nonzero number is not stored as it stands: 5 becomes -1.
  if (vt == VT_BOOL)
    boolVal = s ? VARIANT_TRUE : VARIANT_FALSE;
  else
    iVal = s;
}

_variant_t::_variant_t(int i, VARTYPE vt) {
  VariantInit(this);
  // The same int may be a number, an error code or a truth value; the tag decides which field
  // takes it.
  if (vt != VT_I4 && vt != VT_ERROR && vt != VT_BOOL) _com_issue_error(E_INVALIDARG);
  this->vt = vt;
  if (vt == VT_BOOL)
    boolVal = i ? VARIANT_TRUE : VARIANT_FALSE;
  else if (vt == VT_ERROR)
    scode = i;
  else
    lVal = i;
}

_variant_t::_variant_t(long l) {
  VariantInit(this);
  // Where long has 64 bits, the value chooses the type: 5 becomes VT_I4, while 3000000000 does not
  // fit and becomes VT_I8. Code that tests vt must expect both.
  if (l >= INT32_MIN && l <= INT32_MAX) {
    vt = VT_I4;
    lVal = static_cast<LONG>(l);
  } else {
    vt = VT_I8;
    llVal = l;
  }
}

_variant_t::_variant_t(float f) {
  VariantInit(this);
  vt = VT_R4;
  fltVal = f;
}

_variant_t::_variant_t(double d, VARTYPE vt) {
  VariantInit(this);
  // A date is stored as a double too, so only the tag tells the two apart.
  if (vt != VT_R8 && vt != VT_DATE) _com_issue_error(E_INVALIDARG);
  this->vt = vt;
  dblVal = d;
}

_variant_t::_variant_t(const CY& cy) {
  VariantInit(this);
  vt = VT_CY;
  cyVal = cy;
}

_variant_t::_variant_t(const _bstr_t& s) {
  VariantInit(this);
  vt = VT_BSTR;
  bstrVal = s.copy();
}

_variant_t::_variant_t(const char16_t* s) {
  VariantInit(this);
  vt = VT_BSTR;
  // A null pointer gives a VT_BSTR holding a null string, not VT_EMPTY.
  bstrVal = s ? CopyOrThrow(s, std::char_traits<char16_t>::length(s)) : nullptr;
}

_variant_t::_variant_t(const char* ansi) : _variant_t(_bstr_t(ansi)) {}

_variant_t::_variant_t(IDispatch* disp, bool addRef) {
  VariantInit(this);
  vt = VT_DISPATCH;
  pdispVal = disp;
  // With addRef false the variant takes over the caller's reference, which VariantClear releases
  // later.
  if (disp && addRef) disp->AddRef();
}

_variant_t::_variant_t(IUnknown* unk, bool addRef) {
  VariantInit(this);
  vt = VT_UNKNOWN;
  punkVal = unk;
  if (unk && addRef) unk->AddRef();
}

_variant_t::_variant_t(bool b) {
  VariantInit(this);
  vt = VT_BOOL;
  boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
}

_variant_t::_variant_t(BYTE b) {
  VariantInit(this);
  vt = VT_UI1;
  bVal = b;
}

_variant_t::_variant_t(char c) {
  VariantInit(this);
  vt = VT_I1;
  cVal = c;
}

_variant_t::_variant_t(unsigned short u) {
  VariantInit(this);
  vt = VT_UI2;
  uiVal = u;
}

_variant_t::_variant_t(unsigned int u) {
  VariantInit(this);
  vt = VT_UI4;
  ulVal = u;
}

_variant_t::_variant_t(unsigned long u) {
  VariantInit(this);
  // The limit is that of 32 unsigned bits: 4294967295 is still VT_UI4, 4294967296 becomes VT_UI8.
  if (u <= UINT32_MAX) {
    vt = VT_UI4;
    ulVal = static_cast<ULONG>(u);
  } else {
    vt = VT_UI8;
    ullVal = u;
  }
}

_variant_t::_variant_t(long long i) {
  VariantInit(this);
  // Unlike long, this type keeps 64 bits even for small values.
  vt = VT_I8;
  llVal = i;
}

_variant_t::_variant_t(unsigned long long u) {
  VariantInit(this);
  vt = VT_UI8;
  ullVal = u;
}

// The result is dropped, since throwing from a destructor would end the program.
_variant_t::~_variant_t() { VariantClear(this); }

_variant_t& _variant_t::operator=(const _variant_t& v) {
  if (this != &v) CheckHr(VariantCopy(this, &v));
  return *this;
}

_variant_t& _variant_t::operator=(_variant_t&& v) noexcept {
  // Moving a variant onto itself would clear the value before it could be taken.
  if (this != &v) {
    VariantClear(this);
    *static_cast<VARIANT*>(this) = v;
    VariantInit(&v);
  }
  return *this;
}

_variant_t& _variant_t::operator=(const VARIANT& v) {
  CheckHr(VariantCopy(this, &v));
  return *this;
}

_variant_t& _variant_t::operator=(const _bstr_t& s) { return *this = _variant_t(s); }
_variant_t& _variant_t::operator=(const char16_t* s) { return *this = _variant_t(s); }
_variant_t& _variant_t::operator=(int i) { return *this = _variant_t(i); }
_variant_t& _variant_t::operator=(double d) { return *this = _variant_t(d); }
_variant_t& _variant_t::operator=(bool b) { return *this = _variant_t(b); }

// Converts into a new variant and leaves this one unchanged; a value that cannot be converted, or
// is out of range, throws.
_variant_t _variant_t::As(VARTYPE type) const {
  _variant_t r;
  CheckHr(VariantChangeType(&r, this, 0, type));
  return r;
}

// These conversions read the field directly when the tag matches and otherwise go through As, so
// they can throw. Reading a number from the temporary is fine, as it is copied out before the
// temporary is destroyed.
_variant_t::operator short() const { return vt == VT_I2 ? iVal : As(VT_I2).iVal; }
_variant_t::operator int() const { return vt == VT_I4 ? lVal : As(VT_I4).lVal; }
_variant_t::operator long() const { return vt == VT_I8 ? llVal : As(VT_I8).llVal; }
_variant_t::operator float() const { return vt == VT_R4 ? fltVal : As(VT_R4).fltVal; }
_variant_t::operator double() const { return vt == VT_R8 ? dblVal : As(VT_R8).dblVal; }
_variant_t::operator bool() const { return (vt == VT_BOOL ? boolVal : As(VT_BOOL).boolVal) != VARIANT_FALSE; }
_variant_t::operator BYTE() const { return vt == VT_UI1 ? bVal : As(VT_UI1).bVal; }
_variant_t::operator char() const { return vt == VT_I1 ? cVal : As(VT_I1).cVal; }
_variant_t::operator unsigned short() const { return vt == VT_UI2 ? uiVal : As(VT_UI2).uiVal; }
_variant_t::operator unsigned int() const { return vt == VT_UI4 ? ulVal : As(VT_UI4).ulVal; }
_variant_t::operator unsigned long() const { return vt == VT_UI8 ? ullVal : As(VT_UI8).ullVal; }
_variant_t::operator long long() const { return vt == VT_I8 ? llVal : As(VT_I8).llVal; }
_variant_t::operator unsigned long long() const { return vt == VT_UI8 ? ullVal : As(VT_UI8).ullVal; }
_variant_t::operator CY() const { return vt == VT_CY ? cyVal : As(VT_CY).cyVal; }

_variant_t::operator IDispatch*() const {
  // As returns a variant with a reference of its own. Emptying the tag keeps its destructor from
  // releasing it, so the caller must do so, here and in the IUnknown form.
  _variant_t r = As(VT_DISPATCH);
  IDispatch* p = r.pdispVal;
  r.vt = VT_EMPTY;  // the reference goes to the caller
  return p;
}

_variant_t::operator IUnknown*() const {
  _variant_t r = As(VT_UNKNOWN);
  IUnknown* p = r.punkVal;
  r.vt = VT_EMPTY;
  return p;
}

bool _variant_t::operator==(const VARIANT& v) const {
  if (this == &v) return true;
  // No conversion takes place: 5 as VT_I4 and 5 as VT_I8 are unequal.
  if (vt != v.vt) return false;
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL: return true;
    // The copies let _bstr_t do the comparison, so a null and an empty string are equal here too.
    case VT_BSTR: return _bstr_t(bstrVal, true) == _bstr_t(v.bstrVal, true);
    case VT_R4: return fltVal == v.fltVal;
    case VT_R8:
    case VT_DATE: return dblVal == v.dblVal;
    // Any nonzero value counts as true, so 1 and -1 are equal.
    case VT_BOOL: return (boolVal != 0) == (v.boolVal != 0);
    case VT_I1:
    // The signed and unsigned fields share their storage and the tags already match, so comparing
    // one of them settles both.
    case VT_UI1: return bVal == v.bVal;
    case VT_I2:
    case VT_UI2: return iVal == v.iVal;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR: return lVal == v.lVal;
    case VT_UNKNOWN:
    // Equal means the same pointer; the objects themselves are not asked.
    case VT_DISPATCH: return punkVal == v.punkVal;
    default: return llVal == v.llVal;
  }
}

void _variant_t::Clear() { CheckHr(VariantClear(this)); }

void _variant_t::Attach(VARIANT& v) {
  // The old content must be freed before the raw copy overwrites its pointers.
  Clear();
  *static_cast<VARIANT*>(this) = v;
  VariantInit(&v);
}

VARIANT _variant_t::Detach() {
  // A raw copy followed by emptying this object passes ownership to the caller, who must call
  // VariantClear on the result.
  VARIANT r = *this;
  VariantInit(this);
  return r;
}

VARIANT* _variant_t::GetAddress() {
  // The callee will write over the fields without freeing them, so the old value goes first.
  Clear();
  return this;
}

void _variant_t::ChangeType(VARTYPE type, const _variant_t* src) {
  // Without a source the value is converted in place, which VariantChangeType allows.
  CheckHr(VariantChangeType(this, src ? src : this, 0, type));
}

void _variant_t::SetString(const char* ansi) { *this = _variant_t(ansi); }
