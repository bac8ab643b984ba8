// The call channel's byte layout, defined once: the names of its kernel objects, the
// 5120-byte call block, its 8-byte header and every payload (the 40-byte
// background-task record, the 12-byte change notice, the long, the string), with the
// functions that write and read them byte by byte (little-endian, 32-bit fields).
// The client (kelmirshare/services/QuandelCall), the background manager's server
// (quandel/CallServer) and the update program compile this one header, so that the
// two sides can never disagree on an offset.
//
// Block:
//   0     extrasize   payload bytes behind the header
//   4     call code   request 1..11; an answer has 0x10000 added
//   8     payload     (extrasize bytes)
//   5112  request tag (nonzero, chosen by the caller; see below)
//   5116  caller's process id
//
// Request tag: a caller writes its request with a tag unique within its process and
// its process id; the server marks the tag as taken (kTagClaimed) before it writes
// an answer value and as answered (kTagAnswered) when it is done. A caller accepts
// only the answer whose tag and process id are its own, so a late answer to a request
// that already timed out is never read as the answer of the next one. A tag of 0
// means "no request waiting": a caller that gives up withdraws its tag.
//
// Background-task record (payload offsets):
//   0 operation  4 task type  8 theme id  12 item id (-1 whole theme)
//   16 argument  (execute: passed to the task; exists: the selector)
//   20 reserved  24 8 bytes: add: the repeat interval in days (64-bit float);
//                lock: the lock operation in the low 4 bytes
//   32 priority  36 reserved
// Change notice: 0 kind, 4 theme id, 8 item id.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/win/WinTypes.h"

namespace Quandel {

// Kernel object names (plain names, per user).
inline constexpr const WCHAR* kCallFileDataName = u"QelQuandelCallFileData";
inline constexpr const WCHAR* kCallLockName = u"QelQuandelCallLock";
inline constexpr const WCHAR* kCallEventName = u"QelQuandelCallEvent";
inline constexpr const WCHAR* kCallAnswerEventName = u"QelQuandelCallAnswerEvent";
inline constexpr const WCHAR* kCallStartEventName = u"QelQuandelCallStart";
// The window class of the background manager's frame.
inline constexpr const WCHAR* kManagerFrameClass = u"QEL_ThemeFrame";

inline constexpr DWORD kCallBlockSize = 5120;
inline constexpr DWORD kHeaderSize = 8;
inline constexpr DWORD kPayloadOffset = 8;
inline constexpr DWORD kTagOffset = 5112;
inline constexpr DWORD kPidOffset = 5116;
// Largest payload that fits before the tag.
inline constexpr DWORD kMaxExtraSize = kTagOffset - kPayloadOffset;
// A string's byte length must stay below this (at most 1279 characters).
inline constexpr DWORD kMaxStringBytes = 2560;

// Request tags: the caller uses the low 30 bits (never 0); the server adds these.
inline constexpr DWORD kTagMask = 0x3FFFFFFF;
inline constexpr DWORD kTagClaimed = 0x40000000;
inline constexpr DWORD kTagAnswered = 0x80000000;

// Call codes.
enum CallCode : LONG {
  ccRegWnd = 1,
  ccUnRegWnd = 2,
  ccAutogroom = 3,
  ccShow = 4,
  ccOnlineSupport = 5,
  ccShowSyncNeeded = 6,
  ccShowTheme = 7,
  ccGetState = 8,
  ccSetState = 9,
  ccNotifyChanged = 10,
  ccShowQelQmlFile = 11,
};
inline constexpr LONG kAnswerBit = 0x10000;
inline constexpr LONG kCodeMask = 0xFFF;

// Background-task operations.
enum AutogroomOperation : LONG {
  agoExecute = 1,
  agoLock = 2,
  agoExists = 3,
  agoAdd = 4,
  agoRemove = 5,
};

// Task types the clients send (the task manager knows more; others pass unchanged).
enum TaskType : LONG {
  ttUpdateURL = 1,
  ttExportFolders = 3,
  ttRebuildZD = 4,
  ttSync = 5,
  ttReleaseML = 6,
  ttFetchML = 7,
  ttSyncOutl = 10,
  ttMarkDiscTopic = 12,
  ttMarkBrokenLinks = 13,
  ttLocalSync = 16,
  ttRestoreArticle = 19,
  ttFindProblematic1 = 22,
  ttFindProblematic2 = 23,
  ttFindProblematic3 = 24,
  ttSyncThemeGetAll = 25,
};

enum TaskPriority : LONG {
  tpNormal = 10,
  tpUrgent = 15,
};

enum LockTasksOperationType : LONG {
  ltoLock = 1,
  ltoUnlock = 2,
  ltoRemoveLock = 3,
};

// Bit set: 1 running now, 2 waiting in the queue, 3 either.
enum IsExistTaskType : LONG {
  ietRunning = 1,
  ietQueued = 2,
  ietAny = 3,
};

enum ChangedItemType : LONG {
  citRead = 1,
  citDelete = 2,
  citUpdate = 3,
  citSyncNeedState = 4,
  citThemeUsed = 5,
};

// Bit 1 (value 2) means online.
enum KelmirWorkingState : LONG {
  kwsNone = 0,
  kwsOffline = 1,
  kwsOnline = 2,
};

struct CallInitParam {
  LONG extrasize = 0;
  LONG code = 0;
};

struct CallAutogroomInitParam {
  LONG operation = 0;
  LONG taskType = 0;
  LONG themeId = 0;
  LONG itemId = 0;
  LONG argument = 0;       // execute: the task's argument; exists: the selector
  double interval = 0.0;   // add: repeat interval in days (offset 24)
  LONG lockOperation = 0;  // lock: low 4 bytes of offset 24
  LONG priority = 0;
};

struct CallNotifyChangedItemInitParam {
  LONG kind = 0;
  LONG themeId = 0;
  LONG itemId = 0;
};

inline constexpr DWORD kAutogroomRecordSize = 40;
inline constexpr DWORD kNotifyRecordSize = 12;
inline constexpr DWORD kLongSize = 4;

static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4, "the block's fields are 32-bit");
static_assert(sizeof(double) == 8, "the interval is a 64-bit float");
static_assert(kTagOffset + 8 == kCallBlockSize, "tag and process id close the block");

