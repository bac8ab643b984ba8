// The report script language's interpreter: walks the syntax tree over variants,
// reaching host objects only through IDispatch (GetIDsOfNames, then Invoke with the
// arguments reversed, DISPID_PROPERTYPUT named for puts, DISPID_VALUE for an object's
// default member). Every statement and loop pass counts against the run's budget.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC 12 ships no such header; its sanitizer runtimes still export the call.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif
#else
#include <malloc.h>
#endif

#include "platform/script/VbsCore.h"
#include "platform/text/Codec.h"

namespace kel::vbs {

// ---- Value
Value Value::Int(int32_t i) {
  // The narrowest type that holds the number is picked, so 32767 becomes an Integer and 32768 a
  // Long. Arithmetic and TypeName-like checks see that subtype, not just the number.
  if (i >= -32768 && i <= 32767) return Integer(static_cast<int16_t>(i));
  return Long(i);
}

// The new value takes its own reference, so a caller that already owns one, as FromVariant does
// after QueryInterface, still has to release it. A null pointer gives an object value that refers
// to nothing.
Value Value::Object(IDispatch* o) {
  Value v = Typed(VT_DISPATCH);
  v.m_o = o;
  if (o) o->AddRef();
  return v;
}

bool Value::IsNumeric() const {
  switch (m_vt) {
    case VT_UI1: case VT_I2: case VT_I4: case VT_R8: case VT_DATE: case VT_BOOL: return true;
    default: return false;
  }
}

void Value::Clear() {
  if (m_o) m_o->Release();
  m_o = nullptr;
  m_s.clear();
  m_a.reset();
  m_vt = VT_EMPTY;
}

// The old m_o is overwritten without a Release, so the target must hold no reference when this
// runs. Copying m_a copies the shared pointer only: two values then see the same array until Own
// clones it.
void Value::CopyFrom(const Value& o) {
  m_vt = o.m_vt;
  m_i = o.m_i;
  m_d = o.m_d;
  m_o = o.m_o;
  if (m_o) m_o->AddRef();
  m_s = o.m_s;
  m_a = o.m_a;
}

void Value::MoveFrom(Value& o) {
  m_vt = o.m_vt;
  m_i = o.m_i;
  m_d = o.m_d;
  m_o = o.m_o;
  // The reference moves over without an AddRef, so the source must forget the pointer; otherwise
  // its later Clear would release a reference that it no longer owns.
  o.m_o = nullptr;
  m_s = std::move(o.m_s);
  m_a = std::move(o.m_a);
  o.m_vt = VT_EMPTY;
}

// Elements lie with the last dimension varying fastest. For upper bounds (2, 3) and index (1, 2),
// off goes 0, 1, then 1 * 4 + 2 = 6 among 12 items. Bounds are inclusive and start at 0; a wrong
// number of indexes or one out of range raises 9. ReDim Preserve relies on exactly this order when
// it turns an offset back into indexes.
size_t Array::Offset(const std::vector<int32_t>& index) const {
  if (index.size() != upper.size()) Raise(9);
  size_t off = 0;
  for (size_t d = 0; d < upper.size(); ++d) {
    if (index[d] < 0 || index[d] > upper[d]) Raise(9);
    off = off * static_cast<size_t>(upper[d] + 1) + static_cast<size_t>(index[d]);
  }
  return off;
}

std::u16string ErrorText(HRESULT number) {
  switch (number) {
    case 5: return u"Invalid procedure call or argument";
    case 6: return u"Overflow";
    case 7: return u"Out of memory";
    case 9: return u"Subscript out of range";
    case 10: return u"This array is fixed or temporarily locked";
    case 11: return u"Division by zero";
    case 13: return u"Type mismatch";
    case 28: return u"Out of stack space";
    case 91: return u"Object variable not set";
    case 94: return u"Invalid use of Null";
    case 424: return u"Object required";
    case 438: return u"Object doesn't support this property or method";
    case 450: return u"Wrong number of arguments or invalid property assignment";
    case 451: return u"Object not a collection";
    case 458: return u"Variable uses an Automation type not supported in VBScript";
    case 500: return u"Variable is undefined";
    case 501: return u"Illegal assignment";
    case 1002: return u"Syntax error";
    case 1005: return u"Expected '('";
    case 1006: return u"Expected ')'";
    case 1010: return u"Expected identifier";
    case 1011: return u"Expected '='";
    case 1013: return u"Expected 'To'";
    case 1017: return u"Expected 'Then'";
    case 1024: return u"Expected statement";
    case 1025: return u"Expected end of statement";
    case 1032: return u"Invalid character";
    case 1033: return u"Unterminated string constant";
    case 1041: return u"Name redefined";
    case 1050: return u"Expected 'Function'";
    case 1051: return u"Expected 'Sub'";
    case E_FAIL: return u"Unspecified error";
    case E_NOINTERFACE: return u"No such interface supported";
    case E_NOTIMPL: return u"Not implemented";
    case E_POINTER: return u"Invalid pointer";
    case E_INVALIDARG: return u"The parameter is incorrect";
    case E_ABORT: return u"The script ran past its step or time budget";
    case E_OUTOFMEMORY: return u"The script ran past its memory budget";
    default: return u"Unknown runtime error";
  }
}

void Raise(HRESULT number, std::u16string description) {
  ScriptError e;
  e.number = number;
  // An empty description is replaced by the standard text for the number, so the script sees a
  // message even where a caller passes just the number.
  e.description = description.empty() ? ErrorText(number) : std::move(description);
  throw e;
}

namespace {

[[noreturn]] void RaiseNamed(HRESULT number, const std::u16string& name) {
  Raise(number, ErrorText(number) + u": '" + name + u"'");
}

std::shared_ptr<Array> CloneArray(const std::shared_ptr<Array>& a) {
  // The budget is asked before the copy is made, so an oversized clone ends the run instead of
  // taking the memory first.
  ReserveMemory(a->items.size() * sizeof(Value));
  return std::make_shared<Array>(*a);
}

// A copy for a variable: arrays are values in this language, so an assignment copies.
Value Own(Value v) {
  // Without this clone, b = a followed by b(0) = 1 would change a as well, because copying a Value
  // shares its array. Values of other types pass through unchanged.
  if (v.IsArray() && v.A()) return Value::Arr(CloneArray(v.A()));
  return v;
}

// The result belongs to the caller, who must VariantClear it: texts get a fresh BSTR and objects
// an extra reference. out is initialised first, so it can be cleared even if the conversion
// raises.
void ToVariant(const Value& v, VARIANT* out) {
  VariantInit(out);
  switch (v.Type()) {
    case VT_EMPTY: return;
    case VT_NULL: out->vt = VT_NULL; return;
    case VT_BOOL: out->vt = VT_BOOL; out->boolVal = v.I() ? VARIANT_TRUE : VARIANT_FALSE; return;
    case VT_UI1: out->vt = VT_UI1; out->bVal = static_cast<BYTE>(v.I()); return;
    case VT_I2: out->vt = VT_I2; out->iVal = static_cast<SHORT>(v.I()); return;
    case VT_I4: out->vt = VT_I4; out->lVal = v.I(); return;
    case VT_R8: out->vt = VT_R8; out->dblVal = v.D(); return;
    case VT_DATE: out->vt = VT_DATE; out->date = v.D(); return;
    case VT_BSTR:
      out->vt = VT_BSTR;
      out->bstrVal = SysAllocStringLen(v.S().data(), static_cast<UINT>(v.S().size()));
      return;
    case VT_DISPATCH:
      out->vt = VT_DISPATCH;
      out->pdispVal = v.O();
      if (v.O()) v.O()->AddRef();
      return;
    // A left-out argument travels as the Automation marker for a missing parameter, which lets the
    // host object apply its own default.
    case VT_ERROR: out->vt = VT_ERROR; out->scode = DISP_E_PARAMNOTFOUND; return;
    default: Raise(13);  // arrays stay inside the engine
  }
}

// The input is only read, so its owner still clears it. Types the script language lacks are
// widened to one it has, and those without a counterpart raise 458. Each raise after tmp may be
// filled clears tmp first.
Value FromVariant(const VARIANT& in) {
  VARIANT tmp;
  VariantInit(&tmp);
  const VARIANT* v = &in;
  if (in.vt & VT_BYREF) {
    // A by-reference variant points into someone else's storage. It is resolved into tmp, so the
    // switch below deals with plain types alone.
    if (FAILED(VariantCopyInd(&tmp, &in))) Raise(458);
    v = &tmp;
  }
  Value out;
  switch (v->vt) {
    case VT_EMPTY: break;
    case VT_NULL: out = Value::Null(); break;
    case VT_BOOL: out = Value::Bool(v->boolVal != 0); break;
    case VT_UI1: out = Value::Byte(v->bVal); break;
    case VT_I1: out = Value::Integer(v->cVal); break;
    case VT_I2: out = Value::Integer(v->iVal); break;
    case VT_UI2: out = Value::Long(v->uiVal); break;
    case VT_I4: case VT_INT: out = Value::Long(v->lVal); break;
    case VT_UI4: case VT_UINT:
      // Unsigned values above the signed 32-bit limit would turn negative as a Long, so they
      // become a Double: 2147483647 stays a Long and 2147483648 does not.
      out = v->ulVal <= 0x7FFFFFFFu ? Value::Long(static_cast<int32_t>(v->ulVal)) : Value::Double(v->ulVal);
      break;
    case VT_I8:
      out = v->llVal >= INT32_MIN && v->llVal <= INT32_MAX ? Value::Long(static_cast<int32_t>(v->llVal))
                                                           : Value::Double(static_cast<double>(v->llVal));
      break;
    case VT_UI8:
      out = v->ullVal <= 0x7FFFFFFFull ? Value::Long(static_cast<int32_t>(v->ullVal))
                                      : Value::Double(static_cast<double>(v->ullVal));
      break;
    case VT_R4: out = Value::Double(v->fltVal); break;
    case VT_R8: out = Value::Double(v->dblVal); break;
    // Currency is stored as an integer scaled by 10000, so a raw 12345 comes out as 1.2345.
    case VT_CY: out = Value::Double(static_cast<double>(v->cyVal.int64) / 10000.0); break;
    case VT_DATE: out = Value::Date(v->date); break;
    case VT_BSTR: out = Value::Str(v->bstrVal ? std::u16string(v->bstrVal, SysStringLen(v->bstrVal)) : std::u16string()); break;
    case VT_DISPATCH: out = Value::Object(v->pdispVal); break;
    case VT_UNKNOWN: {
      IDispatch* d = nullptr;
      if (v->punkVal && FAILED(v->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)))) {
        VariantClear(&tmp);
        Raise(458);
      }
      out = Value::Object(d);
      // QueryInterface returned one reference and Value::Object added another. Releasing the first
      // leaves the value as the sole holder of its own; skipping this would leak the object.
      if (d) d->Release();
      break;
    }
    // An error variant, the form a missing parameter has, is read as Empty.
    case VT_ERROR: break;
    default:
      VariantClear(&tmp);
      Raise(458);
  }
  VariantClear(&tmp);
  return out;
}

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double RoundEven(double d) { return std::nearbyint(d); }  // the default rounding mode rounds half to even

