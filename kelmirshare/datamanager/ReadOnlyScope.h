// The read-only scope of a thread: while a CReadOnlyScope lives on a thread, the object
// model answers that thread's scripts only what reads data (a report's script runs in
// one), and managers of the object model made on it open their database read-only.
#pragma once

namespace QelDataMan {

class CReadOnlyScope {
 public:
  CReadOnlyScope();
  ~CReadOnlyScope();
  CReadOnlyScope(const CReadOnlyScope&) = delete;
  CReadOnlyScope& operator=(const CReadOnlyScope&) = delete;
};

// Whether the calling thread is inside a read-only scope.
bool InReadOnlyScope();

}  // namespace QelDataMan
