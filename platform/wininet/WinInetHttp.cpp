// Sessions, connections and HTTP requests over libcurl.
//
// Each request owns one libcurl easy handle inside a multi handle of its own (taken
// from those its connection's ended requests gave back), which exactly one thread
// drives at a time: the caller of a synchronous call, or the request's worker thread
// for the calls of an asynchronous session. Response headers and body bytes land in
// the request's state under its mutex; body bytes are buffered up to kBufferLimit,
// beyond which the transfer pauses until the reader takes them.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/text/Codec.h"
#include "platform/wininet/WinInetInternal.h"

#ifndef ERROR_HTTP_INVALID_QUERY_REQUEST
// Query answers this code for a header number it does not know, or when one of its named headers
// is asked for in a form other than text, number or time.
#define ERROR_HTTP_INVALID_QUERY_REQUEST 12154L
#endif

namespace kel::inet {
namespace {

using Clock = std::chrono::steady_clock;
// A threshold rather than a hard cap: OnBody tests the unread bytes before it appends, so with
// 65535 bytes waiting one more chunk is still taken whole. Write uses the same number to decide
// when the outgoing body has room again.
constexpr size_t kBufferLimit = 64 * 1024;
// Declared long because curl_easy_setopt is variadic and reads its numeric options as long; an int
// passed there would not be converted.
constexpr long kMaxRedirects = 10;

// Certificate verification results of OpenSSL (X509_V_ERR_*) that have a WinINet code.
constexpr long kCertNotYetValid = 9;
constexpr long kCertHasExpired = 10;
constexpr long kDepthZeroSelfSigned = 18;
constexpr long kSelfSignedInChain = 19;
constexpr long kUnableToGetIssuerLocally = 20;
constexpr long kUnableToVerifyLeaf = 21;
constexpr long kUnableToGetIssuer = 2;
constexpr long kHostnameMismatch = 62;
// libcurl checks the host name itself after a good chain and then reports 1.
constexpr long kLibcurlHostCheck = 1;

// Simultaneous first callers wait until the one initialisation is done. InternetOpenW calls this
// before any handle exists, which matters because the constructor of Connection already calls
// libcurl and a connection can only be opened below a session.
void InitCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

enum class Kind { Session, Connection, Request };

// In milliseconds. Each handle has its own copy, taken from its parent when it was opened, so a
// later change on a session leaves its existing connections as they are. Prepare reads the connect
// limit once; Drive reads the other two when it starts, so a change made during a wait counts from
// the next wait.
struct Timeouts {
  DWORD connect = 60000;
  DWORD send = 30000;
  DWORD receive = 30000;
};

// Objects are shared: the handle table holds one reference and each call in progress holds
// another. Closing a handle therefore only takes the object out of the table, and it lives until
// the last call working on it returns.
struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  // Called once when the handle is closed, outside the handle table's lock.
  virtual void Shutdown() {}

  Timeouts GetTimeouts() {
    std::lock_guard<std::mutex> lock(optionsMutex);
    return timeouts;
  }

  const Kind kind;
  HINTERNET handle = nullptr;
  // Given to the callback for the creation of the handle and for the end of an asynchronous send;
  // an asynchronous read reports with the context of its own call instead. It stays 0 for a
  // session.
  DWORD_PTR context = 0;
  // Atomic because InternetSetStatusCallbackW can exchange it while a worker thread loads it in
  // Notify.
  std::atomic<INTERNET_STATUS_CALLBACK> callback{nullptr};
  // Set by Request::Shutdown before it takes any lock, and read by Drive without the mutex, hence
  // atomic.
  std::atomic<bool> closed{false};
  std::mutex optionsMutex;
  Timeouts timeouts;
};

struct Session : Object {
  Session() : Object(Kind::Session) {}
  std::string agent;
  bool async = false;
  bool preconfig = true;  // the user's settings, read at each request
  ProxySettings proxy;    // otherwise these
};

// The requests of one connection handle share libcurl's cache of open network
// connections, so a connection the server keeps open serves the next request.
struct Connection : Object {
  // The lock functions are installed before the connection cache is shared, since requests of one
  // handle may run on several threads at once. If libcurl gives no share, the pointer stays null
  // and Prepare leaves the option out, so requests still work without the common cache.
  Connection() : Object(Kind::Connection) {
    share = curl_share_init();
    if (share) {
      curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Connection::Lock);
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Connection::Unlock);
      curl_share_setopt(share, CURLSHOPT_USERDATA, this);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
  }
  // Every request below holds the connection, so no transfer uses the share any more.
  ~Connection() override {
    for (CURLM* multi : idleMultis) curl_multi_cleanup(multi);
    if (share) curl_share_cleanup(share);
  }
  // A multi handle for a new request: one an ended request of this connection gave
  // back, else a new one. Making one costs a socket pair and its closing, for every
  // request of a sync that sends hundreds.
  CURLM* TakeMulti() {
    {
      std::lock_guard<std::mutex> lock(idleMutex);
      if (!idleMultis.empty()) {
        CURLM* multi = idleMultis.back();
        idleMultis.pop_back();
        return multi;
      }
    }
    return curl_multi_init();
  }
  // Takes back the multi handle of an ended request (its transfer removed from it).
  void GiveBackMulti(CURLM* multi) {
    {
      std::lock_guard<std::mutex> lock(idleMutex);
      // Up to four idle handles are kept; a fifth is destroyed instead, after the lock is
      // released. Handles in use are not counted, as they belong to their requests.
      if (idleMultis.size() < kMostIdleMultis) {
        idleMultis.push_back(multi);
        return;
      }
    }
    curl_multi_cleanup(multi);
  }
  static void Lock(CURL*, curl_lock_data, curl_lock_access, void* self) {
    static_cast<Connection*>(self)->shareMutex.lock();
  }
  static void Unlock(CURL*, curl_lock_data, void* self) { static_cast<Connection*>(self)->shareMutex.unlock(); }

  std::shared_ptr<Session> session;
  std::string host;  // UTF-8
  INTERNET_PORT port = 0;
  CURLSH* share = nullptr;
  // One mutex stands for every kind of shared data libcurl names, since Lock ignores that
  // argument. Being recursive, it lets a thread that holds it for one kind take it again for
  // another.
  std::recursive_mutex shareMutex;

 private:
  static constexpr size_t kMostIdleMultis = 4;
  std::mutex idleMutex;
  std::vector<CURLM*> idleMultis;
};

// ---- The handle table ----------------------------------------------------------------

struct HandleTable {
  // Guards the three members below. No callback and no Shutdown runs while it is held, because
  // both may come back to the table and would then lock it twice.
  std::mutex m;
  std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
  std::unordered_map<uintptr_t, std::vector<uintptr_t>> children;
  // The first handle is 0x100, the next 0x101 and so on. The number only counts up, so a closed
  // handle finds nothing in the table rather than a newer object.
  uintptr_t next = 0x100;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // never destroyed: workers may outlive exit
  return *table;
}

