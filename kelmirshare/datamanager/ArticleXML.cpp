// The XML forms of an article: for the full-text index, for scripts, and the
// property values of a synchronisation message (written and read back).
#include "kelmirshare/datamanager/ArticleBase.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/find/GuidBase64.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/foundation/XMLWrite.h"

namespace QelDataMan {

namespace {

// The script form cuts a longer text to its first kScriptTextKeep characters and " ...".
constexpr int kScriptTextLimit = 5120;
constexpr int kScriptTextKeep = 5116;

// The properties whose values are GUIDs of other entities.
constexpr long kGuidProperties[] = {propResponsibleGuid, propAssignedGuid, propShortcutGuid};

}  // namespace

CString MArticleBase::ArticleToXML(apGetXMLArtPropValuesType kind) const { return ArticleToXMLImpl(false, kind); }

CString MArticleBase::ArticleToXMLForScript() const { return ArticleToXMLImpl(true, apxSync); }

CString MArticleBase::ArticleToXMLImpl(bool scriptForm, apGetXMLArtPropValuesType kind) const {
  ReadUnreadText();
  XMLWrite::CXMLWriteString writer;
  XMLAttrMap attributes;
  XMLWrite::SetAttribute(attributes, u"id", static_cast<int>(ArtID));
  XMLWrite::SetAttribute(attributes, u"type", static_cast<int>(ArtType));
  writer.OpenTag(u"Article", attributes);
  writer.WriteElement(u"Title", ArtTitle.Get().GetString());
  if (scriptForm && ArtText.GetLength() > kScriptTextLimit)
    writer.WriteElement(u"Text", (ArtText.Left(kScriptTextKeep) + u" ...").GetString());
  else
    writer.WriteElement(u"Text", ArtText.GetString());
  const CString link = GetDocLink();
  if (!link.IsEmpty()) writer.WriteElement(u"Link", link.GetString());

  // A document's own change record first, else the article's.
  MModInfo record(GetPMan());
  if ((ArtType == artDocument && record.Read(ArtID, ArtTheme, entDocument, modifyCreated, false)) ||
      record.Read(ArtID, ArtTheme, entArticle, modifyCreated, false))
    record.WriteXML(writer);

  Values().GetXMLArtPropValues(writer, kind, -1);
  writer.CloseTag(u"Article");
  return CString(writer.m_strXML);
}

void MArticleBase::PreSyncPropsToXML(CVyxArtPropValues& values) {
  for (long propId : kGuidProperties) {
    const CString guid = values.GetValueS(propId);
    if (!guid.IsEmpty()) values.PutValue(propId, GuidStringToBase64(guid));
  }
}

CString MArticleBase::SyncPropsToXML(long group) const {
  XMLWrite::CXMLWriteString writer;
  const CVyxArtPropValues& values = Values();
  if (group == mdGlobalProps) {
    // The base64 forms go into a copy: the article keeps its GUID texts, so storing
    // it afterwards writes nothing it did not hold before.
    CVyxArtPropValues sent(values);
    PreSyncPropsToXML(sent);
    sent.GetXMLArtPropValues(writer, apxSync, 0);
  } else if (group == mdMobilProps) {
    values.GetXMLArtPropValues(writer, apxSync, 2);
  }
  return CString(writer.m_strXML);
}

void MArticleBase::XMLToProps(const CString& xml, long syncGroups) {
  CVyxArtPropValues& values = Values();
  if (xml.IsEmpty()) return;
  try {
    CXMLParseString reader(xml.GetString());
    reader.parse();
    values.ReadXMLArtPropValues(reader.m_root.getChild(0), syncGroups);
    PostXMLToProps();
  } catch (const XMLError::XMLError&) {
    // Not a properties element: nothing is taken.
  }
}

void MArticleBase::PostXMLToProps() {
  for (long propId : kGuidProperties) {
    CString text = GetValue(propId);
    if (text.IsEmpty() || text[0] == u'{') continue;
    mpBase64GuidsToStr(text);
    PutValue(propId, text);
  }
}

}  // namespace QelDataMan
