// Sync traces: a readable copy of every request and reply of a conversation with a
// theme server, marked with direction and time of day. A folder keeps at most three
// ("SyncTracer.xml", "SyncTracer1.xml", "SyncTracer2.xml"); a new conversation
// overwrites the least recently written one.
//
// Traces travel with error reports, so they never hold secrets: the content of the
// elements "Auth" (the request digest, and the online key in a reply), "AuthInfo"
// (the password digest) and "ChunkData" (document bytes) is replaced by a marker,
// and the files are readable by the user only (0600).
#pragma once

#include <string>
#include <vector>

#include "platform/text/CString.h"

namespace SyncTraceLog {

// The file a new conversation writes in the folder (which ends with a separator; an
// empty folder is the "My Kelmir" folder).
CString GetNextSyncTraceLog(CString folder);
// The most recently written trace of the folder, or empty.
CString FindLastSyncTraceLog(const CString& folder);
// The traces of the folder, oldest first.
void GetAllSyncTraceLogsSorted(const CString& folder, std::vector<CString>& list);

}  // namespace SyncTraceLog

namespace QelDataMan {

// Replaces the content of the secret elements in a stream of message bytes given in
// chunks of any size.
class MTraceRedactor {
 public:
  static constexpr const char* kMarker = "[not traced]";
  // The bytes to write for the next chunk.
  std::string Filter(const char* data, size_t length);
  // The same, appended to out.
  void FilterInto(const char* data, size_t length, std::string& out);

 private:
  enum class State { Text, Tag, Secret };
  State m_state = State::Text;
  std::string m_tag;
};

// One trace file while a transport writes it.
class MSyncTraceFile {
 public:
  MSyncTraceFile() = default;
  ~MSyncTraceFile() { Close(); }
  MSyncTraceFile(const MSyncTraceFile&) = delete;
  MSyncTraceFile& operator=(const MSyncTraceFile&) = delete;

  // Opens the next trace of the folder from its start and writes the header with the
  // server address; false (no trace) when the file cannot be made.
  bool Open(const CString& folder, const CString& url);
  bool IsOpen() const { return m_fd >= 0; }
  // Request bytes (flushed) and reply bytes, each after its direction marker when the
  // direction changes. The bytes are gathered and written when the direction
  // changes, when 64 KiB are waiting and at the end: a few writes per exchange.
  void WriteRequest(const char* data, size_t length);
  void WriteReply(const char* data, size_t length);
  // Writes what waits.
  void Flush();
  // Writes the end and closes the file.
  void Close();

 private:
  void Put(const std::string& bytes);

  int m_fd = -1;
  std::string m_waiting;
  int m_direction = 0;  // 0 nothing yet, 1 request, 2 reply
  MTraceRedactor m_requestFilter;
  MTraceRedactor m_replyFilter;
};

}  // namespace QelDataMan
