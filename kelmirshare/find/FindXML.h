// The XML find of the query engine as the article collection reaches it: a
// "KelmirFind" document run into an article enumerator. This build has no query
// engine for find documents: Find raises QelErrDataMan 12049 (operation not
// supported) with a text that says so, and fills nothing.
#pragma once

#include "kelmirshare/datamanager/PManHandler.h"
#include "platform/text/CString.h"

namespace QelDataMan {

class MArticleEnum;

class CFindXML : public MPManHandler {
 public:
  // themeScope: a theme id; -1 all themes; -2 the calendar themes.
  CFindXML(const MManager* man, MArticleEnum* articles, long themeScope)
      : MPManHandler(man), m_articles(articles), m_themeScope(themeScope) {}
  virtual ~CFindXML() = default;

  void Find(const CString& xml);

 private:
  MArticleEnum* m_articles;
  long m_themeScope;
};

}  // namespace QelDataMan
