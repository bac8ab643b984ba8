// OLE Automation basics: BSTR, VARIANT with its coercions, OLE dates, IDispatch and
// the per-thread COM error information (IErrorInfo).
#pragma once

#include "platform/com/ComBase.h"
#include "platform/time/Clock.h"
#include "platform/time/Locale.h"

// ---- BSTR: a length-prefixed, zero-terminated UTF-16 text. A null BSTR is the
// empty text.
typedef OLECHAR* BSTR;
typedef BSTR* LPBSTR;

BSTR SysAllocString(const OLECHAR* text);
// len characters copied from text (zeros when text is null), plus a terminator.
BSTR SysAllocStringLen(const OLECHAR* text, UINT len);
void SysFreeString(BSTR s);
// The number of characters, embedded zeros included; 0 for a null BSTR.
UINT SysStringLen(BSTR s);

// ---- VARIANT
typedef unsigned short VARTYPE;
typedef short VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

// Currency: a 64-bit integer scaled by 10,000.
union CY {
  struct {
    ULONG Lo;
    LONG Hi;
  };
  LONGLONG int64;
};

struct IDispatch;
struct tagVARIANT;
typedef tagVARIANT VARIANT;
typedef tagVARIANT VARIANTARG;
typedef VARIANT* LPVARIANT;
typedef VARIANT* LPVARIANTARG;

struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    DATE date;
    CY cyVal;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    LONGLONG* pllVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    DATE* pdate;
    CY* pcyVal;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    void* byref;
    CHAR* pcVal;
    USHORT* puiVal;
    ULONG* pulVal;
    ULONGLONG* pullVal;
    INT* pintVal;
    UINT* puintVal;
  };
};

#define V_VT(v) ((v)->vt)
#define V_ISBYREF(v) (((v)->vt & VT_BYREF) != 0)
#define V_I2(v) ((v)->iVal)
#define V_I4(v) ((v)->lVal)
#define V_I8(v) ((v)->llVal)
#define V_UI1(v) ((v)->bVal)
#define V_R8(v) ((v)->dblVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_DATE(v) ((v)->date)
#define V_BSTR(v) ((v)->bstrVal)
#define V_BSTRREF(v) ((v)->pbstrVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_VARIANTREF(v) ((v)->pvarVal)

// Flags of VariantChangeType.
#define VARIANT_NOVALUEPROP 0x01  // do not ask an object for its value property
#define VARIANT_ALPHABOOL 0x02    // a boolean becomes "True"/"False" rather than "-1"/"0"
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_LOCALBOOL 0x10

void VariantInit(VARIANTARG* v);
// Frees what the VARIANT owns (BSTR, object reference) and makes it VT_EMPTY.
// DISP_E_BADVARTYPE for a type this layer does not know (arrays included).
HRESULT VariantClear(VARIANTARG* v);
// dest is cleared first; BSTRs are copied, objects AddRef'd; by-reference values
// are copied as references.
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src);
// As VariantCopy, with a by-reference source copied as the value it points to.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src);
// Coerces src to the type vt into dest (dest may be src). The scalar types, BSTR,
// DATE and BOOL convert among each other as Automation does: numbers round half
// to even, out-of-range values give DISP_E_OVERFLOW, text that is not a number or
// date gives DISP_E_TYPEMISMATCH, as do VT_NULL and objects without a value
// property. VT_CY converts as a number; VT_DECIMAL and arrays are not supported
// (DISP_E_BADVARTYPE). Texts are read and written in the invariant English form: "." as
// decimal point, dates as "M/D/YYYY h:mm:ss AM" (ISO "YYYY-MM-DD hh:mm:ss" is read
// too).
HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt);

// ---- OLE dates: days since 1899-12-30; the fraction is the time of day, taken as
// a positive part also for dates before 1899-12-30. Both give FALSE outside the
// years 100 to 9999. The time is rounded to the second.

// ---- IDispatch: late-bound access to an object's members by name and number.
typedef LONG DISPID;
typedef DWORD LCID;
#define DISPID_VALUE 0
#define DISPID_UNKNOWN (-1)
#define DISPID_PROPERTYPUT (-3)
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

struct DISPPARAMS {
  VARIANTARG* rgvarg;  // arguments in reverse order
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

struct ITypeInfo;  // type information comes with the object model's type library

struct IDispatch : public IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excepInfo, UINT* argErr) = 0;

 protected:
  ~IDispatch() = default;
};
typedef IDispatch* LPDISPATCH;

extern const IID IID_IDispatch;

// ---- COM error information: one current error info per thread.
struct IErrorInfo : public IUnknown {
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;

 protected:
  ~IErrorInfo() = default;
};

struct ICreateErrorInfo : public IUnknown {
  virtual HRESULT SetGUID(REFGUID guid) = 0;
  virtual HRESULT SetSource(LPOLESTR source) = 0;
  virtual HRESULT SetDescription(LPOLESTR description) = 0;
  virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
  virtual HRESULT SetHelpContext(DWORD helpContext) = 0;

 protected:
  ~ICreateErrorInfo() = default;
};

extern const IID IID_IErrorInfo;
extern const IID IID_ICreateErrorInfo;

// A new, empty error-info object; it answers both IErrorInfo and ICreateErrorInfo.
HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// Makes info (may be null) the calling thread's current error info, replacing any
// earlier one. reserved must be 0.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Hands the thread's current error info to the caller (who releases it) and clears
// it; S_FALSE with a null pointer when there is none.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

// ---- Which interfaces of an object report errors through the error information.
struct ISupportErrorInfo : public IUnknown {
  // S_OK when the interface riid sets error information on failure, else S_FALSE.
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};
extern const IID IID_ISupportErrorInfo;

// ---- Running objects of this process (the running object table kept in process).
#define ACTIVEOBJECT_STRONG 0x0
#define ACTIVEOBJECT_WEAK 0x1
#define MK_E_UNAVAILABLE ((HRESULT)0x800401E3L)
// Registers the object as the running object of its class: a strong registration holds
// a reference until RevokeActiveObject. *registration is the cookie (never 0).
HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* registration);
HRESULT RevokeActiveObject(DWORD registration, void* reserved);
// The first registered running object of the class (a new reference), or
// MK_E_UNAVAILABLE.
HRESULT GetActiveObject(REFCLSID clsid, void* reserved, IUnknown** object);
// An in-process object runs already: S_OK.
HRESULT OleRun(IUnknown* object);