uintptr_t Id(HINTERNET h) { return reinterpret_cast<uintptr_t>(h); }

// Gives the object a handle below its parent; null when the parent was closed meanwhile.
HINTERNET Register(const std::shared_ptr<Object>& object, HINTERNET parent) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.m);
  // The check and the insertion share one lock. If the parent could be closed between them, the
  // child would be entered below a handle that is gone, and closing the parent would not have
  // reached it.
  if (parent && !t.objects.count(Id(parent))) return nullptr;
  const uintptr_t id = t.next++;
  object->handle = reinterpret_cast<HINTERNET>(id);
  t.objects[id] = object;
  if (parent) t.children[Id(parent)].push_back(id);
  return object->handle;
}

std::shared_ptr<Object> Lookup(HINTERNET h) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.m);
  auto it = t.objects.find(Id(h));
  // The caller gets its own reference, so the object stays valid for the rest of the call even if
  // another thread closes the handle now.
  return it == t.objects.end() ? nullptr : it->second;
}

template <class T>
std::shared_ptr<T> LookupAs(HINTERNET h, Kind kind) {
  std::shared_ptr<Object> object = Lookup(h);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (object->kind != kind) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  // The cast itself checks nothing; it relies on kind, which is const and set by the constructor
  // of each derived type. A caller must pass a T and a Kind that belong together.
  return std::static_pointer_cast<T>(object);
}

// Removes the handle and every handle below it; the objects, those below first.
std::vector<std::shared_ptr<Object>> Unregister(HINTERNET h) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.m);
  std::vector<std::shared_ptr<Object>> removed;
  // Walks the tree depth first and appends a handle after its children. For session 0x100,
  // connection 0x101 and request 0x102 the result is 0x102, 0x101, 0x100, so requests are stopped
  // before the things they use.
  std::function<void(uintptr_t)> remove = [&](uintptr_t id) {
    auto it = t.objects.find(id);
    // A child that was closed on its own is still listed under its parent, because nothing removes
    // it from that list. It is no longer in objects, so it is passed over here.
    if (it == t.objects.end()) return;
    std::shared_ptr<Object> object = it->second;
    t.objects.erase(it);
    auto kids = t.children.find(id);
    if (kids != t.children.end()) {
      std::vector<uintptr_t> ids = std::move(kids->second);
      t.children.erase(kids);
      for (uintptr_t kid : ids) remove(kid);
    }
    removed.push_back(object);
  };
  remove(Id(h));
  return removed;
}

void Notify(Object& object, DWORD_PTR context, DWORD status, void* info, DWORD length) {
  // Loaded once into a local, so the pointer that is tested is the pointer that is called, even if
  // another thread exchanges the callback in between.
  INTERNET_STATUS_CALLBACK cb = object.callback.load();
  if (!cb || cb == INTERNET_INVALID_STATUS_CALLBACK || context == 0) return;
  cb(object.handle, context, status, info, length);
}

