/*
 * Carries call requests through a named shared-memory block. The writer maps a view, a Store
 * overload encodes header and payload, and SetRequest then publishes them by storing the tag. The
 * reader maps its own view, decodes the header with GetInit and hands it to a getter that checks
 * extrasize before it touches the payload. Only the tag and process id are accessed atomically, so
 * the other bytes rely on callers taking turns.
 */
#include "kelmirshare/services/QuandelCall.h"

namespace Quandel {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the tag words are accessed in place");

[[noreturn]] void Throw(const char16_t* text) { throw mySTL::Error(0, CString(text)); }

DWORD* Word(BYTE* view, DWORD offset) { return reinterpret_cast<DWORD*>(view + offset); }

// A mismatch means the payload is of another kind: a 12-byte notice asked for as a 40-byte record
// throws here instead of decoding leftover bytes behind it.
void CheckExtraSize(const CallInitParam& init, DWORD expected) {
  if (init.extrasize != static_cast<LONG>(expected))
    Throw(u"CQuandelCallDataRead::CBufRet::Get<T> - incorrect extrasize");
}

}  // namespace

CCallView& CCallView::operator=(CCallView&& other) noexcept {
  // Without this test a self-move would unmap the view and end up null.
  if (this != &other) {
    Release();
    m_view = other.m_view;
    // One object owns the view at a time; otherwise both destructors would unmap it.
    other.m_view = nullptr;
  }
  return *this;
}

void CCallView::Release() {
  if (m_view) UnmapViewOfFile(m_view);
  m_view = nullptr;
}

// Acquire pairs with the release store in SetRequest: whoever sees the new tag also sees the
// process id, header and payload written before it. The view must be mapped.
DWORD CCallView::LoadTag() const { return __atomic_load_n(Word(m_view, kTagOffset), __ATOMIC_ACQUIRE); }
DWORD CCallView::LoadPid() const { return __atomic_load_n(Word(m_view, kPidOffset), __ATOMIC_ACQUIRE); }

// --- writer ---

CQuandelCallData::CQuandelCallData() {
  // With no file behind it, the block lives only while some process holds a handle or view. A
  // failure here surfaces later, in GetWriteBuff.
  m_h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kCallBlockSize, kCallFileDataName);
}

CQuandelCallData::CBufRet CQuandelCallData::GetWriteBuff() {
  if (!m_h) Throw(u"Cannot create QelQuandelCallFileData");
  void* view = MapViewOfFile(m_h, FILE_MAP_WRITE, 0, 0, kCallBlockSize);
  if (!view) Throw(u"Cannot allocate buffer for write in QelQuandelCallFileData");
  return CBufRet(view);
}

void CQuandelCallData::CBufRet::Store(const CallInitParam& init) { EncodeHeader(init, m_view); }

void CQuandelCallData::CBufRet::Store(CallInitParam& init, LONG value) {
  init.extrasize = kLongSize;
  EncodeHeader(init, m_view);
  PutLong(m_view + kPayloadOffset, value);
}

void CQuandelCallData::CBufRet::Store(CallInitParam& init, bool value) { Store(init, static_cast<LONG>(value ? 1 : 0)); }

void CQuandelCallData::CBufRet::Store(CallInitParam& init, const CallAutogroomInitParam& record) {
  init.extrasize = kAutogroomRecordSize;
  EncodeHeader(init, m_view);
  EncodeAutogroom(record, m_view + kPayloadOffset);
}

void CQuandelCallData::CBufRet::Store(CallInitParam& init, const CallNotifyChangedItemInitParam& notice) {
  init.extrasize = kNotifyRecordSize;
  EncodeHeader(init, m_view);
  EncodeNotify(notice, m_view + kPayloadOffset);
}

void CQuandelCallData::CBufRet::Store(CallInitParam& init, const CString& text) {
  // "abc" gives 6 bytes and an extrasize of 10: the 4-byte length, then three UTF-16 units, low
  // byte first, without a terminator.
  const DWORD bytes = static_cast<DWORD>(text.GetLength()) * 2;
  if (bytes >= kMaxStringBytes) Throw(u"The String Value is too long to put in QelQuandelCallFileData");
  init.extrasize = static_cast<LONG>(bytes + 4);
  EncodeHeader(init, m_view);
  PutLong(m_view + kPayloadOffset, static_cast<LONG>(bytes));
  BYTE* out = m_view + kPayloadOffset + 4;
  const char16_t* s = text.GetString();
  for (int i = 0; i < text.GetLength(); ++i) {
    out[2 * i] = static_cast<BYTE>(s[i] & 0xFF);
    out[2 * i + 1] = static_cast<BYTE>(s[i] >> 8);
  }
}

