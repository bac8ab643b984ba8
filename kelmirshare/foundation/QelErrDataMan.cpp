/*
 * Builds the exception's message in stages and converts the exception to a COM error. The
 * constructors first format the general text, then append the HRESULT suffix and the description,
 * so the length limit applies to the general part alone. In the other direction, SetError
 * publishes the finished text as the thread's error info and derives an HRESULT from the code.
 */
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/foundation/CaughtErrors.h"

namespace KelmirShare {

const CLSID CLSID_QelDataManager = {0x9061846D, 0x41D0, 0x11D4, {0x89, 0xF4, 0x00, 0x60, 0x8C, 0xDF, 0xDC, 0xF8}};

namespace {
// The message id of the suffix naming a failed HRESULT.
constexpr UINT kHResultSuffixId = 12032;

CString HResultSuffix(HRESULT hr) {
  CString s;
  // The format receives the low 16 bits and then the whole value: 0x80070005 passes 5 and
  // 0x80070005.
  s.Format(kHResultSuffixId, static_cast<unsigned>(hr & 0xFFFF), static_cast<unsigned>(hr));
  return s;
}
}  // namespace

QelErrDataMan::QelErrDataMan() : m_comErr(S_OK) {}

QelErrDataMan::QelErrDataMan(LONG code, const CString& text) : mySTL::Error(code, text), m_comErr(S_OK) {}

QelErrDataMan::QelErrDataMan(LONG code, HRESULT hr, ...) : m_comErr(S_OK) {
  va_list args;
  va_start(args, hr);
  SetGeneralText(code, args);
  va_end(args);
  SetErrorText(hr);
}

QelErrDataMan::QelErrDataMan(LONG code, const _com_error* error, ...) : m_comErr(S_OK) {
  va_list args;
  va_start(args, error);
  SetGeneralText(code, args);
  va_end(args);
  SetErrorText(error);
}

QelErrDataManBuildMsg::QelErrDataManBuildMsg(int code, ...) {
  va_list args;
  va_start(args, code);
  // The cast keeps the low 16 bits as a signed number: 70000 becomes 4464, and 40000 becomes
  // -25536, for which no format is loaded.
  SetGeneralText(static_cast<SHORT>(code), args);
  va_end(args);
}

void QelErrDataMan::SetGeneralText(LONG code, va_list args) {
  m_code = code;
  CString format;
  // A code of zero or below names no string, so the format stays empty.
  if (code > 0) format.LoadString(static_cast<UINT>(code));
  m_text.FormatV(format.GetString(), args);
  if (m_text.GetLength() > kMaxGeneralText) {
    int keep = kMaxGeneralText;
    // Never leave half of a surrogate pair at the cut.
    char16_t last = m_text.GetAt(keep - 1);
    // With a high surrogate at index 3071 the text is cut to 3071 units instead of 3072.
    if (last >= 0xD800 && last <= 0xDBFF) --keep;
    m_text.Truncate(keep);
  }
}

void QelErrDataMan::SetErrorText(HRESULT hr) {
  if (hr == S_OK) return;
  m_text += HResultSuffix(hr);
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) == S_OK && info) {
    BSTR description = nullptr;
    if (SUCCEEDED(info->GetDescription(&description)) && description) {
      // The description is a BSTR that this code owns: it is copied by its stored length, then
      // freed.
      m_text += CString(description, static_cast<int>(SysStringLen(description)));
      SysFreeString(description);
    }
    info->Release();
  }
}

void QelErrDataMan::SetErrorText(const _com_error* error) {
  if (!error) return;
  m_comErr = *error;
  m_text += HResultSuffix(error->Error());
  try {
    _bstr_t description = error->Description();
    if (description.length()) m_text += static_cast<const char16_t*>(description);
  } catch (...) {
    LogCaughtError("data manager error: reading the error's description");
    // A description that cannot be read leaves the text as it is.
  }
}

HRESULT QelErrDataMan::SetError() const {
  ICreateErrorInfo* create = nullptr;
  if (SUCCEEDED(CreateErrorInfo(&create)) && create) {
    create->SetGUID(GUID_NULL);
    LPOLESTR progId = nullptr;
    if (SUCCEEDED(ProgIDFromCLSID(CLSID_QelDataManager, &progId)) && progId) {
      create->SetSource(progId);
      CoTaskMemFree(progId);
    }
    // GetBuffer needs a string it may change, and this method is const, so it works on a copy.
    CString description = m_text;
    create->SetDescription(description.GetBuffer());
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) && info) {
      // SetErrorInfo holds its own reference, so the local one is released afterwards.
      SetErrorInfo(0, info);
      info->Release();
    }
    create->Release();
  }
  // The HRESULT is returned even if no error info could be installed. Code 300 (0x12C) gives
  // 0x8004012C.
  return static_cast<HRESULT>(0x80040000u | static_cast<uint32_t>(m_code));
}

}  // namespace KelmirShare
