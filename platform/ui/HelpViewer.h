// The help viewer: shows a page of a help folder (HTML pages on the disk) in a window
// of its own, the one help window of the process, titled with the page's title. The
// window layer installs the viewer that draws it; without one the page goes to the
// desktop's opener as a file address.
#pragma once

#include <string>

namespace kel::ui {

class HelpViewerService {
 public:
  virtual ~HelpViewerService() = default;
  // Shows the page (an absolute path of an HTML file), scrolled to the anchor when one
  // is given; false when the page cannot be shown.
  virtual bool ShowPage(const std::string& page, const std::string& anchor) = 0;
};

// Installs a viewer (null: none) and answers the one before.
HelpViewerService* SetHelpViewerService(HelpViewerService* service);
// Shows the page with the installed viewer, else with the desktop's opener.
bool ShowHelpPage(const std::string& page, const std::string& anchor);

}  // namespace kel::ui
