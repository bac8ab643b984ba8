#include "kelmirshare/foundation/CompoundFile.h"

#include <vector>

#include "platform/text/Codec.h"

namespace CompoundFile {

namespace {

// The whole stream in a zero-filled buffer one byte longer than the stream (two for
// UTF-16, so the text always ends in a zero character). A read error leaves whatever
// was read before it. Empty when the stream is empty or its size cannot be learnt.
std::vector<uint8_t> ReadWhole(IStream* stream, size_t terminator) {
  std::vector<uint8_t> buffer;
  LARGE_INTEGER zero{};
  ULARGE_INTEGER size{};
  if (FAILED(stream->Seek(zero, STREAM_SEEK_END, &size)) || size.QuadPart == 0) return buffer;
  if (FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) return buffer;
  if (size.QuadPart > 0x7FFFFFFF) return buffer;  // more than one read can carry
  const ULONG length = static_cast<ULONG>(size.QuadPart);
  buffer.assign(length + terminator, 0);
  ULONG read = 0;
  stream->Read(buffer.data(), length, &read);
  return buffer;
}

}  // namespace

CCompoundFileCreate::CCompoundFileCreate(const CString& path) {
  StgCreateDocfile(path.GetString(), STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, &m_pStorage);
}

CCompoundFileCreate::~CCompoundFileCreate() {
  if (m_pStorage) {
    m_pStorage->Commit(STGC_DEFAULT);
    m_pStorage.Release();
  }
}

IStreamPtr CCompoundFileCreate::CreateStream(const CString& name) {
  if (!m_pStorage) _com_issue_error(E_POINTER);
  IStreamPtr stream;
  m_pStorage->CreateStream(name.GetString(), STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
  return stream;
}

CCompoundFileRead::CCompoundFileRead(const CString& path) {
  StgOpenStorage(path.GetString(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &m_pStorage);
}

IStreamPtr CCompoundFileRead::OpenStream(const CString& name) {
  if (!m_pStorage) _com_issue_error(E_POINTER);
  IStreamPtr stream;
  m_pStorage->OpenStream(name.GetString(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
  return stream;
}

CString CCompoundFileRead::ReadTextFileStream(IStreamPtr stream) {
  if (!stream) return CString();
  const std::vector<uint8_t> bytes = ReadWhole(stream.GetInterfacePtr(), 1);
  stream.Release();
  if (bytes.empty()) return CString();
  return CString(reinterpret_cast<const char*>(bytes.data()));
}

CString CCompoundFileRead::ReadUniTextStream(IStreamPtr stream) {
  if (!stream) _com_issue_error(E_POINTER);
  const std::vector<uint8_t> bytes = ReadWhole(stream.GetInterfacePtr(), 2);
  stream.Release();
  return CString(
      kel::LeBytesToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), true));
}

}  // namespace CompoundFile
