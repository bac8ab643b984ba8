// Type libraries over generated tables, and late binding over them.
#include "platform/com/TypeLib.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/registry/Registry.h"
#include "platform/text/Codec.h"
#include "platform/win/Module.h"

// Serves read-only type descriptions out of constant tables and calls interface members by number
// or name from those same tables. A library object wraps one table, and perhaps the module that
// holds it; it hands out type info objects that keep only an index and a counted reference back to
// the library. DispGetIDsOfNames turns names into ids, and DispInvoke finds the member, converts
// the caller's VARIANTs, runs the table's stub and copies results back. The registration functions
// map a library id and version to a module path, which LoadRegTypeLib reads and passes to
// LoadTypeLib.
const IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_ITypeLib = {0x00020402, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

using kel::com::FuncEntry;
using kel::com::GuidText;
using kel::com::ParamEntry;
using kel::com::TypeEntry;
using kel::com::TypeLibTable;

// The base interface of an interface is outside the library: these references name it.
constexpr HREFTYPE kRefIDispatch = 0x7FFF0000;
// Both values lie above every possible type index, since typeCount is a short (at most 32767), so
// they cannot be mistaken for a reference into the table.
constexpr HREFTYPE kRefIUnknown = 0x7FFF0001;

// Folds only A to Z, so names with other letters must match exactly. A null on either side is a
// mismatch, even when both are null.
bool SameTextNoCase(const char16_t* a, const OLECHAR* b) {
  if (!a || !b) return false;
  for (;; ++a, ++b) {
    char16_t x = *a, y = *b;
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
    if (!x) return true;
  }
}

// A null text still asks for an allocated string, so a caller reading a name does not get a null
// BSTR merely because the table has none.
BSTR NewBstr(const char16_t* text) { return SysAllocString(text ? text : u""); }

// Declared ahead because TypeInfoImpl stores a pointer to it, while GetTypeInfo needs the complete
// TypeInfoImpl. The constructor and accessors of TypeInfoImpl are therefore defined after both
// classes.
class TypeLibImpl;

// A view of one table entry: the descriptions it returns are built on each request and freed by
// the matching Release method, so nothing is cached here.
class TypeInfoImpl final : public kel::com::ComObject<ITypeInfo> {
 public:
  TypeInfoImpl(TypeLibImpl* lib, UINT index);
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_ITypeInfo); }

  // The references returned by Entry and Table point into the library's table and stay valid only
  // while this object, and through it the library, is held.
  const TypeEntry& Entry() const;
  const TypeLibTable& Table() const;

  HRESULT GetTypeAttr(TYPEATTR** attr) override;
  HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override;
  HRESULT GetVarDesc(UINT index, VARDESC** desc) override;
  HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) override;
  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override;
  HRESULT GetImplTypeFlags(UINT index, INT* flags) override;
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
  HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 UINT* argErr) override {
    // Passes itself as the type info, which satisfies the dynamic_cast in DispInvoke, so both
    // entry points follow the same rules.
    return DispInvoke(instance, this, id, flags, params, result, excepInfo, argErr);
  }
  HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override;
  HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override;
  HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override;
  void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
  void ReleaseFuncDesc(FUNCDESC* desc) override;
  void ReleaseVarDesc(VARDESC* desc) override;

 private:
  ~TypeInfoImpl() override;
  // Counted by the constructor and destructor; it keeps the table reachable after the caller has
  // released the library.
  TypeLibImpl* m_lib;
  UINT m_index;
};

class TypeLibImpl final : public kel::com::ComObject<ITypeLib> {
 public:
  TypeLibImpl(const TypeLibTable* table, HMODULE module) : m_table(table), m_module(module) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_ITypeLib); }
  const TypeLibTable& Table() const { return *m_table; }

  UINT GetTypeInfoCount() override { return static_cast<UINT>(m_table->typeCount); }
  // Creates a new object on each call, so two requests for the same index give different pointers.
  HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    if (index >= GetTypeInfoCount()) return TYPE_E_ELEMENTNOTFOUND;
    *info = new (std::nothrow) TypeInfoImpl(this, index);
    return *info ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
    if (!kind) return E_INVALIDARG;
    if (index >= GetTypeInfoCount()) return TYPE_E_ELEMENTNOTFOUND;
    *kind = m_table->types[index].kind;
    return S_OK;
  }
  // Only interfaces and coclasses are matched; the GUID of an enumeration or alias ends in
  // TYPE_E_ELEMENTNOTFOUND. The first match in table order wins.
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    for (UINT i = 0; i < GetTypeInfoCount(); ++i) {
      const TypeEntry& t = m_table->types[i];
      if ((t.kind == TKIND_INTERFACE || t.kind == TKIND_COCLASS) && t.guid == guid) return GetTypeInfo(i, info);
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  // The caller must hand the block back to ReleaseTLibAttr, which frees it with the matching
  // delete.
  HRESULT GetLibAttr(TLIBATTR** attr) override {
    if (!attr) return E_INVALIDARG;
    *attr = new (std::nothrow) TLIBATTR{m_table->libid, m_table->lcid, m_table->syskind, m_table->major,
                                        m_table->minor, 0};
    return *attr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
    if (index == -1) {
      if (name) *name = NewBstr(m_table->name);
      if (doc) *doc = NewBstr(m_table->help);
      if (helpContext) *helpContext = 0;
      if (helpFile) *helpFile = nullptr;
      return S_OK;
    }
    ITypeInfo* info = nullptr;
    // Other negative indexes turn into huge unsigned ones, such as -2 into 0xFFFFFFFE, and
    // GetTypeInfo rejects them by its range check.
    const HRESULT hr = GetTypeInfo(static_cast<UINT>(index), &info);
    if (FAILED(hr)) return hr;
    const HRESULT docHr = info->GetDocumentation(MEMBERID_NIL, name, doc, helpContext, helpFile);
    info->Release();
    return docHr;
  }
  void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

 private:
  // The table of a loaded module lies in that module's memory, so unloading has to wait until the
  // last type info has dropped its reference to the library.
  ~TypeLibImpl() override {
    if (m_module) FreeLibrary(m_module);
  }
  const TypeLibTable* m_table;
  // Null for a table compiled into the caller; otherwise a module handle this object owns.
  HMODULE m_module;
};

