#include "kelmirshare/datamanager/SmartCopy.h"

namespace QelDataMan {

// No article of this data store is marked as a source of copies yet (copies cannot
// be made), so there is nothing to refresh or to copy.
void SyncSmartCopies(MArticleBase&) {}

void CopySmartCopyAttachments(MArticleBase&) {}

}  // namespace QelDataMan