// Integer-like rank of a number for arithmetic: 1 Byte, 2 Integer (Boolean, Empty), 3 Long, 5 Double.
int Rank(const Value& v) {
  switch (v.Type()) {
    case VT_UI1: return 1;
    case VT_I2: case VT_BOOL: case VT_EMPTY: return 2;
    case VT_I4: return 3;
    default: return 5;
  }
}

// The result starts at the operands' rank and widens as far as needed instead of overflowing.
// Bytes 200 + 100 give Integer 300, bytes 5 - 10 give Integer -5, Integers 30000 + 10000 give Long
// 40000, and a sum beyond 32 bits becomes a Double.
Value IntResult(int64_t r, int rank) {
  if (rank == 1 && r >= 0 && r <= 255) return Value::Byte(static_cast<uint8_t>(r));
  if (rank <= 2 && r >= -32768 && r <= 32767) return Value::Integer(static_cast<int16_t>(r));
  if (r >= INT32_MIN && r <= INT32_MAX) return Value::Long(static_cast<int32_t>(r));
  return Value::Double(static_cast<double>(r));
}

}  // namespace

// ---- Scopes
struct Interpreter::Frame {
  // One call's variables. vars maps a lower-case name to its storage, which is either an element
  // of own or, for a ByRef argument, the caller's variable; the caller's frame must therefore
  // outlive this one.
  const Procedure* proc = nullptr;
  std::unordered_map<std::u16string, Value*> vars;
  // A deque, because emplace_back leaves earlier elements where they are. In a vector, growth
  // would move them and the pointers in vars would dangle.
  std::deque<Value> own;
  std::vector<std::u16string> consts;
  std::vector<std::u16string> byRef;  // parameters bound to a caller's variable
  bool resumeNext = false;
};

Interpreter::Interpreter() : m_locale(kel::UserLocale()) {}

Interpreter::~Interpreter() {
  // Script variables may hold references to host objects, so they are dropped before the
  // interpreter gives up its own references to the named items and the Err object.
  m_globals.clear();
  for (auto& i : m_items)
    if (i.object) i.object->Release();
  if (m_err) m_err->Release();
}

void Interpreter::AddNamedItem(const std::u16string& name, IDispatch* object, bool globalMembers) {
  // The interpreter keeps its own reference until its destructor, so the host may release its
  // pointer after this call. The name is stored in lower case because it is compared with the
  // tree's keys.
  if (object) object->AddRef();
  m_items.push_back(Item{Lower(name), object, globalMembers});
}

Value* Interpreter::Lookup(const std::u16string& key) {
  // The running procedure's variables hide script-level ones of the same name. Frames of calling
  // procedures are not searched, so a procedure cannot see its caller's locals. Null means the
  // name is not declared yet.
  if (m_frame) {
    auto it = m_frame->vars.find(key);
    if (it != m_frame->vars.end()) return it->second;
  }
  auto it = m_globals.find(key);
  return it == m_globals.end() ? nullptr : it->second.get();
}

// Declaring an existing name returns the old slot with its value intact, so a Dim met again in a
// loop does not reset a plain variable. Outside a procedure there is no frame, and local then has
// no effect.
Value* Interpreter::Declare(const std::u16string& key, bool local) {
  if (local && m_frame) {
    auto it = m_frame->vars.find(key);
    if (it != m_frame->vars.end()) return it->second;
    m_frame->own.emplace_back();
    return m_frame->vars[key] = &m_frame->own.back();
  }
  auto& slot = m_globals[key];
  if (!slot) slot = std::make_unique<Value>();
  return slot.get();
}

bool Interpreter::IsConst(const std::u16string& key) const {
  // A name found in the frame is judged by the frame's own constants, so a local variable that
  // shares its name with a script-level constant can still be assigned.
  if (m_frame && m_frame->vars.count(key))
    return std::find(m_frame->consts.begin(), m_frame->consts.end(), key) != m_frame->consts.end();
  return std::find(m_consts.begin(), m_consts.end(), key) != m_consts.end();
}

namespace {

// The bytes of the heap in use (the allocator of a sanitizer build keeps its own count).
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  // Large blocks are mapped on their own and are not part of uordblks. Without hblkhd, big texts
  // and arrays, the ones that matter most to the budget, would go uncounted.
  return info.uordblks + info.hblkhd;
#endif
}

// The script running on this thread, whose budget counts what is made.
thread_local Interpreter* t_running = nullptr;

// From this size on, making something looks at the heap at once.
constexpr size_t kLargeBytes = 1u << 20;

[[noreturn]] void OverBudget(HRESULT number) {
  ScriptError e;
  e.number = number;
  e.description = ErrorText(number);
  // The fatal mark makes ExecBlock rethrow even under On Error Resume Next. Otherwise a script
  // could swallow the error and carry on past its budget.
  e.fatal = true;
  throw e;
}

}  // namespace

