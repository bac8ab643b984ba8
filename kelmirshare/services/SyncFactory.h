// The one way front ends make a sync object: without a data manager, speaking the
// user-interface language of the resource library (string 2058).
#pragma once

#include <memory>

namespace QelDataMan {
class SyncEx;
using SyncExPtr = std::unique_ptr<SyncEx>;
}  // namespace QelDataMan

QelDataMan::SyncExPtr CreateSyncObject();