void CQuandelCallData::CBufRet::StoreRaw(const CallInitParam& init, const void* payload, DWORD bytes) {
  // Keeps the copy inside the payload area; the extrasize in the header does not follow this
  // clamp.
  if (bytes > kMaxExtraSize) bytes = kMaxExtraSize;
  EncodeHeader(init, m_view);
  if (bytes) std::memcpy(m_view + kPayloadOffset, payload, bytes);
}

void CQuandelCallData::CBufRet::SetRequest(DWORD tag, DWORD pid) {
  // Stored before the tag, since a matching tag is what makes a waiting side trust the process id
  // beside it.
  __atomic_store_n(Word(m_view, kPidOffset), pid, __ATOMIC_RELEASE);
  __atomic_store_n(Word(m_view, kTagOffset), tag, __ATOMIC_RELEASE);
}

bool CQuandelCallData::CBufRet::ExchangeTag(DWORD expected, DWORD desired) {
  // The strong form never fails spuriously, so false means the tag really differed. The value
  // found lands in the local expected and is dropped; a caller that needs it must load the tag
  // again.
  return __atomic_compare_exchange_n(Word(m_view, kTagOffset), &expected, desired, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE);
}

// --- reader ---

CQuandelCallDataRead::CQuandelCallDataRead() { m_h = OpenFileMappingW(FILE_MAP_READ, FALSE, kCallFileDataName); }

CQuandelCallDataRead::CBufRet CQuandelCallDataRead::GetData() {
  if (!m_h) Throw(u"Cannot open QelQuandelCallFileData");
  void* view = MapViewOfFile(m_h, FILE_MAP_READ, 0, 0, kCallBlockSize);
  if (!view) Throw(u"Cannot open QelQuandelCallFileData for reading");
  return CBufRet(view);
}

void CQuandelCallDataRead::CBufRet::GetInit(CallInitParam& init) const { init = DecodeHeader(m_view); }

LONG CQuandelCallDataRead::CBufRet::GetLong(const CallInitParam& init) const {
  CheckExtraSize(init, kLongSize);
  return GetLongAt(m_view + kPayloadOffset);
}

void CQuandelCallDataRead::CBufRet::Get(const CallInitParam& init, CallAutogroomInitParam& record) const {
  CheckExtraSize(init, kAutogroomRecordSize);
  record = DecodeAutogroom(m_view + kPayloadOffset);
}

void CQuandelCallDataRead::CBufRet::Get(const CallInitParam& init, CallNotifyChangedItemInitParam& notice) const {
  CheckExtraSize(init, kNotifyRecordSize);
  notice = DecodeNotify(m_view + kPayloadOffset);
}

CString CQuandelCallDataRead::CBufRet::GetString(const CallInitParam& init) const {
  // The length field itself takes 4 bytes, so a smaller payload cannot hold one. The sign is
  // tested before the cast, which would turn a negative size into a huge one.
  if (init.extrasize < 4 || static_cast<DWORD>(init.extrasize) > kMaxExtraSize)
    Throw(u"CQuandelCallDataRead::CBufRet::GetString - incorrect extrasize");
  const LONG bytes = GetLongAt(m_view + kPayloadOffset);
  // The length must also lie within the payload the header announces.
  if (bytes < 0 || static_cast<DWORD>(bytes) >= kMaxStringBytes || bytes > init.extrasize - 4)
    Throw(u"CQuandelCallDataRead::CBufRet::GetString - incorrect string size");
  const BYTE* in = m_view + kPayloadOffset + 4;
  std::u16string text;
  // A trailing odd byte is dropped: 5 bytes yield two characters.
  for (LONG i = 0; i + 1 < bytes; i += 2) {
    char16_t c = static_cast<char16_t>(in[i] | (in[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  return CString(text.c_str(), static_cast<int>(text.size()));
}

}  // namespace Quandel
