// The report script engine's inside: values, the syntax tree, the parser and the
// tree-walking interpreter of the VBScript subset that report templates use. Only the
// engine's own files include this header; hosts reach the engine through Active
// Scripting (ActivScp.h) and objects are reached only through IDispatch.
//
// Values are variants: Empty, Null, Boolean, Byte, Integer, Long, Double, Date, String,
// Object (an IDispatch reference, null for Nothing) and arrays of variants (kept inside
// the engine: an array never crosses IDispatch). Names are compared without case.
// Errors are raised as ScriptError with the language's error numbers (5 invalid call,
// 6 overflow, 9 subscript, 11 division by zero, 13 type mismatch, 424 object required,
// 438 no such member, 450 wrong number of arguments, 500 undefined variable) or the
// HRESULT a member call failed with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/com/OleAuto.h"
#include "platform/time/Locale.h"

namespace kel::vbs {

struct Array;

class Value {
 public:
  Value() = default;
  Value(const Value& o) { CopyFrom(o); }
  Value(Value&& o) noexcept { MoveFrom(o); }
  Value& operator=(const Value& o) {
    if (this != &o) {
      Clear();
      CopyFrom(o);
    }
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      Clear();
      MoveFrom(o);
    }
    return *this;
  }
  ~Value() { Clear(); }

  static Value Null() { return Typed(VT_NULL); }
  static Value Bool(bool b) {
    Value v = Typed(VT_BOOL);
    v.m_i = b ? -1 : 0;
    return v;
  }
  static Value Int(int32_t i);  // Integer when it fits 16 bits, else Long
  static Value Long(int32_t i) {
    Value v = Typed(VT_I4);
    v.m_i = i;
    return v;
  }
  static Value Integer(int16_t i) {
    Value v = Typed(VT_I2);
    v.m_i = i;
    return v;
  }
  static Value Byte(uint8_t b) {
    Value v = Typed(VT_UI1);
    v.m_i = b;
    return v;
  }
  static Value Double(double d) {
    Value v = Typed(VT_R8);
    v.m_d = d;
    return v;
  }
  static Value Date(double d) {
    Value v = Typed(VT_DATE);
    v.m_d = d;
    return v;
  }
  static Value Str(std::u16string s) {
    Value v = Typed(VT_BSTR);
    v.m_s = std::move(s);
    return v;
  }
  // Takes a new reference to the object (null: Nothing).
  static Value Object(IDispatch* o);
  static Value Arr(std::shared_ptr<Array> a) {
    Value v = Typed(VT_ARRAY | VT_VARIANT);
    v.m_a = std::move(a);
    return v;
  }
  // An argument left out of a call list.
  static Value Missing() { return Typed(VT_ERROR); }

  VARTYPE Type() const { return m_vt; }
  bool IsEmpty() const { return m_vt == VT_EMPTY; }
  bool IsNull() const { return m_vt == VT_NULL; }
  bool IsObject() const { return m_vt == VT_DISPATCH; }
  bool IsArray() const { return m_vt == (VT_ARRAY | VT_VARIANT); }
  bool IsString() const { return m_vt == VT_BSTR; }
  bool IsMissing() const { return m_vt == VT_ERROR; }
  bool IsNumeric() const;  // a number, date or boolean kept as such (not text)
  int32_t I() const { return m_i; }
  double D() const { return m_d; }
  const std::u16string& S() const { return m_s; }
  std::u16string& MutableS() { return m_s; }
  IDispatch* O() const { return m_o; }
  const std::shared_ptr<Array>& A() const { return m_a; }

  void Clear();

 private:
  static Value Typed(VARTYPE vt) {
    Value v;
    v.m_vt = vt;
    return v;
  }
  void CopyFrom(const Value& o);
  void MoveFrom(Value& o);

  VARTYPE m_vt = VT_EMPTY;
  int32_t m_i = 0;
  double m_d = 0;
  IDispatch* m_o = nullptr;
  std::u16string m_s;
  std::shared_ptr<Array> m_a;
};