// Gives the child a handle below its parent, with the parent's callback and options,
// and reports the new handle to the callback.
HINTERNET AddChild(const std::shared_ptr<Object>& child, Object& parent, HINTERNET parentHandle, DWORD_PTR context) {
  child->context = context;
  // The callback and the limits are copied before Register. Once registered, the child can be
  // found in the table, and a copy made afterwards could overwrite a value set on it meanwhile.
  child->callback = parent.callback.load();
  child->timeouts = parent.GetTimeouts();
  HINTERNET handle = Register(child, parentHandle);
  if (!handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // This structure lives on the stack, so the callback has to copy what it wants to keep. The
  // callback runs before the new handle is returned to the caller.
  INTERNET_ASYNC_RESULT created{reinterpret_cast<DWORD_PTR>(handle), 0};
  Notify(*child, context, INTERNET_STATUS_HANDLE_CREATED, &created, sizeof created);
  return handle;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts to unsigned char are needed because std::tolower is undefined for negative values
  // other than EOF, which a plain char above 0x7F may be.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The result points into the text it was given and must not outlive it. Line ends are dropped at
// the back only; a text of nothing but blanks becomes empty.
std::string_view TrimView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The value of the index-th header of that name among "Name: value" lines (the first
// line, the status line, excluded).
bool FindHeader(const std::vector<std::string>& lines, std::string_view name, DWORD index, std::string* value) {
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t colon = lines[i].find(':');
    if (colon == std::string::npos || !EqualsNoCase(TrimView(std::string_view(lines[i]).substr(0, colon)), name))
      continue;
    // Counts down over matching lines. With index 1 and two lines of the same name, the first
    // match lowers it to 0 and is skipped, and the second is returned.
    if (index-- > 0) continue;
    *value = std::string(TrimView(std::string_view(lines[i]).substr(colon + 1)));
    return true;
  }
  return false;
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// ---- Requests ------------------------------------------------------------------------

class Request : public Object {
 public:
  // The one operation in progress. Begin claims it and End or Complete releases it. Since a second
  // operation is refused meanwhile, no two threads drive the libcurl handles at once.
  enum class Op { None, Send, Read };

  Request() : Object(Kind::Request) {}
  ~Request() override {
    // Order matters: the easy handle leaves the multi handle before it is destroyed, and only an
    // empty multi handle may go back to the connection for reuse. If Finish has already removed
    // the transfer, libcurl accepts the second removal. The header list goes last because the easy
    // handle points to it.
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) connection->GiveBackMulti(multi);
    if (requestHeaders) curl_slist_free_all(requestHeaders);
  }

  void Shutdown() override {
    // Set before the mutex is taken below. A worker checks the flag while holding that mutex, so
    // it either sees the flag or is already waiting when notify_all comes; the wake-up cannot be
    // lost.
    closed = true;
    CURLM* m2 = nullptr;
    std::thread w;
    {
      std::lock_guard<std::mutex> lock(m);
      m2 = multi;
      // Moved out under the mutex so that the join happens without it; the worker needs the mutex
      // to get to its end.
      w = std::move(worker);
    }
    wake.notify_all();
    // Ends a curl_multi_poll in Drive, on the worker or on the thread of a synchronous call; Drive
    // then sees the closed flag and finishes the transfer as cancelled. libcurl allows this one
    // multi call from any thread.
    if (m2) curl_multi_wakeup(m2);
    // A callback or a copy into a caller's buffer running on another thread ends first.
    { std::lock_guard<std::recursive_mutex> guard(callbackMutex); }
    if (w.joinable()) {
      // True when the callback closes its own handle: the worker is then running this code and
      // cannot join itself. It is detached and leaves Work at the next check of the closed flag,
      // while its own reference keeps the request alive.
      if (w.get_id() == std::this_thread::get_id())
        w.detach();
      else
        w.join();
    }
  }

  // Marks the request busy with an operation; false when that is not allowed now.
  bool Begin(Op o) {
    std::lock_guard<std::mutex> lock(m);
    if (op != Op::None) return false;
    // A request is sent once. The flag is not cleared again, so even a send that failed in Prepare
    // needs a new request handle. Reading is refused until the final response headers are in.
    if (o == Op::Send && sent) return false;
    if (o == Op::Read && !headersDone) return false;
    if (o == Op::Send) sent = true;
    op = o;
    return true;
  }
  void End() {
    std::lock_guard<std::mutex> lock(m);
    op = Op::None;
  }

  // Sets up the transfer; an error code or 0.
  DWORD Prepare();
  // Runs the transfer until ready() holds (checked under the mutex), it ends, a
  // time-out passes or the handle is closed.
  void Drive(const std::function<bool()>& ready);
  // Copies up to n bytes into dest as they arrive and answers how many; stops early
  // when the transfer has ended. With a guard, each copy is made holding it and none
  // after the handle was closed.
  DWORD ReadInto(char* dest, DWORD n, std::recursive_mutex* guard);
  // The outcome of the send: 0 when the response headers are in, else the error.
  DWORD SendResult() {
    std::lock_guard<std::mutex> lock(m);
    // Headers that arrived count as a successful send even if the transfer has failed since; that
    // error comes with a read. A transfer that ended without an error and without headers is
    // reported as an invalid response.
    if (headersDone) return 0;
    return finishError ? finishError : ERROR_HTTP_INVALID_SERVER_RESPONSE;
  }
  // Sends on the calling thread and waits for the response headers; 0 or the error.
  DWORD SendNow() {
    Drive([this] { return headersDone; });
    End();
    return SendResult();
  }
  // Reads on the calling thread and ends the read operation: 0, or the error when the
  // read failed before any byte.
  DWORD ReadNow(char* dest, DWORD n, DWORD* got) {
    *got = ReadInto(dest, n, nullptr);
    End();
    // A read that got some bytes succeeds and leaves the error for the next call, which gets 0
    // bytes and then reports it. After a clean end the stored error is 0, so 0 bytes with success
    // means the end of the body.
    return *got == 0 && n > 0 ? FinishError() : 0;
  }
  DWORD FinishError() {
    std::lock_guard<std::mutex> lock(m);
    return finishError;
  }
  bool HasData(DWORD n) {
    std::lock_guard<std::mutex> lock(m);
    // When this holds, ReadInto returns without driving the transfer, so InternetReadFileExA can
    // finish on the calling thread. The answer cannot go stale, because the caller has already
    // claimed the read operation and no one else takes bytes.
    return finished || body.size() - bodyPos >= n;
  }

  // The asynchronous worker: runs the operations handed to it until the handle closes.
  void StartWorker(const std::shared_ptr<Request>& self) {
    std::lock_guard<std::mutex> lock(m);
    handed = true;
    // The thread holds a reference to the request, and the request holds the thread. Shutdown
    // breaks this circle by making Work return, so an asynchronous request that was sent lives
    // until its handle is closed.
    if (!worker.joinable()) worker = std::thread([self] { self->Work(); });
  }
  void HandRead(LPINTERNET_BUFFERSA buffers, DWORD_PTR ctx) {
    {
      std::lock_guard<std::mutex> lock(m);
      // Only the pointer is kept. The structure and the buffer it names belong to the caller and
      // must stay valid until completion is reported or the handle is closed.
      readBuffers = buffers;
      readContext = ctx;
      handed = true;
    }
    wake.notify_all();
  }

  bool Query(DWORD level, LPVOID buffer, LPDWORD length, LPDWORD index);

  // POST bodies: the size announced, and the bytes handed on by the writer.
  bool StartUpload(uint64_t total) {
    std::lock_guard<std::mutex> lock(m);
    // Has to come before Begin, which sets sent, and before Prepare, which reads the post flag and
    // the total to set up the transfer.
    if (writing || sent) return false;
    post = true;
    uploadTotal = total;
    return true;
  }
  void SetWriting(bool on) {
    std::lock_guard<std::mutex> lock(m);
    writing = on;
  }
  // Appends to the body and drives the transfer until the buffer has room again; 0
  // or the error.
  DWORD Write(const char* data, DWORD n);
  // Waits for the response headers once the whole body was written; 0 or the error.
  DWORD EndUpload();
  // The writer's calls with their state checks.
  DWORD WriteChecked(const char* data, DWORD n) {
    {
      std::lock_guard<std::mutex> lock(m);
      if (!writing || op != Op::None) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
      // The subtraction cannot wrap, because uploadGiven stays at or below uploadTotal. With 100
      // bytes announced and 80 given, 30 more are refused and 20 are taken.
      if (n > uploadTotal - uploadGiven) return ERROR_INVALID_PARAMETER;
      // Claimed directly, since Begin would refuse a second send: the request has been marked sent
      // since HttpSendRequestExW.
      op = Op::Send;
    }
    const DWORD error = Write(data, n);
    End();
    return error;
  }
  DWORD EndChecked() {
    {
      std::lock_guard<std::mutex> lock(m);
      // With bytes still owed nothing is changed, so the caller can write the rest and try again.
      // Once the count is right, writing is cleared before the wait, and a second end is refused.
      if (!writing || op != Op::None || uploadGiven != uploadTotal) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
      writing = false;
      op = Op::Send;
    }
    const DWORD error = EndUpload();
    End();
    return error;
  }
  // Extra header lines of the request (UTF-8, one per entry).
  std::vector<std::string> extraHeaders;
  bool keepConnection = false;

  std::shared_ptr<Connection> connection;
  std::string url;
  std::string host;
  bool secure = false;
  bool async = false;
  bool followRedirects = true;
  bool http10 = false;

 private:
  enum class Phase { Connecting, Sending, Receiving };

  void Work();
  void Complete(DWORD_PTR ctx, INTERNET_ASYNC_RESULT result, LPINTERNET_BUFFERSA buffers, DWORD got);
  void Finish(DWORD error);
  DWORD MapResult(CURLcode code);

  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static int OnPrereq(void* self, char*, char*, int, int);
  static int OnDebug(CURL*, curl_infotype type, char*, size_t, void* self);
  static size_t OnRead(char* dest, size_t size, size_t count, void* self);

  // The transfer: touched only by the thread that drives it (and the destructor).
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* requestHeaders = nullptr;
  // libcurl keeps the pointer and writes to it during the transfer, so the buffer has to live as
  // long as the easy handle.
  char errorText[CURL_ERROR_SIZE] = {};

  std::mutex m;  // guards everything below
  std::condition_variable wake;
  Op op = Op::None;
  bool sent = false;
  bool headersDone = false;
  bool paused = false;
  bool finished = false;
  // Has a meaning only once finished is set; 0 then stands for a transfer that ended well.
  DWORD finishError = 0;
  int status = 0;
  std::vector<std::string> headers;  // the latest response; [0] its status line
  std::string body;
  // The unread bytes are those from here to the end of body, so a read just moves this forward.
  // OnBody drops the consumed front before it appends, and ReadInto resets both when nothing is
  // left.
  size_t bodyPos = 0;
  Phase phase = Phase::Connecting;
  Clock::time_point lastActivity = Clock::now();
  std::thread worker;
  bool handed = false;  // an operation waits for the worker
  LPINTERNET_BUFFERSA readBuffers = nullptr;
  DWORD_PTR readContext = 0;
  // Held while a callback runs and while bytes are copied to an asynchronous caller's buffer, so
  // Shutdown can wait for either by taking it. It is recursive because a callback may close its
  // own handle. Where both locks are held, this one is taken before the mutex above.
  std::recursive_mutex callbackMutex;
  // The POST body between InternetWriteFile and libcurl's read callback.
  bool post = false;
  bool writing = false;
  bool uploadPaused = false;
  uint64_t uploadTotal = 0;
  uint64_t uploadGiven = 0;
  std::string upload;
  size_t uploadPos = 0;
};

DWORD Request::Prepare() {
  InitCurl();
  CURL* e = curl_easy_init();
  CURLM* mh = connection->TakeMulti();
  if (!e || !mh) {
    if (e) curl_easy_cleanup(e);
    if (mh) connection->GiveBackMulti(mh);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  const std::shared_ptr<Session>& session = connection->session;
  const Timeouts t = GetTimeouts();
  const std::string proxy =
      ProxyFor(session->preconfig ? ReadUserProxySettings() : session->proxy, secure, host);
  const std::string caFile = TestCaFile();

  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  if (post) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(uploadTotal));
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &Request::OnRead);
    curl_easy_setopt(e, CURLOPT_READDATA, this);
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  if (connection->share) curl_easy_setopt(e, CURLOPT_SHARE, connection->share);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  // Without this libcurl may use signals to time out name lookups, which does not work in a
  // program with several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // This list applies to redirects only. After an https request a redirect to http ends with
  // CURLE_UNSUPPORTED_PROTOCOL, which MapResult turns into the WinINet code for that case.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, followRedirects ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  // "" also keeps libcurl from taking a proxy from the environment.
  curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
  // Otherwise the proxy's answer to CONNECT would reach OnHeader as well. Its status 200 and the
  // blank line after it would set headersDone before the server had seen the request.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // libcurl takes 0 as its own default limit, not as none, so a limit of 0 is passed as INT_MAX
  // milliseconds, about 24 days.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, t.connect ? static_cast<long>(t.connect) : static_cast<long>(INT_MAX));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(e, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  }
  if (!session->agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, session->agent.c_str());
  requestHeaders = curl_slist_append(nullptr, "Accept:");  // no accept types: no Accept header
  if (post) {
    // The body goes as it is: no form type, no wait for "100 Continue".
    requestHeaders = curl_slist_append(requestHeaders, "Content-Type:");
    requestHeaders = curl_slist_append(requestHeaders, "Expect:");
  }
  if (http10 && keepConnection) requestHeaders = curl_slist_append(requestHeaders, "Connection: keep-alive");
  for (const std::string& line : extraHeaders) {
    const size_t colon = line.find(':');
    // This line is taken out of the header list, because the libcurl option sends the header
    // itself and also turns on decoding. Appending it as well would send it twice.
    if (colon != std::string::npos && EqualsNoCase(TrimView(std::string_view(line).substr(0, colon)), "Accept-Encoding")) {
      // What the request advertises, libcurl decodes.
      curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, std::string(TrimView(std::string_view(line).substr(colon + 1))).c_str());
      continue;
    }
    requestHeaders = curl_slist_append(requestHeaders, line.c_str());
  }
  // libcurl copies string options but not this list, which is why it is kept in a member and freed
  // only after the easy handle.
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, requestHeaders);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Request::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Request::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Request::OnPrereq);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
  // The debug stream tells when the request has gone out (the end of the send phase).
  curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  // The function is called only with the verbose option on, and with it set libcurl prints nothing
  // of its own to stderr.
  curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Request::OnDebug);
  curl_easy_setopt(e, CURLOPT_DEBUGDATA, this);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
  if (curl_multi_add_handle(mh, e) != CURLM_OK) {
    curl_easy_cleanup(e);
    curl_multi_cleanup(mh);  // not given back: it may be what refused
    return ERROR_INTERNET_INTERNAL_ERROR;
  }
  easy = e;
  std::lock_guard<std::mutex> lock(m);
  // Stored under the mutex because Shutdown reads it from another thread. If the handle was closed
  // before this point, there was nothing to wake, but Drive still finds the closed flag before it
  // runs the transfer.
  multi = mh;
  lastActivity = Clock::now();
  return 0;
}