TypeInfoImpl::TypeInfoImpl(TypeLibImpl* lib, UINT index) : m_lib(lib), m_index(index) { m_lib->AddRef(); }
TypeInfoImpl::~TypeInfoImpl() { m_lib->Release(); }
const TypeEntry& TypeInfoImpl::Entry() const { return m_lib->Table().types[m_index]; }
const TypeLibTable& TypeInfoImpl::Table() const { return m_lib->Table(); }

// The first slot after the inherited methods: IUnknown takes 3, and IDispatch adds 4 to make 7.
// Without a base IID the answer is 3.
int FirstSlot(const TypeEntry& t) { return t.baseIid && *t.baseIid == IID_IDispatch ? 7 : 3; }

HRESULT TypeInfoImpl::GetTypeAttr(TYPEATTR** attr) {
  if (!attr) return E_INVALIDARG;
  const TypeEntry& t = Entry();
  TYPEATTR* a = new (std::nothrow) TYPEATTR{};
  if (!a) return E_OUTOFMEMORY;
  a->guid = t.guid;
  a->memidConstructor = MEMBERID_NIL;
  a->memidDestructor = MEMBERID_NIL;
  a->typekind = t.kind;
  a->cFuncs = static_cast<WORD>(t.funcCount);
  a->cVars = static_cast<WORD>(t.constCount);
  // A coclass counts the interfaces it lists, while an interface counts just its base, which
  // GetRefTypeOfImplType answers at index 0.
  a->cImplTypes = static_cast<WORD>(t.kind == TKIND_COCLASS ? t.implCount : t.kind == TKIND_INTERFACE ? 1 : 0);
  // Covers inherited slots as well: an IDispatch-based interface with 5 entries in funcs has 7 + 5
  // = 12 slots, or 96 bytes with 8-byte pointers. A property's get and put are separate entries
  // and count separately.
  if (t.kind == TKIND_INTERFACE) a->cbSizeVft = static_cast<WORD>((FirstSlot(t) + t.funcCount) * sizeof(void*));
  a->cbSizeInstance = t.kind == TKIND_ENUM ? 4 : sizeof(void*);
  a->cbAlignment = 4;
  a->wTypeFlags = t.flags;
  // Interfaces and coclasses report version 0.0; other kinds take the library's major version.
  a->wMajorVerNum = t.kind == TKIND_COCLASS || t.kind == TKIND_INTERFACE ? 0 : Table().major;
  a->wMinorVerNum = 0;
  if (t.kind == TKIND_ALIAS) {
    a->tdescAlias.vt = VT_USERDEFINED;
    a->tdescAlias.hreftype = static_cast<HREFTYPE>(t.aliasRef);
  }
  *attr = a;
  return S_OK;
}

// One block holds a FUNCDESC with its parameter descriptions, pointer chains and
// defaults; ReleaseFuncDesc frees it whole.
struct FuncBlock {
  // Must stay the first member, because ReleaseFuncDesc casts the FUNCDESC pointer back to the
  // block that was allocated.
  FUNCDESC desc;
  ELEMDESC elems[1];  // paramCount of them follow
};

// Must agree with the layout GetFuncDesc carves out: the ELEMDESCs, then two TYPEDESC cells per
// parameter, then one PARAMDESCEX per parameter. The extra one in each count keeps the arrays
// non-empty when there are no parameters. For 2 parameters that is 2 ELEMDESCs, 6 TYPEDESCs and 3
// PARAMDESCEXs.
size_t FuncBlockSize(int params) {
  return sizeof(FUNCDESC) + sizeof(ELEMDESC) * (params > 0 ? params : 1) + sizeof(TYPEDESC) * 2 * (params + 1) +
         sizeof(PARAMDESCEX) * (params + 1) + 64;
}