void CheckTextLength(size_t length) {
  // The length is in UTF-16 units, not bytes. A text that is too long raises an ordinary error 7,
  // which the script can resume from, whereas running out of the memory budget ends the run.
  if (length > kMaxTextLength) Raise(7);
  ReserveMemory(length * sizeof(char16_t));
}

void ReserveMemory(size_t bytes) {
  // Nothing is set aside here; the request is just tested against what is left. Sizes below 1 MiB
  // skip the test, since reading the heap's state is slow, and are noticed later by the periodic
  // check in Step. With no script running on this thread there is no budget to apply.
  if (bytes >= kLargeBytes && t_running) t_running->CheckBudget(bytes);
}

// The engine's memory is the growth of the heap since the run began: every value the
// script holds, and copies being made, together.
void Interpreter::CheckBudget(size_t moreBytes) {
  if (SteadyMs() > m_deadline) OverBudget(E_ABORT);
  const size_t now = HeapInUse();
  // The heap may have shrunk since the run began, and the subtraction is unsigned: without the
  // guard a small shrinkage would wrap to a huge number and end the script.
  const size_t grown = now > m_heapAtStart ? now - m_heapAtStart : 0;
  if (grown + moreBytes > m_budget.memoryBytes) OverBudget(E_OUTOFMEMORY);
}

// The step count is compared on each call, the clock on each 16th step and the heap on each
// 1024th, so the costly readings are spread over many statements.
void Interpreter::Step() {
  ++m_steps;
  if (m_steps > m_budget.steps) OverBudget(E_ABORT);
  // A step may copy a long text: the clock is read often, the heap less often.
  if ((m_steps & 15) == 0 && SteadyMs() > m_deadline) OverBudget(E_ABORT);
  if ((m_steps & 1023) == 0) CheckBudget(0);
}

// Procedures, global variables and constants stay after the run, while the counters, the frame and
// the error mode start afresh. A script error that is not resumed leaves through here as a
// ScriptError.
void Interpreter::Run(Program&& program) {
  for (auto& p : program.procedures) {
    // Names are gathered before anything executes, because AppendInPlace must know which variables
    // a procedure could touch before the first statement asks.
    m_namesInProcs.insert(p->key);
    for (const Param& param : p->params) m_namesInProcs.insert(param.key);
    CollectNames(p->body);
    // The index holds the raw pointer. Moving the owning pointer into m_procs on the next line
    // leaves the Procedure at the same address, so the index stays valid.
    m_procIndex[p->key] = p.get();
    m_procs.push_back(std::move(p));
  }
  m_steps = 0;
  m_deadline = SteadyMs() + m_budget.milliseconds;
  m_heapAtStart = HeapInUse();
  m_frame = nullptr;
  m_resumeNext = false;
  m_depth = 0;
  Program keep;
  // The body is kept alive by this local while it executes; the procedures were moved to members
  // because they can be called after the run ends.
  keep.body = std::move(program.body);
  struct Running {
    // A host object may start another interpreter on this thread. The previous one is put back on
    // the way out, also when an exception passes, so that allocations count against the right
    // script again.
    Interpreter* before;
    explicit Running(Interpreter* self) : before(t_running) { t_running = self; }
    ~Running() { t_running = before; }
  } running(this);
  ExecBlock(keep.body);
}

void Interpreter::ClearErr() {
  errNumber = 0;
  errDescription.clear();
  errSource.clear();
}

// ---- Conversions
bool Interpreter::TryNumber(const std::u16string& text, double* out) const {
  size_t b = 0, e = text.size();
  while (b < e && kel::IsSpace(text[b])) ++b;
  while (e > b && kel::IsSpace(text[e - 1])) --e;
  if (b == e) return false;
  std::u16string_view s(text.data() + b, e - b);
  // Hexadecimal text is read as a signed number. Up to FFFF it is taken as 16 bits, so "&HFFFF" is
  // -1 and "&H8000" is -32768, while "&H10000" is 65536; longer ones are taken as 32 bits, so
  // "&HFFFFFFFF" is also -1.
  if (s.size() > 2 && s[0] == '&' && (s[1] == 'h' || s[1] == 'H')) {
    uint64_t v = 0;
    for (size_t i = 2; i < s.size(); ++i) {
      const int d = kel::HexDigitValue(s[i]);
      if (d < 0 || i > 10) return false;
      v = v * 16 + static_cast<unsigned>(d);
    }
    *out = v <= 0xFFFF ? static_cast<int16_t>(v) : static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return true;
  }
  // The number is rebuilt in the form strtod reads, with the user's decimal separator turned into
  // a point. Where that separator is a comma, "1,5" and "1.5" both give 1.5. Group separators are
  // not accepted.
  std::string ascii;
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ascii += static_cast<char>(s[i++]);
  bool digits = false, point = false;
  const std::u16string& dec = m_locale.decimalSeparator;
  for (; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c >= '0' && c <= '9') {
      ascii += static_cast<char>(c);
      digits = true;
    } else if (!point && (c == '.' || (!dec.empty() && s.substr(i, dec.size()) == dec))) {
      point = true;
      ascii += '.';
      // The separator may be longer than one character; the loop's own ++i covers one of them and
      // this line the others.
      if (c != '.') i += dec.size() - 1;
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ascii += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ascii += static_cast<char>(s[i++]);
    bool expDigits = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      ascii += static_cast<char>(s[i]);
      expDigits = true;
    }
    // An exponent needs a digit, so "12e" is not a number.
    if (!expDigits) return false;
  }
  if (i != s.size()) return false;
  *out = std::strtod(ascii.c_str(), nullptr);
  return std::isfinite(*out);
}

// Whole numbers below 1e15 are printed in full and the rest with up to 15 significant digits,
// which hides binary noise: 0.1 + 0.2 prints as 0.3, and 1e15 as 1E+15. The point is then replaced
// by the user's separator, the reverse of what TryNumber does.
std::u16string Interpreter::NumberText(double d) const {
  char buf[64];
  if (d == std::floor(d) && std::fabs(d) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", d);
  else
    std::snprintf(buf, sizeof buf, "%.15G", d);
  std::u16string out;
  for (const char* p = buf; *p; ++p) {
    if (*p == '.') out += m_locale.decimalSeparator;
    else out += static_cast<char16_t>(*p);
  }
  // A negative zero, for example from negating a Double 0, would otherwise show its sign.
  if (out == u"-0") out = u"0";
  return out;
}

// An object stands for its default member, read with no arguments. Values that are not objects,
// arrays included, pass through, and an object variable set to nothing raises 91.
Value Interpreter::Scalar(Value v) {
  if (!v.IsObject()) return v;
  if (!v.O()) Raise(91);
  std::vector<Value> none;
  Value r = Invoke(v.O(), u"", DISPID_VALUE, DISPATCH_PROPERTYGET | DISPATCH_METHOD, none, nullptr);
  // A default member that is itself an object is refused rather than followed, so a chain of
  // objects cannot keep this going.
  if (r.IsObject()) Raise(13);
  return r;
}

double Interpreter::ToDouble(const Value& in) {
  Value held;
  const Value& v = Plain(in, held);
  switch (v.Type()) {
    case VT_EMPTY: return 0;
    case VT_NULL: Raise(94);
    case VT_BOOL: case VT_UI1: case VT_I2: case VT_I4: return v.I();
    case VT_R8: case VT_DATE: return v.D();
    case VT_BSTR: {
      double d = 0;
      if (!TryNumber(v.S(), &d)) Raise(13);
      return d;
    }
    default: Raise(13);
  }
}

// Fractions round half to even: 2.5 gives 2 and 3.5 gives 4. The range is tested after rounding,
// so 2147483647.5 rounds up to 2147483648 and raises 6.
int32_t Interpreter::ToLong(const Value& v) {
  if (v.Type() == VT_I4 || v.Type() == VT_I2 || v.Type() == VT_UI1 || v.Type() == VT_BOOL) return v.I();
  const double d = RoundEven(ToDouble(v));
  // Written as a negated range test so that NaN, for which every comparison is false, is refused
  // too; casting it to an integer would be undefined.
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) Raise(6);
  return static_cast<int32_t>(d);
}