size_t Request::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* r = static_cast<Request*>(self);
  const size_t length = size * count;
  std::string line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::lock_guard<std::mutex> lock(r->m);
  r->lastActivity = Clock::now();
  if (r->headersDone) return length;  // trailers of a chunked body
  if (line.rfind("HTTP/", 0) == 0) {
    // Each status line starts the list afresh, so interim responses and followed redirects leave
    // nothing behind. For "HTTP/1.1 301 Moved" the number is read after the first blank and gives
    // 301.
    r->headers.assign(1, line);
    const size_t blank = line.find(' ');
    r->status = blank == std::string::npos ? 0 : std::atoi(line.c_str() + blank + 1);
  } else if (line.empty()) {
    std::string location;
    // A blank line ends one header block, not always the last one. A 100 is below 200, and a
    // redirect that will be followed is skipped; a 302 without a Location, or with redirects
    // turned off, is the final response.
    const bool followed = r->followRedirects && IsRedirect(r->status) && FindHeader(r->headers, "Location", 0, &location);
    if (r->status >= 200 && !followed) r->headersDone = true;
  } else if ((line[0] == ' ' || line[0] == '\t') && r->headers.size() > 1) {
    // A line that begins with a blank or a tab continues the header before it, and is joined to it
    // with one space.
    r->headers.back() += ' ';
    r->headers.back() += TrimView(line);
  } else if (!r->headers.empty()) {
    r->headers.push_back(line);
  }
  return length;
}

