// The XML find of the query engine as the article collection and the data manager
// facade reach it: a "KelmirFind" document run into an article enumerator (or the
// article cursor with extra columns) and a theme enumerator. This build has no query
// engine for find documents: Find raises QelErrDataMan 12049 (operation not
// supported) with a text that says so, and fills nothing.
#pragma once

#include "kelmirshare/datamanager/PManHandler.h"
#include "platform/text/CString.h"

namespace QelDataMan {

class MArticleEnum;
class MArticleEnumExtraData;
class MThemeEnum;

// The theme scope of a find request: a theme id (above 0), or one of these.
enum FindXMLThemesType : long {
  fxttAllThemes = -1,
  fxttCalendarThemes = -2,  // the themes whose theme setting 51 is not "1"
};

class CFindXML : public MPManHandler {
 public:
  // themeScope: a theme id; -1 all themes; -2 the calendar themes. The enumerators
  // are borrowed; nothing is read at construction.
  CFindXML(const MManager* man, MArticleEnum* articles, long themeScope)
      : MPManHandler(man), m_articles(articles), m_themeScope(themeScope) {}
  CFindXML(const MManager* man, MArticleEnumExtraData* articles, long themeScope)
      : MPManHandler(man), m_extraArticles(articles), m_themeScope(themeScope) {}
  CFindXML(const MManager* man, MThemeEnum* themes, long themeScope)
      : MPManHandler(man), m_themes(themes), m_themeScope(themeScope) {}
  CFindXML(const MManager* man, MArticleEnum* articles, MThemeEnum* themes, long themeScope)
      : MPManHandler(man), m_articles(articles), m_themes(themes), m_themeScope(themeScope) {}
  virtual ~CFindXML() = default;

  void Find(const CString& xml);

  long GetThemeScope() const { return m_themeScope; }

 private:
  MArticleEnum* m_articles = nullptr;
  MArticleEnumExtraData* m_extraArticles = nullptr;
  MThemeEnum* m_themes = nullptr;
  long m_themeScope;
};

}  // namespace QelDataMan