// Builds the description in a single zeroed block whose inner pointers refer to the same block, so
// it cannot be copied by bytes and outlive the original. Only text defaults own memory outside it.
HRESULT TypeInfoImpl::GetFuncDesc(UINT index, FUNCDESC** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  const TypeEntry& t = Entry();
  if (index >= static_cast<UINT>(t.funcCount)) return TYPE_E_ELEMENTNOTFOUND;
  const FuncEntry& f = t.funcs[index];
  const int n = f.paramCount;
  void* raw = ::operator new(FuncBlockSize(n), std::nothrow);
  if (!raw) return E_OUTOFMEMORY;
  // Zeroing matters to the release: ReleaseFuncDesc tells by a non-null pparamdescex which
  // parameters have a default to clear.
  std::memset(raw, 0, FuncBlockSize(n));
  auto* block = static_cast<FuncBlock*>(raw);
  ELEMDESC* elems = block->elems;
  auto* chain = reinterpret_cast<TYPEDESC*>(elems + (n > 0 ? n : 1));
  auto* defaults = reinterpret_cast<PARAMDESCEX*>(chain + 2 * (n + 1));
  FUNCDESC& d = block->desc;
  d.memid = f.id;
  d.funckind = FUNC_PUREVIRTUAL;
  d.invkind = f.kind;
  d.callconv = CC_STDCALL;
  d.cParams = static_cast<SHORT>(n);
  d.oVft = static_cast<SHORT>(f.slot * sizeof(void*));
  d.elemdescFunc.tdesc.vt = VT_HRESULT;
  d.wFuncFlags = f.flags;
  d.lprgelemdescParam = n > 0 ? elems : nullptr;
  for (int i = 0; i < n; ++i) {
    const ParamEntry& p = f.params[i];
    // Pointer levels as declared, ending in the base type.
    TYPEDESC base{};
    base.vt = p.vt;
    if (p.vt == VT_USERDEFINED) base.hreftype = static_cast<HREFTYPE>(p.ref);
    if (p.vt == VT_DISPATCH || p.vt == VT_UNKNOWN) {
      // IDispatch* and IUnknown* are the VARIANT types themselves: one level fewer.
    }
    int levels = p.indirection;
    if ((p.vt == VT_DISPATCH || p.vt == VT_UNKNOWN) && levels > 0) --levels;
    // The outermost level sits in the ELEMDESC and the rest in this parameter's two spare cells,
    // so at most two levels fit. An interface declared with indirection 2 becomes VT_PTR, VT_PTR,
    // VT_USERDEFINED and uses both cells; VT_DISPATCH with indirection 2 drops to one level and
    // becomes VT_PTR, VT_DISPATCH.
    TYPEDESC* cell = &elems[i].tdesc;
    TYPEDESC* spare = chain + 2 * i;
    for (int l = 0; l < levels; ++l) {
      cell->vt = VT_PTR;
      cell->lptdesc = spare;
      cell = spare++;
    }
    *cell = base;
    elems[i].paramdesc.wParamFlags = p.flags;
    // The flag decides whether a default exists, and defaultText only its type. A default number
    // of 0 is therefore still a real default.
    if (p.flags & PARAMFLAG_FHASDEFAULT) {
      PARAMDESCEX* ex = &defaults[i];
      ex->cBytes = sizeof(PARAMDESCEX);
      if (p.defaultText) {
        ex->varDefaultValue.vt = VT_BSTR;
        ex->varDefaultValue.bstrVal = SysAllocString(p.defaultText);
      } else {
        ex->varDefaultValue.vt = VT_I4;
        ex->varDefaultValue.lVal = p.defaultNumber;
      }
      elems[i].paramdesc.pparamdescex = ex;
    }
  }
  *out = &d;
  return S_OK;
}

// Clears the default values first, since their BSTRs are separate allocations, then frees the
// block with the operator that matches the raw allocation.
void TypeInfoImpl::ReleaseFuncDesc(FUNCDESC* desc) {
  if (!desc) return;
  for (int i = 0; i < desc->cParams; ++i)
    if (desc->lprgelemdescParam[i].paramdesc.pparamdescex)
      VariantClear(&desc->lprgelemdescParam[i].paramdesc.pparamdescex->varDefaultValue);
  ::operator delete(reinterpret_cast<FuncBlock*>(desc));
}

// Keeps the constant's value beside its description, so one delete releases both. As in FuncBlock,
// the description has to come first for the cast in ReleaseVarDesc.
struct VarBlock {
  VARDESC desc;
  VARIANT value;
};

HRESULT TypeInfoImpl::GetVarDesc(UINT index, VARDESC** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  const TypeEntry& t = Entry();
  if (index >= static_cast<UINT>(t.constCount)) return TYPE_E_ELEMENTNOTFOUND;
  auto* block = new (std::nothrow) VarBlock{};
  if (!block) return E_OUTOFMEMORY;
  block->value.vt = VT_I4;
  block->value.lVal = t.consts[index].value;
  // Constants have no id in the table, so one is made from the position: the constant at index 2
  // gets 0x40000002. GetNames and GetDocumentation subtract the same base to find it again.
  block->desc.memid = static_cast<MEMBERID>(0x40000000 + index);
  block->desc.lpvarValue = &block->value;
  block->desc.elemdescVar.tdesc.vt = VT_I4;
  block->desc.varkind = VAR_CONST;
  *out = &block->desc;
  return S_OK;
}

