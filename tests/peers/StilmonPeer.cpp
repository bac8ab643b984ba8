// A second process of the idle hook's tests:
//   StilmonPeer tick        prints the record's last input tick
//   StilmonPeer own         becomes the record's owner (a source that only waits)
//                           and ends without StilmonTerm, as a crashed manager would;
//                           prints its pid
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "stilmon/StilmonSource.h"

namespace {
class WaitingSource : public stilmon::InputSource {
 public:
  bool Open() override { return true; }
  void Run(const std::atomic<bool>& stop) override {
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const char* Name() const override { return "waiting"; }
};
std::unique_ptr<stilmon::InputSource> MakeWaiting() { return std::make_unique<WaitingSource>(); }
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "tick") == 0) {
    std::printf("%u\n", StilmonGetLastTickCount());
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "own") == 0) {
    stilmon::SetSourceFactory(MakeWaiting);
    if (StilmonInit() != 1) return 2;
    std::printf("%d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    _exit(0);
  }
  return 1;
}
