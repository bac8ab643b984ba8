// The frame's keys beside the controls that have the keyboard.
#pragma once

#include "platform/win/Message.h"

// Whether a key of the frame's accelerator table is the focused text field's own: Delete
// and Ctrl+C, Ctrl+X, Ctrl+V (and their Insert forms) edit the text of an edit control
// (a control answering DLGC_HASSETSEL), so they do not become the frame's commands there.
bool FrameKeys_BelongToTextField(const MSG& msg);