// Text is tried as the words true and false in either case, then as a number, so "0" is false, "2"
// is true and "" raises 13. Null raises 94, which is why the conditions in Exec look for Null
// first.
bool Interpreter::ToBool(const Value& in) {
  Value held;
  const Value& v = Plain(in, held);
  switch (v.Type()) {
    case VT_EMPTY: return false;
    case VT_NULL: Raise(94);
    case VT_BOOL: case VT_UI1: case VT_I2: case VT_I4: return v.I() != 0;
    case VT_R8: case VT_DATE: return v.D() != 0;
    case VT_BSTR: {
      if (kel::CompareNoCase(v.S(), u"true") == 0) return true;
      if (kel::CompareNoCase(v.S(), u"false") == 0) return false;
      double d = 0;
      if (!TryNumber(v.S(), &d)) Raise(13);
      return d != 0;
    }
    default: Raise(13);
  }
}

double Interpreter::ToDate(const Value& in) {
  Value held;
  const Value& v = Plain(in, held);
  if (v.Type() == VT_BSTR) {
    double d = 0;
    // The run's locale is tried first and the default user locale second. Only text that neither
    // reads as a date is taken as a serial day number.
    if (kel::ParseOleDate(v.S(), m_locale.lcid, &d) || kel::ParseOleDate(v.S(), LOCALE_USER_DEFAULT, &d)) return d;
    if (TryNumber(v.S(), &d)) return d;
    Raise(13);
  }
  return ToDouble(v);
}

// Null has no text and raises 94, whereas Empty gives an empty text. Binary handles Null operands
// of a concatenation itself before it comes here.
std::u16string Interpreter::ToStr(const Value& in) {
  Value held;
  const Value& v = Plain(in, held);
  switch (v.Type()) {
    case VT_EMPTY: return {};
    case VT_NULL: Raise(94);
    case VT_BOOL: return v.I() ? u"True" : u"False";
    case VT_UI1: case VT_I2: case VT_I4: return NumberText(v.I());
    case VT_R8: return NumberText(v.D());
    case VT_DATE: {
      std::u16string s = kel::FormatOleDate(v.D(), m_locale.lcid, 0);
      if (s.empty()) s = kel::FormatOleDate(v.D(), LOCALE_USER_DEFAULT, 0);
      return s;
    }
    case VT_BSTR: return v.S();
    default: Raise(13);
  }
}

// Returns -1, 0 or 1. text selects a comparison without regard to case and matters only when both
// sides are texts. Null has no place in this order, so Binary and Select filter it out first.
int Interpreter::Compare(const Value& ain, const Value& bin, bool text) {
  Value heldA, heldB;
  const Value& a = Plain(ain, heldA);
  const Value& b = Plain(bin, heldB);
  if (a.IsArray() || b.IsArray()) Raise(13);
  const bool as = a.IsString(), bs = b.IsString();
  if (as && bs) {
    int c = text ? kel::CompareNoCase(a.S(), b.S()) : a.S().compare(b.S());
    return c < 0 ? -1 : c > 0;
  }
  if (as || bs) {
    const Value& other = as ? b : a;
    if (other.IsEmpty()) {
      const std::u16string& s = as ? a.S() : b.S();
      // Empty counts as an empty text here. "abc" against Empty gives 1, and with the sides
      // swapped the sign is turned to -1.
      const int c = s.empty() ? 0 : 1;
      return as ? c : -c;
    }
    // A number is less than any text.
    return as ? 1 : -1;
  }
  const double x = ToDouble(a), y = ToDouble(b);
  return x < y ? -1 : x > y;
}

// ---- Operators
Value Interpreter::Arith(Op op, const Value& ain, const Value& bin) {
  Value heldA, heldB;
  const Value& a = Plain(ain, heldA);
  const Value& b = Plain(bin, heldB);
  if (a.IsNull() || b.IsNull()) return Value::Null();
  if (a.IsArray() || b.IsArray()) Raise(13);
  if (op == Op::Add) {
    // Plus joins two texts, so "1" + "2" is "12". With a number on one side it adds instead: "1" +
    // 2 skips this branch, ranks as a Double below and gives 3.
    if (a.IsString() && b.IsString()) {
      CheckTextLength(a.S().size() + b.S().size());
      return Value::Str(a.S() + b.S());
    }
    if (a.IsString() && b.IsEmpty()) return a;
    if (b.IsString() && a.IsEmpty()) return b;
  }
  if (op == Op::Div || op == Op::Pow) {
    const double x = ToDouble(a), y = ToDouble(b);
    if (op == Op::Div) {
      // Zero divided by zero is reported as overflow, 6, and other numbers divided by zero as 11.
      // The test comes first because floating division would yield infinity or NaN without an
      // error.
      if (y == 0) Raise(x == 0 ? 6 : 11);
      return Value::Double(x / y);
    }
    const double r = std::pow(x, y);
    // NaN means the power has no real result, as for (-8) ^ 0.5, and raises 5; infinity means it
    // is too large, or 0 raised to a negative power, and raises 6.
    if (!std::isfinite(r)) Raise(std::isnan(r) ? 5 : 6);
    return Value::Double(r);
  }
  if (op == Op::IntDiv || op == Op::Mod) {
    const int64_t x = ToLong(a), y = ToLong(b);
    if (y == 0) Raise(11);
    const int rank = std::min(std::max(std::min(Rank(a), 3), std::min(Rank(b), 3)), 3);
    return IntResult(op == Op::IntDiv ? x / y : x % y, rank == 1 ? 1 : rank);
  }
  const bool dates = a.Type() == VT_DATE || b.Type() == VT_DATE;
  const int rank = std::max(a.IsString() ? 5 : Rank(a), b.IsString() ? 5 : Rank(b));
  if (rank <= 3 && !dates) {
    // Operands of at most 32 bits cannot overflow a 64-bit sum or product, so the exact result is
    // computed first and its type chosen afterwards: Integers 300 * 200 give Long 60000.
    const int64_t x = ToLong(a), y = ToLong(b);
    int64_t r = op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y;
    return IntResult(r, rank);
  }
  const double x = ToDouble(a), y = ToDouble(b);
  const double r = op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y;
  if (!std::isfinite(r)) Raise(6);
  // A date plus or minus a number is a date; the difference of two dates is a number.
  if (dates && !(op == Op::Sub && a.Type() == VT_DATE && b.Type() == VT_DATE) && op != Op::Mul) return Value::Date(r);
  return Value::Double(r);
}

