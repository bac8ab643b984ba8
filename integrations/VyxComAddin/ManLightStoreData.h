// The Office add-in's store flow over the data store: document articles found by
// their file's path across all themes, updated and published again, or made for a new
// file, through front ends of the add-in's own.
#pragma once

#include <functional>

#include "integrations/VyxComAddin/OfficeStore.h"

namespace OfficeAddin {

// Property of a document article: carry the comments of the previous version over.
constexpr long kPropKeepComments = 0x10022;
// Property of an article: who holds its master location.
constexpr long kPropMasterHolder = 0x10010;

class CManLightStoreData : public IOfficeStoreData {
 public:
  std::vector<StoredDoc> FindDocuments(const CString& path) override;
  long ThemeOf(const CString& path, StoredDocKind kind) override;
  StoredDoc FetchMasterLocation(const StoredDoc& doc) override;
  void UpdateDocument(const StoredDoc& doc, const CString& comment, bool keepComments) override;
  // With the new-item dialog's own result (SendToKelmirWiz::CNewArticleInit) as the
  // choice's context, its data manager and choices; without, the choice's theme.
  long AddFileArticle(const NewItemChoice& choice, const CString& path) override;

  // Asks the background manager to index an updated article (theme, article).
  std::function<void(long, long)> requestIndex;
};

}  // namespace OfficeAddin
