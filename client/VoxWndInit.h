// New internal-message windows that other dialogs start: the busy plan's invitation
// (a message carrying a new event to the members) and the sharing dialog's message to
// the roles shared with.
#pragma once

#include <memory>
#include <vector>

namespace QelDataMan {
class MManagerEx;
class MArticleEx;
}  // namespace QelDataMan
class CVoxWnd;
class CFloatWndManager;

// Opens a new message window through the main frame addressed to the roles, with the
// articles related, carrying the new article (taken over; stored with the message's
// first save), its subject taken from `from` when given (which is related when it is
// stored). Null when the theme allows no messages or no window opened.
CVoxWnd* NewVoxWndInit(QelDataMan::MManagerEx& man, std::unique_ptr<QelDataMan::MArticleEx> article,
                       const std::vector<long>& roleIds, QelDataMan::MArticleEx* from,
                       const std::vector<long>& articleIds = {});

// Makes the manager's windows the message windows the dialogs open (installed while
// the manager has a data manager, removed with it).
void InstallMessageWindows(CFloatWndManager& windows, QelDataMan::MManagerEx* man);
void RemoveMessageWindows(const CFloatWndManager& windows);