// The operands are taken by value because concatenation empties the left one. Callers should move
// in temporaries, as Eval does.
Value Interpreter::Binary(Op op, Value a, Value b) {
  switch (op) {
    case Op::Concat: {
      // Null joined with Null stays Null, but a single Null counts as an empty text, so Null & "x"
      // is "x".
      if (a.IsNull() && b.IsNull()) return Value::Null();
      // Operands are this expression's own values: a text is taken over, not copied.
      std::u16string s = a.IsString() ? std::move(a.MutableS()) : a.IsNull() ? std::u16string() : ToStr(a);
      if (b.IsString()) {
        CheckTextLength(s.size() + b.S().size());
        s += b.S();
      } else if (!b.IsNull()) {
        const std::u16string t = ToStr(b);
        CheckTextLength(s.size() + t.size());
        s += t;
      }
      return Value::Str(std::move(s));
    }
    case Op::Eq: case Op::Ne: case Op::Lt: case Op::Le: case Op::Gt: case Op::Ge: {
      Value heldX, heldY;
      const Value& x = Plain(a, heldX);
      const Value& y = Plain(b, heldY);
      // Comparing with Null gives Null, neither true nor false; If and Do then treat it as not
      // holding.
      if (x.IsNull() || y.IsNull()) return Value::Null();
      const int c = Compare(x, y, false);
      bool r = false;
      switch (op) {
        case Op::Eq: r = c == 0; break;
        case Op::Ne: r = c != 0; break;
        case Op::Lt: r = c < 0; break;
        case Op::Le: r = c <= 0; break;
        case Op::Gt: r = c > 0; break;
        default: r = c >= 0; break;
      }
      return Value::Bool(r);
    }
    case Op::Is: {
      if (!a.IsObject() || !b.IsObject()) Raise(424);
      // With nothing on at least one side, there is no object to query. The pointers are equal
      // exactly when both are null.
      if (!a.O() || !b.O()) return Value::Bool(a.O() == b.O());
      IUnknown* ua = nullptr;
      IUnknown* ub = nullptr;
      // One object may hand out different IDispatch pointers, but COM guarantees a single IUnknown
      // pointer per object, so identity is decided on that. Both queries add a reference, released
      // after the comparison.
      a.O()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
      b.O()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
      const bool same = ua == ub;
      if (ua) ua->Release();
      if (ub) ub->Release();
      return Value::Bool(same);
    }
    case Op::And: case Op::Or: case Op::Xor: case Op::Eqv: case Op::Imp: {
      Value heldX, heldY;
      const Value& x = Plain(a, heldX);
      const Value& y = Plain(b, heldY);
      if (x.IsNull() || y.IsNull()) {
        const Value& other = x.IsNull() ? y : x;
        if (!other.IsNull()) {
          // Null means unknown, so the result is known only where the other side settles it: False
          // And Null is False, True Or Null is True, and True And Null stays Null.
          if (op == Op::And && ToLong(other) == 0) return other.Type() == VT_BOOL ? Value::Bool(false) : Value::Int(0);
          if (op == Op::Or && other.Type() == VT_BOOL && other.I()) return Value::Bool(true);
          if (op == Op::Imp && x.IsNull() && ToLong(other) == -1) return other;
        }
        return Value::Null();
      }
      // The operators work bit by bit on 32-bit integers, so 5 And 3 is 1. True is -1, with all
      // bits set, which makes the same operations right for Booleans; a Boolean comes back only
      // when both sides were Booleans.
      const int32_t p = ToLong(x), q = ToLong(y);
      int32_t r = 0;
      switch (op) {
        case Op::And: r = p & q; break;
        case Op::Or: r = p | q; break;
        case Op::Xor: r = p ^ q; break;
        case Op::Eqv: r = ~(p ^ q); break;
        default: r = ~p | q; break;
      }
      if (x.Type() == VT_BOOL && y.Type() == VT_BOOL) return Value::Bool(r != 0);
      // Operands of rank 2 or less fit in 16 bits, and so does a bitwise result of them, so the
      // cast loses nothing. Doubles and texts rank higher and give a Long.
      return std::max(Rank(x), Rank(y)) <= 2 ? Value::Integer(static_cast<int16_t>(r)) : Value::Long(r);
    }
    default: return Arith(op, a, b);
  }
}

// ---- Expressions
std::vector<Value> Interpreter::EvalArgs(const Expr& e) {
  std::vector<Value> args;
  args.reserve(e.args.size());
  // Arguments are evaluated from left to right. A gap, as in f(1, , 3), becomes a Missing value so
  // that later arguments keep their positions.
  for (const auto& a : e.args) args.push_back(a ? Eval(*a) : Value::Missing());
  return args;
}

Value Interpreter::Eval(const Expr& e) {
  switch (e.op) {
    case Op::Literal: return e.literal;
    // The parentheses matter to CallProc: f((x)) passes a Paren node, not a Name, so the procedure
    // gets a copy even for a ByRef parameter.
    case Op::Paren: return Eval(*e.a);
    case Op::Name: return EvalName(e, false);
    case Op::Member: return EvalMember(e, false);
    case Op::Apply: return EvalApply(e);
    case Op::Neg: {
      const Value v = Scalar(Eval(*e.a));
      if (v.IsNull()) return Value::Null();
      if (v.IsArray()) Raise(13);
      if (v.Type() == VT_DATE) return Value::Date(-v.D());
      // Negating in 64 bits lets the result widen: Integer -32768 becomes Long 32768. The rank is
      // raised to at least 2 because a Byte cannot be negative, so Byte 5 becomes Integer -5.
      if (Rank(v) <= 3 && !v.IsString()) return IntResult(-static_cast<int64_t>(v.I()), std::max(Rank(v), 2));
      return Value::Double(-ToDouble(v));
    }
    case Op::Not: {
      const Value v = Scalar(Eval(*e.a));
      if (v.IsNull()) return Value::Null();
      if (v.Type() == VT_BOOL) return Value::Bool(!v.I());
      const int32_t r = ~ToLong(v);
      return Rank(v) <= 2 ? Value::Integer(static_cast<int16_t>(r)) : Value::Long(r);
    }
    default: {
      // Both sides are evaluated before the operator is looked at. And and Or therefore do not
      // stop early, and a call on the right runs even if the left side already settles the result.
      Value a = Eval(*e.a);
      Value b = Eval(*e.b);
      return Binary(e.op, std::move(a), std::move(b));
    }
  }
}

// Reading with arguments depends on what the target is: an element of an array, the default member
// of an object, or a type mismatch for a plain value. name serves for error texts and is not
// looked up.
Value Interpreter::Index(const Value& target, std::vector<Value>& args, const std::u16string& name) {
  if (target.IsArray()) {
    if (args.empty()) return target;
    std::vector<int32_t> index;
    for (auto& a : args) index.push_back(ToLong(a));
    return target.A()->items[target.A()->Offset(index)];
  }
  if (target.IsObject()) {
    if (!target.O()) RaiseNamed(91, name);
    return Invoke(target.O(), name, DISPID_VALUE, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args, nullptr);
  }
  if (args.empty()) return target;
  RaiseNamed(13, name);
}

Value Interpreter::EvalName(const Expr& e, bool asStatement) {
  (void)asStatement;
  // The search order settles name clashes: variables, procedures, named items, Err, built-ins,
  // constants, then members of the global items. A script variable thus hides a built-in function
  // of the same name; moving a step changes the meaning of existing scripts.
  Value* v = Lookup(e.key);
  // Inside a function its name is the result; with arguments it calls the function again.
  if (v && e.hasArgs && m_frame && m_frame->proc && m_frame->proc->key == e.key) v = nullptr;
  if (v) {
    if (!e.hasArgs) return *v;
    std::vector<Value> args = EvalArgs(e);
    return Index(*v, args, e.name);
  }
  auto proc = m_procIndex.find(e.key);
  if (proc != m_procIndex.end()) {
    // The arguments are passed as the call expression, not evaluated here, because CallProc must
    // see which ones are plain variables to share them by reference.
    std::vector<Value> none;
    return CallProc(*proc->second, &e, none);
  }
  for (const Item& item : m_items) {
    if (item.name == e.key) {
      const Value obj = Value::Object(item.object);
      if (!e.hasArgs) return obj;
      std::vector<Value> args = EvalArgs(e);
      return Index(obj, args, e.name);
    }
  }
  if (e.key == u"err") {
    const Value obj = Value::Object(ErrObject());
    if (!e.hasArgs) return obj;
    std::vector<Value> args = EvalArgs(e);
    return Index(obj, args, e.name);
  }
  if (const Builtin* b = FindBuiltin(e.key)) {
    std::vector<Value> args = EvalArgs(e);
    // The limits apply to the positions written in the call, so a left-out argument counts and
    // reaches the built-in as a Missing value.
    if (static_cast<int>(args.size()) < b->minArgs || static_cast<int>(args.size()) > b->maxArgs) RaiseNamed(450, e.name);
    return b->fn(*this, args);
  }
  Value constant;
  if (!e.hasArgs && FindConstant(e.key, &constant)) return constant;
  for (const Item& item : m_items) {
    if (!item.globalMembers || !item.object) continue;
    // This is a question rather than a demand: an item that does not know the name is passed over
    // and the next one is asked.
    const DISPID id = IdOf(item.object, e.name, false);
    if (id == DISPID_UNKNOWN) continue;
    std::vector<Value> args = EvalArgs(e);
    return Invoke(item.object, e.name, id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args, nullptr);
  }
  // An unknown name: an implicit variable when only read, no procedure when called.
  if (e.hasArgs) RaiseNamed(13, e.name);
  // Reading an unknown name creates it as Empty, locally inside a procedure and otherwise at
  // script level.
  return *Declare(e.key, true);
}