// An array of variants with one or more dimensions, lower bound 0; items in
// row-major order. An array declared with empty parentheses has no dimensions.
struct Array {
  std::vector<int32_t> upper;  // upper bound per dimension (-1: empty)
  std::vector<Value> items;
  size_t Offset(const std::vector<int32_t>& index) const;  // raises 9 out of range
};

struct ScriptError {
  HRESULT number = 0;  // a language error number, or a failed member's HRESULT
  std::u16string description;
  std::u16string source;
  int line = -1;         // 0-based line of the script text
  bool fatal = false;    // the budget ran out: On Error Resume Next does not go on
  bool compile = false;  // raised while parsing
};

[[noreturn]] void Raise(HRESULT number, std::u16string description = {});
// Texts are bounded (16 Mi characters): a longer one raises 7, out of memory, before it
// is made, so a runaway script ends with an error rather than exhausting the process.
// A text that fits is also counted against the running script's memory budget.
constexpr size_t kMaxTextLength = 16u * 1024 * 1024;
void CheckTextLength(size_t length);
// Before something of that many bytes is made for the script running on this thread:
// raises the budget's fatal error when the engine's memory would pass the budget (or
// its time is up). Small amounts are only counted by the steps' checks.
void ReserveMemory(size_t bytes);
std::u16string ErrorText(HRESULT number);

// ---- Syntax tree
enum class Op : uint8_t {
  // expressions
  Literal, Name, Member, Apply, Neg, Not, Add, Sub, Mul, Div, IntDiv, Mod, Pow, Concat,
  Eq, Ne, Lt, Le, Gt, Ge, Is, And, Or, Xor, Eqv, Imp, Paren,
};

struct Expr {
  Op op = Op::Literal;
  int line = 0;
  Value literal;
  std::u16string name;  // Name, Member: as written
  std::u16string key;   // lower-case name for look-ups
  std::unique_ptr<Expr> a, b;  // operands; Member/Apply: a is the object
  bool hasArgs = false;        // Name/Member/Apply: an argument list was written
  std::vector<std::unique_ptr<Expr>> args;  // null entries are left-out arguments
};
using ExprPtr = std::unique_ptr<Expr>;

enum class St : uint8_t {
  Assign, Set, Call, If, Select, Do, For, ForEach, Exit, Dim, ReDim, Const, OnErrorNext, OnErrorGoto0, Nop,
};

struct Stmt;
using Block = std::vector<std::unique_ptr<Stmt>>;

struct DimItem {
  std::u16string name, key;
  bool isArray = false;
  std::vector<ExprPtr> bounds;
};

struct Stmt {
  St kind = St::Nop;
  int line = 0;
  ExprPtr target, value;  // Assign/Set; Call: target; For: value = start
  ExprPtr limit, step;    // For
  std::u16string var, varKey;  // For, ForEach
  // If: conds[i] guards blocks[i], a trailing extra block is Else.
  // Select: value is the subject, caseValues[i] lists block i's values (empty list: Case Else).
  std::vector<ExprPtr> conds;
  std::vector<Block> blocks;
  std::vector<std::vector<ExprPtr>> caseValues;
  // Do: cond with untilLoop/testFirst; Exit: exitKind ('d','f','s','n').
  bool untilLoop = false, testFirst = true, preserve = false;
  char exitKind = 0;
  std::vector<DimItem> dims;  // Dim, ReDim, Const (bounds[0] is the constant's value)
};

struct Param {
  std::u16string name, key;
  bool byVal = false;
};

struct Procedure {
  std::u16string name, key;
  bool isFunction = false;
  std::vector<Param> params;
  Block body;
  int line = 0;
};

struct Program {
  Block body;
  std::vector<std::unique_ptr<Procedure>> procedures;
};

// Parses a script text; raises ScriptError (compile) with the line on a syntax error.
// The first line of the text is line firstLine.
void Parse(const std::u16string& text, int firstLine, Program* out);

std::u16string Lower(std::u16string_view s);

// ---- The interpreter
class Interpreter;

struct Builtin {
  const char* name;
  int minArgs, maxArgs;
  Value (*fn)(Interpreter& in, std::vector<Value>& args);
};
const Builtin* FindBuiltin(const std::u16string& key);
bool FindConstant(const std::u16string& key, Value* out);

