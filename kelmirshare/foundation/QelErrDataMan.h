// The data manager's exception: a code that is also the string id of its message
// format, the finished message and the COM error it wraps. "#Exten#" in a message
// separates its main part from the extended one; the texts keep it.
#pragma once

#include <cstdarg>

#include "kelmirshare/foundation/Error.h"
#include "platform/com/ComUtil.h"

namespace KelmirShare {

// The class whose ProgID is the source of the COM errors made from the exception.
extern const CLSID CLSID_QelDataManager;  // {9061846D-41D0-11D4-89F4-00608CDFDCF8}

class QelErrDataMan : public mySTL::Error {
 public:
  // The longest general text; the HRESULT suffix and description come after it.
  static constexpr int kMaxGeneralText = 3072;

  QelErrDataMan();
  // The given code and text, unchanged.
  QelErrDataMan(LONG code, const CString& text);
  // The text of format `code` with the arguments, then for a failed hr message
  // 12032 with it and the description of the thread's current COM error info
  // (which is fetched and so cleared).
  QelErrDataMan(LONG code, HRESULT hr, ...);
  // The text of format `code` with the arguments, then message 12032 with the COM
  // error's HRESULT and its description. A null error adds nothing.
  QelErrDataMan(LONG code, const _com_error* error, ...);
  QelErrDataMan(const QelErrDataMan& other) = default;
  QelErrDataMan& operator=(const QelErrDataMan& other) = default;

  const _com_error& GetComErr() const { return m_comErr; }
  // Makes this the thread's COM error and returns its HRESULT, so that a COM method
  // can return the exception itself.
  operator HRESULT() const { return SetError(); }

  // Installs an error info (source: the ProgID of CLSID_QelDataManager when one is
  // registered; description: the text) and returns 0x80040000 | code.
  HRESULT SetError() const;

 protected:
  void SetGeneralText(LONG code, va_list args);
  void SetErrorText(HRESULT hr);
  void SetErrorText(const _com_error* error);

  _com_error m_comErr;
};

// The exception with a text built from the format of a message id and arguments
// only. The code is taken as a 16-bit signed number (passed as int, as variadic
// arguments require).
class QelErrDataManBuildMsg : public QelErrDataMan {
 public:
  explicit QelErrDataManBuildMsg(int code, ...);
};

}  // namespace KelmirShare
