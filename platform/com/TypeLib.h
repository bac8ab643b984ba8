// Type information (ITypeLib, ITypeInfo) over constant tables that a generator writes
// from a type library schema, and the late binding built on them (DispInvoke,
// DispGetIDsOfNames).
//
// A type library lives in a module as the exported function KelTypeLibTable, which
// answers its kel::com::TypeLibTable. LoadTypeLib(path) loads the module by path and
// takes that table (TYPE_E_CANTLOADLIBRARY when the module or the symbol is missing);
// RegisterTypeLib writes HKCR\TypeLib\{LIBID}\<major.minor>\0\win32 = the module path,
// which LoadRegTypeLib follows. Paths have no length limit.
//
// Invoke rules (DispInvoke): arguments arrive reversed; a property put takes its value
// as the one named argument DISPID_PROPERTYPUT; DISPATCH_METHOD|DISPATCH_PROPERTYGET
// finds a method or a property get; DISPATCH_PROPERTYPUTREF reaches a put whose value
// is an object, and a put of an object may be asked either way. Missing optional
// arguments (absent, or VT_ERROR with DISP_E_PARAMNOTFOUND) take the schema default.
// Arguments are coerced to the declared type (enumerations as VT_I4), by-reference
// variants are read through, objects are asked for the declared interface; a failed
// coercion answers DISP_E_TYPEMISMATCH (or DISP_E_OVERFLOW) with *argErr the index of
// the argument in rgvarg. [out] arguments that are not the result are written back to
// the caller's by-reference VARIANT. A member that fails answers DISP_E_EXCEPTION with
// the EXCEPINFO filled from the thread's error information (scode = its HRESULT).
#pragma once

#include "platform/com/OleAuto.h"

#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802BL)
#define TYPE_E_CANTLOADLIBRARY ((HRESULT)0x80029C4AL)
#define TYPE_E_LIBNOTREGISTERED ((HRESULT)0x8002801DL)
#define TYPE_E_REGISTRYACCESS ((HRESULT)0x8002801CL)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007L)
#define DISP_E_PARAMNOTOPTIONAL ((HRESULT)0x8002000FL)

typedef LONG MEMBERID;
typedef DWORD HREFTYPE;
#define MEMBERID_NIL DISPID_UNKNOWN

enum TYPEKIND { TKIND_ENUM = 0, TKIND_RECORD, TKIND_MODULE, TKIND_INTERFACE, TKIND_DISPATCH, TKIND_COCLASS, TKIND_ALIAS, TKIND_UNION };
enum INVOKEKIND { INVOKE_FUNC = 1, INVOKE_PROPERTYGET = 2, INVOKE_PROPERTYPUT = 4, INVOKE_PROPERTYPUTREF = 8 };
enum FUNCKIND { FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };
enum CALLCONV { CC_STDCALL = 4 };
enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32, SYS_MAC, SYS_WIN64 };
enum VARKIND { VAR_PERINSTANCE = 0, VAR_STATIC, VAR_CONST, VAR_DISPATCH };

#define TYPEFLAG_FAPPOBJECT 0x1
#define TYPEFLAG_FCANCREATE 0x2
#define TYPEFLAG_FHIDDEN 0x10
#define TYPEFLAG_FDUAL 0x40
#define TYPEFLAG_FNONEXTENSIBLE 0x80
#define TYPEFLAG_FOLEAUTOMATION 0x100
#define TYPEFLAG_FDISPATCHABLE 0x1000

#define FUNCFLAG_FHIDDEN 0x40

#define PARAMFLAG_NONE 0
#define PARAMFLAG_FIN 0x1
#define PARAMFLAG_FOUT 0x2
#define PARAMFLAG_FRETVAL 0x8
#define PARAMFLAG_FOPT 0x10
#define PARAMFLAG_FHASDEFAULT 0x20

#define IMPLTYPEFLAG_FDEFAULT 0x1
#define IMPLTYPEFLAG_FSOURCE 0x2

#define VT_PTR ((VARTYPE)26)
#define VT_USERDEFINED ((VARTYPE)29)

struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;  // VT_PTR: what it points to
    HREFTYPE hreftype;  // VT_USERDEFINED: the type, for GetRefTypeInfo
  };
  VARTYPE vt;
};

struct PARAMDESCEX {
  ULONG cBytes;
  VARIANTARG varDefaultValue;
};

struct PARAMDESC {
  PARAMDESCEX* pparamdescex;  // with PARAMFLAG_FHASDEFAULT
  USHORT wParamFlags;
};