Value Interpreter::EvalMember(const Expr& e, bool asStatement) {
  (void)asStatement;
  // obj holds a reference for the whole call, so the object survives even if an argument or the
  // method itself reassigns the variable it came from.
  const Value obj = Eval(*e.a);
  if (!obj.IsObject()) RaiseNamed(424, e.a->op == Op::Name ? e.a->name : e.name);
  if (!obj.O()) RaiseNamed(91, e.name);
  std::vector<Value> args = EvalArgs(e);
  const DISPID id = IdOf(obj.O(), e.name, true);
  return Invoke(obj.O(), e.name, id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args, nullptr);
}

Value Interpreter::EvalApply(const Expr& e) {
  // Handles a call on a result, such as a(1)(2): the first part is evaluated to a value and the
  // second list of arguments indexes that.
  const Value target = Eval(*e.a);
  std::vector<Value> args = EvalArgs(e);
  return Index(target, args, e.a->name);
}

DISPID Interpreter::IdOf(IDispatch* o, const std::u16string& name, bool raise) {
  // GetIDsOfNames takes pointers to writable text, so it gets a private copy instead of the tree's
  // own name.
  std::u16string copy = name;
  LPOLESTR names[1] = {copy.data()};
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = o->GetIDsOfNames(GUID_NULL, names, 1, m_locale.lcid, &id);
  if (FAILED(hr) || id == DISPID_UNKNOWN) {
    if (raise) RaiseNamed(438, name);
    return DISPID_UNKNOWN;
  }
  return id;
}

// Reads, calls and puts on host objects all end here. put is the value to assign, or null for a
// read or call; with it no result is requested and Empty is returned. A failure becomes a
// ScriptError, so callers have no HRESULT to check.
Value Interpreter::Invoke(IDispatch* o, const std::u16string& name, DISPID id, WORD flags, std::vector<Value>& args,
                          const Value* put) {
  const size_t count = args.size() + (put ? 1 : 0);
  std::vector<VARIANT> vars(count);
  // All slots are made empty before the first conversion, because Cleanup clears the whole vector
  // even when ToVariant raises halfway through.
  for (auto& v : vars) VariantInit(&v);
  struct Cleanup {
    std::vector<VARIANT>& v;
    ~Cleanup() {
      for (auto& x : v) VariantClear(&x);
    }
  } cleanup{vars};
  // Arguments are handed over last first; a put's value comes first of all.
  size_t slot = 0;
  if (put) ToVariant(*put, &vars[slot++]);
  // For o.m(a, b) the array is b, a; for o.m(a, b) = v it is v, b, a.
  for (size_t i = args.size(); i-- > 0;) ToVariant(args[i], &vars[slot++]);
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{vars.data(), put ? &named : nullptr, static_cast<UINT>(count), put ? 1u : 0u};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO excep{};
  UINT argErr = 0;
  const HRESULT hr = o->Invoke(id, GUID_NULL, m_locale.lcid, flags, &params, put ? nullptr : &result, &excep, &argErr);
  if (SUCCEEDED(hr)) {
    Value r;
    // FromVariant raises for types the language lacks. The result belongs to this method and would
    // leak if the exception left without clearing it.
    try {
      r = FromVariant(result);
    } catch (...) {
      VariantClear(&result);
      throw;
    }
    VariantClear(&result);
    return r;
  }
  VariantClear(&result);
  ScriptError err;
  if (hr == DISP_E_EXCEPTION) {
    // A server may postpone filling in the details, so its callback has to run before the number
    // and texts are read. The texts are then ours to free, after they have been copied.
    if (excep.pfnDeferredFillIn) excep.pfnDeferredFillIn(&excep);
    err.number = excep.scode ? excep.scode : (excep.wCode ? excep.wCode : E_FAIL);
    if (excep.bstrDescription) err.description.assign(excep.bstrDescription, SysStringLen(excep.bstrDescription));
    if (excep.bstrSource) err.source.assign(excep.bstrSource, SysStringLen(excep.bstrSource));
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrHelpFile);
    if (err.description.empty()) err.description = ErrorText(err.number);
    throw err;
  }
  // Common Automation failures are mapped to the language's own numbers, so a script that checks
  // Err.Number sees 438 for an unknown member whatever object it called.
  switch (hr) {
    case DISP_E_MEMBERNOTFOUND: case DISP_E_UNKNOWNNAME: RaiseNamed(438, name);
    case DISP_E_BADPARAMCOUNT: case static_cast<HRESULT>(0x8002000FL): case static_cast<HRESULT>(0x80020007L): RaiseNamed(450, name);
    case DISP_E_TYPEMISMATCH: RaiseNamed(13, name);
    case DISP_E_OVERFLOW: RaiseNamed(6, name);
    case DISP_E_BADINDEX: RaiseNamed(9, name);
    default: break;
  }
  err.number = hr;
  IErrorInfo* info = nullptr;
  // Other failures keep their HRESULT as the error number, and the thread's error object supplies
  // the text if there is one. GetErrorInfo hands over a reference, released below.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    BSTR d = nullptr, s = nullptr;
    info->GetDescription(&d);
    info->GetSource(&s);
    if (d) err.description.assign(d, SysStringLen(d));
    if (s) err.source.assign(s, SysStringLen(s));
    SysFreeString(d);
    SysFreeString(s);
    info->Release();
  }
  if (err.description.empty()) err.description = ErrorText(hr) + (name.empty() ? u"" : u": '" + name + u"'");
  throw err;
}

// ---- Procedures
Value Interpreter::CallProc(const Procedure& p, const Expr* call, std::vector<Value>& given) {
  const size_t argCount = call ? call->args.size() : given.size();
  if (argCount != p.params.size()) RaiseNamed(450, p.name);
  // Script calls nest on the native stack, several C++ frames deep for each. The limit turns
  // runaway recursion into error 28, well before a crash that could not be caught.
  if (m_depth >= 200) Raise(28);
  auto frame = std::make_unique<Frame>();
  frame->proc = &p;
  // Arguments are evaluated while m_frame is still the caller's, so their names resolve in the
  // caller's scope. The new frame must not be installed before this loop is done.
  for (size_t i = 0; i < p.params.size(); ++i) {
    const Param& param = p.params[i];
    Value* bound = nullptr;
    if (call) {
      const Expr* a = call->args[i].get();
      if (!a) RaiseNamed(450, p.name);
      // A plain variable passed ByRef is shared with the procedure.
      if (!param.byVal && a->op == Op::Name && !a->hasArgs) bound = Lookup(a->key);
      // Remembered because the name is in vars like a local but the storage is the caller's, and
      // AppendInPlace must not take it for a private variable.
      if (bound) frame->byRef.push_back(param.key);
      if (!bound) {
        frame->own.push_back(Own(Eval(*a)));
        bound = &frame->own.back();
      }
    } else {
      frame->own.push_back(Own(given[i]));
      bound = &frame->own.back();
    }
    frame->vars[param.key] = bound;
  }
  Value* result = nullptr;
  if (p.isFunction) {
    frame->own.emplace_back();
    // The function's name is a local variable that starts Empty; whatever it holds at the end is
    // returned, so a function that does not assign it returns Empty.
    result = frame->vars[p.key] = &frame->own.back();
  }
  struct Restore {
    Interpreter& in;
    Frame* frame;
    bool resume;
    // Runs on exceptions too. By the time the caller's ExecBlock catches an error, m_resumeNext is
    // the caller's again, so its On Error setting decides whether to go on after the call.
    ~Restore() {
      in.m_frame = frame;
      in.m_resumeNext = resume;
      --in.m_depth;
    }
  } restore{*this, m_frame, m_resumeNext};
  ++m_depth;
  m_frame = frame.get();
  // A procedure starts without error resumption. An error in it ends the procedure unless it has
  // its own On Error Resume Next.
  m_resumeNext = false;
  ExecBlock(p.body);
  return result ? *result : Value();
}

