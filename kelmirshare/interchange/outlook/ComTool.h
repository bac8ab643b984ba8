// Two small COM helpers shared by the Outlook link and the data store: the running
// instance of an automation server by its ProgID, and the test for the null GUID.
#pragma once

#include "platform/com/ComUtil.h"
#include "platform/com/OleAuto.h"

namespace ComTool {

// The running object registered for the ProgID's class (a reference the caller owns),
// empty when the ProgID is not registered or no instance runs. Never throws.
_com_ptr_t<IUnknown> GetActiveObject(const char16_t* progId);

// True when all 16 bytes of the GUID are 0.
bool IsNullGUID(const GUID& guid);

}  // namespace ComTool