void TypeInfoImpl::ReleaseVarDesc(VARDESC* desc) { delete reinterpret_cast<VarBlock*>(desc); }

// A property's get and put may share an id; the first entry in table order then supplies the name
// and parameters.
const FuncEntry* FirstFunc(const TypeEntry& t, MEMBERID id) {
  for (int i = 0; i < t.funcCount; ++i)
    if (t.funcs[i].id == id) return &t.funcs[i];
  return nullptr;
}

// Fills at most maxNames strings and reports how many were written; the caller frees them. With
// maxNames 0 the call still succeeds for a known id, with a count of 0.
HRESULT TypeInfoImpl::GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) {
  if (!names || !count) return E_INVALIDARG;
  *count = 0;
  const TypeEntry& t = Entry();
  if (t.kind == TKIND_ENUM) {
    const MEMBERID i = id - 0x40000000;
    if (i < 0 || i >= t.constCount) return TYPE_E_ELEMENTNOTFOUND;
    if (maxNames > 0) names[(*count)++] = NewBstr(t.consts[i].name);
    return S_OK;
  }
  const FuncEntry* f = FirstFunc(t, id);
  if (!f) return TYPE_E_ELEMENTNOTFOUND;
  if (maxNames > 0) names[(*count)++] = NewBstr(f->name);
  const bool put = f->kind == INVOKE_PROPERTYPUT || f->kind == INVOKE_PROPERTYPUTREF;
  // The value of a put is its last parameter, so leaving out one name drops exactly that: an
  // indexed put with 2 parameters yields the member name and the index name.
  const int named = put ? f->paramCount - 1 : f->paramCount;
  for (int i = 0; i < named && *count < maxNames; ++i) names[(*count)++] = NewBstr(f->params[i].name);
  return S_OK;
}

HRESULT TypeInfoImpl::GetRefTypeOfImplType(UINT index, HREFTYPE* ref) {
  if (!ref) return E_INVALIDARG;
  const TypeEntry& t = Entry();
  if (t.kind == TKIND_COCLASS) {
    if (index >= static_cast<UINT>(t.implCount)) return TYPE_E_ELEMENTNOTFOUND;
    *ref = static_cast<HREFTYPE>(t.impls[index].ref);
    return S_OK;
  }
  if (t.kind == TKIND_INTERFACE && index == 0) {
    *ref = *t.baseIid == IID_IDispatch ? kRefIDispatch : kRefIUnknown;
    return S_OK;
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInfoImpl::GetImplTypeFlags(UINT index, INT* flags) {
  if (!flags) return E_INVALIDARG;
  const TypeEntry& t = Entry();
  if (t.kind == TKIND_COCLASS && index < static_cast<UINT>(t.implCount)) {
    *flags = t.impls[index].flags;
    return S_OK;
  }
  if (t.kind == TKIND_INTERFACE && index == 0) {
    *flags = 0;
    return S_OK;
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInfoImpl::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
  return DispGetIDsOfNames(this, names, count, ids);
}

// Each output is optional. The name is returned for types, constants and members, but help text
// exists only for the type itself, so doc comes back null for a constant or member.
HRESULT TypeInfoImpl::GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) {
  const TypeEntry& t = Entry();
  const char16_t* n = nullptr;
  const char16_t* h = nullptr;
  if (id == MEMBERID_NIL) {
    n = t.name;
    h = t.help;
  } else if (t.kind == TKIND_ENUM) {
    const MEMBERID i = id - 0x40000000;
    if (i < 0 || i >= t.constCount) return TYPE_E_ELEMENTNOTFOUND;
    n = t.consts[i].name;
  } else {
    const FuncEntry* f = FirstFunc(t, id);
    if (!f) return TYPE_E_ELEMENTNOTFOUND;
    n = f->name;
  }
  if (name) *name = NewBstr(n);
  if (doc) *doc = h && *h ? SysAllocString(h) : nullptr;
  if (helpContext) *helpContext = 0;
  if (helpFile) *helpFile = nullptr;
  return S_OK;
}

HRESULT TypeInfoImpl::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  if (ref == kRefIDispatch || ref == kRefIUnknown) return TYPE_E_CANTLOADLIBRARY;  // the OLE library is not here
  // A reference is simply a type index in this library, so GetTypeInfo does the range check.
  return m_lib->GetTypeInfo(ref, info);
}

// Either output may be null. The library pointer is returned with its own reference, which the
// caller must release.
HRESULT TypeInfoImpl::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
  if (lib) {
    *lib = m_lib;
    m_lib->AddRef();
  }
  if (index) *index = m_index;
  return S_OK;
}

// Version numbers are written in hexadecimal, so version 1.10 becomes "1.a". Registering, loading
// and unregistering all build their key here and have to keep the same form.
std::u16string VersionKey(REFGUID libid, WORD major, WORD minor) {
  char version[24];
  std::snprintf(version, sizeof version, "%x.%x", major, minor);
  std::u16string key = u"TypeLib\\" + GuidText(libid) + u"\\";
  for (const char* c = version; *c; ++c) key += static_cast<char16_t>(*c);
  return key;
}

// ---- late binding

