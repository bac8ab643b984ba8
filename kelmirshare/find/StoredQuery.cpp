#include "kelmirshare/find/StoredQuery.h"

#include "kelmirshare/datamanager/ArtPropValues.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/DataManErrors.h"

namespace QelDataMan {

bool CQuery::ReadQuery(long holderId) {
  m_holder = holderId;
  if (holderId != 0) {
    CVyxArtPropValues values(GetPMan(), holderId);
    Code = static_cast<VyxQueryCode>(values.GetValueL(propQueryCode, 0));
    ArtType = values.GetValueL(propQueryKinds, 0);
    XMLQuery = values.GetValueS(propQueryXML);
  }
  return !IsEmpty();
}

void CQuery::Update() {
  if (m_holder <= 0) ThrowDataMan(12009);
  MArticleEx holder(GetPMan(), m_holder);
  if (holder.ArtID <= 0) ThrowDataMan(12009);
  holder.PutValue(propQueryCode, static_cast<long>(Code));
  holder.PutValue(propQueryKinds, ArtType);
  holder.PutValue(propQueryXML, XMLQuery);
  holder.Update();
}

MArticleColPtr CQuery::GetCollection() const { return MArticleColPtr(new MArticleCol(GetPMan(), this)); }

MArticleEnumPtr CQuery::GetEnumerator() const {
  MArticleColPtr collection = GetCollection();
  return collection->GetEnumerator();
}

long CQuery::GetEnumeratorCount() const {
  MArticleColPtr collection = GetCollection();
  return collection->GetEnumeratorCount();
}

}  // namespace QelDataMan
