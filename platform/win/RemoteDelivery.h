// Inside the window layer: the directory of top-level windows (RemoteWindows.cpp)
// and the delivery between processes (RemoteDelivery.cpp), with the hooks that
// Window.cpp and Message.cpp call.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/RemoteWindows.h"

namespace kel::win {

// Window handles: bits 24-31 the process's slot + 1, bits 16-23 the low bits of the
// process's generation in that slot, bits 0-15 a counter.
constexpr uint32_t kHandleCounterMask = 0xFFFF;
uint32_t HandleBits();

// Window.cpp: a top-level window came, changed its title, went (the last one may be
// called under the window lock: it takes no lock of the window layer).
void OnTopLevelCreated(HWND hwnd, const std::u16string& className, LPCWSTR title, DWORD tid);
void OnTopLevelText(HWND hwnd, LPCWSTR title);
void OnTopLevelGone(HWND hwnd);

// A live window of another process of the user, as the directory has it.
struct ForeignWindow {
  HWND hwnd = nullptr;
  int slot = -1;
  uint32_t procGen = 0;
  DWORD pid = 0;
  DWORD tid = 0;
  std::u16string className;
};
bool LookupForeignWindow(HWND hwnd, ForeignWindow* out);
// Brings a window of this process to the front of the window order; with callHandler,
// the window layer's foreground handler then activates it (a request from another
// process).
void MoveToFront(HWND hwnd, bool callHandler = true);

// Message.cpp: a send or post to a handle that is not a window of this process.
// FALSE with ERROR_INVALID_WINDOW_HANDLE when it names no window of another process.
BOOL RemoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeout, LRESULT* result);
BOOL RemotePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL RemoteForeground(HWND hwnd);
// Runs the messages other threads have sent to the calling thread.
void AnswerSentMessages();

// The receiver of this process: started with the first top-level window.
void EnsureReceiver();
// The socket of the process in that slot and generation.
std::string ReceiverSocketPath(int slot, uint32_t procGen);
// This process's slot and generation in the directory (-1 when it has none).
int OwnSlot();
uint32_t OwnGeneration();
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The request on the wire, little-endian, kRequestSize bytes, followed for WM_COPYDATA
// by dataLength bytes once the receiver answered kProceed. The answer is kReplySize
// bytes: a status and the result.
enum RequestKind : uint32_t { kSend = 1, kPost = 2, kForeground = 3 };
enum ReplyStatus : uint32_t { kOk = 0, kNoWindow = 1, kRefused = 2, kTimedOut = 3, kProceed = 4 };
constexpr uint32_t kRequestMagic = 0x314D574B;  // "KWM1"
constexpr size_t kRequestSize = 48;
constexpr size_t kReplySize = 16;
struct Request {
  uint32_t kind = kSend;
  uint32_t hwnd = 0;
  uint32_t msg = 0;
  uint32_t flags = 0;
  uint64_t wParam = 0;
  uint64_t lParam = 0;
  uint32_t timeout = 0;
  uint32_t dataLength = 0;
  uint64_t dwData = 0;
};
void EncodeRequest(const Request& r, unsigned char out[kRequestSize]);
bool DecodeRequest(const unsigned char in[kRequestSize], Request* r);

}  // namespace kel::win
