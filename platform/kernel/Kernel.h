// Win32 kernel objects with the platform's semantics: handles, mutexes, events,
// semaphores, waits on one or several objects, named file mappings, threads,
// critical sections, the tick count and sleeping.
//
// Named objects belong to the user: they live in the per-user runtime folder
// (kel::RuntimeFolder(), mode 0700; files 0600) and are shared by every process of
// the user that uses the same folder. One name space holds the names of mutexes,
// events, semaphores and file mappings; names are case-sensitive, a "Local\" or
// "Global\" prefix is ignored. A named object lives while any process holds a handle
// to it (or owns it, or maps a view of it); a process that dies releases its part
// at once, so nothing is left behind by a crash: a mutex it owned is reported as
// abandoned (WAIT_ABANDONED) to the next owner, and its names disappear.
//
// Failures set the thread's last error (GetLastError), as on the platform.
#pragma once

#include <pthread.h>

#include "platform/win/WinTypes.h"

#ifndef WINAPI
#define WINAPI
#endif

// Results and limits of the waits.
#define WAIT_ABANDONED_0 0x00000080L
#define MAXIMUM_WAIT_OBJECTS 64
#define STILL_ACTIVE 259L

// Access rights (accepted; every object of the user grants them all).
#define SYNCHRONIZE 0x00100000L
#define MUTEX_MODIFY_STATE 0x0001
#define MUTEX_ALL_ACCESS 0x1F0001
#define EVENT_MODIFY_STATE 0x0002
#define EVENT_ALL_ACCESS 0x1F0003
#define SEMAPHORE_MODIFY_STATE 0x0002
#define SEMAPHORE_ALL_ACCESS 0x1F0003

// File mappings.
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0xF001F

// Threads.
#define CREATE_SUSPENDED 0x00000004
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

// Error codes of this layer.
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_INVALID_NAME 123L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_NOT_OWNER 288L
#define ERROR_TOO_MANY_POSTS 298L
#define ERROR_INVALID_ADDRESS 487L
#define ERROR_MAPPED_ALIGNMENT 1132L
#define ERROR_NO_SYSTEM_RESOURCES 1450L
#define ERROR_TIMEOUT 1460L

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID param);

// Handles.
BOOL CloseHandle(HANDLE h);

// Mutexes. A mutex is owned by a thread and may be entered again by its owner
// (each wait that acquires it needs one ReleaseMutex). When the owning thread ends,
// or its process dies, without releasing it, the next wait that acquires it returns
// WAIT_ABANDONED (WAIT_ABANDONED_0 + i). Creating an existing named mutex opens it,
// sets ERROR_ALREADY_EXISTS and ignores bInitialOwner.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL bInitialOwner, LPCWSTR name);
HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name);
BOOL ReleaseMutex(HANDLE h);

// Events: manual reset (stays signalled until ResetEvent) or auto reset (a wait
// that is satisfied resets it; one SetEvent releases one waiter).
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL bManualReset, BOOL bInitialState, LPCWSTR name);
HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name);
BOOL SetEvent(HANDLE h);
BOOL ResetEvent(HANDLE h);

// Semaphores.
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount, LPCWSTR name);
HANDLE OpenSemaphoreW(DWORD access, BOOL inherit, LPCWSTR name);
BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LONG* previousCount);

// Waits. Time-outs in milliseconds or INFINITE. WaitForMultipleObjects with
// bWaitAll acquires all objects at once or none; otherwise it returns the lowest
// index of a signalled object. At most MAXIMUM_WAIT_OBJECTS handles.
DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL bWaitAll, DWORD milliseconds);

// File mappings backed by memory (hFile INVALID_HANDLE_VALUE); named ones are shared
// by the user's processes. A mapping lives while a handle or a view of it exists.
HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name);
HANDLE OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name);
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID address);

