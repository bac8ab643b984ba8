// The error of the database layer, as DAO raises it: a Jet error number, its
// description and the source. The HRESULT is what a COM caller of DAO sees
// (0x800A0000 | number; the duplicate-key error 3022 is 0x800A0BCE).
#pragma once

#include <exception>
#include <string>

#include "platform/text/CString.h"

namespace kel::dao {

class DaoError : public std::exception {
 public:
  DaoError(long number, CString description, CString source = u"DAO.Database");

  long Number() const { return m_number; }
  const CString& Description() const { return m_description; }
  const CString& Source() const { return m_source; }
  HRESULT HResult() const { return static_cast<HRESULT>(0x800A0000u | static_cast<uint32_t>(m_number & 0xFFFF)); }
  const char* what() const noexcept override { return m_what.c_str(); }

 private:
  long m_number;
  CString m_description;
  CString m_source;
  std::string m_what;
};

// Raises DaoError with the number and the engine's standard text for it; "|1" in
// that text is replaced by arg (a file, table, field or function name).
[[noreturn]] void ThrowJet(long number, const CString& arg = CString());
// The standard description of a Jet error number ("|1" replaced by arg).
CString JetErrorText(long number, const CString& arg = CString());

}  // namespace kel::dao
