// The re-index command: empties a theme's full-text index and indexes every article
// again on a worker thread behind the progress window, writing each step to
// "ReIndex.log" in the user's Kelmir folder (one byte per character, a line feed after
// each line, flushed after each article). Cancel stops between steps; the articles not
// indexed then carry no index stamp, so the background refresh takes them in later.
#pragma once

#include <atomic>
#include <cstdio>

#include "kelmirshare/services/ProgressThread.h"

namespace QelDataMan {
class MThemeEx;
}  // namespace QelDataMan

class CReIndexThread : public CProgressThread {
 public:
  static constexpr int kTitle = 2072;  // the progress window's title with the theme's name

  // The theme to re-index (borrowed); null: every theme.
  explicit CReIndexThread(QelDataMan::MThemeEx* theme) : m_theme(theme) {}
  ~CReIndexThread() override;
  void Process() override;
  // One theme's pass, its log written anew.
  void ReIndexTheme(QelDataMan::MThemeEx& theme);
  // The articles the last pass went through to its end, or -1 when no pass ended
  // (cancelled, or stopped by an error).
  long GetCompletedCount() const { return m_completed; }

 private:
  void Write(const CString& text);
  void Line(const CString& text) { Write(text + u"\n"); }

  QelDataMan::MThemeEx* m_theme;
  FILE* m_log = nullptr;
  std::atomic<long> m_completed{-1};
};

// Runs the re-index of the theme with its progress window over the active window;
// returns when the window has closed: the number of articles indexed when the pass
// went to its end, else -1.
long ReIndexWithProgress(QelDataMan::MThemeEx* theme);
