// The client's new internal-message windows as the team-work dialogs ask for them: the
// busy plan's invitation (a new event to the members) and the sharing dialog's message
// to the roles shared with. The internal-message window installs the opener; without
// one those commands stay greyed.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/win/WinTypes.h"

namespace QelDataMan {
class MArticleEx;
}

namespace MessageWindows {

// Opens a new message to the roles with the articles related (and the new event it
// carries, owned by the window, or null; initialised from `from` when given). True
// when a window opened.
using Opener = std::function<bool(const std::vector<long>& roleIds, const std::vector<long>& articleIds,
                                  std::unique_ptr<QelDataMan::MArticleEx> event, QelDataMan::MArticleEx* from)>;
// The opener, and whether it can open a message now (no check: whenever installed).
void SetOpener(Opener opener, std::function<bool()> canOpen = {});
// An opener is installed and can open a message (the theme allows messages).
bool Available();
bool Open(const std::vector<long>& roleIds, const std::vector<long>& articleIds,
          std::unique_ptr<QelDataMan::MArticleEx> event, QelDataMan::MArticleEx* from);

}  // namespace MessageWindows
