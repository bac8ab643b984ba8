// The requests other manager threads hand to the reminders thread. They are kept in
// order until that thread takes them, so queueing is safe before the thread exists
// (the call server starts before it).
#pragma once

#include <vector>

class ReminderThread {
 public:
  struct Request {
    enum Kind { Remove, Article };
    Kind kind;
    long theme;
    long item;
    bool operator==(const Request&) const = default;
  };

  // An article was deleted: drop its reminders.
  static void QueueRemoveRequest(long theme, long item);
  // An article was changed: read its reminders again.
  static void QueueArticleRequest(long theme, long item);
  // The requests queued so far, oldest first; the queue is empty afterwards.
  static std::vector<Request> TakeRequests();
};
