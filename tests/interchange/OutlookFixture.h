// A data manager logged into a theme, with the fake MAPI store and the fake Outlook
// registered, for the tests of the Outlook conversions.
#pragma once

#include <memory>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/interchange/outlook/OutlookWrap.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/interchange/fakes/FakeOutlook.h"

namespace kel::test {

class OutlookFixture : public ArticleTestBase {
 protected:
  void SetUp() override {
    ArticleTestBase::SetUp();
    auto ex = std::make_unique<QelDataMan::MManagerEx>();
    ex->Open(CString::FromUtf8(m.path));
    m.man = std::move(ex);
    LoginTo(theme);
    outlook = std::make_unique<FakeOutlook>(mapi);
  }
  void TearDown() override { outlook.reset(); }

  QelDataMan::MManagerEx& Man() { return static_cast<QelDataMan::MManagerEx&>(*m.man); }
  // A stored article read back as the data manager hands it out.
  QelDataMan::MArticleEx Read(long id) {
    QelDataMan::MArticleEx a(m.get());
    Man().GetArticles(queryAll)->Read(id, a);
    return a;
  }
  CString Link(long id) { return Read(id).GetValue(OutlookWrap::kPropOutlookLink); }
  static CString Str(FakeDispatch* item, const char16_t* name) { return kel::automation::Text(item->Value(name)); }
  static double Num(FakeDispatch* item, const char16_t* name) { return static_cast<double>(item->Value(name)); }
  // Takes away the user's write right on an article (read only).
  void MakeReadOnly(long articleId) {
    SetCreator(articleId, other);
    Sql(Fmt(u"UPDATE Article SET ArtShareState=%d WHERE ArtID=%d", static_cast<int>(shrPublished),
            static_cast<int>(articleId)));
    Sql(Fmt(u"DELETE FROM Permission WHERE ArtID=%d", static_cast<int>(articleId)));
    Read(articleId).GrantPermission(me, prmRead);
  }

  FakeMapiProvider mapi;
  std::unique_ptr<FakeOutlook> outlook;
};

}  // namespace kel::test
