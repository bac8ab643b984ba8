/*
 * Sends a help page to the installed viewer, or, while none is set, opens its file address with
 * the desktop's launcher.
 */
#include "platform/ui/HelpViewer.h"

#include <atomic>

#include "platform/shell/ShellFiles.h"
#include "platform/shell/ShellRun.h"

namespace kel::ui {
namespace {
std::atomic<HelpViewerService*> g_viewer{nullptr};
}  // namespace

HelpViewerService* SetHelpViewerService(HelpViewerService* service) { return g_viewer.exchange(service); }

bool ShowHelpPage(const std::string& page, const std::string& anchor) {
  if (HelpViewerService* viewer = g_viewer.load()) return viewer->ShowPage(page, anchor);
  // The anchor is appended after the conversion, so FileUrl sees the path alone.
  std::string url = kel::FileUrl(page);
  if (!anchor.empty()) url += "#" + anchor;
  return kel::shell::GetLauncher().Open(url);
}

}  // namespace kel::ui
