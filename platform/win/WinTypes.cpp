/*
 * Keeps one last-error value per thread, starting at 0, plus GUID_NULL.
 */
#include "platform/win/WinTypes.h"

const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace {
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD err) { t_lastError = err; }
