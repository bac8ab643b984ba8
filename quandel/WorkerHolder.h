// The manager's one instance of a worker thread class: made at start-up, reached by
// the frame and the panes, stopped and freed at shutdown.
#pragma once

#include <memory>

template <class T>
class CWorkerHolder {
 public:
  static T* Get() { return Slot().get(); }
  static void Create() {
    if (!Slot()) Slot() = std::make_unique<T>();
  }
  // Stops the thread (waiting for its end) and frees the object.
  static void Delete() {
    if (Slot()) Slot()->Stop();
    Slot().reset();
  }

 private:
  static std::unique_ptr<T>& Slot() {
    static std::unique_ptr<T> instance;
    return instance;
  }
};