// What VirtualQuery tells of an address inside a view of a file mapping: the view's
// start and the bytes from the address's page to the view's end (whole pages).
// Addresses outside every view give 0 (ERROR_INVALID_ADDRESS).
struct MEMORY_BASIC_INFORMATION {
  LPVOID BaseAddress;
  LPVOID AllocationBase;
  DWORD AllocationProtect;
  SIZE_T RegionSize;
  DWORD State;
  DWORD Protect;
  DWORD Type;
};
#define MEM_COMMIT 0x1000
#define MEM_MAPPED 0x40000
SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* info, SIZE_T length);

// Time.
DWORD GetTickCount();          // milliseconds of a steady clock, wrapping at 2^32
ULONGLONG GetTickCount64();    // the same clock, not wrapping
void Sleep(DWORD milliseconds);

// Identities. Thread ids are the system's thread ids (unique among running threads).
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// Threads. The handle is signalled when the thread has ended; its exit code is the
// start routine's result. CREATE_SUSPENDED starts it suspended until ResumeThread.
// There is no TerminateThread: threads end by returning from their routine.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID param,
                    DWORD flags, DWORD* threadId);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
DWORD GetThreadId(HANDLE thread);
// Suspension counts as on the platform; (DWORD)-1 on failure. Only threads made by
// CreateThread can be suspended. A suspended thread stops wherever it is, locks
// included, so this is for debugging-style uses only.
DWORD SuspendThread(HANDLE thread);
DWORD ResumeThread(HANDLE thread);
// Priorities map to the thread's nice value relative to the process (IDLE to the
// idle scheduling class); raising above normal may need privileges.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);

// Processes. A process handle is signalled when the process has ended. Processes
// this one started (kel::shell::Launcher::StartProcess) give their exit code, or
// (DWORD)-1 when a signal ended them; OpenProcess opens any running process of the
// same user (another user's: ERROR_ACCESS_DENIED; none: ERROR_INVALID_PARAMETER),
// whose exit code is only known while it runs (STILL_ACTIVE): afterwards
// GetExitCodeProcess fails with ERROR_NOT_SUPPORTED unless this process started it.
#define PROCESS_TERMINATE 0x0001
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
DWORD GetProcessId(HANDLE process);

// How the program was asked to show its first window: the starter's show command
// (kel::shell::StartOptions::showCommand) arrives in the environment variable
// KELMIR_SHOWCMD; with it, dwFlags has STARTF_USESHOWWINDOW and wShowWindow the SW_
// value. Other fields are zero.
#define STARTF_USESHOWWINDOW 0x00000001
struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
};
typedef STARTUPINFOW* LPSTARTUPINFOW;
void GetStartupInfoW(LPSTARTUPINFOW info);
inline void GetStartupInfo(LPSTARTUPINFOW info) { GetStartupInfoW(info); }

// Critical sections: recursive locks within a process.
struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;
void InitializeCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);

// The names without the W suffix, as code written for the platform calls them.
inline HANDLE CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL owner, LPCWSTR name) { return CreateMutexW(sa, owner, name); }
inline HANDLE OpenMutex(DWORD access, BOOL inherit, LPCWSTR name) { return OpenMutexW(access, inherit, name); }
inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL manual, BOOL initial, LPCWSTR name) {
  return CreateEventW(sa, manual, initial, name);
}
inline HANDLE OpenEvent(DWORD access, BOOL inherit, LPCWSTR name) { return OpenEventW(access, inherit, name); }
inline HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG initial, LONG maximum, LPCWSTR name) {
  return CreateSemaphoreW(sa, initial, maximum, name);
}
inline HANDLE OpenSemaphore(DWORD access, BOOL inherit, LPCWSTR name) { return OpenSemaphoreW(access, inherit, name); }
inline HANDLE CreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD high, DWORD low,
                                LPCWSTR name) {
  return CreateFileMappingW(file, sa, protect, high, low, name);
}
inline HANDLE OpenFileMapping(DWORD access, BOOL inherit, LPCWSTR name) { return OpenFileMappingW(access, inherit, name); }
