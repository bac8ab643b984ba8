// Active Scripting: the interfaces between a script engine and its host, as hosts
// call them. The engine for report scripts registers itself under the class id of the
// VBScript engine (CLSID_VBScript), so a host creates it as it would on Windows.
#pragma once

#include "platform/com/OleAuto.h"

// Only pointers to this type pass through GetItemInfo, so a forward declaration is enough here.
struct ITypeInfo;

// The numbers do not follow the order of an engine's life: INITIALIZED is 5, yet an engine reaches
// it before STARTED, which is 1. Test states for equality, not with less-than or greater-than.
typedef enum tagSCRIPTSTATE {
  SCRIPTSTATE_UNINITIALIZED = 0,
  SCRIPTSTATE_STARTED = 1,
  SCRIPTSTATE_CONNECTED = 2,
  SCRIPTSTATE_DISCONNECTED = 3,
  SCRIPTSTATE_CLOSED = 4,
  SCRIPTSTATE_INITIALIZED = 5,
} SCRIPTSTATE;

typedef enum tagSCRIPTTHREADSTATE {
  SCRIPTTHREADSTATE_NOTINSCRIPT = 0,
  SCRIPTTHREADSTATE_RUNNING = 1,
} SCRIPTTHREADSTATE;

typedef DWORD SCRIPTTHREADID;
// The three special ids count down from the top of DWORD: 0xFFFFFFFF, 0xFFFFFFFE and 0xFFFFFFFD.
// An engine must not hand out these values as ids of real threads.
#define SCRIPTTHREADID_CURRENT ((SCRIPTTHREADID)-1)
#define SCRIPTTHREADID_BASE ((SCRIPTTHREADID)-2)
#define SCRIPTTHREADID_ALL ((SCRIPTTHREADID)-3)

// AddNamedItem flags.
#define SCRIPTITEM_ISVISIBLE 0x00000002
// Each flag is a bit of its own, so a host joins them with |: visible and source together give
// 0x6.
#define SCRIPTITEM_ISSOURCE 0x00000004
#define SCRIPTITEM_GLOBALMEMBERS 0x00000008
#define SCRIPTITEM_ISPERSISTENT 0x00000040
#define SCRIPTITEM_CODEONLY 0x00000200
#define SCRIPTITEM_NOCODE 0x00000400
// GetItemInfo requests.
#define SCRIPTINFO_IUNKNOWN 0x00000001
// The requests are bits too; a returnMask of 0x3 asks for both the object and its type information
// in one call.
#define SCRIPTINFO_ITYPEINFO 0x00000002
// ParseScriptText flags.
#define SCRIPTTEXT_DELAYEXECUTION 0x00000001
#define SCRIPTTEXT_ISVISIBLE 0x00000002
#define SCRIPTTEXT_ISEXPRESSION 0x00000020
#define SCRIPTTEXT_ISPERSISTENT 0x00000040

// The top bit is set, so FAILED holds for this value.
#define TYPE_E_ELEMENTNOTFOUND_AS ((HRESULT)0x8002802BL)

// The engine hands this object to the site's OnScriptError; a site that keeps it after that call
// needs its own reference.
struct IActiveScriptError : public IUnknown {
  virtual HRESULT GetExceptionInfo(EXCEPINFO* excepInfo) = 0;
  virtual HRESULT GetSourcePosition(DWORD* sourceContext, ULONG* lineNumber, LONG* charPosition) = 0;
  virtual HRESULT GetSourceLineText(BSTR* sourceLine) = 0;

 protected:
  // Protected and not virtual: deleting through an interface pointer does not compile, so Release
  // is the way to let go, and the destructor adds no entry to the table of virtual functions.
  ~IActiveScriptError() = default;
};

