// Links to an item of the desktop's store (kelmir-eds:), in the place of Outlook's
// "outlook:" links: the scheme followed by the item's entry id "<source uid>/<item
// uid>", each uid percent-encoded as a URL path segment (UTF-8, every byte but the
// unreserved characters escaped), so "kelmir-eds:system-calendar/20261216T1%40host".
//
// A link is outside input (it comes with dropped or synced text): it is read strictly,
// and it never reaches a shell. Opening one shows the item in the desktop's program
// for its kind, found through the freedesktop handler for the item's URL scheme
// (x-scheme-handler/calendar, task, memo or contacts; the URL handed over is
// "<scheme>:///?source-uid=<uid>&comp-uid=<uid>", "contact-uid" for a contact), and
// says why where it cannot.
#pragma once

#include "kelmirshare/interchange/outlook/Automation.h"

namespace DesktopStore {

// The scheme of our links, with its colon.
inline constexpr char16_t kLinkScheme[] = u"kelmir-eds:";

// Whether the text begins with the scheme (compared without case); says nothing of
// the rest.
bool IsLink(const CString& text);
// The link to the item of this entry id; empty when the entry id is not
// "<source uid>/<item uid>" with both parts present.
CString MakeLink(const CString& entryId);
// The entry id a link names. False for anything but the scheme followed by exactly two
// non-empty percent-encoded parts separated by one "/", whose text is UTF-8 without
// control characters (and a source uid without "/").
bool ParseLink(const CString& link, CString* entryId);

// Opens the link: the item it names is shown in the desktop's program for its kind.
// Where the link is malformed, the store cannot be reached, the item is gone, no
// program for it is installed or that program did not start, a message over owner
// says so. True when the program was started.
bool OpenLink(HWND owner, const CString& link);

}  // namespace DesktopStore