size_t Request::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* r = static_cast<Request*>(self);
  const size_t length = size * count;
  std::lock_guard<std::mutex> lock(r->m);
  // Pausing refuses the whole chunk: libcurl keeps it and delivers it again once Drive continues
  // the transfer, so nothing may be stored here first.
  if (r->body.size() - r->bodyPos >= kBufferLimit) {
    r->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (r->bodyPos > 0) {
    r->body.erase(0, r->bodyPos);
    r->bodyPos = 0;
  }
  r->body.append(data, length);
  r->lastActivity = Clock::now();
  return length;
}

size_t Request::OnRead(char* dest, size_t size, size_t count, void* self) {
  auto* r = static_cast<Request*>(self);
  std::lock_guard<std::mutex> lock(r->m);
  const size_t take = std::min(size * count, r->upload.size() - r->uploadPos);
  if (take == 0) {
    // Returning 0 tells libcurl that the body is complete, so it is allowed only when all
    // announced bytes were given. Before that the transfer pauses until Write has added more.
    if (r->uploadGiven >= r->uploadTotal) return 0;
    r->uploadPaused = true;
    return CURL_READFUNC_PAUSE;
  }
  std::memcpy(dest, r->upload.data() + r->uploadPos, take);
  r->uploadPos += take;
  if (r->uploadPos == r->upload.size()) {
    r->upload.clear();
    r->uploadPos = 0;
  }
  r->lastActivity = Clock::now();
  return take;
}

DWORD Request::Write(const char* data, DWORD n) {
  {
    std::lock_guard<std::mutex> lock(m);
    if (finished) return finishError ? finishError : ERROR_INTERNET_CONNECTION_ABORTED;
    upload.append(data, n);
    uploadGiven += n;
  }
  // Small pieces are only collected. With writes of 30000 bytes, the first two leave 30000 and
  // 60000 waiting and return at once; the third makes 90000, and the transfer runs until fewer
  // than 65536 are left. What remains at the end goes out in EndUpload.
  Drive([this] { return upload.size() - uploadPos < kBufferLimit; });
  std::lock_guard<std::mutex> lock(m);
  // A transfer that ended now failed, or the server answered before the body was in.
  if (finished && !headersDone) return finishError ? finishError : ERROR_INTERNET_CONNECTION_ABORTED;
  return 0;
}

DWORD Request::EndUpload() {
  Drive([this] { return headersDone; });
  return SendResult();
}

