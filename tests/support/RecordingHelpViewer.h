// Records the help pages the program shows, in place of the help window, while it
// lives: each as its path, with "#anchor" when it has one.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/HelpViewer.h"

namespace kel::test {

class RecordingHelpViewer : public kel::ui::HelpViewerService {
 public:
  RecordingHelpViewer() : m_previous(kel::ui::SetHelpViewerService(this)) {}
  ~RecordingHelpViewer() override { kel::ui::SetHelpViewerService(m_previous); }
  RecordingHelpViewer(const RecordingHelpViewer&) = delete;
  RecordingHelpViewer& operator=(const RecordingHelpViewer&) = delete;

  bool ShowPage(const std::string& page, const std::string& anchor) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_shown.push_back(anchor.empty() ? page : page + "#" + anchor);
    return true;
  }
  std::vector<std::string> Shown() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_shown;
  }

 private:
  kel::ui::HelpViewerService* m_previous;
  mutable std::mutex m_lock;
  std::vector<std::string> m_shown;
};

}  // namespace kel::test
