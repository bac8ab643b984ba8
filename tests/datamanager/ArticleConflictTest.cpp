// Two data managers storing one article: a change is judged against the article as
// its object read it, so a column (or property value) another writer stored since is
// refused with the engine's error 3197 inside QelErrDataMan 12005, even when both
// wrote the same value, and changes of different columns both stay. The processes
// case is tests/vyxman/ArticleWritersTest.cpp.
#include <gtest/gtest.h>

#include <functional>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "tests/datamanager/ArticleTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

constexpr HRESULT kDataChanged = static_cast<HRESULT>(0x800A0C7D);  // 3197

// The engine's error inside the QelErrDataMan 12005 that f raised; 0 for none, -1
// for another error.
HRESULT ConflictOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const KelmirShare::QelErrDataMan& e) {
    return e.GetCode() == 12005 ? e.GetComErr().Error() : -1;
  }
  return 0;
}

using Change = std::function<void(MArticleEx&)>;

struct ConflictCase {
  const char* name;
  Change theirs, mine;
  bool refused;
  // What the stored article shows afterwards.
  const char16_t* title;
  long status;
  const char16_t* text;
};

void SetTitle(MArticleEx& a, const char16_t* t) { a.SetTitleUser(t); }

class ArticleConflictTest : public ArticleTestBase {};

TEST_F(ArticleConflictTest, AChangeOverAnotherWritersNewerValueIsRefusedAndOthersStay) {
  const ConflictCase cases[] = {
      {"the same title written by both", [](MArticleEx& a) { SetTitle(a, u"1"); },
       [](MArticleEx& a) { SetTitle(a, u"1"); }, true, u"1", 0, u"old text"},
      {"another title", [](MArticleEx& a) { SetTitle(a, u"theirs"); }, [](MArticleEx& a) { SetTitle(a, u"mine"); },
       true, u"theirs", 0, u"old text"},
      {"title and text apart", [](MArticleEx& a) { SetTitle(a, u"theirs"); },
       [](MArticleEx& a) { a.SetTextUser(u"my text"); }, false, u"theirs", 0, u"my text"},
      {"the same status value", [](MArticleEx& a) { a.PutValue(propTaskStatus, 1); },
       [](MArticleEx& a) { a.PutValue(propTaskStatus, 1); }, true, u"0", 1, u"old text"},
      {"status and title apart", [](MArticleEx& a) { a.PutValue(propTaskStatus, 2); },
       [](MArticleEx& a) { SetTitle(a, u"mine"); }, false, u"mine", 2, u"old text"},
      {"status and its text column apart", [](MArticleEx& a) { a.PutValue(propTaskStatus, 2); },
       [](MArticleEx& a) { a.PutValue(propTaskStatus, CString(u"note")); }, false, u"0", 2, u"old text"},
  };
  MManager second;
  second.Open(CString::FromUtf8(m.path));
  second.Login(theme, false);
  for (const ConflictCase& c : cases) {
    SCOPED_TRACE(c.name);
    MArticleEx made = MakeArticle(artTask, u"0", 0, u"old text");
    made.PutValue(propTaskStatus, 0);
    made.Update2(autNoAutoSharing);
    MArticleEx mine(m.get(), made.ArtID), theirs(&second, made.ArtID);
    // Both read the values too (a value set is read when first used).
    ASSERT_EQ(mine.GetValueL(propTaskStatus, -1), 0);
    ASSERT_EQ(theirs.GetValueL(propTaskStatus, -1), 0);
    c.theirs(theirs);
    ASSERT_EQ(ConflictOf([&] { theirs.Update2(autDefault); }), 0);
    c.mine(mine);
    EXPECT_EQ(ConflictOf([&] { mine.Update2(autDefault); }), c.refused ? kDataChanged : 0);

    MArticleEx stored(m.get(), made.ArtID);
    EXPECT_EQ(stored.ArtTitle.Get(), CString(c.title));
    EXPECT_EQ(stored.GetValueL(propTaskStatus, -1), c.status);
    EXPECT_EQ(stored.ArtText, CString(c.text));
    if (c.refused) {
      // Read again, the change goes through.
      MArticleEx again(m.get(), made.ArtID);
      c.mine(again);
      SetTitle(again, u"again");
      EXPECT_EQ(ConflictOf([&] { again.Update2(autDefault); }), 0);
      EXPECT_EQ(MArticleEx(m.get(), made.ArtID).ArtTitle.Get(), CString(u"again"));
    }
  }
}

}  // namespace
}  // namespace kel::test
