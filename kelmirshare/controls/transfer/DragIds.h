// A drag of ids (articles, views or themes) out of a window: the data object carries
// the ids in the private format with the second id, over the data manager (which it
// borrows for the files of document articles); the drop source cancels on Escape,
// drops when neither the left nor the right button is down any more and leaves the
// cursors to the system. Copy, move and link are offered.
#pragma once

#include <vector>

#include "platform/com/ComObject.h"
#include "platform/ole/OleTransfer.h"
#include "platform/win/WindowUi.h"

namespace QelDataMan {
class MManagerEx;
}

class CButtonsDropSource : public kel::com::ComObject<IDropSource> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IDropSource); }
  HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) override {
    if (escapePressed) return DRAGDROP_S_CANCEL;
    if (!(keyState & (MK_LBUTTON | MK_RBUTTON))) return DRAGDROP_S_DROP;
    return S_OK;
  }
  HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

// Runs the drag; the result of DoDragDrop (a failure is the caller's to show).
HRESULT DragIds(QelDataMan::MManagerEx* man, const std::vector<long>& ids, UINT format, long secondId,
                DWORD* effect = nullptr);
