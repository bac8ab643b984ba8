#include "quandel/ReminderThread.h"

#include <mutex>

namespace {

struct Queue {
  std::mutex m;
  std::vector<ReminderThread::Request> items;
};

Queue& Requests() {
  static Queue q;
  return q;
}

void Append(ReminderThread::Request::Kind kind, long theme, long item) {
  Queue& q = Requests();
  std::lock_guard<std::mutex> lock(q.m);
  q.items.push_back({kind, theme, item});
}

}  // namespace

void ReminderThread::QueueRemoveRequest(long theme, long item) { Append(Request::Remove, theme, item); }
void ReminderThread::QueueArticleRequest(long theme, long item) { Append(Request::Article, theme, item); }

std::vector<ReminderThread::Request> ReminderThread::TakeRequests() {
  Queue& q = Requests();
  std::lock_guard<std::mutex> lock(q.m);
  std::vector<Request> out;
  out.swap(q.items);
  return out;
}
