/*
 * Chooses the property sheet that fits an article's type. Types with a sheet class of their own in
 * the shared library get that class directly. The other supported types share one local sheet
 * class, which is given a title id, a list icon and a function that makes its first page.
 */
#include "client/ArticleSheets.h"

#include <functional>

#include "kelmirshare/dialogs/sheets/ArtSheets.h"
#include "kelmirshare/dialogs/sheets/ContactPages.h"
#include "kelmirshare/dialogs/sheets/TypePages.h"

using namespace QelDataMan;

namespace {

// A sheet of one of the exported type pages followed by the common pages.
class CClientProperty : public MArtPropertyBase {
 public:
  using PageMaker = std::function<std::unique_ptr<MPropPage>(MArticleEx&)>;
  CClientProperty(MManagerEx& man, MArticleEx& article, long titleId, int icon, PageMaker maker)
      : MArtPropertyBase(man, article, titleId), m_maker(std::move(maker)) {
    SetListIcon(icon);
  }

 protected:
  // The page is made here and not in the constructor. It is appended before the base adds the
  // common pages, so it comes first; swapping the two calls would put it behind them.
  void InitPages() override {
    AppendPage(m_maker(m_article));
    MArtPropertyBase::InitPages();
  }

 private:
  PageMaker m_maker;
};

}  // namespace

// Each call makes a new sheet that the caller owns. A type missing from the switch gives null, so
// the caller has to test the result before using it.
std::unique_ptr<MProperty> MakeArticleSheet(MManagerEx& man, MArticleEx& article) {
  switch (article.GetType()) {
    case artDocument: return std::make_unique<MEditDocument>(man, article);
    case artURL: return std::make_unique<MEditURL>(man, article);
    case artComment: return std::make_unique<MEditComment>(man, article);
    case artFolder: return std::make_unique<MEditFolder>(man, article);
    case artEvent: return std::make_unique<MEditEvent>(man, article);
    case artTask: return std::make_unique<MEditTask>(man, article);
    case artContact:
    case artMember: return std::make_unique<MEditContact>(man, article);
    case artEmail:
      return std::make_unique<CClientProperty>(man, article, 2039, 3, [](MArticleEx& a) {
        return std::make_unique<MEditEmailPage>(a, nullptr);
      });
    case artVOX:
      // This page needs its help id set before it is handed over, hence the local variable.
      // PageMaker converts the returned pointer to one of the base page type.
      return std::make_unique<CClientProperty>(man, article, 2114, 26, [](MArticleEx& a) {
        auto page = std::make_unique<MEditDefPage1>(a, 214u);
        page->SetHelpID(33702);
        return page;
      });
    case artBusinessTicket:
      return std::make_unique<CClientProperty>(man, article, 2192, 39, [](MArticleEx& a) {
        return std::make_unique<MEditWFTicketPage>(a, nullptr);
      });
    case artBusinessCase:
      return std::make_unique<CClientProperty>(man, article, 2191, 38, [](MArticleEx& a) {
        return std::make_unique<MEditWFCasePage>(a, nullptr);
      });
    case artThemeShortcut:
      return std::make_unique<CClientProperty>(man, article, 2245, 9, [](MArticleEx& a) {
        return std::make_unique<MEditThemeShortcutPage>(a, nullptr);
      });
    default: return nullptr;
  }
}
