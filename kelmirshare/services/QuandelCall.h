// The call block in shared memory, as both sides of the call channel use it: the
// writer (creates or opens "QelQuandelCallFileData" read-write) and the reader (opens
// it read-only), each handing out a mapped view that unmaps itself. The byte layout
// is CallChannelRecord.h's; failures throw mySTL::Error with the channel's texts.
#pragma once

#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/Sync.h"
#include "kelmirshare/services/CallChannelRecord.h"
#include "platform/text/CString.h"

namespace Quandel {

// A mapped view of the whole block; unmaps on destruction. Moves, never copies.
class CCallView {
 public:
  CCallView() = default;
  explicit CCallView(void* view) : m_view(static_cast<BYTE*>(view)) {}
  ~CCallView() { Release(); }
  CCallView(CCallView&& other) noexcept : m_view(other.m_view) { other.m_view = nullptr; }
  CCallView& operator=(CCallView&& other) noexcept;
  CCallView(const CCallView&) = delete;
  CCallView& operator=(const CCallView&) = delete;

  operator void*() const { return m_view; }  // NOLINT(google-explicit-constructor)
  bool IsMapped() const { return m_view != nullptr; }
  void Release();

  // The request tag and the caller's process id (atomic 32-bit accesses).
  DWORD LoadTag() const;
  DWORD LoadPid() const;

 protected:
  BYTE* m_view = nullptr;
};

class CQuandelCallData : public CHandleHolder {
 public:
  // Creates or opens the block with 5120 bytes, read-write.
  CQuandelCallData();

  class CBufRet : public CCallView {
   public:
    using CCallView::CCallView;
    // Writes the header unchanged.
    void Store(const CallInitParam& init);
    // Set init's extrasize to the payload's size (4, 4, 40, 12, n + 4), then write
    // header and payload. A string of 2560 bytes or more throws "The String Value is
    // too long to put in QelQuandelCallFileData" and writes nothing.
    void Store(CallInitParam& init, LONG value);
    void Store(CallInitParam& init, bool value);
    void Store(CallInitParam& init, const CallAutogroomInitParam& record);
    void Store(CallInitParam& init, const CallNotifyChangedItemInitParam& notice);
    void Store(CallInitParam& init, const CString& text);
    // Writes raw payload bytes behind the header as given (at most kMaxExtraSize).
    void StoreRaw(const CallInitParam& init, const void* payload, DWORD bytes);

    // The tag and process id of a request (the tag stored last, with release order).
    void SetRequest(DWORD tag, DWORD pid);
    // Atomically replaces the tag when it still is expected.
    bool ExchangeTag(DWORD expected, DWORD desired);
  };

  // Maps the block for writing. Throws "Cannot create QelQuandelCallFileData" when
  // the mapping is missing, "Cannot allocate buffer for write in
  // QelQuandelCallFileData" when no view could be mapped.
  CBufRet GetWriteBuff();
};

class CQuandelCallDataRead : public CHandleHolder {
 public:
  // Opens the block read-only; without it every GetData throws.
  CQuandelCallDataRead();

  class CBufRet : public CCallView {
   public:
    using CCallView::CCallView;
    void GetInit(CallInitParam& init) const;
    // The payload, after checking the header's extrasize (exactly 4, 40 or 12).
    LONG GetLong(const CallInitParam& init) const;
    bool GetBool(const CallInitParam& init) const { return GetLong(init) != 0; }
    void Get(const CallInitParam& init, CallAutogroomInitParam& record) const;
    void Get(const CallInitParam& init, CallNotifyChangedItemInitParam& notice) const;
    // The text of a string payload: n bytes (extrasize at least 4, n below 2560 and
    // within the payload), cut at its first NUL character.
    CString GetString(const CallInitParam& init) const;
  };

  // Maps the block for reading. Throws "Cannot open QelQuandelCallFileData" when
  // there is no mapping, "Cannot open QelQuandelCallFileData for reading" when no
  // view could be mapped.
  CBufRet GetData();
};

}  // namespace Quandel
