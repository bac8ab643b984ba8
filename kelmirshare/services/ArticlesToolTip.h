// Multi-line tool tips of articles for the lists, trees, calendars and views of every
// front end; lines are joined with "\n". A data-manager error ends a tip with the
// lines built so far.
#pragma once

#include "platform/text/CString.h"

namespace QelDataMan {
class MArticleEx;
}

namespace ArticlesToolTip {

enum Type : long { ttDefault = 0, ttWithTitle = 1 };

CString GetToolTip(QelDataMan::MArticleEx& article);
CString GetGeneralTip(QelDataMan::MArticleEx& article, long type);
CString GetEventTip(QelDataMan::MArticleEx& article);
CString GetDocGenTip(QelDataMan::MArticleEx& article);
CString GetOriginalTip(QelDataMan::MArticleEx& article);
CString GetPublishTip(QelDataMan::MArticleEx& article);
CString GetPublishDetailedTip(QelDataMan::MArticleEx& article);
CString GetCategoriesTip(QelDataMan::MArticleEx& article);
// The tip of an article type (a resource text; empty for types without one).
CString GetArtTypeTip(long type);

}  // namespace ArticlesToolTip
