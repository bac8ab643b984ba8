// The sharing actions every front end performs on articles. They answer false
// instead of throwing when the data manager fails; work already stored stays stored.
#pragma once

namespace QelDataMan {
class MArticleEx;
}  // namespace QelDataMan

namespace ShareTool {

// Gives the current role every right on the article when that role created it (the
// first step of sharing an article of one's own). False when the data manager fails.
bool InitSharedArt(QelDataMan::MArticleEx& article);

}  // namespace ShareTool
