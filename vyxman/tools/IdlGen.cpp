// IdlGen: reads a type library schema written in a MIDL-like subset and writes
//   <out>/<Name>Enums.h   the enumerations (plain C++ enums, no COM headers needed),
//   <out>/<Name>.h        the interfaces in vtable order, their IIDs, the CLSIDs and LIBID,
//   <out>/<Name>NotImpl.h one class per interface whose members all answer E_NOTIMPL,
//   <out>/<Name>Tables.cpp the constant type tables (kel::com::TypeLibTable) and one
//                          call stub per member for late binding.
//
// The subset: "library", "typedef enum", "interface X : IDispatch|IUnknown", "coclass",
// attributes in brackets (uuid, version, helpstring, id, propget, propput, propputref,
// in, out, retval, optional, defaultvalue, hidden, nonextensible, dual, oleautomation,
// object, default, restricted, storage(short) for an enum kept in 16 bits), // and /* */
// comments. Any error stops the build with the file's line.
//
// Usage: IdlGen <schema.idl> <output folder> [--enum-namespace <name>]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(int line, const std::string& what) {
  std::fprintf(stderr, "IdlGen: line %d: %s\n", line, what.c_str());
  std::exit(1);
}

struct Token {
  enum Kind { Ident, Number, String, Punct, End } kind;
  std::string text;
  int line;
};

