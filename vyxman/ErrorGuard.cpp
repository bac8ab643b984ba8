/*
 * Turns the exception being handled into a failure HRESULT with COM error information: it rethrows
 * the exception and sorts it by type. Each branch has a second catch, because building the report
 * can throw too and the function is noexcept.
 */
#include "vyxman/ErrorGuard.h"

#include "kelmirshare/foundation/QelErrDataMan.h"

namespace VyxMan {

namespace {

// The HRESULT of a code even when the error information cannot be built.
HRESULT CodeResult(LONG code) { return static_cast<HRESULT>(0x80040000UL | static_cast<ULONG>(code)); }

HRESULT Report(LONG code, const KelmirShare::QelErrDataMan& error) {
  try {
    return error.SetError();
  } catch (...) {
    return CodeResult(code);
  }
}

}  // namespace

HRESULT ReportCurrentException(const GuardSite& site) noexcept {
  try {
    throw;
  } catch (const KelmirShare::QelErrDataMan& e) {
    // The code is passed beside the error, so that Report still has it when SetError throws.
    return Report(e.GetCode(), e);
  } catch (const _com_error& e) {
    try {
      return Report(12005, KelmirShare::QelErrDataMan(12005, &e));
    } catch (...) {
      // Built from the number alone: 12005 is 0x2EE5, which gives 0x80042EE5.
      return CodeResult(12005);
    }
  } catch (...) {
    try {
      CString detail;
      detail.Format(u"\r\nLine: %d (%hs)\r\n%hs", site.line, site.timestamp, site.file);
      return Report(12000, KelmirShare::QelErrDataMan(12000, static_cast<const _com_error*>(nullptr),
                                                      detail.GetString()));
    } catch (...) {
      return CodeResult(12000);
    }
  }
}

}  // namespace VyxMan
