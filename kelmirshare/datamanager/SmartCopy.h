// Smart copies: articles that mirror a source article. Storing an article calls
// these two operations; the copies themselves are made and listed elsewhere.
#pragma once

namespace QelDataMan {

class MArticleBase;

// Brings the smart copies of a source article up to date after it was stored.
void SyncSmartCopies(MArticleBase& source);
// Gives a newly stored smart copy of an e-mail the copies of its attachments.
void CopySmartCopyAttachments(MArticleBase& copy);

}  // namespace QelDataMan