std::vector<Token> Lex(const std::string& src) {
  std::vector<Token> out;
  int line = 1;
  size_t i = 0;
  while (i < src.size()) {
    const char c = src[i];
    if (c == '\n') { ++line; ++i; continue; }
    if (isspace(static_cast<unsigned char>(c))) { ++i; continue; }
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
      while (i < src.size() && src[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
      i += 2;
      while (i + 1 < src.size() && !(src[i] == '*' && src[i + 1] == '/')) {
        if (src[i] == '\n') ++line;
        ++i;
      }
      i += 2;
      continue;
    }
    if (c == '"') {
      std::string s;
      ++i;
      while (i < src.size() && src[i] != '"') {
        if (src[i] == '\\' && i + 1 < src.size()) ++i;
        if (src[i] == '\n') Fail(line, "text runs past the end of the line");
        s += src[i++];
      }
      if (i >= src.size()) Fail(line, "unterminated text");
      ++i;
      out.push_back({Token::String, s, line});
      continue;
    }
    if (isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      while (j < src.size() && (isalnum(static_cast<unsigned char>(src[j])) || src[j] == '_')) ++j;
      out.push_back({Token::Ident, src.substr(i, j - i), line});
      i = j;
      continue;
    }
    if (isdigit(static_cast<unsigned char>(c))) {
      size_t j = i;
      // Numbers, and the hexadecimal groups of a uuid (which may start with a digit).
      while (j < src.size() && (isalnum(static_cast<unsigned char>(src[j])) || src[j] == '.')) ++j;
      out.push_back({Token::Number, src.substr(i, j - i), line});
      i = j;
      continue;
    }
    out.push_back({Token::Punct, std::string(1, c), line});
    ++i;
  }
  out.push_back({Token::End, "", line});
  return out;
}

struct Attr {
  std::string name;
  std::string arg;  // raw text inside the parentheses
};
using Attrs = std::vector<Attr>;

bool Has(const Attrs& a, const char* name) {
  for (const Attr& x : a)
    if (x.name == name) return true;
  return false;
}
const Attr* Find(const Attrs& a, const char* name) {
  for (const Attr& x : a)
    if (x.name == name) return &x;
  return nullptr;
}

struct Const {
  std::string name;
  long long value;
};
struct Enum {
  std::string name;      // the C++ and type library name
  bool anonymous;        // the type library holds an unnamed enum and an alias
  std::string help;
  std::string storage;   // "long" or "short"
  std::vector<Const> consts;
};
struct Param {
  std::string name;
  std::string type;  // base type name
  int stars = 0;
  bool in = false, out = false, retval = false, optional = false, hasDefault = false;
  std::string defText;     // default as the source wrote it
  long long defNumber = 0;
  bool defIsString = false;
};
struct Method {
  std::string name;
  int id = 0;
  bool hasId = false;
  std::string kind;  // "method", "get", "put", "putref"
  bool hidden = false;
  std::string help;
  std::vector<Param> params;
  int line = 0;
};
struct Interface {
  std::string name, uuid, base, help;
  bool dual = false, fixed = false, hidden = false;
  std::vector<Method> methods;
};
struct CoclassItem {
  std::string iface;
  bool isDefault = false;
  bool source = false;
};
struct Coclass {
  std::string name, uuid, help;
  std::vector<CoclassItem> items;
};
// One type description in library order.
struct TypeRef {
  enum Kind { EnumK, AliasK, InterfaceK, CoclassK } kind;
  int index;
};

struct Library {
  std::string name, uuid, help;
  int major = 1, minor = 0;
  std::vector<Enum> enums;
  std::vector<Interface> interfaces;
  std::vector<Coclass> coclasses;
  std::vector<TypeRef> order;
  std::map<std::string, long long> constValues;
};

class Parser {
 public:
  explicit Parser(std::vector<Token> t) : m_t(std::move(t)) {}

  Library Parse() {
    Library lib;
    Attrs a = ParseAttrs();
    Expect("library");
    lib.name = Ident();
    if (const Attr* u = Find(a, "uuid")) lib.uuid = u->arg;
    if (const Attr* h = Find(a, "helpstring")) lib.help = h->arg;
    if (const Attr* v = Find(a, "version")) {
      lib.major = std::atoi(v->arg.c_str());
      const size_t dot = v->arg.find('.');
      lib.minor = dot == std::string::npos ? 0 : std::atoi(v->arg.c_str() + dot + 1);
    }
    if (lib.uuid.empty()) Fail(Cur().line, "library without uuid");
    ExpectP("{");
    while (!IsP("}")) {
      if (IsI("importlib")) {
        Next();
        ExpectP("(");
        Next();
        ExpectP(")");
        ExpectP(";");
        continue;
      }
      Attrs ta = IsP("[") ? ParseAttrs() : Attrs{};
      if (IsI("typedef")) {
        Next();
        Attrs ea = IsP("[") ? ParseAttrs() : ta;
        ParseEnum(lib, ea);
      } else if (IsI("interface")) {
        Next();
        ParseInterface(lib, ta);
      } else if (IsI("coclass")) {
        Next();
        ParseCoclass(lib, ta);
      } else {
        Fail(Cur().line, "unexpected '" + Cur().text + "'");
      }
    }
    ExpectP("}");
    if (IsP(";")) Next();
    if (Cur().kind != Token::End) Fail(Cur().line, "text after the library");
    return lib;
  }

 private:
  const Token& Cur() const { return m_t[m_i]; }
  void Next() { if (m_t[m_i].kind != Token::End) ++m_i; }
  bool IsP(const char* p) const { return Cur().kind == Token::Punct && Cur().text == p; }
  bool IsI(const char* p) const { return Cur().kind == Token::Ident && Cur().text == p; }
  void ExpectP(const char* p) {
    if (!IsP(p)) Fail(Cur().line, std::string("expected '") + p + "', found '" + Cur().text + "'");
    Next();
  }
  void Expect(const char* word) {
    if (!IsI(word)) Fail(Cur().line, std::string("expected '") + word + "', found '" + Cur().text + "'");
    Next();
  }
  std::string Ident() {
    if (Cur().kind != Token::Ident) Fail(Cur().line, "expected a name, found '" + Cur().text + "'");
    std::string s = Cur().text;
    Next();
    return s;
  }

  Attrs ParseAttrs() {
    Attrs out;
    ExpectP("[");
    while (!IsP("]")) {
      Attr a;
      a.name = Ident();
      if (IsP("(")) {
        Next();
        int depth = 1;
        std::string arg;
        while (depth > 0) {
          if (Cur().kind == Token::End) Fail(Cur().line, "unterminated attribute");
          if (IsP("(")) ++depth;
          if (IsP(")") && --depth == 0) break;
          if (Cur().kind == Token::String && arg.empty()) arg = "\"" + Cur().text;
          else arg += Cur().text;
          Next();
        }
        Next();
        if (!arg.empty() && arg[0] == '"') arg = arg.substr(1);  // a text argument
        a.arg = arg;
      }
      out.push_back(a);
      if (IsP(",")) Next();
      else if (!IsP("]")) Fail(Cur().line, "expected ',' or ']' in attributes");
    }
    Next();
    return out;
  }

  long long Value(const Library& lib) {
    long long v = 0;
    bool first = true;
    // value ('|' value)*; a value is a number, a negative number or a known constant.
    for (;;) {
      long long one = 0;
      bool neg = false;
      if (IsP("-")) { neg = true; Next(); }
      if (Cur().kind == Token::Number) {
        one = std::strtoll(Cur().text.c_str(), nullptr, 0);
        Next();
      } else if (Cur().kind == Token::Ident) {
        auto it = lib.constValues.find(Cur().text);
        if (it == lib.constValues.end()) Fail(Cur().line, "unknown constant '" + Cur().text + "'");
        one = it->second;
        Next();
      } else {
        Fail(Cur().line, "expected a value");
      }
      if (neg) one = -one;
      v = first ? one : (v | one);
      first = false;
      if (!IsP("|")) break;
      Next();
    }
    return v;
  }

  void ParseEnum(Library& lib, const Attrs& a) {
    Expect("enum");
    Enum e;
    std::string tag;
    if (Cur().kind == Token::Ident) tag = Ident();
    if (const Attr* h = Find(a, "helpstring")) e.help = h->arg;
    e.storage = "long";
    if (const Attr* s = Find(a, "storage")) {
      if (s->arg != "short" && s->arg != "long") Fail(Cur().line, "storage is short or long");
      e.storage = s->arg;
    }
    ExpectP("{");
    while (!IsP("}")) {
      Const c;
      c.name = Ident();
      ExpectP("=");
      c.value = Value(lib);
      if (c.value < INT32_MIN || c.value > UINT32_MAX) Fail(Cur().line, "value out of 32 bits");
      c.value = static_cast<int32_t>(static_cast<uint32_t>(c.value));
      if (lib.constValues.count(c.name)) Fail(Cur().line, "constant '" + c.name + "' declared twice");
      lib.constValues[c.name] = c.value;
      e.consts.push_back(c);
      if (IsP(",")) Next();
    }
    Next();
    e.name = Ident();
    e.anonymous = tag.empty();
    if (!tag.empty() && tag != e.name) Fail(Cur().line, "enum tag and name differ");
    ExpectP(";");
    lib.enums.push_back(e);
    lib.order.push_back({TypeRef::EnumK, static_cast<int>(lib.enums.size() - 1)});
    if (e.anonymous) lib.order.push_back({TypeRef::AliasK, static_cast<int>(lib.enums.size() - 1)});
  }

  void ParseInterface(Library& lib, const Attrs& a) {
    Interface it;
    it.name = Ident();
    ExpectP(":");
    it.base = Ident();
    if (it.base != "IDispatch" && it.base != "IUnknown") Fail(Cur().line, "interfaces derive from IDispatch or IUnknown");
    const Attr* u = Find(a, "uuid");
    if (!u) Fail(Cur().line, "interface without uuid");
    it.uuid = u->arg;
    if (const Attr* h = Find(a, "helpstring")) it.help = h->arg;
    it.dual = Has(a, "dual");
    it.fixed = Has(a, "nonextensible");
    it.hidden = Has(a, "hidden");
    if (it.dual != (it.base == "IDispatch")) Fail(Cur().line, "dual interfaces, and only they, derive from IDispatch");
    ExpectP("{");
    while (!IsP("}")) {
      Method m;
      m.line = Cur().line;
      Attrs ma = IsP("[") ? ParseAttrs() : Attrs{};
      m.kind = Has(ma, "propget") ? "get" : Has(ma, "propput") ? "put" : Has(ma, "propputref") ? "putref" : "method";
      m.hidden = Has(ma, "hidden");
      if (const Attr* h = Find(ma, "helpstring")) m.help = h->arg;
      if (const Attr* id = Find(ma, "id")) {
        m.id = static_cast<int>(std::strtoll(id->arg.c_str(), nullptr, 0));
        m.hasId = true;
      }
      Expect("HRESULT");
      m.name = Ident();
      ExpectP("(");
      if (IsI("void")) Next();
      while (!IsP(")")) {
        Param p;
        Attrs pa = IsP("[") ? ParseAttrs() : Attrs{};
        p.in = Has(pa, "in");
        p.out = Has(pa, "out");
        p.retval = Has(pa, "retval");
        p.optional = Has(pa, "optional");
        if (!p.in && !p.out) p.in = true;
        if (const Attr* d = Find(pa, "defaultvalue")) {
          p.hasDefault = true;
          p.optional = true;
          p.defText = d->arg;
          auto cv = lib.constValues.find(d->arg);
          if (cv != lib.constValues.end()) p.defNumber = cv->second;
          else if (!d->arg.empty() && (isdigit(static_cast<unsigned char>(d->arg[0])) || d->arg[0] == '-'))
            p.defNumber = std::strtoll(d->arg.c_str(), nullptr, 0);
          else p.defIsString = true;
        }
        p.type = Ident();
        while (IsP("*")) { ++p.stars; Next(); }
        p.name = Ident();
        m.params.push_back(p);
        if (IsP(",")) Next();
      }
      Next();
      ExpectP(";");
      it.methods.push_back(m);
    }
    Next();
    ExpectP(";");
    lib.interfaces.push_back(it);
    lib.order.push_back({TypeRef::InterfaceK, static_cast<int>(lib.interfaces.size() - 1)});
  }

  void ParseCoclass(Library& lib, const Attrs& a) {
    Coclass c;
    c.name = Ident();
    const Attr* u = Find(a, "uuid");
    if (!u) Fail(Cur().line, "coclass without uuid");
    c.uuid = u->arg;
    if (const Attr* h = Find(a, "helpstring")) c.help = h->arg;
    ExpectP("{");
    while (!IsP("}")) {
      Attrs ia = IsP("[") ? ParseAttrs() : Attrs{};
      Expect("interface");
      CoclassItem item;
      item.iface = Ident();
      item.isDefault = Has(ia, "default");
      item.source = Has(ia, "source");
      ExpectP(";");
      c.items.push_back(item);
    }
    Next();
    ExpectP(";");
    lib.coclasses.push_back(c);
    lib.order.push_back({TypeRef::CoclassK, static_cast<int>(lib.coclasses.size() - 1)});
  }

  std::vector<Token> m_t;
  size_t m_i = 0;
};

// ---- checks and lookups

struct Model {
  Library lib;
  std::map<std::string, int> enumIndex;       // enum name -> index in lib.enums
  std::map<std::string, int> ifaceIndex;      // interface name -> index
  std::map<std::string, int> typeOrder;       // type name -> index in lib.order (the alias for anonymous enums)
};

bool IsInterfaceType(const Model& m, const std::string& t) {
  return m.ifaceIndex.count(t) || t == "IDispatch" || t == "IUnknown";
}

// The VARTYPE of a parameter's base type as the type tables keep it.
std::string VarType(const Model& m, const Param& p, int line) {
  const std::string& t = p.type;
  if (t == "long") return "VT_I4";
  if (t == "short") return "VT_I2";
  if (t == "VARIANT_BOOL") return "VT_BOOL";
  if (t == "DATE") return "VT_DATE";
  if (t == "BSTR") return "VT_BSTR";
  if (t == "VARIANT") return "VT_VARIANT";
  if (t == "IDispatch") return "VT_DISPATCH";
  if (t == "IUnknown") return "VT_UNKNOWN";
  if (m.enumIndex.count(t) || m.ifaceIndex.count(t)) return "VT_USERDEFINED";
  Fail(line, "unknown type '" + t + "'");
}

// IDL "long" is 32 bits: LONG. (Enumerations keep their own C++ storage type.)
std::string CppType(const Param& p) {
  std::string s = p.type == "long" ? "LONG" : p.type;
  for (int i = 0; i < p.stars; ++i) s += "*";
  return s;
}

std::string MemberName(const Method& me) {
  if (me.kind == "get") return "get_" + me.name;
  if (me.kind == "put") return "put_" + me.name;
  if (me.kind == "putref") return "putref_" + me.name;
  return me.name;
}

// "{8-4-4-4-12}" -> a GUID initialiser
std::string GuidInit(const std::string& text, int line) {
  std::string h;
  for (char c : text)
    if (c != '-' && c != '{' && c != '}') h += c;
  if (h.size() != 32) Fail(line, "bad uuid '" + text + "'");
  for (char c : h)
    if (!isxdigit(static_cast<unsigned char>(c))) Fail(line, "bad uuid '" + text + "'");
  std::string s = "{0x" + h.substr(0, 8) + ", 0x" + h.substr(8, 4) + ", 0x" + h.substr(12, 4) + ", {";
  for (int i = 0; i < 8; ++i) s += std::string(i ? ", " : "") + "0x" + h.substr(16 + 2 * i, 2);
  return s + "}}";
}

std::string U16(const std::string& s) {
  std::string out = "u\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void Check(Model& m) {
  for (size_t i = 0; i < m.lib.enums.size(); ++i) m.enumIndex[m.lib.enums[i].name] = static_cast<int>(i);
  for (size_t i = 0; i < m.lib.interfaces.size(); ++i) m.ifaceIndex[m.lib.interfaces[i].name] = static_cast<int>(i);
  for (size_t i = 0; i < m.lib.order.size(); ++i) {
    const TypeRef& r = m.lib.order[i];
    if (r.kind == TypeRef::EnumK) {
      const Enum& e = m.lib.enums[r.index];
      if (!e.anonymous) m.typeOrder[e.name] = static_cast<int>(i);
    } else if (r.kind == TypeRef::AliasK) {
      m.typeOrder[m.lib.enums[r.index].name] = static_cast<int>(i);
    } else if (r.kind == TypeRef::InterfaceK) {
      m.typeOrder[m.lib.interfaces[r.index].name] = static_cast<int>(i);
    } else {
      m.typeOrder[m.lib.coclasses[r.index].name] = static_cast<int>(i);
    }
  }
  for (Interface& it : m.lib.interfaces) {
    for (Method& me : it.methods) {
      if (!me.hasId) Fail(me.line, it.name + "." + me.name + " has no id");
      int retvals = 0;
      for (size_t i = 0; i < me.params.size(); ++i) {
        Param& p = me.params[i];
        VarType(m, p, me.line);
        const bool iface = IsInterfaceType(m, p.type);
        const int want = (iface ? 1 : 0) + (p.out ? 1 : 0);
        if (p.stars != want) Fail(me.line, it.name + "." + me.name + ": wrong pointer level of " + p.name);
        if (p.retval) {
          ++retvals;
          if (!p.out || i + 1 != me.params.size()) Fail(me.line, "the retval must be the last [out] parameter");
        }
      }
      if (retvals > 1) Fail(me.line, "more than one retval");
      if (me.kind == "put" || me.kind == "putref") {
        if (me.params.empty() || me.params.back().out) Fail(me.line, "a property put takes its value last");
      }
    }
  }
  for (const Coclass& c : m.lib.coclasses)
    for (const CoclassItem& i : c.items)
      if (!m.ifaceIndex.count(i.iface)) Fail(0, "coclass " + c.name + " names unknown " + i.iface);
}

// ---- writers

void WriteFile(const std::string& path, const std::string& text) {
  // Leave an unchanged file alone, so what includes it is not rebuilt.
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::stringstream ss;
    ss << in.rdbuf();
    if (ss.str() == text) return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) Fail(0, "cannot write " + path);
}

