// The watch over documents opened for editing in outside programs: the folder of each
// watched document is polled twice a second; when something was written there and the
// document is a published article the user may write whose file now differs from its
// released version, the article goes on hold (so its change waits for the user to
// release it), the manager is asked to index it again and the views hear of it. A
// document kept here alone (not published, as in a local theme) whose file was saved
// takes that file as its release, so the index, asked again, reads its new words.
//
// Documents are grouped by the program they were opened in, as far as the client
// knows it: with a process handle, a group ends with its program; without one (the
// desktop opened the file) only StopWatching or the end of the client ends it. Groups
// are recognised by the extension of their first document.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kelmirshare/foundation/FilesHooking.h"
#include "kelmirshare/foundation/Thread.h"
#include "platform/kernel/Kernel.h"

namespace QelDataMan {
class MArticleEx;
}

class CDocWatch : public MThreadBase {
 public:
  // The poll period, and the pause before the refresh hint of a changed document.
  static constexpr DWORD kPollMs = 500;

  CDocWatch();
  ~CDocWatch() override;
  CDocWatch(const CDocWatch&) = delete;
  CDocWatch& operator=(const CDocWatch&) = delete;

  // The client's one watch.
  static CDocWatch& Instance();

  // Watches the document (a copy of the article is kept); the watch owns the process
  // handle (or none) from now on. False, with the handle closed, for a missing
  // article, one that is no document or one the user may not edit; otherwise whether
  // the poll thread runs.
  bool Watch(const QelDataMan::MArticleEx* article, HANDLE process);
  // Removes the first watched document of that article from every group.
  void StopWatching(long articleId);
  // Groups and documents now watched (for the client's own checks).
  size_t GroupCount() const;
  bool IsWatching(long articleId) const;
  // Whether the poll thread runs (it ends by itself when nothing is left to watch).
  bool IsRunning() const;
  // Ends the poll thread and forgets every group (the client's end, before the data
  // manager and the other objects of the process go).
  void Shutdown();

 protected:
  DWORD Thread() override;

 private:
  struct WatchedDoc {
    std::unique_ptr<QelDataMan::MArticleEx> article;
    long articleId = 0;
    long themeId = 0;
    std::unique_ptr<CFilesHooking> folder;
  };
  struct Group {
    HANDLE process = nullptr;
    std::string extension;
    std::vector<WatchedDoc> docs;
    Group() = default;
    Group(Group&& other) noexcept;
    Group& operator=(Group&& other) noexcept;
    ~Group();
  };
  // The change action for one document; the article id when it went on hold, or when
  // a document not published took its saved file as its release, else 0.
  static long OnDocumentChanged(const WatchedDoc& doc);
  // One pass over the groups; the ids that changed.
  std::vector<long> Pass();

  mutable std::mutex m_lock;
  std::vector<Group> m_groups;
  bool m_running = false;  // under the lock: the poll thread has not decided to end
};
