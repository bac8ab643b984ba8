// A second process of the idle hook's tests:
//   StilmonPeer tick        prints the record's last input tick
//   StilmonPeer own         becomes the record's owner (a source that only waits)
//                           and ends without StilmonTerm, as a crashed manager would;
//                           prints its pid
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "stilmon/StilmonSource.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "tick") == 0) {
    std::printf("%u\n", StilmonGetLastTickCount());
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "own") == 0) {
    stilmon::SetSourceFactory(stilmon::MakeSilentSource);
    if (StilmonInit() != 1) return 2;
    std::printf("%d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    _exit(0);
  }
  return 1;
}
