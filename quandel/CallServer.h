// The manager's side of the call channel: a server thread that waits for calls,
// reads each call block, does the quick work at once and answers, and a worker
// thread that carries out the slower work (window registration, background-task
// operations, change notices) in the order the calls came. Beside them the manager's
// working state (online or offline) and the sending of a view-init document to a
// client window.
//
// Every call is answered by "QelQuandelCallAnswerEvent", also one whose block could
// not be read or whose handling failed (the failure is logged and the server goes
// on). A request is taken only while its tag shows it waiting (CallChannelRecord.h):
// a request left behind by a caller that gave up, or by a manager that died, is never
// run, and an answer is written only for the request still in the block.
#pragma once

#include "kelmirshare/services/CallChannelRecord.h"
#include "platform/text/CString.h"
#include "platform/win/Window.h"

// Starts the worker thread, then the server thread, which first clears a call event
// left from before and then signals "QelQuandelCallStart".
void StartCallServer();
// Stops the server thread, then the worker: the worker ends after the item it is
// handling; the items behind it are dropped. Calls arriving afterwards are not
// answered.
void StopCallServer();

// The working state: 2 online, 1 offline (a bit set; bit 1 means online). Made on
// first use from the connection state.
LONG GetWorkingState();
bool IsWorkingOnline();
// Stores the value as given, then posts 2370 to the frame and every listed client.
void SetWorkingState(LONG state);
// Online becomes offline and offline online, then the same posts.
void ToggleWorkOnline();

// Sends 2342 with these values to every listed client window.
void BroadcastThemesChanged(WPARAM wParam, LPARAM lParam);

// Asks the frame for the client window of the theme (2352) and sends it the
// document as WM_COPYDATA (code 13, UTF-16 without a terminator; nothing for an
// empty document). The client window, or null when the frame gave none.
HWND SendViewInitToClient(long theme, const CString& document);
