// The "KelmirViewInit" document other processes send the client frame with
// WM_COPYDATA code 13: a root "KelmirViewInit" whose children run in document order
// ("ShowFolder", "NewItem", "ShowView", "ShowItem"); names are compared exactly,
// numbers read as decimal longs, other elements ignored. A document that does not
// parse runs nothing; an element whose article cannot be read is skipped; a
// "NewItem" without its "Share" role ends the document there.
#pragma once

#include <vector>

#include "platform/text/CString.h"

class CMainFrame;

// What the document asks, in order (for the frame and the tests).
struct ViewInitStep {
  enum Kind { ShowFolder, NewItem, ShowView, ShowItem } kind;
  long value;  // folder id, command id, article id, or the role of NewItem
};
std::vector<ViewInitStep> ParseViewInit(const CString& text);

// Runs the document against the frame.
void RunViewInit(CMainFrame& frame, const CString& text);