bool IsObjectParam(const TypeLibTable& lib, const ParamEntry& p) {
  if (p.vt == VT_DISPATCH || p.vt == VT_UNKNOWN) return true;
  return p.vt == VT_USERDEFINED && lib.types[p.ref].kind == TKIND_INTERFACE;
}

// The VARIANT type an argument is coerced to: enumerations are 32-bit integers.
VARTYPE CoercedType(const TypeLibTable& lib, const ParamEntry& p) {
  if (p.vt != VT_USERDEFINED) return p.vt;
  const TypeEntry& t = lib.types[p.ref];
  return t.kind == TKIND_INTERFACE ? VT_UNKNOWN : VT_I4;
}

// Follows nested references to the VARIANT that holds the value. The limit of 16 steps stops a
// VARIANT that refers to itself from looping forever.
const VARIANT* ThroughRefs(const VARIANT* v) {
  for (int guard = 0; v && v->vt == (VT_BYREF | VT_VARIANT) && guard < 16; ++guard) v = v->pvarVal;
  return v;
}

bool IsMissing(const VARIANT* v) {
  v = ThroughRefs(v);
  return v && v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND;
}

// Makes the argument of a parameter from the caller's VARIANT.
HRESULT CoerceArg(const TypeLibTable& lib, const ParamEntry& p, const VARIANT* src, VARIANT* dst) {
  src = ThroughRefs(src);
  if (!src) return DISP_E_TYPEMISMATCH;
  if (IsObjectParam(lib, p)) {
    // VariantCopyInd resolves a by-reference object into a counted copy, so the pointer stays
    // valid until QueryInterface has run. VT_EMPTY and VT_NULL leave unk null and are passed on as
    // a null object.
    VARIANT plain;
    VariantInit(&plain);
    HRESULT hr = VariantCopyInd(&plain, src);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    IUnknown* unk = nullptr;
    if (plain.vt == VT_DISPATCH) unk = plain.pdispVal;
    else if (plain.vt == VT_UNKNOWN) unk = plain.punkVal;
    else if (plain.vt != VT_EMPTY && plain.vt != VT_NULL) {
      VariantClear(&plain);
      return DISP_E_TYPEMISMATCH;
    }
    void* wanted = nullptr;
    if (unk) {
      const IID& iid = p.vt == VT_DISPATCH ? IID_IDispatch : p.vt == VT_UNKNOWN ? IID_IUnknown : lib.types[p.ref].guid;
      hr = unk->QueryInterface(iid, &wanted);
      VariantClear(&plain);
      if (FAILED(hr) || !wanted) return DISP_E_TYPEMISMATCH;
    }
    // The slot is tagged VT_UNKNOWN whatever interface was asked for, so clearing the arguments
    // releases the reference that QueryInterface added.
    dst->vt = VT_UNKNOWN;
    dst->punkVal = static_cast<IUnknown*>(wanted);
    return S_OK;
  }
  const VARTYPE vt = CoercedType(lib, p);
  // A VARIANT parameter accepts a value of any type, so only references are resolved and nothing
  // is converted.
  if (vt == VT_VARIANT) return VariantCopyInd(dst, src);
  VARIANT plain;
  VariantInit(&plain);
  HRESULT hr = VariantCopyInd(&plain, src);
  if (SUCCEEDED(hr)) hr = VariantChangeType(dst, &plain, 0, vt);
  VariantClear(&plain);
  // Overflow keeps its own code, as when 70000 is passed for a VT_I2; other conversion failures
  // are reported as a type mismatch.
  if (FAILED(hr)) return hr == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
  return S_OK;
}

// Without a default, only a VARIANT parameter can be left out: it receives the standard "parameter
// not found" marker for the member to test. Other types answer DISP_E_PARAMNOTOPTIONAL, which
// DispInvoke turns into DISP_E_BADPARAMCOUNT.
HRESULT DefaultArg(const TypeLibTable& lib, const ParamEntry& p, VARIANT* dst) {
  if (!(p.flags & PARAMFLAG_FHASDEFAULT)) {
    if (CoercedType(lib, p) != VT_VARIANT) return DISP_E_PARAMNOTOPTIONAL;
    dst->vt = VT_ERROR;
    dst->scode = DISP_E_PARAMNOTFOUND;
    return S_OK;
  }
  VARIANT v;
  VariantInit(&v);
  if (p.defaultText) {
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(p.defaultText);
  } else {
    v.vt = VT_I4;
    v.lVal = p.defaultNumber;
  }
  // The default takes the same conversion as a caller's argument, so the number 1 for a VT_BOOL
  // parameter arrives as VARIANT_TRUE.
  const HRESULT hr = CoerceArg(lib, p, &v, dst);
  VariantClear(&v);
  return hr;
}

