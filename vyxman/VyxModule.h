// The server's module: its lock count, its own file, the resource library, and the type
// information of its dual interfaces (read from the server's own file, never from the
// registry, so late binding works in a process that loaded the server by path).
#pragma once

#include "platform/com/TypeLib.h"
#include "platform/win/Module.h"

namespace VyxMan {

// The module lock count: every object and factory holding the server, and LockServer.
void LockModule();
void UnlockModule();
LONG ModuleLockCount();

// The server's own module handle and full path (UTF-16, any length).
HMODULE ModuleInstance();
const char16_t* ModulePath();

// The type information of a dual interface of the library, loaded once per process
// under the module lock; E_FAIL when the library cannot be loaded.
HRESULT GetInterfaceTypeInfo(REFIID iid, ITypeInfo** info);

}  // namespace VyxMan
