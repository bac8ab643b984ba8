// libFuzzer target for .msg mail files (kelmirshare/interchange/mail): a message file
// dropped, attached or saved by another mail program is a compound file of property
// streams, read through the platform's structured storage; the message's bodies are
// decoded as the mail code decodes them (compressed RTF, HTML inside RTF, HTML in its
// charset). The messages this system saves are written through the same storage
// (built and run by scripts/fuzz-inputs.sh; replayed in CI). Each stream of the file
// is read through IStorage and IStream; the file is then written anew as a message is
// saved and read back. Besides crashes and sanitizer reports it checks that what was
// written reads back with the same elements and bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kelmirshare/interchange/mail/MapiMsg.h"
#include "platform/storage/CompoundReader.h"
#include "platform/storage/Storage.h"
#include "platform/text/Codec.h"

namespace {

using kel::cfb::EntryType;
using kel::cfb::Reader;

std::string g_folder;
// The elements (by the reader's ids) the copy holds, with the bytes read through IStream.
std::set<uint32_t> g_copied;
std::map<uint32_t, std::string> g_bytes;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "msg: %s\n", what);
  std::abort();
}

constexpr uint64_t kMaxStream = 1 << 20;

// The message's bodies, as the mail code reads them from their properties.
void DecodeBody(const std::u16string& name, const std::string& bytes) {
  if (name == u"__substg1.0_10090102") {  // the compressed RTF body
    std::string rtf;
    if (wMapi::CMapiMsg::DecompressRtf(bytes, rtf)) {
      const CString text(kel::AnsiToUtf16(rtf));
      if (wMapi::CMapiMsg::IsRtfHtml(text)) wMapi::CMapiMsg::DecodeRtfHtml(text);
    }
  } else if (name == u"__substg1.0_10130102") {  // the HTML body
    wMapi::CMapiMsg::HtmlBodyToUTF8(bytes, CString());
  }
}

// Reads a stream through IStream: its size, its bytes in two reads, a seek back.
std::string ReadStream(IStorage* storage, const std::u16string& name) {
  IStreamPtr stream;
  if (FAILED(storage->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream))) return {};
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return {};
  if (stat.cbSize.QuadPart > kMaxStream) return {};
  std::string bytes(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
  const ULONG half = static_cast<ULONG>(bytes.size() / 2);
  ULONG first = 0, second = 0;
  stream->Read(bytes.data(), half, &first);
  stream->Read(bytes.data() + first, static_cast<ULONG>(bytes.size() - first), &second);
  bytes.resize(first + second);
  LARGE_INTEGER back{};
  back.QuadPart = -static_cast<LONGLONG>(bytes.size());
  stream->Seek(back, STREAM_SEEK_CUR, nullptr);
  return bytes;
}

// Walks the storage's children (as the reader lists them) through IStorage, and
// copies what it reads into the copy (null: reading only).
std::u16string Upper(std::u16string s) {
  for (char16_t& c : s) c = kel::ToUpper(c);
  return s;
}

// Names met twice in one storage (letter case aside) are read but not copied, since
// the second would replace the first.
void Walk(const Reader& file, uint32_t id, IStorage* storage, IStorage* copy, int depth) {
  if (depth > 8) return;
  std::map<std::u16string, int> names;
  for (uint32_t child : file.Children(id)) ++names[Upper(file.GetEntry(child).name)];
  for (uint32_t child : file.Children(id)) {
    const kel::cfb::Entry& entry = file.GetEntry(child);
    const bool unique = names[Upper(entry.name)] == 1;
    if (entry.type == EntryType::Stream) {
      const std::string bytes = ReadStream(storage, entry.name);
      DecodeBody(entry.name, bytes);
      IStreamPtr out;
      ULONG written = 0;
      if (copy && unique && entry.size <= kMaxStream &&
          SUCCEEDED(copy->CreateStream(entry.name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                       &out)) &&
          (bytes.empty() || SUCCEEDED(out->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)))) {
        g_copied.insert(child);
        g_bytes[child] = bytes;
      }
    } else if (entry.type == EntryType::Storage) {
      IStoragePtr inner, innerCopy;
      if (FAILED(storage->OpenStorage(entry.name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                      &inner)))
        continue;
      if (copy && unique &&
          SUCCEEDED(copy->CreateStorage(entry.name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                        &innerCopy)))
        g_copied.insert(child);
      Walk(file, child, inner.GetInterfacePtr(), innerCopy.GetInterfacePtr(), depth + 1);
    }
  }
}

// The written file holds every element copied, with the bytes read.
void Compare(const Reader& original, uint32_t a, const Reader& copy, uint32_t b) {
  for (uint32_t child : original.Children(a)) {
    if (!g_copied.count(child)) continue;
    const kel::cfb::Entry& entry = original.GetEntry(child);
    const uint32_t found = copy.Find(b, entry.name);
    Check(found != Reader::kNone, "an element is missing from the written file");
    Check(copy.GetEntry(found).type == entry.type, "an element changed its kind");
    if (entry.type == EntryType::Storage) {
      Compare(original, child, copy, found);
      continue;
    }
    std::vector<uint8_t> now;
    const std::string& was = g_bytes[child];
    Check(SUCCEEDED(copy.ReadStream(found, now)) && std::string(now.begin(), now.end()) == was,
          "a stream reads back changed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/kel-msg-fuzz-XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  g_folder = folder;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = g_folder + "/mail.msg";
  const std::string saved = g_folder + "/saved.msg";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  Reader file;
  const HRESULT opened = file.OpenMemory(data, size);
  IStoragePtr root;
  const HRESULT hr = StgOpenStorage(kel::Utf8ToUtf16(path).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                                    nullptr, 0, &root);
  Check(SUCCEEDED(hr) == SUCCEEDED(opened), "the storage and the reader disagree on the file");
  if (FAILED(hr)) return 0;
  IStoragePtr copy;
  if (FAILED(StgCreateDocfile(kel::Utf8ToUtf16(saved).c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                              &copy)))
    std::abort();
  copy->SetClass(file.GetEntry(Reader::RootId()).clsid);
  g_copied.clear();
  g_bytes.clear();
  Walk(file, Reader::RootId(), root.GetInterfacePtr(), copy.GetInterfacePtr(), 0);
  Check(SUCCEEDED(copy->Commit(STGC_DEFAULT)), "the copy could not be written");
  copy.Release();
  root.Release();
  Reader written;
  Check(SUCCEEDED(written.OpenFile(saved)), "the written file does not open");
  Compare(file, Reader::RootId(), written, Reader::RootId());
  return 0;
}
