// The related articles of an article window: a one-column report list without
// header holding the titles of the articles related to the edited article (item data
// the article id). It lists the stored relations of a kind mask (SetArticle) and the
// ids added to it before the article is stored (AddArticles); GetArticles gives every
// id it lists, in order, for the page that stores them as relations.
#pragma once

#include <vector>

#include "platform/win/Window.h"

namespace QelDataMan {
class MManagerEx;
}

class CRelationsListWnd {
 public:
  static constexpr int kPaneId = 1300;
  explicit CRelationsListWnd(long kinds) : m_kinds(kinds) {}
  CRelationsListWnd(const CRelationsListWnd&) = delete;
  CRelationsListWnd& operator=(const CRelationsListWnd&) = delete;

  // Creates the list over the rectangle of the dialog's placeholder control (which is
  // hidden) and puts it after the control `after` in the tab order; null when the
  // placeholder is missing.
  HWND CreateAt(HWND dialog, int placeholderId, int afterId);
  // Creates the list as a child of the window over the rectangle, with the control id.
  HWND Create(HWND parent, const RECT& rc, int id);
  HWND GetHwnd() const { return m_hWnd; }

  // Lists the relations of the article (the kind mask given at construction); with
  // refresh the list is filled at once, else at the next Refresh.
  void SetArticle(QelDataMan::MManagerEx* man, long articleId, bool refresh);
  // Fills the list again: the stored relations, then the added ids not among them.
  void Refresh();
  // Adds articles that are not listed yet (unknown ids are left out).
  void AddArticles(const std::vector<long>& ids);
  std::vector<long> GetArticles() const;
  bool Contains(long id) const;
  void Repaint() const;

 private:
  bool AppendRow(long id);

  long m_kinds;
  HWND m_hWnd = nullptr;
  QelDataMan::MManagerEx* m_man = nullptr;
  long m_articleId = 0;
  std::vector<long> m_added;
};