// The host implements this side and the engine calls it. The order of the functions is the binary
// contract with the engine, so none may be moved, inserted or removed.
struct IActiveScriptSite : public IUnknown {
  virtual HRESULT GetLCID(LCID* lcid) = 0;
  // The name is one the host gave earlier to AddNamedItem. The returnMask tells which of the two
  // out pointers the engine wants filled.
  virtual HRESULT GetItemInfo(LPCOLESTR name, DWORD returnMask, IUnknown** item, ITypeInfo** typeInfo) = 0;
  virtual HRESULT GetDocVersionString(BSTR* version) = 0;
  virtual HRESULT OnScriptTerminate(const VARIANT* result, const EXCEPINFO* excepInfo) = 0;
  virtual HRESULT OnStateChange(SCRIPTSTATE state) = 0;
  virtual HRESULT OnScriptError(IActiveScriptError* error) = 0;
  virtual HRESULT OnEnterScript() = 0;
  virtual HRESULT OnLeaveScript() = 0;

 protected:
  ~IActiveScriptSite() = default;
};

struct IActiveScriptSiteWindow : public IUnknown {
  virtual HRESULT GetWindow(HWND* window) = 0;
  virtual HRESULT EnableModeless(BOOL enable) = 0;

 protected:
  ~IActiveScriptSiteWindow() = default;
};

// The engine's side of the same contract, with the same fixed order of functions. A host sets the
// site before it adds items or runs code, as the engine resolves names through that site.
struct IActiveScript : public IUnknown {
  virtual HRESULT SetScriptSite(IActiveScriptSite* site) = 0;
  virtual HRESULT GetScriptSite(REFIID riid, void** site) = 0;
  virtual HRESULT SetScriptState(SCRIPTSTATE state) = 0;
  virtual HRESULT GetScriptState(SCRIPTSTATE* state) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT AddNamedItem(LPCOLESTR name, DWORD flags) = 0;
  virtual HRESULT AddTypeLib(REFGUID libid, DWORD major, DWORD minor, DWORD flags) = 0;
  virtual HRESULT GetScriptDispatch(LPCOLESTR itemName, IDispatch** dispatch) = 0;
  virtual HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID* threadId) = 0;
  virtual HRESULT GetScriptThreadID(DWORD win32ThreadId, SCRIPTTHREADID* threadId) = 0;
  virtual HRESULT GetScriptThreadState(SCRIPTTHREADID threadId, SCRIPTTHREADSTATE* state) = 0;
  virtual HRESULT InterruptScriptThread(SCRIPTTHREADID threadId, const EXCEPINFO* excepInfo, DWORD flags) = 0;
  virtual HRESULT Clone(IActiveScript** script) = 0;

 protected:
  ~IActiveScript() = default;
};

// The same engine object answers this interface through QueryInterface; it takes the source text,
// while IActiveScript controls state and items.
struct IActiveScriptParse : public IUnknown {
  virtual HRESULT InitNew() = 0;
  virtual HRESULT AddScriptlet(LPCOLESTR defaultName, LPCOLESTR code, LPCOLESTR itemName, LPCOLESTR subItemName,
                               LPCOLESTR eventName, LPCOLESTR delimiter, DWORD sourceContextCookie,
                               ULONG startingLineNumber, DWORD flags, BSTR* name, EXCEPINFO* excepInfo) = 0;
  virtual HRESULT ParseScriptText(LPCOLESTR code, LPCOLESTR itemName, IUnknown* context, LPCOLESTR delimiter,
                                  DWORD sourceContextCookie, ULONG startingLineNumber, DWORD flags, VARIANT* result,
                                  EXCEPINFO* excepInfo) = 0;

 protected:
  ~IActiveScriptParse() = default;
};

// As inline constants these ids have one definition in the whole program, however many files
// include the header. The first two differ only in the last digit of the first field.
inline const IID IID_IActiveScript = {0xBB1A2AE1, 0xA4F9, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
inline const IID IID_IActiveScriptParse = {0xBB1A2AE2, 0xA4F9, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
inline const IID IID_IActiveScriptSite = {0xDB01A1E3, 0xA42B, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
inline const IID IID_IActiveScriptSiteWindow = {0xD10F6761, 0x83E9, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
inline const IID IID_IActiveScriptError = {0xEAE1BA61, 0xA4ED, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
// The class under which the report scripts' engine is registered.
inline const CLSID CLSID_VBScript = {0xB54F3741, 0x5B07, 0x11CF, {0xA4, 0xB0, 0x00, 0xAA, 0x00, 0x4A, 0x55, 0xE8}};