struct Budget {
  uint64_t steps = 200000000;  // statements and loop passes
  uint32_t milliseconds = 30000;
  uint64_t memoryBytes = 512ull << 20;  // all values of the run together
};

class Interpreter {
 public:
  Interpreter();
  ~Interpreter();

  // A named object of the host; with globalMembers its members are reached bare.
  void AddNamedItem(const std::u16string& name, IDispatch* object, bool globalMembers);
  void SetLocale(const kel::LocaleData& locale) { m_locale = locale; }
  const kel::LocaleData& Locale() const { return m_locale; }
  void SetBudget(const Budget& b) { m_budget = b; }
  // Takes the program's procedures and runs its global code (after earlier programs'
  // procedures and variables). Raises the ScriptError that ended the run.
  void Run(Program&& program);

  // Conversions and operators shared with the built-ins.
  double ToDouble(const Value& v);
  int32_t ToLong(const Value& v);  // rounds half to even; 6 on overflow
  bool ToBool(const Value& v);
  double ToDate(const Value& v);
  std::u16string ToStr(const Value& v);
  Value Scalar(Value v);  // an object's default value; others as they are
  // v itself, or an object's default value kept in holder.
  const Value& Plain(const Value& v, Value& holder) {
    if (!v.IsObject()) return v;
    holder = Scalar(v);
    return holder;
  }
  int Compare(const Value& a, const Value& b, bool text);  // -1, 0, 1
  bool TryNumber(const std::u16string& s, double* out) const;
  std::u16string NumberText(double d) const;
  IDispatch* ErrObject();
  // The budget's checks: time and memory now, with bytes about to be made.
  void CheckBudget(size_t moreBytes);
  // Err's fields.
  void ClearErr();
  HRESULT errNumber = 0;
  std::u16string errDescription, errSource;

 private:
  struct Frame;
  struct Item {
    std::u16string name;
    IDispatch* object;
    bool globalMembers;
  };

  Value Eval(const Expr& e);
  Value EvalName(const Expr& e, bool asStatement);
  Value EvalMember(const Expr& e, bool asStatement);
  Value EvalApply(const Expr& e);
  Value Binary(Op op, Value a, Value b);
  Value Arith(Op op, const Value& a, const Value& b);
  std::vector<Value> EvalArgs(const Expr& e);
  Value Index(const Value& target, std::vector<Value>& args, const std::u16string& name);
  Value CallProc(const Procedure& p, const Expr* call, std::vector<Value>& args);
  Value Invoke(IDispatch* o, const std::u16string& name, DISPID id, WORD flags, std::vector<Value>& args,
               const Value* put);
  DISPID IdOf(IDispatch* o, const std::u16string& name, bool raise);
  void Assign(const Expr& target, Value value, bool isSet);
  Value* Lookup(const std::u16string& key);
  Value* Declare(const std::u16string& key, bool local);
  bool IsConst(const std::u16string& key) const;
  bool AppendInPlace(const Stmt& s);
  void CollectNames(const Block& b);

  enum class Flow { Next, ExitDo, ExitFor, ExitProc };
  Flow ExecBlock(const Block& b);
  Flow Exec(const Stmt& s);
  Flow ExecFor(const Stmt& s);
  void Step();

  std::vector<std::unique_ptr<Procedure>> m_procs;
  std::unordered_map<std::u16string, const Procedure*> m_procIndex;
  std::unordered_map<std::u16string, std::unique_ptr<Value>> m_globals;
  std::vector<std::u16string> m_consts;
  std::unordered_set<std::u16string> m_namesInProcs;  // every name a procedure's code mentions
  std::vector<Item> m_items;
  Frame* m_frame = nullptr;
  kel::LocaleData m_locale;
  Budget m_budget;
  uint64_t m_steps = 0;
  int64_t m_deadline = 0;  // steady milliseconds
  size_t m_heapAtStart = 0;  // the heap in use when the run began
  int m_depth = 0;
  bool m_resumeNext = false;  // the running scope's On Error Resume Next
  int m_line = 0;
  IDispatch* m_err = nullptr;
};

}  // namespace kel::vbs