// Writes an [out] value back to the caller's by-reference VARIANT.
HRESULT WriteBack(VARIANT* target, VARIANT* value) {
  if (target->vt == (VT_BYREF | VT_VARIANT)) {
    // The caller's old value is released before the copy replaces it. The copy is independent, so
    // the argument can still be cleared afterwards.
    VariantClear(target->pvarVal);
    return VariantCopy(target->pvarVal, value);
  }
  if (!(target->vt & VT_BYREF)) return DISP_E_TYPEMISMATCH;
  const VARTYPE vt = static_cast<VARTYPE>(target->vt & ~VT_BYREF);
  VARIANT c;
  VariantInit(&c);
  // Converts to the type the caller's reference points at, which may differ from the declared one:
  // a long result can fill a VT_R8 variable. Nothing is written if this fails.
  HRESULT hr = VariantChangeType(&c, value, 0, vt);
  if (FAILED(hr)) return hr;
  switch (vt) {
    case VT_I2: *target->piVal = c.iVal; break;
    case VT_I4: *target->plVal = c.lVal; break;
    case VT_BOOL: *target->pboolVal = c.boolVal; break;
    case VT_DATE: *target->pdate = c.date; break;
    case VT_R8: *target->pdblVal = c.dblVal; break;
    case VT_BSTR:
      // Frees the string the caller held and moves the new one in. Marking c empty afterwards
      // keeps the VariantClear below from freeing the string just handed over.
      SysFreeString(*target->pbstrVal);
      *target->pbstrVal = c.bstrVal;
      c.vt = VT_EMPTY;
      break;
    default: hr = DISP_E_TYPEMISMATCH;
  }
  VariantClear(&c);
  return hr;
}

// Without error information on the thread only scode is set and the strings stay null. The strings
// filled in belong to the caller. With a null ei the thread's error information is not fetched and
// stays in place.
void FillException(EXCEPINFO* ei, HRESULT hr) {
  if (!ei) return;
  std::memset(ei, 0, sizeof *ei);
  ei->scode = hr;
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) == S_OK && info) {
    info->GetSource(&ei->bstrSource);
    info->GetDescription(&ei->bstrDescription);
    info->GetHelpFile(&ei->bstrHelpFile);
    info->GetHelpContext(&ei->dwHelpContext);
    info->Release();
  }
}

}  // namespace

HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids) {
  // Needs the table behind the type info, so an ITypeInfo of another implementation, or a null
  // one, is refused.
  auto* impl = dynamic_cast<TypeInfoImpl*>(info);
  if (!impl || !names || !ids) return E_INVALIDARG;
  // Set before the lookup, so that on failure each unresolved name reads as DISPID_UNKNOWN.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (count == 0) return S_OK;
  const TypeEntry& t = impl->Entry();
  const FuncEntry* found = nullptr;
  for (int i = 0; i < t.funcCount && !found; ++i)
    if (SameTextNoCase(t.funcs[i].name, names[0])) found = &t.funcs[i];
  if (!found) return DISP_E_UNKNOWNNAME;
  ids[0] = found->id;
  HRESULT hr = S_OK;
  // Further names are parameter names: their position among the member's parameters.
  for (UINT n = 1; n < count; ++n) {
    // Only the first entry with that member name is searched, so when a get and a put share a
    // name, the parameter names come from whichever is listed first. One unknown name does not
    // stop the others from being resolved.
    for (int p = 0; p < found->paramCount; ++p)
      if (SameTextNoCase(found->params[p].name, names[n])) ids[n] = p;
    if (ids[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

// Runs in a fixed order: choose the member, check the argument counts, convert the inputs, call
// the stub, then write back outputs. Nothing in the caller's arguments is changed until the stub
// has succeeded.
HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) {
  auto* impl = dynamic_cast<TypeInfoImpl*>(info);
  if (!impl || !instance || !params) return E_INVALIDARG;
  if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;
  if (params->cNamedArgs > params->cArgs || (params->cNamedArgs > 0 && !params->rgdispidNamedArgs))
    return E_INVALIDARG;
  const TypeLibTable& lib = impl->Table();
  const TypeEntry& t = impl->Entry();
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;

  // The member: a put finds a put (PUTREF also a put of an object and PUT a putref);
  // otherwise a method or a get as the flags allow.
  const FuncEntry* f = nullptr;
  // The first pass wants the exact kind asked for. The second serves only puts and accepts the
  // other kind if the last parameter, the value, is an object: a PUT of an object can land on a
  // putref, but a PUT of a number cannot.
  for (int pass = 0; pass < 2 && !f; ++pass) {
    for (int i = 0; i < t.funcCount && !f; ++i) {
      const FuncEntry& c = t.funcs[i];
      if (c.id != id) continue;
      if (put) {
        const bool isPut = c.kind == INVOKE_PROPERTYPUT, isPutRef = c.kind == INVOKE_PROPERTYPUTREF;
        if (!isPut && !isPutRef) continue;
        const bool exact = (flags & DISPATCH_PROPERTYPUTREF) ? isPutRef : isPut;
        if (pass == 0 ? exact : (c.paramCount > 0 && IsObjectParam(lib, c.params[c.paramCount - 1]))) f = &c;
      } else if (pass == 0) {
        if (((flags & DISPATCH_METHOD) && c.kind == INVOKE_FUNC) ||
            ((flags & DISPATCH_PROPERTYGET) && c.kind == INVOKE_PROPERTYGET))
          f = &c;
      }
    }
  }
  if (!f) return DISP_E_MEMBERNOTFOUND;

  // Named arguments: only the value of a put.
  UINT named = params->cNamedArgs;
  // Exactly one named argument is demanded, and cNamedArgs was checked against cArgs, so from here
  // a put has a value at rgvarg[0].
  if (put) {
    if (named != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) return DISP_E_PARAMNOTFOUND;
  } else if (named > 0) {
    return DISP_E_NONAMEDARGS;
  }
  const UINT positional = params->cArgs - named;

  int retvalIndex = -1;
  int inputs = f->paramCount;
  // A trailing return value is not something the caller passes, so it is taken out of the inputs
  // and delivered through result instead.
  if (inputs > 0 && (f->params[inputs - 1].flags & PARAMFLAG_FRETVAL)) retvalIndex = --inputs;
  const int positionalParams = put ? inputs - 1 : inputs;
  // Only too many arguments are refused here; missing ones are settled one by one below, where
  // defaults may fill them. An indexed put with 2 inputs allows 1 positional argument, as its
  // value is counted apart.
  if (static_cast<int>(positional) > positionalParams) return DISP_E_BADPARAMCOUNT;

  std::vector<VARIANT> args(f->paramCount > 0 ? f->paramCount : 1);
  // All zero means VT_EMPTY, so cleanup can clear the whole array even when conversion stopped
  // halfway.
  for (VARIANT& v : args) std::memset(&v, 0, sizeof v);
  // Where each argument came from in rgvarg (-1: a default or an [out] value).
  std::vector<int> source(args.size(), -1);
  auto cleanup = [&args] {
    for (VARIANT& v : args) VariantClear(&v);
  };

  HRESULT hr = S_OK;
  for (int i = 0; i < inputs && SUCCEEDED(hr); ++i) {
    const ParamEntry& p = f->params[i];
    int at = -1;
    if (put && i == inputs - 1) at = 0;  // the named value
    else if (i < static_cast<int>(positional)) at = static_cast<int>(params->cArgs) - 1 - i;
    if (p.flags & PARAMFLAG_FOUT) {
      // An [out] value: written back to the caller's by-reference VARIANT after the call.
      if (at < 0 || !(params->rgvarg[at].vt & VT_BYREF)) {
        if (argErr) *argErr = at < 0 ? 0 : static_cast<UINT>(at);
        hr = at < 0 ? DISP_E_BADPARAMCOUNT : DISP_E_TYPEMISMATCH;
        break;
      }
      source[i] = at;
      // Only the type is set and the payload stays zero, so the stub finds an empty slot of the
      // declared type.
      args[i].vt = CoercedType(lib, p);
      continue;
    }
    // An argument marked as missing counts like an absent one, which lets a caller skip an
    // optional parameter in the middle of the list.
    if (at < 0 || IsMissing(&params->rgvarg[at])) {
      if (!(p.flags & PARAMFLAG_FOPT)) {
        hr = DISP_E_BADPARAMCOUNT;
        break;
      }
      hr = DefaultArg(lib, p, &args[i]);
      if (hr == DISP_E_PARAMNOTOPTIONAL) hr = DISP_E_BADPARAMCOUNT;
      continue;
    }
    source[i] = at;
    hr = CoerceArg(lib, p, &params->rgvarg[at], &args[i]);
    if (FAILED(hr) && argErr) *argErr = static_cast<UINT>(at);
  }
  if (FAILED(hr)) {
    cleanup();
    return hr;
  }

  VARIANT ret;
  std::memset(&ret, 0, sizeof ret);
  // instance has to be the interface this type info describes, because the stub receives it with
  // no QueryInterface in between.
  hr = f->stub(static_cast<IUnknown*>(instance), args.data(), &ret);
  if (FAILED(hr)) {
    std::memset(&ret, 0, sizeof ret);
    cleanup();
    // The member's own code goes into scode, while the caller sees DISP_E_EXCEPTION.
    FillException(excepInfo, hr);
    return DISP_E_EXCEPTION;
  }
  for (int i = 0; i < inputs; ++i) {
    if (!(f->params[i].flags & PARAMFLAG_FOUT) || source[i] < 0) continue;
    const HRESULT wb = WriteBack(&params->rgvarg[source[i]], &args[i]);
    // The first failed write-back sets the result and argErr; later outputs are still written.
    // Until then hr keeps the stub's success code, S_FALSE included.
    if (FAILED(wb) && SUCCEEDED(hr)) {
      hr = wb;
      if (argErr) *argErr = static_cast<UINT>(source[i]);
    }
  }
  cleanup();
  // The value moves to the caller without a copy, so ret must not be cleared on this path.
  // Whatever result held before is overwritten without being released, so the caller passes it in
  // empty.
  if (retvalIndex >= 0 && result) {
    *result = ret;
  } else {
    VariantClear(&ret);
    if (result) VariantInit(result);
  }
  return hr;
}

// The table is not copied, so it has to outlive the library object and its type infos.
HRESULT kel::com::CreateTypeLib(const TypeLibTable* table, ITypeLib** lib) {
  if (!table || !lib) return E_INVALIDARG;
  *lib = new (std::nothrow) TypeLibImpl(table, nullptr);
  return *lib ? S_OK : E_OUTOFMEMORY;
}

HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib) {
  if (!file || !lib) return E_INVALIDARG;
  *lib = nullptr;
  HMODULE module = LoadLibraryW(reinterpret_cast<LPCWSTR>(file));
  if (!module) return TYPE_E_CANTLOADLIBRARY;
  // The table is fetched by calling an exported function. A module without that symbol and one
  // that answers null are treated alike: it is unloaded and TYPE_E_CANTLOADLIBRARY is returned.
  auto get = reinterpret_cast<kel::com::TypeLibTableFunction>(GetProcAddress(module, kel::com::kTypeLibTableSymbol));
  const TypeLibTable* table = get ? get() : nullptr;
  if (!table) {
    FreeLibrary(module);
    return TYPE_E_CANTLOADLIBRARY;
  }
  *lib = new (std::nothrow) TypeLibImpl(table, module);
  // The library object takes over the module handle only once it exists; until then each failure
  // path has to unload it here.
  if (!*lib) {
    FreeLibrary(module);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir) {
  if (!lib || !fullPath) return E_INVALIDARG;
  TLIBATTR* attr = nullptr;
  HRESULT hr = lib->GetLibAttr(&attr);
  if (FAILED(hr)) return hr;
  BSTR doc = nullptr;
  lib->GetDocumentation(-1, nullptr, &doc, nullptr, nullptr);
  // The key and the language are taken before ReleaseTLibAttr frees the attributes they come from.
  const std::u16string key = VersionKey(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum);
  const LCID lcid = attr->lcid;
  lib->ReleaseTLibAttr(attr);
  char lcidText[16];
  // The language is a hexadecimal subkey without padding: 0x409 becomes "409" and neutral becomes
  // "0".
  std::snprintf(lcidText, sizeof lcidText, "%x", static_cast<unsigned>(lcid));
  std::u16string lcidKey;
  for (const char* c = lcidText; *c; ++c) lcidKey += static_cast<char16_t>(*c);
  LONG rc = kel::RegSetText(HKEY_CLASSES_ROOT, reinterpret_cast<LPCWSTR>(key.c_str()), nullptr,
                            doc ? std::u16string_view(doc) : std::u16string_view());
  // Freed only after the write, because the string view passed above points into this BSTR.
  SysFreeString(doc);
  const std::u16string win32 = key + u"\\" + lcidKey + u"\\win32";
  // Each write runs only if the earlier ones succeeded, so rc holds the first error, and any error
  // is reported as TYPE_E_REGISTRYACCESS.
  if (rc == ERROR_SUCCESS)
    rc = kel::RegSetText(HKEY_CLASSES_ROOT, reinterpret_cast<LPCWSTR>(win32.c_str()), nullptr, fullPath);
  const std::u16string flagsKey = key + u"\\FLAGS";
  if (rc == ERROR_SUCCESS) rc = kel::RegSetText(HKEY_CLASSES_ROOT, reinterpret_cast<LPCWSTR>(flagsKey.c_str()), nullptr, u"0");
  if (rc == ERROR_SUCCESS && helpDir) {
    const std::u16string helpKey = key + u"\\HELPDIR";
    rc = kel::RegSetText(HKEY_CLASSES_ROOT, reinterpret_cast<LPCWSTR>(helpKey.c_str()), nullptr, helpDir);
  }
  return rc == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

// Removes the whole version with all its languages and platforms, since lcid and syskind are not
// consulted.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
  (void)lcid;
  (void)syskind;
  const std::u16string key = VersionKey(libid, major, minor);
  HKEY probe = nullptr;
  // The probe makes unregistering an unknown version an error before anything is deleted.
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, reinterpret_cast<LPCWSTR>(key.c_str()), 0, KEY_READ, &probe) != ERROR_SUCCESS)
    return TYPE_E_REGISTRYACCESS;
  RegCloseKey(probe);
  if (RegDeleteTreeW(HKEY_CLASSES_ROOT, reinterpret_cast<LPCWSTR>(key.c_str())) != ERROR_SUCCESS)
    return TYPE_E_REGISTRYACCESS;
  // RegDeleteKeyW refuses a key that has subkeys, so the library's key survives while other
  // versions are registered. That refusal is expected, hence the ignored result.
  RegDeleteKeyW(HKEY_CLASSES_ROOT, reinterpret_cast<LPCWSTR>((u"TypeLib\\" + GuidText(libid)).c_str()));  // when empty
  return S_OK;
}

// Looks up exactly the version asked for, with no fallback to a newer minor version. A missing
// entry answers TYPE_E_LIBNOTREGISTERED, whereas a registered path that fails to load gives
// LoadTypeLib's own error.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib) {
  if (!lib) return E_INVALIDARG;
  *lib = nullptr;
  const std::u16string key = VersionKey(libid, major, minor) + u"\\0\\win32";
  (void)lcid;
  std::u16string path;
  if (kel::RegQueryText(HKEY_CLASSES_ROOT, reinterpret_cast<LPCWSTR>(key.c_str()), nullptr, &path) != ERROR_SUCCESS)
    return TYPE_E_LIBNOTREGISTERED;
  return LoadTypeLib(path.c_str(), lib);
}
