// Files dropped from a file manager onto a folder (or the theme's top level) become
// document articles filed there, dropped folders folders with their files (the
// import's progress window, CVyxManLightCopy::AddDropFiles).
#pragma once

#include <list>
#include <vector>

#include "platform/win/WinTypes.h"

namespace OleDropTarget {
class CDropFile;
}
namespace QelDataMan {
class MManagerEx;
}

// keyState of the drop: a drop with the right button (MK_RBUTTON) asks first whether
// the documents refer to the files, or the files are moved or copied into the theme
// (dialog 412). A folder the user may not file into takes nothing. The views hear of
// the new documents and the manager indexes them. The ids of the documents made.
std::vector<long> ArticleCmd_DropFiles(std::list<OleDropTarget::CDropFile>& files, DWORD keyState, long targetId,
                                       QelDataMan::MManagerEx& man);