struct ELEMDESC {
  TYPEDESC tdesc;
  PARAMDESC paramdesc;
};

struct FUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  SHORT cParams;
  SHORT cParamsOpt;
  SHORT oVft;  // vtable offset in bytes (slot * pointer size)
  SHORT cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
};

struct VARDESC {
  MEMBERID memid;
  LPOLESTR lpstrSchema;
  VARIANT* lpvarValue;  // VAR_CONST
  ELEMDESC elemdescVar;
  WORD wVarFlags;
  VARKIND varkind;
};

struct TYPEATTR {
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;  // bytes of the vtable (slots * pointer size)
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  TYPEDESC tdescAlias;  // TKIND_ALIAS
};

struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};

struct ITypeLib;

struct ITypeInfo : public IUnknown {
  virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
  virtual HRESULT GetVarDesc(UINT index, VARDESC** desc) = 0;
  // The member's name, then its parameters' names (the value of a put has none).
  virtual HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) = 0;
  virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) = 0;
  virtual HRESULT GetImplTypeFlags(UINT index, INT* flags) = 0;
  // Names compare without case; further names are parameter names (their index).
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
  virtual HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excepInfo, UINT* argErr) = 0;
  // MEMBERID_NIL documents the type itself.
  virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
  virtual void ReleaseVarDesc(VARDESC* desc) = 0;

 protected:
  ~ITypeInfo() = default;
};

struct ITypeLib : public IUnknown {
  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
  virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR** attr) = 0;
  // index -1 documents the library itself.
  virtual HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;

 protected:
  ~ITypeLib() = default;
};

extern const IID IID_ITypeInfo;
extern const IID IID_ITypeLib;

HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib);
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib);
HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir);
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);

// Late binding of an interface described by a type info: instance is the interface
// pointer the type info describes.
HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr);

namespace kel::com {

// The tables a generator writes. Indexes ("ref") count types in library order.
struct ParamEntry {
  const char16_t* name;
  VARTYPE vt;          // VT_I2, VT_I4, VT_BOOL, VT_DATE, VT_BSTR, VT_VARIANT, VT_DISPATCH, VT_UNKNOWN, VT_USERDEFINED
  short ref;           // VT_USERDEFINED: the enumeration, alias or interface
  short indirection;   // pointer levels as declared (an [out] long is 1, an interface 1, an [out] interface 2)
  USHORT flags;        // PARAMFLAG_*
  LONG defaultNumber;  // PARAMFLAG_FHASDEFAULT with a number
  const char16_t* defaultText;  // PARAMFLAG_FHASDEFAULT with a text (null otherwise)
};
// A member's call stub: the interface, the arguments in declaration order already of
// their declared types ([out] ones prepared as empty VARIANTs of that type), and the
// VARIANT of the [retval].
using MemberStub = HRESULT (*)(IUnknown* self, VARIANT* args, VARIANT* result);
struct FuncEntry {
  const char16_t* name;
  DISPID id;
  INVOKEKIND kind;
  short slot;  // vtable slot
  short paramCount;
  const ParamEntry* params;
  WORD flags;  // FUNCFLAG_*
  MemberStub stub;
};
struct ConstEntry {
  const char16_t* name;
  LONG value;
};
struct ImplEntry {
  short ref;
  int flags;  // IMPLTYPEFLAG_*
};
struct TypeEntry {
  TYPEKIND kind;
  const char16_t* name;
  GUID guid;
  const char16_t* help;
  WORD flags;           // TYPEFLAG_*
  const IID* baseIid;   // interfaces: IID_IDispatch or IID_IUnknown
  short funcCount;
  const FuncEntry* funcs;
  short constCount;
  const ConstEntry* consts;
  short aliasRef;       // TKIND_ALIAS: the aliased type
  short implCount;
  const ImplEntry* impls;
};
struct TypeLibTable {
  const char16_t* name;
  GUID libid;
  WORD major;
  WORD minor;
  LCID lcid;
  SYSKIND syskind;
  const char16_t* help;
  short typeCount;
  const TypeEntry* types;
};

// The name of the exported function that answers a module's table.
inline constexpr const char kTypeLibTableSymbol[] = "KelTypeLibTable";
using TypeLibTableFunction = const TypeLibTable* (*)();

// A type library object over a table compiled into the caller (no module loaded).
HRESULT CreateTypeLib(const TypeLibTable* table, ITypeLib** lib);

}  // namespace kel::com