int Request::OnPrereq(void* self, char*, char*, int, int) {
  auto* r = static_cast<Request*>(self);
  std::lock_guard<std::mutex> lock(r->m);
  // Called when a connection is ready and before the request goes out. A followed redirect passes
  // here again, so the phase can go back from Receiving to Sending.
  r->phase = Phase::Sending;
  r->lastActivity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

int Request::OnDebug(CURL*, curl_infotype type, char*, size_t, void* self) {
  if (type != CURLINFO_HEADER_OUT) return 0;
  auto* r = static_cast<Request*>(self);
  std::lock_guard<std::mutex> lock(r->m);
  // The request's header lines have been sent. For a POST the body follows after this, so the time
  // it takes counts against the receive limit, renewed by each piece OnRead hands over.
  if (r->phase == Phase::Sending) {
    r->phase = Phase::Receiving;
    r->lastActivity = Clock::now();
  }
  return 0;
}

DWORD Request::MapResult(CURLcode code) {
  switch (code) {
    case CURLE_OK: return 0;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_ABORTED_BY_CALLBACK: return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_TOO_MANY_REDIRECTS: return ERROR_HTTP_REDIRECT_FAILED;
    // Only a redirect can lead to another protocol: from https, to http.
    case CURLE_UNSUPPORTED_PROTOCOL: return secure ? ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR : ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY: return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_RECV_ERROR: return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_SSL_CONNECT_ERROR: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_PEER_FAILED_VERIFICATION: {
      long verify = 0;
      curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
      switch (verify) {
        // The certificate chain itself was accepted in these cases, so what failed the
        // verification was the host name.
        case 0:
        case kLibcurlHostCheck:
        case kHostnameMismatch: return ERROR_INTERNET_SEC_CERT_CN_INVALID;
        case kCertNotYetValid:
        case kCertHasExpired: return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
        case kUnableToGetIssuer:
        case kDepthZeroSelfSigned:
        case kSelfSignedInChain:
        case kUnableToGetIssuerLocally:
        case kUnableToVerifyLeaf: return ERROR_INTERNET_INVALID_CA;
        default: return ERROR_INTERNET_SECURE_FAILURE;
      }
    }
    default: return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

void Request::Finish(DWORD error) {
  {
    std::lock_guard<std::mutex> lock(m);
    // The first outcome stands; a later one, such as a cancellation after the end, does not
    // replace it.
    if (finished) return;
    finished = true;
    finishError = error;
  }
  curl_multi_remove_handle(multi, easy);  // ends the transfer and its connection
}

// The only place where the transfer runs. The callbacks called from libcurl lock the mutex, which
// is not recursive, so each libcurl call here is made with it released, and the state is looked at
// again afterwards.
void Request::Drive(const std::function<bool()>& ready) {
  const Timeouts t = GetTimeouts();
  const Clock::time_point waitStart = Clock::now();
  for (;;) {
    bool unpause = false;
    {
      std::lock_guard<std::mutex> lock(m);
      // Upload may go on when bytes are waiting, or when the total has been given and OnRead has
      // to be asked once more to report the end.
      if (uploadPaused && (upload.size() > uploadPos || uploadGiven >= uploadTotal)) {
        uploadPaused = false;
        unpause = true;
      }
      if (finished || ready()) {
        // The flag was cleared above but libcurl was not told to continue. Leaving it cleared
        // would let the next drive believe the upload is running, and it would stay stopped.
        if (unpause) uploadPaused = true;  // stays paused until the next drive
        return;
      }
      // Receiving goes on only after the reader has brought the unread bytes below the limit;
      // otherwise OnBody would pause again at once.
      if (paused && body.size() - bodyPos < kBufferLimit) {
        paused = false;
        unpause = true;
      }
    }
    if (closed) {
      Finish(ERROR_INTERNET_OPERATION_CANCELLED);
      return;
    }
    if (unpause) curl_easy_pause(easy, CURLPAUSE_CONT);
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      Finish(ERROR_INTERNET_INTERNAL_ERROR);
      return;
    }
    int left = 0;
    // MapResult runs before Finish, as its result is the argument. It has to, because it asks the
    // easy handle for details, and removing the handle makes the message invalid.
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
      if (msg->msg == CURLMSG_DONE) Finish(MapResult(msg->data.result));
    Phase current;
    Clock::time_point last;
    {
      std::lock_guard<std::mutex> lock(m);
      if (finished || ready()) return;
      current = phase;
      last = lastActivity;
    }
    // The limit of the phase the transfer is in; the connect phase is libcurl's.
    int waitMs = 1000;
    const DWORD limit = current == Phase::Sending ? t.send : current == Phase::Receiving ? t.receive : 0;
    if (limit) {
      // Time in which nobody was reading does not count against the server. With the last data at
      // 0 s, a read starting at 40 s and a limit of 30 s, the deadline is 70 s, not 30 s.
      const Clock::time_point from = current == Phase::Receiving ? std::max(last, waitStart) : last;
      const Clock::time_point deadline = from + std::chrono::milliseconds(limit);
      const Clock::time_point now = Clock::now();
      if (now >= deadline) {
        Finish(ERROR_INTERNET_TIMEOUT);
        return;
      }
      // The conversion rounds down, so 1 is added: with 0.4 ms left this waits 1 ms instead of
      // looping with a wait of 0. The wait is also held to one second.
      const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
      waitMs = static_cast<int>(std::min<long long>(waitMs, remaining));
    }
    // A wake-up sent after the closed check above but before this call is not lost; libcurl then
    // makes this poll return at once.
    curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
  }
}

DWORD Request::ReadInto(char* dest, DWORD n, std::recursive_mutex* guard) {
  DWORD done = 0;
  for (;;) {
    {
      std::unique_lock<std::recursive_mutex> held;
      if (guard) {
        held = std::unique_lock<std::recursive_mutex>(*guard);
        if (closed) return done;
      }
      std::lock_guard<std::mutex> lock(m);
      // Copies what is there before it waits, so a read larger than the buffer limit works in
      // rounds: copy, let the transfer fill the buffer again, copy on. A read of 0 bytes returns
      // in the first round.
      const size_t take = std::min<size_t>(n - done, body.size() - bodyPos);
      if (take) std::memcpy(dest + done, body.data() + bodyPos, take);
      bodyPos += take;
      done += static_cast<DWORD>(take);
      if (bodyPos == body.size()) {
        body.clear();
        bodyPos = 0;
      }
      if (done == n || finished) return done;
    }
    Drive([this] { return body.size() > bodyPos; });
  }
}

void Request::Work() {
  for (;;) {
    Op current;
    LPINTERNET_BUFFERSA buffers;
    DWORD_PTR ctx;
    {
      std::unique_lock<std::mutex> lock(m);
      // A flag rather than the notification alone, since an operation may be handed over while the
      // worker is still inside the callback of the one before.
      wake.wait(lock, [this] { return closed || handed; });
      if (closed) return;
      handed = false;
      current = op;
      buffers = readBuffers;
      ctx = readContext;
    }
    if (current == Op::Send) {
      Drive([this] { return headersDone; });
      const DWORD error = SendResult();
      Complete(context, INTERNET_ASYNC_RESULT{static_cast<DWORD_PTR>(error ? FALSE : TRUE), error}, nullptr, 0);
    } else if (current == Op::Read && buffers) {
      const DWORD wanted = buffers->dwBufferLength;
      const DWORD got = ReadInto(static_cast<char*>(buffers->lpvBuffer), wanted, &callbackMutex);
      const DWORD error = got == 0 && wanted > 0 ? FinishError() : 0;
      Complete(ctx, INTERNET_ASYNC_RESULT{static_cast<DWORD_PTR>(error ? FALSE : TRUE), error}, buffers, got);
    }
  }
}

void Request::Complete(DWORD_PTR ctx, INTERNET_ASYNC_RESULT result, LPINTERNET_BUFFERSA buffers, DWORD got) {
  std::lock_guard<std::recursive_mutex> guard(callbackMutex);
  // Checked while holding callbackMutex, which Shutdown takes after setting the flag. So once a
  // close has returned, neither the caller's structure is written nor the callback called.
  if (closed) return;
  if (buffers) buffers->dwBufferLength = got;
  {
    std::lock_guard<std::mutex> lock(m);
    // Released before the callback, so the callback can start the next read itself; Begin would
    // refuse it otherwise.
    op = Op::None;
    readBuffers = nullptr;
  }
  Notify(*this, ctx, INTERNET_STATUS_REQUEST_COMPLETE, &result, sizeof result);
}

bool Request::Query(DWORD level, LPVOID buffer, LPDWORD length, LPDWORD index) {
  std::lock_guard<std::mutex> lock(m);
  if (!headersDone) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return false;
  }
  // The low bits name the header and the high bits the form. A query of 0x20000013 splits into
  // 0x13, which is 19, the status code, and 0x20000000, the number form.
  const DWORD header = level & HTTP_QUERY_HEADER_MASK;
  const DWORD form = level & HTTP_QUERY_MODIFIER_FLAGS_MASK;
  std::string value;
  if (header == HTTP_QUERY_STATUS_CODE) {
    if (index && *index > 0) {
      SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
      return false;
    }
    value = std::to_string(status);
  } else {
    const char* name = header == HTTP_QUERY_CONTENT_TYPE     ? "Content-Type"
                       : header == HTTP_QUERY_CONTENT_LENGTH ? "Content-Length"
                       : header == HTTP_QUERY_LAST_MODIFIED  ? "Last-Modified"
                                                             : nullptr;
    if (!name || (form != 0 && form != HTTP_QUERY_FLAG_NUMBER && form != HTTP_QUERY_FLAG_SYSTEMTIME)) {
      SetLastError(ERROR_HTTP_INVALID_QUERY_REQUEST);
      return false;
    }
    if (!FindHeader(headers, name, index ? *index : 0, &value)) {
      SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
      return false;
    }
  }
  if (form == HTTP_QUERY_FLAG_NUMBER) {
    if (!buffer || *length < sizeof(DWORD)) {
      *length = sizeof(DWORD);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return false;
    }
    unsigned long long number = 0;
    // Ten digits are enough for the largest DWORD, 4294967295, and keep the sum far from
    // overflowing when the text is valid. 4294967296 also has ten digits and is caught by the
    // range check after the loop.
    bool valid = !value.empty() && value.size() <= 10;
    for (char c : value) {
      if (c < '0' || c > '9') valid = false;
      number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (!valid || number > 0xFFFFFFFFull) {
      SetLastError(ERROR_HTTP_INVALID_HEADER);
      return false;
    }
    const DWORD dw = static_cast<DWORD>(number);
    std::memcpy(buffer, &dw, sizeof dw);
    *length = sizeof(DWORD);
  } else if (form == HTTP_QUERY_FLAG_SYSTEMTIME) {
    if (!buffer || *length < sizeof(SYSTEMTIME)) {
      *length = sizeof(SYSTEMTIME);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return false;
    }
    const time_t when = curl_getdate(value.c_str(), nullptr);
    struct tm tm {};
    if (when == -1 || !gmtime_r(&when, &tm)) {
      SetLastError(ERROR_HTTP_INVALID_HEADER);
      return false;
    }
    SYSTEMTIME st{};
    // struct tm counts years from 1900 and months from 0, so 124 and 1 become 2024 and February.
    // The milliseconds stay 0.
    st.wYear = static_cast<WORD>(tm.tm_year + 1900);
    st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    st.wDay = static_cast<WORD>(tm.tm_mday);
    st.wHour = static_cast<WORD>(tm.tm_hour);
    st.wMinute = static_cast<WORD>(tm.tm_min);
    st.wSecond = static_cast<WORD>(tm.tm_sec);
    std::memcpy(buffer, &st, sizeof st);
    *length = sizeof(SYSTEMTIME);
  } else {
    const std::u16string text = AnsiToUtf16(value);
    // In bytes, with the terminating zero. The status "200" needs (3 + 1) * 2 = 8 and then reports
    // 6, the length without the zero.
    const DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
    if (!buffer || *length < needed) {
      *length = needed;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return false;
    }
    std::memcpy(buffer, text.c_str(), needed);
    *length = needed - sizeof(char16_t);
  }
  // Moved on only after success, so a caller can repeat the query with the same variable until
  // ERROR_HTTP_HEADER_NOT_FOUND. A buffer that was too small leaves it on the same header.
  if (index) ++*index;
  return true;
}

std::string Utf8(LPCWSTR s) { return s ? Utf16ToUtf8(s) : std::string(); }

bool ValidHostName(const std::string& host) {
  if (host.empty()) return false;
  // The name is later pasted into a URL, where characters such as '/', '?' or '@' would move the
  // end of the host. Taken as unsigned, the bytes of non-ASCII UTF-8 pass; as signed values they
  // would count as controls.
  for (unsigned char c : host)
    if (c <= 0x20 || c == 0x7F || std::strchr("/?#@\\[]", c)) return false;
  return true;
}

}  // namespace
}  // namespace kel::inet

