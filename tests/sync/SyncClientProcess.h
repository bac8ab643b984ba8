// Runs the test program SyncClient (tests/peers/SyncClient.cpp) as a client of its
// own: a process with its own KELMIR_ROOT, so its own registry and default database.
#pragma once

#include <string>
#include <vector>

namespace kel::test {

struct SyncClientResult {
  int status = -1;
  std::string out;
};

// One step of the client with the root folder; its output and exit status.
SyncClientResult RunSyncClient(const std::string& root, std::vector<std::string> args);
// Syncs until a sync sends and receives nothing (at most six); false on a failed one.
bool SyncClientUntilQuiet(const std::string& root);

}  // namespace kel::test
