// A resource named by number or by text, as ATL passes it to resource loaders.
#pragma once

#include "platform/win/WinTypes.h"

#ifndef KELMIR_U_STRINGORID_DEFINED
#define KELMIR_U_STRINGORID_DEFINED
namespace ATL {

class _U_STRINGorID {
 public:
  _U_STRINGorID(LPCWSTR name) : m_lpstr(name) {}  // NOLINT(google-explicit-constructor)
  _U_STRINGorID(UINT id) : m_lpstr(MAKEINTRESOURCEW(id)) {}  // NOLINT(google-explicit-constructor)
  LPCWSTR m_lpstr;
};

}  // namespace ATL
#endif
