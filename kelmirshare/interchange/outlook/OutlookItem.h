// Outlook items and "outlook:" links into a theme: the item's kind (its Class) picks
// the wrapper, which finds the article linked to the item (or makes one) and reads
// the item into it.
#pragma once

#include <memory>

#include "kelmirshare/interchange/outlook/OutlookWrap.h"

namespace OutlookWrap {

class COutlookItem {
 public:
  explicit COutlookItem(QelDataMan::MManagerEx& man) : m_man(&man) {}
  COutlookItem(IDispatchPtr item, QelDataMan::MManagerEx& man) : m_item(std::move(item)), m_man(&man) {}
  COutlookItem& operator=(IDispatchPtr item) {
    m_item = std::move(item);
    return *this;
  }
  virtual ~COutlookItem() = default;

  // Adds the held item (empty result: nothing added) and files it in the parent.
  QelDataMan::MArticleExPtr AddToKelmir(QelDataMan::MArticleEx* parent);
  // The same, filed in the folder of that id; every error gives an empty result.
  QelDataMan::MArticleExPtr AddToKelmir(long folderId);
  // Resolves an "outlook:" link, or a link to an item of the desktop's store
  // (DesktopStoreLink.h), and adds its item; a malformed link adds nothing.
  QelDataMan::MArticleExPtr AddToKelmirFromUrl(const CString& link, QelDataMan::MArticleEx* parent);
  // Files the article in the parent folder (errors of the data manager dropped).
  static QelDataMan::MArticleExPtr AddToParent(QelDataMan::MArticleExPtr article, QelDataMan::MArticleEx* parent);

  // Forgets whether "outlook:" links can be served (tests).
  static void ResetLinkAvailability();

 private:
  wMapi::CMapiMsgStore* GetMsgStore();

  IDispatchPtr m_item;
  QelDataMan::MManagerEx* m_man;
  std::unique_ptr<wMapi::CMapiMsgStore> m_store;
};

}  // namespace OutlookWrap