// The enumerations live in the namespace given (the shared library's), and every type
// and constant is also declared in the global namespace, as MIDL's header has them.
std::string EnumsHeader(const Model& m, const std::string& ns) {
  std::ostringstream o;
  o << "// Generated by IdlGen from the type library schema " << m.lib.name << ". Do not edit.\n"
    << "// The enumerations of the type library, shared by the COM server and the shared library.\n"
    << "#pragma once\n\n";
  if (!ns.empty()) o << "namespace " << ns << " {\n\n";
  for (const Enum& e : m.lib.enums) {
    if (!e.help.empty()) o << "// " << e.help << "\n";
    o << "enum " << e.name << " : " << e.storage << " {\n";
    for (const Const& c : e.consts) o << "  " << c.name << " = " << c.value << ",\n";
    o << "};\n\n";
  }
  if (!ns.empty()) {
    o << "}  // namespace " << ns << "\n\n";
    for (const Enum& e : m.lib.enums) {
      o << "using " << ns << "::" << e.name << ";\n";
      for (const Const& c : e.consts) o << "using " << ns << "::" << c.name << ";\n";
    }
  }
  return o.str();
}

std::string InterfacesHeader(const Model& m) {
  const std::string& n = m.lib.name;
  std::ostringstream o;
  o << "// Generated by IdlGen from the type library schema " << n << ". Do not edit.\n"
    << "// The interfaces of the type library in vtable order, with their identifiers.\n"
    << "#pragma once\n\n"
    << "#include \"platform/com/OleAuto.h\"\n"
    << "#include \"vyxman/" << n << "Enums.h\"\n\n"
    << "inline const GUID LIBID_" << n << " = " << GuidInit(m.lib.uuid, 0) << ";\n";
  for (const Interface& it : m.lib.interfaces) o << "struct " << it.name << ";\n";
  o << "\n";
  for (const Interface& it : m.lib.interfaces)
    o << "inline const IID IID_" << it.name << " = " << GuidInit(it.uuid, 0) << ";\n";
  for (const Coclass& c : m.lib.coclasses)
    o << "inline const CLSID CLSID_" << c.name << " = " << GuidInit(c.uuid, 0) << ";\n";
  o << "\n";
  for (const Interface& it : m.lib.interfaces) {
    if (!it.help.empty()) o << "// " << it.help << "\n";
    o << "struct " << it.name << " : public " << it.base << " {\n";
    for (const Method& me : it.methods) {
      o << "  virtual HRESULT " << MemberName(me) << "(";
      for (size_t i = 0; i < me.params.size(); ++i)
        o << (i ? ", " : "") << CppType(me.params[i]) << " " << me.params[i].name;
      o << ") = 0;\n";
    }
    o << "\n protected:\n  ~" << it.name << "() = default;\n};\n\n";
  }
  return o.str();
}

