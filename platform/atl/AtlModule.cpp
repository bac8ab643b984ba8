/*
 * Implements the start and end of the module objects and a process-wide table of message loops,
 * keyed by module and thread id. CAppModule::Init records the calling thread as the main one
 * before the base Init stores the module's data. Loops are added, found and removed under one
 * mutex, and both Term and the destructor drop the module's remaining entries. The table holds
 * plain pointers, so a loop has to be removed before it is destroyed.
 */
#include "platform/atl/AtlModule.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <utility>

#include "platform/kernel/Kernel.h"
#include "platform/win/Module.h"

CComModule* _pModule = nullptr;

namespace {

// The message loops of every application module, by module and thread.
struct Loops {
  std::mutex m;
  std::map<std::pair<const CAppModule*, DWORD>, WTL::CMessageLoop*> byThread;
};

// Allocated once and never freed, so a module with static lifetime can still use the table and its
// mutex from its destructor at process exit.
Loops& L() {
  static Loops* loops = new Loops;
  return *loops;
}

void ForgetLoops(const CAppModule* module) {
  Loops& l = L();
  std::lock_guard<std::mutex> lock(l.m);
  for (auto it = l.byThread.begin(); it != l.byThread.end();)
    it = it->first.first == module ? l.byThread.erase(it) : std::next(it);
}

}  // namespace

CAtlBaseModule::CAtlBaseModule() : CAtlBaseModule(GetModuleHandleW(nullptr)) {}

CAtlBaseModule::CAtlBaseModule(HINSTANCE instance) : m_hInst(instance), m_hInstResource(instance) {}

HRESULT CComModule::Init(_ATL_OBJMAP_ENTRY* objectMap, HINSTANCE instance, const GUID* libraryId) {
  m_pObjMap = objectMap;
  m_hInst = instance;
  m_libid = libraryId ? *libraryId : GUID_NULL;
  m_initialized = true;
  if (!_pModule) _pModule = this;
  return S_OK;
}

void CComModule::Term() {
  m_initialized = false;
  m_pObjMap = nullptr;
}

HRESULT CAppModule::Init(_ATL_OBJMAP_ENTRY* objectMap, HINSTANCE instance, const GUID* libraryId) {
  m_dwMainThreadID = static_cast<DWORD>(syscall(SYS_gettid));
  return CComModule::Init(objectMap, instance, libraryId);
}

void CAppModule::Term() {
  CComModule::Term();
  m_dwMainThreadID = 0;
  ForgetLoops(this);
}

CAppModule::~CAppModule() { ForgetLoops(this); }

BOOL CAppModule::AddMessageLoop(WTL::CMessageLoop* pMsgLoop) {
  if (!pMsgLoop) return FALSE;
  Loops& l = L();
  std::lock_guard<std::mutex> lock(l.m);
  // emplace leaves an existing entry untouched, so a second loop for the same thread is refused
  // and the first stays registered.
  return l.byThread.emplace(std::make_pair(this, GetCurrentThreadId()), pMsgLoop).second ? TRUE : FALSE;
}

BOOL CAppModule::RemoveMessageLoop() {
  Loops& l = L();
  std::lock_guard<std::mutex> lock(l.m);
  return l.byThread.erase(std::make_pair(this, GetCurrentThreadId())) ? TRUE : FALSE;
}

WTL::CMessageLoop* CAppModule::GetMessageLoop(DWORD dwThreadID) const {
  Loops& l = L();
  std::lock_guard<std::mutex> lock(l.m);
  auto it = l.byThread.find(std::make_pair(this, dwThreadID ? dwThreadID : GetCurrentThreadId()));
  return it == l.byThread.end() ? nullptr : it->second;
}
