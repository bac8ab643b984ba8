// The themes list's printing (command 34010) through the report of kind "themes": the
// template is the kind's remembered or only one (GetReport), the subject the listed
// themes. A template that cannot be loaded is raised as an error with its text; a
// script error has been shown by the script host already.
#pragma once

#include "kelmirshare/controls/lists/ThemesWnd.h"

namespace VyxReport {

// The process's one instance, for CThemesWndBase::SetReport.
IThemesReport& ThemesReport();

}  // namespace VyxReport
