// The related articles of an article window: a one-column report list without
// header holding the titles of the articles related to the edited article (item data
// the article id). It lists the stored relations of a kind mask (SetArticle) and the
// ids added to it before the article is stored (AddArticles); GetArticles gives every
// id it lists, in order, for the page that stores them as relations. Articles dropped
// or pasted onto an article window come here (InsertRelated, RelateItems): related at
// once to a stored article, collected for a new one. The contacts a message goes to
// as an SMS and the participants of an event are tied to it by relations too, but
// are not listed here.
#pragma once

#include <vector>

#include "platform/win/Window.h"

namespace QelDataMan {
class MManagerEx;
class MArticleEx;
}
namespace VyxClipboard {
class CItems;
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
  // Articles made for the pane (dropped files, Outlook items, messages): related to the
  // pane's article while it has one, listed either way; the views hear of them (new).
  // An error of the data manager is shown.
  void InsertRelated(const std::vector<long>& ids);
  // Dragged or pasted articles of the current theme: related to the pane's article
  // while it has one (the views hear of its change), else only listed to be related
  // when it is stored. The pane's own article and articles listed already are passed
  // over; articles of another theme relate nothing. An error is shown.
  void RelateItems(const VyxClipboard::CItems& items);
  std::vector<long> GetArticles() const;
  bool Contains(long id) const;
  void Repaint() const;

 private:
  bool AppendRow(long id);
  // The articles tied to the article that are not its related articles: the contacts
  // a message goes to as an SMS, the participants of an event.
  std::vector<long> NotRelated(QelDataMan::MArticleEx& article) const;
  // Relates what is not listed to the pane's article (while it has one) and lists it;
  // the ids newly listed.
  std::vector<long> Relate(const std::vector<long>& ids);

  long m_kinds;
  HWND m_hWnd = nullptr;
  QelDataMan::MManagerEx* m_man = nullptr;
  long m_articleId = 0;
  std::vector<long> m_added;
};
