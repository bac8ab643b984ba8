// The base of the typed facades over an article (document, folder, contact, task,
// e-mail ...): it holds a borrowed pointer to the article, checks that one is set
// before any use, and lets each facade check that the article is of its own type.
// The article must outlive every facade that points to it.
#pragma once

#include <initializer_list>

#include "platform/win/WinTypes.h"

namespace QelDataMan {

class MArticleEx;
class MManager;

class CItemImpl {
 public:
  CItemImpl() = default;
  // No type check here: SetPArt is the one place that checks.
  explicit CItemImpl(MArticleEx* article) : m_pArt(article) {}
  CItemImpl(const CItemImpl& other) = default;
  // Copies the pointer only; the facade keeps its own type.
  CItemImpl& operator=(const CItemImpl& other) {
    m_pArt = other.m_pArt;
    return *this;
  }

  // 12000 "The pointer to an article is not initialized" while none is set.
  MArticleEx* GetPArt();
  const MArticleEx* GetPArt() const;
  // Stores the pointer, then checks the article (the pointer stays stored when the
  // check fails).
  void SetPArt(MArticleEx* article);
  const MManager* GetPMan() const;
  const MManager& GetRMan() const { return *GetPMan(); }
  long GetEntID() const;

 protected:
  // Raises when the article is not of the facade's type; the base accepts any.
  virtual void CheckItem() const {}
  // The check of a facade for articles of these types: 12000 without an article,
  // 12049 for another type.
  void CheckArticleType(std::initializer_list<long> types) const;
  // 12000 without an article.
  void CheckArticle() const;

  MArticleEx* m_pArt = nullptr;
};

}  // namespace QelDataMan
