#include "kelmirshare/sync/SyncTrace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/PathText.h"
#include "platform/text/Codec.h"

namespace SyncTraceLog {

namespace {

constexpr int kCandidates = 3;

CString CandidateName(const CString& folder, int n) {
  CString name = folder;
  if (n == 0) {
    name += u"SyncTracer.xml";
  } else {
    CString file;
    file.Format(u"SyncTracer%d.xml", n);
    name += file;
  }
  return name;
}

// The last-write time of a candidate; false when it does not exist.
bool WriteTime(const CString& path, double* when) {
  struct stat st {};
  if (::stat(kel::ToPosixPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *when = CFile(path).GetModifyTime();
  return true;
}

}  // namespace

CString GetNextSyncTraceLog(CString folder) {
  if (folder.IsEmpty()) folder = MakeMyKelmirPath() + u"\\";
  int kept = 0;
  double smallest = 1000000.0;
  for (int n = 0; n < kCandidates; ++n) {
    double when = 0;
    const CString name = CandidateName(folder, n);
    if (!WriteTime(name, &when)) return name;
    if (when < smallest) {
      smallest = when;
      kept = n;
    }
  }
  return CandidateName(folder, kept);
}

CString FindLastSyncTraceLog(const CString& folder) {
  CString found;
  double greatest = 0;
  for (int n = 0; n < kCandidates; ++n) {
    double when = 0;
    const CString name = CandidateName(folder, n);
    if (WriteTime(name, &when) && when > greatest) {
      greatest = when;
      found = name;
    }
  }
  return found;
}

void GetAllSyncTraceLogsSorted(const CString& folder, std::vector<CString>& list) {
  std::vector<std::pair<double, CString>> found;
  for (int n = 0; n < kCandidates; ++n) {
    double when = 0;
    const CString name = CandidateName(folder, n);
    if (WriteTime(name, &when)) found.emplace_back(when, name);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second.Compare(b.second) < 0;
  });
  list.clear();
  for (auto& entry : found) list.push_back(entry.second);
}

}  // namespace SyncTraceLog

namespace QelDataMan {

namespace {

bool IsSecretTag(std::string_view tag) {
  // tag is "<Name...>"; end tags and empty elements hide nothing.
  if (tag.size() < 3 || tag[1] == '/' || tag[tag.size() - 2] == '/') return false;
  size_t end = 1;
  while (end < tag.size() && tag[end] != '>' && tag[end] != ' ' && tag[end] != '\t' && tag[end] != '\r' &&
         tag[end] != '\n')
    ++end;
  const std::string_view name = tag.substr(1, end - 1);
  return name == "Auth" || name == "AuthInfo" || name == "ChunkData";
}

// The longest tag looked at: a longer one is written as text.
constexpr size_t kLongestTag = 64;

}  // namespace

std::string MTraceRedactor::Filter(const char* data, size_t length) {
  std::string out;
  FilterInto(data, length, out);
  return out;
}

void MTraceRedactor::FilterInto(const char* data, size_t length, std::string& out) {
  size_t i = 0;
  while (i < length) {
    if (m_state != State::Tag) {
      // Text and hidden text run up to the next "<" in one step; a tag that ends
      // within the chunk goes with the text before it in one step too.
      const void* found = std::memchr(data + i, '<', length - i);
      const size_t stop = found ? static_cast<size_t>(static_cast<const char*>(found) - data) : length;
      const size_t from = m_state == State::Text ? i : stop;
      if (!found) {
        out.append(data + from, stop - from);
        break;
      }
      // A "<" before the ">" shows it was no tag (it is text, and the next one may
      // open a tag); one longer than kLongestTag is not looked into.
      const size_t most = std::min(length - stop - 1, kLongestTag);
      size_t j = stop + 1;
      while (j < stop + 1 + most && data[j] != '<' && data[j] != '>') ++j;
      if (j < stop + 1 + most && data[j] == '<') {
        out.append(data + from, j - from);
        m_state = State::Text;
        i = j;
        continue;
      }
      if (j < stop + 1 + most) {
        out.append(data + from, j + 1 - from);
        const bool secret = IsSecretTag(std::string_view(data + stop, j + 1 - stop));
        if (secret) out += kMarker;
        m_state = secret ? State::Secret : State::Text;
        i = j + 1;
        continue;
      }
      if (most == kLongestTag) {
        out.append(data + from, stop + 1 + most - from);
        m_state = State::Text;
        i = stop + 1 + most;
        continue;
      }
      // The chunk ends inside the tag: it is kept until its end comes.
      out.append(data + from, stop - from);
      m_state = State::Tag;
      m_tag.assign(data + stop, length - stop);
      break;
    }
    // The rest of a tag begun in an earlier chunk runs up to its ">" in one step; a
    // "<" before it shows it was no tag.
    const size_t most = std::min(length - i, kLongestTag + 1 - m_tag.size());
    size_t j = i;
    while (j < i + most && data[j] != '<' && data[j] != '>') ++j;
    if (j < i + most && data[j] == '<') {
      m_tag.append(data + i, j - i);
      out += m_tag;
      m_tag.clear();
      m_state = State::Text;
      i = j;
      continue;
    }
    const bool closed = j < i + most;
    const size_t taken = closed ? j - i + 1 : most;
    m_tag.append(data + i, taken);
    i += taken;
    if (closed || m_tag.size() > kLongestTag) {
      out += m_tag;
      if (closed && IsSecretTag(m_tag)) {
        out += kMarker;
        m_state = State::Secret;
      } else {
        m_state = State::Text;
      }
      m_tag.clear();
    }
  }
}

bool MSyncTraceFile::Open(const CString& folder, const CString& url) {
  Close();
  const std::string path = kel::ToPosixPath(SyncTraceLog::GetNextSyncTraceLog(folder));
  if (path.empty()) return false;
  m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (m_fd < 0) return false;
  ::fchmod(m_fd, 0600);  // an older trace may have been made with other rights
  m_direction = 0;
  m_requestFilter = MTraceRedactor();
  m_replyFilter = MTraceRedactor();
  Put("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<SyncTracer>\r\n<server url=\"" + kel::Utf16ToAnsi(url.GetString()) +
      "\"/>\r\n");
  return true;
}

void MSyncTraceFile::Put(const std::string& bytes) {
  if (m_fd < 0 || bytes.empty()) return;
  m_waiting += bytes;
  if (m_waiting.size() >= 64 * 1024) Flush();
}

void MSyncTraceFile::Flush() {
  if (m_fd >= 0 && !m_waiting.empty()) kel::WriteAll(m_fd, m_waiting.data(), m_waiting.size());
  m_waiting.clear();
}

void MSyncTraceFile::WriteRequest(const char* data, size_t length) {
  if (m_fd < 0) return;
  if (m_direction != 1) {
    Flush();
    Put("\r\n<Sending info='-----------------------------------' time='" +
        kel::Utf16ToUtf8(CDateTime(kel::OleNowLocal()).FormatTime().GetString()) + "'/>\r\n");
    m_direction = 1;
  }
  m_requestFilter.FilterInto(data, length, m_waiting);
  if (m_waiting.size() >= 64 * 1024) Flush();
}

void MSyncTraceFile::WriteReply(const char* data, size_t length) {
  if (m_fd < 0) return;
  if (m_direction != 2) {
    Flush();
    Put("\r\n\r\n<Receiving info='------------------------------' time='" +
        kel::Utf16ToUtf8(CDateTime(kel::OleNowLocal()).FormatTime().GetString()) + "'/>\r\n");
    m_direction = 2;
  }
  m_replyFilter.FilterInto(data, length, m_waiting);
  if (m_waiting.size() >= 64 * 1024) Flush();
}

void MSyncTraceFile::Close() {
  if (m_fd < 0) return;
  Put("\r\n</SyncTracer>\r\n");
  Flush();
  ::close(m_fd);
  m_fd = -1;
}

}  // namespace QelDataMan