// ---- Statements
namespace {

void NamesOf(const Expr* e, std::unordered_set<std::u16string>& out) {
  if (!e) return;
  if (e->op == Op::Name) out.insert(e->key);
  NamesOf(e->a.get(), out);
  NamesOf(e->b.get(), out);
  for (const auto& a : e->args) NamesOf(a.get(), out);
}

bool Mentions(const Expr* e, const std::u16string& key) {
  if (!e) return false;
  if (e->op == Op::Name && e->key == key) return true;
  if (Mentions(e->a.get(), key) || Mentions(e->b.get(), key)) return true;
  for (const auto& a : e->args)
    if (Mentions(a.get(), key)) return true;
  return false;
}

}  // namespace

// Gathers the names a procedure's body uses, nested blocks included, without telling locals from
// globals. The set may be too large, which costs AppendInPlace a shortcut but not a correct
// result.
void Interpreter::CollectNames(const Block& b) {
  for (const auto& s : b) {
    NamesOf(s->target.get(), m_namesInProcs);
    NamesOf(s->value.get(), m_namesInProcs);
    NamesOf(s->limit.get(), m_namesInProcs);
    NamesOf(s->step.get(), m_namesInProcs);
    if (!s->varKey.empty()) m_namesInProcs.insert(s->varKey);
    for (const auto& c : s->conds) NamesOf(c.get(), m_namesInProcs);
    for (const auto& list : s->caseValues)
      for (const auto& v : list) NamesOf(v.get(), m_namesInProcs);
    for (const auto& d : s->dims) {
      m_namesInProcs.insert(d.key);
      for (const auto& e : d.bounds) NamesOf(e.get(), m_namesInProcs);
    }
    for (const auto& inner : s->blocks) CollectNames(inner);
  }
}

// "s = s & a & b ...": the texts are appended to the variable's own text instead of
// copying it for every statement (a report builds its page this way, line by line). Taken
// only where nothing evaluated on the right can reach the variable, so the result is the
// one the plain evaluation gives.
bool Interpreter::AppendInPlace(const Stmt& s) {
  const Expr& t = *s.target;
  if (t.op != Op::Name || t.hasArgs || s.value->op != Op::Concat) return false;
  std::vector<const Expr*> parts;
  const Expr* left = s.value.get();
  // The operator groups to the left, so s & a & b is (s & a) & b. Walking down the left side
  // collects b, then a, and must end at the variable itself.
  while (left->op == Op::Concat) {
    parts.push_back(left->b.get());
    left = left->a.get();
  }
  if (left->op != Op::Name || left->hasArgs || left->key != t.key) return false;
  Value* var = Lookup(t.key);
  if (!var || !var->IsString() || IsConst(t.key)) return false;
  for (const Expr* p : parts)
    if (Mentions(p, t.key)) return false;
  const bool local = m_frame && m_frame->vars.count(t.key) &&
                     std::find(m_frame->byRef.begin(), m_frame->byRef.end(), t.key) == m_frame->byRef.end();
  // A function called on the right could read or change a script-level variable, or one shared
  // ByRef, without its name appearing in the expression. Such names are left to the plain path.
  if (!local && m_namesInProcs.count(t.key)) return false;
  // parts was gathered from right to left, so it is walked backwards to append in written order.
  // Null adds nothing, as in an ordinary concatenation with a text.
  for (size_t i = parts.size(); i-- > 0;) {
    const Value v = Eval(*parts[i]);
    if (v.IsNull()) continue;
    const std::u16string text = ToStr(v);
    var = Lookup(t.key);
    CheckTextLength(var->S().size() + text.size());
    var->MutableS() += text;
  }
  return true;
}

void Interpreter::Assign(const Expr& target, Value value, bool isSet) {
  if (isSet) {
    if (!value.IsObject()) Raise(424);
  } else if (value.IsObject()) {
    // Without Set, an object is replaced by its default member's value, so x = obj stores that
    // value and not a reference. With Set, anything but an object raises 424.
    value = Scalar(value);
  }
  switch (target.op) {
    case Op::Name: {
      Value* v = Lookup(target.key);
      if (!target.hasArgs) {
        if (!v) {
          // Inside a function its own name was found by Lookup as the result variable, so getting
          // here means assigning to a procedure from elsewhere.
          if (m_procIndex.count(target.key)) RaiseNamed(501, target.name);
          // Members of global host objects come before the creation of a variable. Otherwise
          // setting such a property by its bare name would silently make a script variable.
          for (const Item& item : m_items) {
            if (!item.globalMembers || !item.object) continue;
            const DISPID id = IdOf(item.object, target.name, false);
            if (id == DISPID_UNKNOWN) continue;
            std::vector<Value> none;
            Invoke(item.object, target.name, id, isSet ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, none, &value);
            return;
          }
          v = Declare(target.key, true);
        } else if (IsConst(target.key)) {
          RaiseNamed(501, target.name);
        }
        *v = Own(std::move(value));
        return;
      }
      std::vector<Value> args = EvalArgs(target);
      if (v && v->IsArray()) {
        std::vector<int32_t> index;
        for (auto& a : args) index.push_back(ToLong(a));
        // The element is written in the variable's own array. Offset raises before anything is
        // stored, so a bad index leaves the array unchanged.
        v->A()->items[v->A()->Offset(index)] = Own(std::move(value));
        return;
      }
      if (v && v->IsObject()) {
        if (!v->O()) RaiseNamed(91, target.name);
        Invoke(v->O(), target.name, DISPID_VALUE, isSet ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, args, &value);
        return;
      }
      if (!v) {
        for (const Item& item : m_items) {
          if (!item.globalMembers || !item.object) continue;
          const DISPID id = IdOf(item.object, target.name, false);
          if (id == DISPID_UNKNOWN) continue;
          Invoke(item.object, target.name, id, isSet ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, args, &value);
          return;
        }
      }
      // A declared name that is neither an array nor an object cannot be indexed, 13; an
      // undeclared one is not created here, unlike in a plain assignment, and raises 500.
      RaiseNamed(v ? 13 : 500, target.name);
    }
    case Op::Member: {
      const Value obj = Eval(*target.a);
      if (!obj.IsObject()) RaiseNamed(424, target.name);
      if (!obj.O()) RaiseNamed(91, target.name);
      std::vector<Value> args = EvalArgs(target);
      const DISPID id = IdOf(obj.O(), target.name, true);
      Invoke(obj.O(), target.name, id, isSet ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, args, &value);
      return;
    }
    case Op::Apply: {
      const Value obj = Eval(*target.a);
      std::vector<Value> args = EvalArgs(target);
      if (obj.IsArray()) {
        std::vector<int32_t> index;
        for (auto& a : args) index.push_back(ToLong(a));
        // obj is a copied Value, but it shares its array with the place it was read from, so
        // a(1)(2) = x changes the array stored inside a.
        obj.A()->items[obj.A()->Offset(index)] = Own(std::move(value));
        return;
      }
      if (!obj.IsObject() || !obj.O()) Raise(424);
      Invoke(obj.O(), u"", DISPID_VALUE, isSet ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, args, &value);
      return;
    }
    default: Raise(501);
  }
}

// Runs statements in order. Anything but Flow::Next leaves the block and is handed up until the
// loop or procedure it belongs to takes it.
Interpreter::Flow Interpreter::ExecBlock(const Block& b) {
  for (const auto& s : b) {
    Flow f;
    try {
      m_line = s->line;
      Step();
      f = Exec(*s);
    } catch (ScriptError& e) {
      // The innermost block sets the line first and outer ones leave it alone, so the error keeps
      // the line of the statement that failed and not that of the enclosing loop or call.
      if (e.line < 0) e.line = s->line;
      // Resuming goes on with the next statement of this same block. An error inside a loop body
      // therefore stays in the loop, while one in an If condition skips the whole If.
      if (e.fatal || !m_resumeNext) throw;
      errNumber = e.number;
      errDescription = e.description;
      errSource = e.source.empty() ? u"Kelmir script runtime error" : e.source;
      continue;
    }
    if (f != Flow::Next) return f;
  }
  return Flow::Next;
}

