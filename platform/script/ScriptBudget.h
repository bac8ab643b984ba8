// The report script engine's own interface beside Active Scripting: the budget of a
// run. A script that runs more statements and loop passes than the budget's steps, or
// longer than its milliseconds, stops with a script error (E_ABORT); one whose values
// together would take more memory than the budget's bytes stops with E_OUTOFMEMORY.
// On Error Resume Next passes over neither. Defaults: 200,000,000 steps, 30,000 ms,
// 512 MiB.
#pragma once

#include "platform/com/ActivScp.h"

struct IScriptBudget : public IUnknown {
  virtual HRESULT SetBudget(ULONGLONG steps, ULONG milliseconds, ULONGLONG memoryBytes) = 0;

 protected:
  ~IScriptBudget() = default;
};

inline const IID IID_IScriptBudget = {0x5d1e8a40, 0x3b7c, 0x4f52, {0x9a, 0x61, 0x2e, 0x0b, 0x7d, 0x41, 0xc3, 0x18}};

// The error numbers the engine hands to OnScriptError in EXCEPINFO::scode: a language
// error n is 0x800A0000 | n; a failed member call keeps its own HRESULT.
#define OLESCRIPT_E_SYNTAX ((HRESULT)0x80020101L)
#define SCRIPT_E_REPORTED ((HRESULT)0x80020101L)