// Little-endian field access on a byte buffer.
inline void PutLong(BYTE* p, LONG v) {
  DWORD u = static_cast<DWORD>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(u >> (8 * i));
}
inline LONG GetLongAt(const BYTE* p) {
  DWORD u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<DWORD>(p[i]) << (8 * i);
  return static_cast<LONG>(u);
}
inline void PutDouble(BYTE* p, double v) {
  ULONGLONG u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<BYTE>(u >> (8 * i));
}
inline double GetDoubleAt(const BYTE* p) {
  ULONGLONG u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<ULONGLONG>(p[i]) << (8 * i);
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}

// A window handle travels as a long (handles are 32-bit values).
inline LONG WndToLong(HWND h) { return static_cast<LONG>(static_cast<DWORD>(reinterpret_cast<uintptr_t>(h))); }
inline HWND LongToWnd(LONG v) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<DWORD>(v))); }

inline void EncodeHeader(const CallInitParam& h, BYTE* out) {
  PutLong(out, h.extrasize);
  PutLong(out + 4, h.code);
}
inline CallInitParam DecodeHeader(const BYTE* in) { return {GetLongAt(in), GetLongAt(in + 4)}; }

// The 40 bytes of a record. Offset 24 carries what the operation reads: the
// interval for an add, the lock operation for a lock, 0 otherwise; reserved fields 0.
inline void EncodeAutogroom(const CallAutogroomInitParam& r, BYTE* out) {
  std::memset(out, 0, kAutogroomRecordSize);
  PutLong(out + 0, r.operation);
  PutLong(out + 4, r.taskType);
  PutLong(out + 8, r.themeId);
  PutLong(out + 12, r.itemId);
  PutLong(out + 16, r.argument);
  if (r.operation == agoAdd)
    PutDouble(out + 24, r.interval);
  else if (r.operation == agoLock)
    PutLong(out + 24, r.lockOperation);
  PutLong(out + 32, r.priority);
}
// Reads every field; offset 24 both as the interval and as the lock operation.
inline CallAutogroomInitParam DecodeAutogroom(const BYTE* in) {
  CallAutogroomInitParam r;
  r.operation = GetLongAt(in + 0);
  r.taskType = GetLongAt(in + 4);
  r.themeId = GetLongAt(in + 8);
  r.itemId = GetLongAt(in + 12);
  r.argument = GetLongAt(in + 16);
  r.interval = GetDoubleAt(in + 24);
  r.lockOperation = GetLongAt(in + 24);
  r.priority = GetLongAt(in + 32);
  return r;
}

inline void EncodeNotify(const CallNotifyChangedItemInitParam& n, BYTE* out) {
  PutLong(out + 0, n.kind);
  PutLong(out + 4, n.themeId);
  PutLong(out + 8, n.itemId);
}
inline CallNotifyChangedItemInitParam DecodeNotify(const BYTE* in) {
  return {GetLongAt(in), GetLongAt(in + 4), GetLongAt(in + 8)};
}

}  // namespace Quandel