Interpreter::Flow Interpreter::ExecFor(const Stmt& s) {
  // Start, limit and step are evaluated once, before the counter is set. Changing the limit's
  // variable in the body does not alter the number of passes.
  const Value start = Scalar(Eval(*s.value));
  const Value limit = Scalar(Eval(*s.limit));
  const Value step = s.step ? Scalar(Eval(*s.step)) : Value::Integer(1);
  const double stepD = ToDouble(step);
  const double limitD = ToDouble(limit);
  {
    Value* v = Lookup(s.varKey);
    if (!v) v = Declare(s.varKey, true);
    *v = start.IsString() ? Value::Double(ToDouble(start)) : start;
  }
  for (;;) {
    // The counter is read from its variable on each pass, so a body that changes it affects the
    // loop. For 1 To 3 the body sees 1, 2, 3 and the counter is 4 afterwards.
    Value* v = Lookup(s.varKey);
    const double cur = ToDouble(*v);
    if (stepD >= 0 ? cur > limitD : cur < limitD) break;
    const Flow f = ExecBlock(s.blocks[0]);
    if (f == Flow::ExitFor) break;
    // Exit Do inside a For belongs to a Do loop further out, so it ends this loop and travels on.
    if (f == Flow::ExitProc || f == Flow::ExitDo) return f;
    // Counts the pass itself, so that a loop with an empty body, or with a step of 0, still runs
    // into the budget.
    Step();
    v = Lookup(s.varKey);
    *v = Arith(Op::Add, *v, step);
  }
  return Flow::Next;
}

Interpreter::Flow Interpreter::Exec(const Stmt& s) {
  switch (s.kind) {
    case St::Nop: return Flow::Next;
    case St::Assign:
      if (!AppendInPlace(s)) Assign(*s.target, Eval(*s.value), false);
      return Flow::Next;
    case St::Set: Assign(*s.target, Eval(*s.value), true); return Flow::Next;
    case St::Call: {
      const Expr& t = *s.target;
      if (t.op == Op::Name) EvalName(t, true);
      else if (t.op == Op::Member) EvalMember(t, true);
      else Eval(t);
      return Flow::Next;
    }
    case St::If: {
      for (size_t i = 0; i < s.conds.size(); ++i) {
        const Value c = Scalar(Eval(*s.conds[i]));
        // Null is tested before ToBool, which would raise on it; a Null condition moves on to the
        // next ElseIf or the Else.
        if (!c.IsNull() && ToBool(c)) return ExecBlock(s.blocks[i]);
      }
      // Else is stored as one block more than there are conditions.
      if (s.blocks.size() > s.conds.size()) return ExecBlock(s.blocks.back());
      return Flow::Next;
    }
    case St::Select: {
      const Value subject = Scalar(Eval(*s.value));
      for (size_t i = 0; i < s.caseValues.size(); ++i) {
        // A case without values is Case Else and matches at once. Case values are evaluated one by
        // one up to the first match, and a Null subject can reach only the Case Else.
        bool match = s.caseValues[i].empty();
        for (const auto& v : s.caseValues[i]) {
          const Value cv = Scalar(Eval(*v));
          if (!subject.IsNull() && !cv.IsNull() && Compare(subject, cv, false) == 0) {
            match = true;
            break;
          }
        }
        if (match) return ExecBlock(s.blocks[i]);
      }
      return Flow::Next;
    }
    case St::Do: {
      const Expr* cond = s.conds.empty() ? nullptr : s.conds[0].get();
      auto holds = [&]() {
        if (!cond) return true;
        const Value c = Scalar(Eval(*cond));
        const bool b = !c.IsNull() && ToBool(c);
        // A Null condition counts as not holding in both forms, so Do While Null stops and Do
        // Until Null continues.
        return s.untilLoop ? !b : b;
      };
      for (;;) {
        if (s.testFirst && !holds()) break;
        const Flow f = ExecBlock(s.blocks[0]);
        if (f == Flow::ExitDo) break;
        if (f == Flow::ExitProc || f == Flow::ExitFor) return f;
        if (!s.testFirst && !holds()) break;
        Step();
      }
      return Flow::Next;
    }
    case St::For: return ExecFor(s);
    case St::ForEach: {
      const Value group = Eval(*s.value);
      if (!group.IsArray()) Raise(group.IsObject() ? 451 : 13);
      // The loop keeps its own hold on the array. If the body redimensions the variable, the walk
      // finishes over the old elements instead of over freed memory.
      const std::shared_ptr<Array> items = group.A();
      for (size_t i = 0; i < items->items.size(); ++i) {
        Value* v = Lookup(s.varKey);
        if (!v) v = Declare(s.varKey, true);
        *v = Own(items->items[i]);
        const Flow f = ExecBlock(s.blocks[0]);
        if (f == Flow::ExitFor) break;
        if (f == Flow::ExitProc || f == Flow::ExitDo) return f;
        Step();
      }
      return Flow::Next;
    }
    case St::Exit:
      return s.exitKind == 'd' ? Flow::ExitDo : s.exitKind == 'f' ? Flow::ExitFor : Flow::ExitProc;
    case St::Dim: case St::ReDim: {
      for (const DimItem& d : s.dims) {
        // Dim works in the current scope, while ReDim first looks for an existing variable, so a
        // procedure can resize a script-level array. If none exists, ReDim creates a local one.
        Value* v = s.kind == St::Dim ? Declare(d.key, true) : Lookup(d.key);
        if (!v) v = Declare(d.key, true);
        if (!d.isArray) continue;
        auto arr = std::make_shared<Array>();
        // Empty parentheses give an array with no dimensions and no elements, to be sized by a
        // later ReDim. Otherwise the product starts at 1.
        size_t total = d.bounds.empty() ? 0 : 1;
        for (const auto& b : d.bounds) {
          const int32_t u = ToLong(Eval(*b));
          // A bound is the highest index, so a(2, 3) has 3 * 4 = 12 elements, and -1 makes a
          // dimension with none.
          if (u < -1) Raise(9);
          if (total * static_cast<size_t>(u + 1) > 16u * 1024 * 1024) Raise(7);
          arr->upper.push_back(u);
          total *= static_cast<size_t>(u + 1);
        }
        ReserveMemory(total * sizeof(Value));
        arr->items.resize(total);
        if (s.kind == St::ReDim && s.preserve && v->IsArray() && v->A()) {
          const Array& old = *v->A();
          if (old.upper.size() == arr->upper.size()) {
            std::vector<int32_t> idx(arr->upper.size(), 0);
            // Each offset k of the new array is split into indexes, last dimension first, which is
            // the reverse of Offset. Growing (1, 1) to (1, 2), k = 4 gives (1, 1), found at offset
            // 3 of the old array; k = 5 gives (1, 2), outside the old bounds, and stays Empty.
            for (size_t k = 0; k < total; ++k) {
              size_t rest = k;
              bool inside = true;
              for (size_t dd = arr->upper.size(); dd-- > 0;) {
                idx[dd] = static_cast<int32_t>(rest % static_cast<size_t>(arr->upper[dd] + 1));
                rest /= static_cast<size_t>(arr->upper[dd] + 1);
                if (idx[dd] > old.upper[dd]) inside = false;
              }
              if (inside) arr->items[k] = old.items[old.Offset(idx)];
            }
          } else if (!old.upper.empty()) {
            // Preserve cannot change the number of dimensions, except from an array that has not
            // been sized yet.
            Raise(9);
          }
        }
        *v = Value::Arr(std::move(arr));
      }
      return Flow::Next;
    }
    case St::Const: {
      for (const DimItem& d : s.dims) {
        Value* v = Declare(d.key, true);
        *v = Scalar(Eval(*d.bounds[0]));
        // The name is listed after its value has been stored. From then on Assign refuses it with
        // 501 in the scope it was declared in.
        if (m_frame) m_frame->consts.push_back(d.key);
        else m_consts.push_back(d.key);
      }
      return Flow::Next;
    }
    case St::OnErrorNext:
    case St::OnErrorGoto0:
      // Both forms also clear Err. The setting lasts for the current procedure, because CallProc
      // saves and restores it around each call.
      m_resumeNext = s.kind == St::OnErrorNext;
      ClearErr();
      return Flow::Next;
  }
  return Flow::Next;
}

}  // namespace kel::vbs
