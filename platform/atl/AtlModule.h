// The module objects of a COM-hosting library or program: the base module (the
// module's instance handle and the handle its resources are loaded from), the COM
// module (lock count, initialisation) and the application module over it (records
// the main thread). One process-wide pointer names the current COM module.
#pragma once

#include <atomic>

#include "platform/com/ComBase.h"

// An entry of a COM module's object map (the classes a server offers); the map is
// passed through Init and kept for the class-factory layer.
struct _ATL_OBJMAP_ENTRY;

namespace WTL {
class CMessageLoop;
}

class CAtlBaseModule {
 public:
  // The module's instance handle; the resource handle starts out the same.
  // Without a handle: the program.
  CAtlBaseModule();
  explicit CAtlBaseModule(HINSTANCE instance);
  CAtlBaseModule(const CAtlBaseModule&) = delete;
  CAtlBaseModule& operator=(const CAtlBaseModule&) = delete;

  HINSTANCE GetModuleInstance() const { return m_hInst; }
  HINSTANCE GetResourceInstance() const { return m_hInstResource.load(); }
  // Replaces the resource handle (an interlocked exchange) and returns the old one.
  HINSTANCE SetResourceInstance(HINSTANCE instance) { return m_hInstResource.exchange(instance); }

  HINSTANCE m_hInst;

 private:
  std::atomic<HINSTANCE> m_hInstResource;
};

class CComModule {
 public:
  CComModule() = default;
  virtual ~CComModule() = default;
  CComModule(const CComModule&) = delete;
  CComModule& operator=(const CComModule&) = delete;

  // Records the object map, the instance and the type library id. The first module
  // initialised in a process becomes the current one when there is none yet.
  HRESULT Init(_ATL_OBJMAP_ENTRY* objectMap, HINSTANCE instance, const GUID* libraryId = nullptr);
  void Term();

  virtual LONG Lock() { return ++m_nLockCnt; }
  virtual LONG Unlock() { return --m_nLockCnt; }
  virtual LONG GetLockCount() { return m_nLockCnt.load(); }

  HINSTANCE GetModuleInstance() const { return m_hInst; }
  const GUID& GetTypeLibraryId() const { return m_libid; }
  _ATL_OBJMAP_ENTRY* GetObjectMap() const { return m_pObjMap; }
  bool IsInitialized() const { return m_initialized; }

 protected:
  std::atomic<LONG> m_nLockCnt{0};
  HINSTANCE m_hInst = nullptr;
  GUID m_libid = GUID_NULL;
  _ATL_OBJMAP_ENTRY* m_pObjMap = nullptr;
  bool m_initialized = false;
};

// The application module: a COM module that also knows the process's main thread
// and the message loop of each UI thread.
class CAppModule : public CComModule {
 public:
  ~CAppModule() override;
  HRESULT Init(_ATL_OBJMAP_ENTRY* objectMap, HINSTANCE instance, const GUID* libraryId = nullptr);
  void Term();
  DWORD m_dwMainThreadID = 0;

  // Registers the calling thread's message loop; FALSE when it has one already.
  BOOL AddMessageLoop(WTL::CMessageLoop* pMsgLoop);
  // Forgets the calling thread's message loop; FALSE when it has none.
  BOOL RemoveMessageLoop();
  // The message loop registered for the thread (the calling one by default).
  WTL::CMessageLoop* GetMessageLoop(DWORD dwThreadID = 0) const;
};

// The current COM module of the process (null until a module is initialised or
// a library sets it).
extern CComModule* _pModule;