std::string NotImplHeader(const Model& m) {
  const std::string& n = m.lib.name;
  std::ostringstream o;
  o << "// Generated by IdlGen from the type library schema " << n << ". Do not edit.\n"
    << "// For each interface X a class XNotImpl<Base = X> whose members answer E_NOTIMPL:\n"
    << "// a class derives from it and overrides the members it offers.\n"
    << "#pragma once\n\n#include \"vyxman/" << n << ".h\"\n\n";
  for (const Interface& it : m.lib.interfaces) {
    o << "template <class Base = " << it.name << ">\nstruct " << it.name << "NotImpl : public Base {\n";
    for (const Method& me : it.methods) {
      o << "  HRESULT " << MemberName(me) << "(";
      for (size_t i = 0; i < me.params.size(); ++i) o << (i ? ", " : "") << CppType(me.params[i]);
      o << ") override { return E_NOTIMPL; }\n";
    }
    o << "};\n\n";
  }
  return o.str();
}

// How a stub reads an [in] argument from the prepared VARIANT a[i], and which VARIANT
// field an [out] value is written to.
std::string InArg(const Model& m, const Param& p, int i) {
  const std::string a = "a[" + std::to_string(i) + "]";
  if (p.type == "long") return a + ".lVal";
  if (p.type == "short") return a + ".iVal";
  if (p.type == "VARIANT_BOOL") return a + ".boolVal";
  if (p.type == "DATE") return a + ".date";
  if (p.type == "BSTR") return a + ".bstrVal";
  if (p.type == "VARIANT") return a;
  if (m.enumIndex.count(p.type)) return "static_cast<" + p.type + ">(" + a + ".lVal)";
  // interfaces: the argument holds the pointer asked for by its IID
  return "static_cast<" + p.type + "*>(" + a + ".punkVal)";
}

