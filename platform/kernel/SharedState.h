// Inside the platform: what files shared by the user's processes (the kernel object
// table, the window directory) need alike.
#pragma once

#include <pthread.h>

#include <string>

namespace kel::kernel {

// This boot's identity: a shared file written in an earlier boot may hold locks of
// threads that no longer exist. Empty when the system does not say.
std::string BootId();
// A process-shared robust mutex of the given kind in shared memory: a holder that
// dies hands it on as EOWNERDEAD.
void InitRobustMutex(pthread_mutex_t* m, int type);

}  // namespace kel::kernel