using kel::inet::Connection;
using kel::inet::Kind;
using kel::inet::LookupAs;
using kel::inet::Request;
using kel::inet::Session;

HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass, DWORD flags) {
  auto session = std::make_shared<Session>();
  switch (accessType) {
    case INTERNET_OPEN_TYPE_PRECONFIG:
    case INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY: break;
    // Direct access leaves the proxy settings as they were constructed and only keeps Prepare from
    // reading the user's.
    case INTERNET_OPEN_TYPE_DIRECT: session->preconfig = false; break;
    case INTERNET_OPEN_TYPE_PROXY:
      if (!proxy || !*proxy) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      session->preconfig = false;
      session->proxy.useProxy = true;
      session->proxy.servers = proxy;
      if (proxyBypass) session->proxy.bypass = proxyBypass;
      break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
  session->agent = kel::inet::Utf8(agent);
  session->async = (flags & INTERNET_FLAG_ASYNC) != 0;
  kel::inet::InitCurl();
  return kel::inet::Register(session, nullptr);
}

HINTERNET InternetConnectW(HINTERNET sessionHandle, LPCWSTR serverName, INTERNET_PORT port, LPCWSTR userName,
                           LPCWSTR, DWORD service, DWORD, DWORD_PTR context) {
  std::shared_ptr<Session> session = LookupAs<Session>(sessionHandle, Kind::Session);
  if (!session) return nullptr;
  if (service != INTERNET_SERVICE_HTTP || (userName && *userName)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  std::string host = kel::inet::Utf8(serverName);
  // An IPv6 address is kept without its brackets, so "[::1]" becomes "::1". This comes before the
  // check, which refuses brackets; HttpOpenRequestW puts them back in the URL.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (!kel::inet::ValidHostName(host)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto connection = std::make_shared<Connection>();
  connection->session = session;
  connection->host = host;
  connection->port = port;
  return kel::inet::AddChild(connection, *session, sessionHandle, context);
}

HINTERNET HttpOpenRequestW(HINTERNET connectionHandle, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                           LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context) {
  std::shared_ptr<Connection> connection = LookupAs<Connection>(connectionHandle, Kind::Connection);
  if (!connection) return nullptr;
  const std::u16string_view verbText = verb ? std::u16string_view(verb) : std::u16string_view(u"GET");
  // The comparison is exact, so "get" is refused; a null verb means GET.
  if ((verbText != u"GET" && verbText != u"POST") || referrer || (acceptTypes && acceptTypes[0])) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto request = std::make_shared<Request>();
  request->connection = connection;
  request->secure = (flags & INTERNET_FLAG_SECURE) != 0;
  request->followRedirects = (flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
  request->http10 = version && std::u16string_view(version) == u"HTTP/1.0";
  request->async = connection->session->async;
  request->keepConnection = (flags & INTERNET_FLAG_KEEP_CONNECTION) != 0;
  request->host = connection->host;
  const INTERNET_PORT port = connection->port != INTERNET_INVALID_PORT_NUMBER
                                 ? connection->port
                                 : (request->secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
  std::string url = request->secure ? "https://" : "http://";
  url += connection->host.find(':') != std::string::npos ? "[" + connection->host + "]" : connection->host;
  url += ":" + std::to_string(port);
  std::u16string_view path = objectName ? std::u16string_view(objectName) : std::u16string_view();
  if (path.empty() || path[0] != '/') url += '/';
  kel::inet::AppendUrlEncoded(url, path);
  request->url = url;
  return kel::inet::AddChild(request, *connection, connectionHandle, context);
}

BOOL HttpSendRequestW(HINTERNET requestHandle, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength) {
  std::shared_ptr<Request> request = LookupAs<Request>(requestHandle, Kind::Request);
  if (!request) return FALSE;
  if ((headers && headersLength != 0 && headers[0]) || (optional && optionalLength)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!request->Begin(Request::Op::Send)) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  // Prepared on the calling thread even for an asynchronous session, so a setup failure is
  // returned directly and not through the callback. The worker starts only when the handles are in
  // place.
  if (DWORD error = request->Prepare()) {
    request->End();
    SetLastError(error);
    return FALSE;
  }
  if (request->async) {
    request->StartWorker(request);
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  if (DWORD error = request->SendNow()) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL InternetReadFile(HINTERNET requestHandle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead) {
  std::shared_ptr<Request> request = LookupAs<Request>(requestHandle, Kind::Request);
  if (!request) return FALSE;
  if (!bytesRead || (!buffer && bytesToRead)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *bytesRead = 0;
  if (!request->Begin(Request::Op::Read)) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  if (DWORD error = request->ReadNow(static_cast<char*>(buffer), bytesToRead, bytesRead)) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL InternetReadFileExA(HINTERNET requestHandle, LPINTERNET_BUFFERSA buffers, DWORD, DWORD_PTR context) {
  std::shared_ptr<Request> request = LookupAs<Request>(requestHandle, Kind::Request);
  if (!request) return FALSE;
  if (!buffers || buffers->dwStructSize != sizeof(INTERNET_BUFFERSA) ||
      (!buffers->lpvBuffer && buffers->dwBufferLength)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!request->Begin(Request::Op::Read)) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  // Read now because dwBufferLength is also where the result goes.
  const DWORD wanted = buffers->dwBufferLength;
  if (!request->async || request->HasData(wanted)) {
    if (DWORD error = request->ReadNow(static_cast<char*>(buffers->lpvBuffer), wanted, &buffers->dwBufferLength)) {
      SetLastError(error);
      return FALSE;
    }
    return TRUE;
  }
  request->HandRead(buffers, context);
  SetLastError(ERROR_IO_PENDING);
  return FALSE;
}

BOOL HttpQueryInfoW(HINTERNET requestHandle, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD index) {
  std::shared_ptr<Request> request = LookupAs<Request>(requestHandle, Kind::Request);
  if (!request) return FALSE;
  if (!bufferLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return request->Query(infoLevel, buffer, bufferLength, index) ? TRUE : FALSE;
}

BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength) {
  std::shared_ptr<kel::inet::Object> object = kel::inet::Lookup(handle);
  if (!object) {
    SetLastError(handle ? ERROR_INVALID_HANDLE : ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return FALSE;
  }
  if (option != INTERNET_OPTION_CONNECT_TIMEOUT && option != INTERNET_OPTION_SEND_TIMEOUT &&
      option != INTERNET_OPTION_RECEIVE_TIMEOUT) {
    SetLastError(ERROR_INTERNET_INVALID_OPTION);
    return FALSE;
  }
  if (!buffer || bufferLength < sizeof(DWORD)) {
    SetLastError(ERROR_INTERNET_BAD_OPTION_LENGTH);
    return FALSE;
  }
  DWORD value = 0;
  // Copied byte by byte, so the caller's buffer needs no particular alignment; bytes beyond the
  // first DWORD are ignored.
  std::memcpy(&value, buffer, sizeof value);
  std::lock_guard<std::mutex> lock(object->optionsMutex);
  if (option == INTERNET_OPTION_CONNECT_TIMEOUT) object->timeouts.connect = value;
  if (option == INTERNET_OPTION_SEND_TIMEOUT) object->timeouts.send = value;
  if (option == INTERNET_OPTION_RECEIVE_TIMEOUT) object->timeouts.receive = value;
  return TRUE;
}

INTERNET_STATUS_CALLBACK InternetSetStatusCallbackW(HINTERNET handle, INTERNET_STATUS_CALLBACK callback) {
  std::shared_ptr<kel::inet::Object> object = kel::inet::Lookup(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INTERNET_INVALID_STATUS_CALLBACK;
  }
  // Returns the callback that was set before. Null is a proper answer, meaning there was none,
  // which is why a failure has its own marker value.
  return object->callback.exchange(callback);
}

BOOL InternetCloseHandle(HINTERNET handle) {
  std::vector<std::shared_ptr<kel::inet::Object>> closed = kel::inet::Unregister(handle);
  if (closed.empty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Runs without the table's lock, because stopping a request waits for its callback, and that
  // callback may itself use handles. The vector keeps the objects alive until all have been
  // stopped.
  for (const auto& object : closed) object->Shutdown();
  return TRUE;
}

BOOL HttpSendRequestExW(HINTERNET requestHandle, LPINTERNET_BUFFERSW bufferIn, LPINTERNET_BUFFERSW, DWORD, DWORD_PTR) {
  std::shared_ptr<Request> request = LookupAs<Request>(requestHandle, Kind::Request);
  if (!request) return FALSE;
  if (!bufferIn || bufferIn->dwStructSize != sizeof(INTERNET_BUFFERSW) || request->async) {
    SetLastError(!bufferIn || bufferIn->dwStructSize != sizeof(INTERNET_BUFFERSW) ? ERROR_INVALID_PARAMETER
                                                                                 : ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::vector<std::string> lines;
  if (bufferIn->lpcszHeader) {
    std::u16string_view text(bufferIn->lpcszHeader);
    if (bufferIn->dwHeadersLength != static_cast<DWORD>(-1L) && bufferIn->dwHeadersLength < text.size())
      text = text.substr(0, bufferIn->dwHeadersLength);
    std::string utf8 = kel::Utf16ToUtf8(text);
    size_t start = 0;
    while (start <= utf8.size()) {
      // Cuts at each CR and each LF. "A: 1\r\nB: 2" gives "A: 1", an empty piece and "B: 2", and
      // empty pieces are dropped. At the end of the text start becomes size + 1, which ends the
      // loop.
      size_t end = utf8.find_first_of("\r\n", start);
      if (end == std::string::npos) end = utf8.size();
      std::string line(kel::inet::TrimView(std::string_view(utf8).substr(start, end - start)));
      if (!line.empty()) {
        if (line.find(':') == std::string::npos) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return FALSE;
        }
        lines.push_back(line);
      }
      start = end + 1;
    }
  }
  if (!request->StartUpload(bufferIn->dwBufferTotal) || !request->Begin(Request::Op::Send)) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  request->extraHeaders = std::move(lines);
  const DWORD error = request->Prepare();
  // Nothing has been sent yet: the transfer is only set up, and runs during the writes and the
  // end. The operation is released here so that those calls can claim it.
  request->End();
  if (error) {
    SetLastError(error);
    return FALSE;
  }
  request->SetWriting(true);
  return TRUE;
}

BOOL InternetWriteFile(HINTERNET requestHandle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten) {
  std::shared_ptr<Request> request = LookupAs<Request>(requestHandle, Kind::Request);
  if (!request) return FALSE;
  if (!bytesWritten || (!buffer && bytesToWrite)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *bytesWritten = 0;
  // All or nothing: success reports the full count, though part of it may still be waiting in the
  // request's buffer, and a failure reports 0.
  if (DWORD error = request->WriteChecked(static_cast<const char*>(buffer), bytesToWrite)) {
    SetLastError(error);
    return FALSE;
  }
  *bytesWritten = bytesToWrite;
  return TRUE;
}

BOOL HttpEndRequestW(HINTERNET requestHandle, LPINTERNET_BUFFERSW, DWORD, DWORD_PTR) {
  std::shared_ptr<Request> request = LookupAs<Request>(requestHandle, Kind::Request);
  if (!request) return FALSE;
  if (DWORD error = request->EndChecked()) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

DWORD InternetErrorDlg(HWND, HINTERNET, DWORD, DWORD, LPVOID*) { return ERROR_CANCELLED; }