std::string OutField(const Model& m, const Param& p) {
  if (p.type == "long") return "lVal";
  if (p.type == "short") return "iVal";
  if (p.type == "VARIANT_BOOL") return "boolVal";
  if (p.type == "DATE") return "date";
  if (p.type == "BSTR") return "bstrVal";
  if (m.enumIndex.count(p.type)) return "lVal";
  return "punkVal";
}

std::string OutArg(const Model& m, const Param& p, const std::string& v) {
  if (p.type == "VARIANT") return v;
  if (m.enumIndex.count(p.type)) return "reinterpret_cast<" + p.type + "*>(&" + v + "->lVal)";
  if (IsInterfaceType(m, p.type) && p.type != "IUnknown")
    return "reinterpret_cast<" + p.type + "**>(&" + v + "->punkVal)";
  return "&" + v + "->" + OutField(m, p);
}

std::string TablesSource(const Model& m) {
  const Library& lib = m.lib;
  std::ostringstream o;
  o << "// Generated by IdlGen from the type library schema " << lib.name << ". Do not edit.\n"
    << "// The type tables of the library and one call stub per member. A stub takes the\n"
    << "// interface, the arguments already coerced to their declared types (in declaration\n"
    << "// order, [out] values as prepared VARIANTs) and the VARIANT of the result.\n"
    << "#include \"vyxman/" << lib.name << ".h\"\n#include \"platform/com/TypeLib.h\"\n\n"
    << "namespace {\nusing kel::com::ParamEntry;\nusing kel::com::FuncEntry;\nusing kel::com::ConstEntry;\n"
    << "using kel::com::ImplEntry;\nusing kel::com::TypeEntry;\n\n";
  // Stubs
  for (const Interface& it : lib.interfaces) {
    for (const Method& me : it.methods) {
      o << "HRESULT Stub_" << it.name << "_" << MemberName(me) << "(IUnknown* self, VARIANT* a, VARIANT* r) {\n";
      const Param* ret = nullptr;
      for (const Param& p : me.params)
        if (p.retval) ret = &p;
      if (ret) {
        o << "  r->vt = ";
        const std::string vt = VarType(m, *ret, me.line);
        if (ret->type == "VARIANT") o << "VT_EMPTY";
        else if (vt == "VT_USERDEFINED") {
          if (m.enumIndex.count(ret->type)) o << "VT_I4";
          else o << (lib.interfaces[m.ifaceIndex.at(ret->type)].dual ? "VT_DISPATCH" : "VT_UNKNOWN");
        } else o << vt;
        o << ";\n";
      } else {
        o << "  (void)r;\n";
      }
      bool usesA = false;
      for (const Param& p : me.params)
        if (!p.retval) usesA = true;
      if (!usesA) o << "  (void)a;\n";
      // Enumerations have their own C++ storage: [out] ones go through a local.
      for (size_t i = 0; i < me.params.size(); ++i) {
        const Param& p = me.params[i];
        if (p.out && m.enumIndex.count(p.type)) o << "  " << p.type << " out" << i << "{};\n";
      }
      o << "  const HRESULT hr = static_cast<" << it.name << "*>(self)->" << MemberName(me) << "(";
      for (size_t i = 0; i < me.params.size(); ++i) {
        const Param& p = me.params[i];
        o << (i ? ", " : "");
        if (p.out && m.enumIndex.count(p.type)) o << "&out" << i;
        else if (p.retval) o << OutArg(m, p, "r");
        else if (p.out) o << OutArg(m, p, "(&a[" + std::to_string(i) + "])");
        else o << InArg(m, p, static_cast<int>(i));
      }
      o << ");\n";
      for (size_t i = 0; i < me.params.size(); ++i) {
        const Param& p = me.params[i];
        if (!(p.out && m.enumIndex.count(p.type))) continue;
        o << "  if (SUCCEEDED(hr)) " << (p.retval ? std::string("r") : "a[" + std::to_string(i) + "]")
          << (p.retval ? "->" : ".") << "lVal = static_cast<LONG>(out" << i << ");\n";
      }
      o << "  return hr;\n}\n";
    }
  }
  o << "\n";
  // Enum constants
  for (size_t i = 0; i < lib.enums.size(); ++i) {
    const Enum& e = lib.enums[i];
    o << "const ConstEntry kConsts" << i << "[] = {";
    for (const Const& c : e.consts) o << "\n  {" << U16(c.name) << ", " << c.value << "},";
    o << "\n};\n";
  }
  // Parameters and functions
  for (size_t ii = 0; ii < lib.interfaces.size(); ++ii) {
    const Interface& it = lib.interfaces[ii];
    for (size_t mi = 0; mi < it.methods.size(); ++mi) {
      const Method& me = it.methods[mi];
      if (me.params.empty()) continue;
      o << "const ParamEntry kParams" << ii << "_" << mi << "[] = {";
      for (const Param& p : me.params) {
        std::string flags;
        auto add = [&](const char* f) { flags += (flags.empty() ? "" : " | ") + std::string(f); };
        if (p.in) add("PARAMFLAG_FIN");
        if (p.out) add("PARAMFLAG_FOUT");
        if (p.retval) add("PARAMFLAG_FRETVAL");
        if (p.optional) add("PARAMFLAG_FOPT");
        if (p.hasDefault) add("PARAMFLAG_FHASDEFAULT");
        if (flags.empty()) flags = "PARAMFLAG_NONE";
        const std::string vt = VarType(m, p, me.line);
        const int ref = vt == "VT_USERDEFINED" ? m.typeOrder.at(p.type) : -1;
        const int indirect = p.stars;
        o << "\n  {" << U16(p.name) << ", " << vt << ", " << ref << ", " << indirect << ", " << flags << ", ";
        if (p.hasDefault && p.defIsString) o << "0, " << U16(p.defText) << "},";
        else o << p.defNumber << ", nullptr},";
      }
      o << "\n};\n";
    }
    if (it.methods.empty()) continue;
    o << "const FuncEntry kFuncs" << ii << "[] = {";
    const int firstSlot = it.dual ? 7 : 3;
    for (size_t mi = 0; mi < it.methods.size(); ++mi) {
      const Method& me = it.methods[mi];
      const char* kind = me.kind == "get" ? "INVOKE_PROPERTYGET"
                         : me.kind == "put" ? "INVOKE_PROPERTYPUT"
                         : me.kind == "putref" ? "INVOKE_PROPERTYPUTREF" : "INVOKE_FUNC";
      o << "\n  {" << U16(me.name) << ", " << me.id << ", " << kind << ", " << (firstSlot + mi) << ", "
        << me.params.size() << ", "
        << (me.params.empty() ? std::string("nullptr") : "kParams" + std::to_string(ii) + "_" + std::to_string(mi))
        << ", " << (me.hidden ? "FUNCFLAG_FHIDDEN" : "0") << ", &Stub_" << it.name << "_" << MemberName(me) << "},";
    }
    o << "\n};\n";
  }
  for (size_t ci = 0; ci < lib.coclasses.size(); ++ci) {
    const Coclass& c = lib.coclasses[ci];
    o << "const ImplEntry kImpls" << ci << "[] = {";
    for (const CoclassItem& i : c.items) {
      std::string flags = i.isDefault ? "IMPLTYPEFLAG_FDEFAULT" : "0";
      if (i.source) flags += " | IMPLTYPEFLAG_FSOURCE";
      o << "\n  {" << m.typeOrder.at(i.iface) << ", " << flags << "},";
    }
    o << "\n};\n";
  }
  // The types in library order
  o << "\nconst TypeEntry kTypes[] = {";
  for (const TypeRef& r : lib.order) {
    o << "\n  {";
    if (r.kind == TypeRef::EnumK) {
      const Enum& e = lib.enums[r.index];
      o << "TKIND_ENUM, " << U16(e.anonymous ? "__MIDL___" + e.name : e.name) << ", GUID{}, "
        << U16(e.anonymous ? std::string() : e.help) << ", 0, nullptr, 0, nullptr, " << e.consts.size()
        << ", kConsts" << r.index << ", -1, 0, nullptr},";
    } else if (r.kind == TypeRef::AliasK) {
      const Enum& e = lib.enums[r.index];
      int enumPos = 0;
      for (size_t i = 0; i < lib.order.size(); ++i)
        if (lib.order[i].kind == TypeRef::EnumK && lib.order[i].index == r.index) enumPos = static_cast<int>(i);
      o << "TKIND_ALIAS, " << U16(e.name) << ", GUID{}, " << U16(e.help) << ", 0, nullptr, 0, nullptr, 0, nullptr, "
        << enumPos << ", 0, nullptr},";
    } else if (r.kind == TypeRef::InterfaceK) {
      const Interface& it = lib.interfaces[r.index];
      std::string flags = it.dual ? "TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FOLEAUTOMATION" : "0";
      if (it.fixed) flags += " | TYPEFLAG_FNONEXTENSIBLE";
      if (it.hidden) flags += " | TYPEFLAG_FHIDDEN";
      o << "TKIND_INTERFACE, " << U16(it.name) << ", " << GuidInit(it.uuid, 0) << ", " << U16(it.help) << ", "
        << flags << ", &IID_" << it.base << ", " << it.methods.size() << ", "
        << (it.methods.empty() ? std::string("nullptr") : "kFuncs" + std::to_string(r.index))
        << ", 0, nullptr, -1, 0, nullptr},";
    } else {
      const Coclass& c = lib.coclasses[r.index];
      o << "TKIND_COCLASS, " << U16(c.name) << ", " << GuidInit(c.uuid, 0) << ", " << U16(c.help)
        << ", TYPEFLAG_FCANCREATE, nullptr, 0, nullptr, 0, nullptr, -1, " << c.items.size() << ", kImpls" << r.index
        << "},";
    }
  }
  o << "\n};\n\n}  // namespace\n\n"
    << "// The table that LoadTypeLib finds in this module by its exported name.\n"
    << "extern \"C\" __attribute__((visibility(\"default\"))) const kel::com::TypeLibTable* KelTypeLibTable() {\n"
    << "  static const kel::com::TypeLibTable table = {" << U16(lib.name) << ", " << GuidInit(lib.uuid, 0) << ", "
    << lib.major << ", " << lib.minor << ", 0, SYS_WIN32, " << U16(lib.help) << ", "
    << lib.order.size() << ", kTypes};\n  return &table;\n}\n";
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string ns;
  if (argc == 5 && std::string(argv[3]) == "--enum-namespace") {
    ns = argv[4];
    argc = 3;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: IdlGen <schema.idl> <output folder> [--enum-namespace <name>]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "IdlGen: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  Model m;
  m.lib = Parser(Lex(ss.str())).Parse();
  Check(m);
  const std::string out = argv[2];
  const std::string& n = m.lib.name;
  WriteFile(out + "/" + n + "Enums.h", EnumsHeader(m, ns));
  WriteFile(out + "/" + n + ".h", InterfacesHeader(m));
  WriteFile(out + "/" + n + "NotImpl.h", NotImplHeader(m));
  WriteFile(out + "/" + n + "Tables.cpp", TablesSource(m));
  return 0;
}
