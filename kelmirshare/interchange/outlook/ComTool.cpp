/*
 * Finds an already running automation server by its ProgID, without starting one, and tests a GUID
 * for all zeros.
 */
#include "kelmirshare/interchange/outlook/ComTool.h"

#include "platform/com/ComBase.h"

namespace ComTool {

_com_ptr_t<IUnknown> GetActiveObject(const char16_t* progId) {
  CLSID clsid{};
  if (!progId || FAILED(CLSIDFromProgID(progId, &clsid))) return _com_ptr_t<IUnknown>();
  IUnknown* running = nullptr;
  ::GetActiveObject(clsid, nullptr, &running);
  // When no such object is registered, running is still null and the pointer is empty.
  return _com_ptr_t<IUnknown>(running, false);
}

bool IsNullGUID(const GUID& guid) {
  if (guid.Data1 != 0 || guid.Data2 != 0 || guid.Data3 != 0) return false;
  for (unsigned char b : guid.Data4)
    if (b != 0) return false;
  return true;
}

}  // namespace ComTool
