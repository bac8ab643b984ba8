// The members of the manager, theme and article objects that hand out change records,
// roles, permissions, categories and queries.
#include "vyxman/EntityObjects.h"
#include "vyxman/QueryObjects.h"

namespace VyxMan {

// These have to stay macros: __LINE__ is then taken where a member uses them, so a report carries
// the line of the failing member, where a constant would give its own line each time. The file
// name in a report is the string given here.
#define MANAGER_SITE VYX_GUARD_SITE("Manager.cpp")
#define THEME_SITE VYX_GUARD_SITE("Group.cpp")
#define ARTICLE_SITE VYX_GUARD_SITE("Article.cpp")

// ---- manager.
HRESULT CVyxManager::get_Categories(CatType Type, IVyxCollection** pVal) {
  return GuardNewObject<CVyxCategoryCol>(MANAGER_SITE, IID_IVyxCollection, reinterpret_cast<void**>(pVal),
                                         [&](CVyxCategoryCol& col) {
                                           // The link is set before the fill, so the collection
                                           // already has its manager when the data manager writes
                                           // into col.Col().
                                           col.SetLink(Link());
                                           m_man->GetCategories(Type, col.Col());
                                         });
}
HRESULT CVyxManager::get_Roles(IVyxCollection** pVal) {
  return GuardNewObject<CVyxRoleCol>(MANAGER_SITE, IID_IVyxCollection, reinterpret_cast<void**>(pVal),
                                     [&](CVyxRoleCol& col) {
                                       col.SetLink(Link());
                                       m_man->GetRoles(col.Col());
                                     });
}

// ---- theme.
HRESULT CVyxTheme::get_CurrentRole(IVyxRole** pVal) {
  // NewRole has no case for "none": a caller with a valid pVal gets either a role or a failure
  // code.
  return NewRole(THEME_SITE, m_link, pVal, [&](QelDataMan::MRoleEx& role) { m_theme.GetCurrentRole(role); });
}
HRESULT CVyxTheme::get_GroupRole(IVyxRole** pVal) {
  return NewRole(THEME_SITE, m_link, pVal, [&](QelDataMan::MRoleEx& role) { m_theme.GetThemeRole(role); });
}
HRESULT CVyxTheme::get_ModifyInfo(IVyxModifyInfo** pVal) {
  return NewModifyInfo(THEME_SITE, m_link, pVal, [&](QelDataMan::MModInfoEx& info) {
    m_theme.GetModifyInfo(info);
    // The fixed true hands out a record whatever GetModifyInfo found. The article's members below
    // return the data manager's answer instead, so they can end with S_OK and no object.
    return true;
  });
}
HRESULT CVyxTheme::get_SpecialArt(SpecialArtType Type, IVyxArticle** pVal) {
  return NewElementOrNone<CVyxArticle>(THEME_SITE, IID_IVyxArticle, pVal, [&](CVyxArticle& a) {
    a.Bind(m_link);
    // The new article is filled in place through Article(); false gives the caller no article
    // instead of an error.
    return m_theme.GetSpecialArt(Type, a.Article());
  });
}
HRESULT CVyxTheme::put_SpecialArt(SpecialArtType Type, IVyxArticle* newVal) {
  CVyxArticle* article = ArticleOf(newVal);
  // The data manager needs the object behind the interface, not the interface. When ArticleOf
  // finds none, the call ends here and the theme stays unchanged.
  if (!article) return E_POINTER;
  return GuardedCall(THEME_SITE, [&] { m_theme.SetSpecialArt(Type, article->Article()); });
}

// ---- article.
HRESULT CVyxArticle::get_Categories(CatType Type, IVyxCollection** pVal) {
  // The object is requested as IDispatch but stored through a pointer typed IVyxCollection. That
  // holds while both requests yield the same interface pointer, so the class must not get a
  // separate IDispatch. get_Permissions and get_Relations depend on the same rule.
  return GuardNewObject<CVyxCategoryCol>(ARTICLE_SITE, IID_IDispatch, reinterpret_cast<void**>(pVal),
                                         [&](CVyxCategoryCol& col) {
                                           col.SetLink(m_link);
                                           m_article.GetCategories(Type, col.Col());
                                         });
}
HRESULT CVyxArticle::get_ModifyInfo(IVyxModifyInfo** pVal) {
  return NewModifyInfo(ARTICLE_SITE, m_link, pVal,
                       [&](QelDataMan::MModInfoEx& info) { return m_article.GetModifyInfo(info); });
}
HRESULT CVyxArticle::get_CategoryAssMI(LONG CatID, IVyxModifyInfo** pVal) {
  return NewModifyInfo(ARTICLE_SITE, m_link, pVal,
                       [&](QelDataMan::MModInfoEx& info) { return m_article.GetCategoryAssMI(CatID, info); });
}
HRESULT CVyxArticle::get_Permissions(IVyxCollection** pVal) {
  return GuardNewObject<CVyxPermissionCol>(ARTICLE_SITE, IID_IDispatch, reinterpret_cast<void**>(pVal),
                                           [&](CVyxPermissionCol& col) {
                                             col.SetLink(m_link);
                                             m_article.GetPermissions(col.Col());
                                           });
}
HRESULT CVyxArticle::get_Relations(VyxQueryArtType ArtType, IVyxQuery** pVal) {
  return GuardNewObject<CVyxQuery>(ARTICLE_SITE, IID_IDispatch, reinterpret_cast<void**>(pVal), [&](CVyxQuery& q) {
    q.Bind(m_link);
    // The caller gets a filled query, not a list: the articles come from its Collection or
    // Enumerator.
    m_article.GetRelations(ArtType, q.Query());
  });
}

}  // namespace VyxMan
