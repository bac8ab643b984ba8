// Two data managers storing one article: a change is judged against the article as
// its object read it, so a column (or property value) another writer stored since is
// refused with the engine's error 3197 inside QelErrDataMan 12005, even when both
// wrote the same value, and changes of different columns both stay. The processes
// case is tests/vyxman/ArticleWritersTest.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/MDatabase.h"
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

// An article moved (as a vector of articles moves its items when it grows) judges
// its changes against the row its source read: a change over another writer's newer
// title is refused, and a change of the text alone leaves that title alone, as a
// copy's would. The source keeps no image and no pending sharing decision.
static_assert(std::is_nothrow_move_constructible_v<MArticleEx>, "a vector of articles moves them as it grows");

TEST_F(ArticleConflictTest, AMovedArticleJudgesItsChangesAsItsSourceDid) {
  using Move = std::function<MArticleEx&(MArticleEx& source, std::vector<MArticleEx>& held)>;
  const struct {
    const char* name;
    Move move;
  } moves[] = {
      {"by a growing vector",
       [](MArticleEx& source, std::vector<MArticleEx>& held) -> MArticleEx& {
         held.reserve(1);
         held.push_back(std::move(source));
         while (held.size() < 9) held.emplace_back(source.GetPMan());
         return held.front();
       }},
      {"by construction",
       [](MArticleEx& source, std::vector<MArticleEx>& held) -> MArticleEx& {
         return held.emplace_back(std::move(source));
       }},
      {"by assignment",
       [](MArticleEx& source, std::vector<MArticleEx>& held) -> MArticleEx& {
         MArticleEx& target = held.emplace_back(source.GetPMan());
         target = std::move(source);
         return target;
       }},
  };
  const struct {
    const char* name;
    Change mine;
    bool refused;
    const char16_t* text;
  } changes[] = {
      {"another title", [](MArticleEx& a) { SetTitle(a, u"mine"); }, true, u"old text"},
      {"the text apart", [](MArticleEx& a) { a.SetTextUser(u"my text"); }, false, u"my text"},
  };
  MManager second;
  second.Open(CString::FromUtf8(m.path));
  second.Login(theme, false);
  const MDatabase* db = DatabaseOf(m.get());
  for (const auto& move : moves)
    for (const auto& change : changes) {
      SCOPED_TRACE(std::string(move.name) + ", " + change.name);
      MArticleEx made = MakeArticle(artDocument, u"0", 0, u"old text");
      MArticleEx source(m.get(), made.ArtID);
      source.SetAutoShareNewUnfiled(true);
      std::vector<MArticleEx> held;
      MArticleEx& mine = move.move(source, held);
      EXPECT_TRUE(mine.IsAutoShareNewUnfiled());
      EXPECT_FALSE(source.IsAutoShareNewUnfiled());
      mine.SetAutoShareNewUnfiled(false);
      EXPECT_EQ(db->FindRowImage(source.GetBindData(), MArticleBinder::GetBindMap(), made.ArtID), nullptr);
      EXPECT_EQ(source.ArtID, made.ArtID);  // the source keeps its row

      MArticleEx theirs(&second, made.ArtID);
      SetTitle(theirs, u"theirs");
      ASSERT_EQ(ConflictOf([&] { theirs.Update2(autDefault); }), 0);
      change.mine(mine);
      EXPECT_EQ(ConflictOf([&] { mine.Update2(autDefault); }), change.refused ? kDataChanged : 0);
      MArticleEx stored(m.get(), made.ArtID);
      EXPECT_EQ(stored.ArtTitle.Get(), CString(u"theirs"));
      EXPECT_EQ(stored.ArtText, CString(change.text));
    }
}

// The rows an enumerator reads while a list reads its rows for showing keep no row
// image: an item stored later writes every column, over another writer's change
// (as any row read without an image does). Read otherwise, the same store is refused.
TEST_F(ArticleConflictTest, RowsReadForShowingKeepNoImages) {
  MManager second;
  second.Open(CString::FromUtf8(m.path));
  second.Login(theme, false);
  const MDatabase* db = DatabaseOf(m.get());
  for (const bool showing : {false, true}) {
    SCOPED_TRACE(showing ? "read for showing" : "read as usual");
    MArticleEx made = MakeArticle(artDocument, u"0", 0, u"old text");
    MArticleEnum read(m.get());
    {
      std::optional<CRowsForShowingScope> scope;
      if (showing) scope.emplace();
      CString sql;
      sql.Format(u"SELECT * FROM Article WHERE ArtID=%d", static_cast<int>(made.ArtID));
      read.FillFromSQL(sql);
    }
    ASSERT_TRUE(read.MoveNext());
    MArticleEx& mine = *read.GetCurrent();
    EXPECT_EQ(db->FindRowImage(mine.GetBindData(), MArticleBinder::GetBindMap(), made.ArtID) != nullptr, !showing);

    MArticleEx theirs(&second, made.ArtID);
    SetTitle(theirs, u"theirs");
    ASSERT_EQ(ConflictOf([&] { theirs.Update2(autDefault); }), 0);
    mine.SetTextUser(u"my text");
    EXPECT_EQ(ConflictOf([&] { mine.Update2(autDefault); }), 0);
    EXPECT_EQ(MArticleEx(m.get(), made.ArtID).ArtTitle.Get(), CString(showing ? u"0" : u"theirs"));
  }
}

}  // namespace
}  // namespace kel::test
