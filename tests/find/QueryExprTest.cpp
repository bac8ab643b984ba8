// Combined saved queries: the syntax of the expressions with its error lines, the
// two statement shapes, the rows of AND and OR grouped from the left, and the
// refusal of unknown names and of combinations inside combinations.
#include <gtest/gtest.h>

#include <algorithm>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/find/QueryExpr.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/find/FindTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
using Ids = std::vector<long>;

// Compares the parser's messages with the lines of string resource 5039, so the test holds
// whatever language the texts are in.
TEST(QueryExprTest, SyntaxErrorsNameTheirLine) {
  const CStringResArray lines(5039);
  struct Case {
    const char16_t* text;
    // An index into that resource. Operators may be English or German in upper or lower case, but
    // must be whole words: "<A>ORDER<B>" is refused although it starts with OR.
    int line;  // -1: valid
  } const cases[] = {
      {u"", 6},           {u"   ", 6},          {u"<A> AND", 4},         {u"(<A> OR <B>", 5},
      {u"<A> <B>", 4},    {u"<A>ORDER<B>", 3},  {u"<A) OR <B>", -1},     {u"AND <A>", -1},
      {u"<A> and <B>", -1}, {u"<A> UND <B>", -1}, {u"<A> Und (<B> oder <C>)", -1}, {u"<A", 3},
      {u")", 4},
  };
  for (const Case& c : cases) {
    std::u16string message;
    try {
      ExprQelFind::CheckQueryExpr(c.text);
    } catch (const ExprParse::IError& e) {
      message = e.GetMessage();
    }
    // A valid expression throws nothing and leaves the message empty.
    if (c.line < 0) {
      EXPECT_TRUE(message.empty()) << CString(c.text) << ": " << CString(message);
      continue;
    }
    ASSERT_FALSE(message.empty()) << CString(c.text);
    // The message starts as the line's text does, up to its first placeholder.
    const CString line = lines[static_cast<size_t>(c.line)];
    const int cut = line.Find(u"%s");
    // The parser fills the placeholder with its own text, so only the part before it can be
    // compared; a line without one is compared whole.
    const CString head = cut < 0 ? line : line.Left(cut);
    EXPECT_EQ(CString(message).Left(head.GetLength()), head) << CString(c.text) << ": " << CString(message);
  }
  // AND and OR group from the left; "<A) OR <B>" is one name.
  auto tree = ExprQelFind::CompileQueryExpr(u"<A> OR <B> AND <C>");
  // AND does not bind tighter than OR: the tree is (A OR B) AND C. With the usual precedence the
  // root would be OR.
  EXPECT_EQ(tree->kind, ExprParse::ldtAND);
  EXPECT_EQ(tree->left->kind, ExprParse::ldtOR);
  // A name runs up to the next ">", brackets included, and its node keeps the angle brackets.
  EXPECT_EQ(ExprQelFind::CompileQueryExpr(u"<A) OR <B>")->text, CString(u"<A) OR <B>"));
}

class CombineTest : public FindTestBase {
 protected:
  // Stores the document as the query of a new folder. Expressions find it by the folder's title,
  // so the title is the name to write between "<" and ">".
  void Save(const CString& title, const CString& document) {
    MArticleEx folder = MakeArticle(artFolder, title);
    CQuery query(m.get());
    query.SetQueryHolder(folder.ArtID);
    query.SetXMLQuery(document);
    query.Update();
  }
  // The angle brackets of names must be escaped, or the XML reader would take "<Tasks>" for an
  // element inside Combine. Ids come back sorted, so the tests do not depend on the order of a
  // UNION or a join.
  Ids Combined(const CString& expression) {
    CString escaped = expression;
    escaped.Replace(u"<", u"&lt;");
    escaped.Replace(u">", u"&gt;");
    return SortedIdsOf(Articles(CString(u"<Combine>") + escaped + u"</Combine>"), theme);
  }
};

TEST_F(CombineTest, SavedQueriesCombineByAndAndOr) {
  const long t1 = MakeArticle(artTask, u"T1").ArtID;
  const long t2 = MakeArticle(artTask, u"T2", 1).ArtID;
  const long c1 = MakeArticle(artComment, u"C1", 1).ArtID;
  Save(u"Tasks", Articles(u"<Type>Task</Type><Sort><asc>ArtTitle</asc></Sort>"));
  Save(u"Shared \"ones\"", Articles(u"<SharedType>Private</SharedType><OnHold>NonOnHold</OnHold><Type>Task</Type>"
                                    u"<Type>Comment</Type>"));
  Save(u"Comments", Articles(u"<Type>Comment</Type>"));
  EXPECT_EQ(Combined(u"<Tasks>"), (Ids{t1, t2}));
  EXPECT_EQ(Combined(u"<Tasks> OR <Comments>"), (Ids{t1, t2, c1}));
  EXPECT_EQ(Combined(u"<Tasks> and <Comments>"), Ids{});
  // Grouped from the left, Comments OR Tasks gives all three articles, and the AND keeps them
  // because the shared query holds all three too. The quotes in its title must survive the lookup.
  EXPECT_EQ(Combined(u"<Comments> OR <Tasks> AND <Shared \"ones\">"), (Ids{t1, t2, c1}));
  EXPECT_EQ(Combined(u"<Tasks> UND (<Comments> ODER <Tasks>)"), (Ids{t1, t2}));
  // The statement shapes: the statements of the saved queries inside.
  struct Probe : CFindXML {
    using CFindXML::CFindXML;
    using CFindXML::CombineStatement;
  } probe(m.get(), theme);
  // Must repeat the documents saved above, since the combined statement contains theirs unchanged,
  // including the ORDER BY of Tasks.
  const CString tasks = StatementOf(Articles(u"<Type>Task</Type><Sort><asc>ArtTitle</asc></Sort>"), theme);
  const CString comments = StatementOf(Articles(u"<Type>Comment</Type>"), theme);
  EXPECT_EQ(probe.CombineStatement(ExprQelFind::CompileQueryExpr(u"<Tasks> OR <Comments>").get()),
            CString(u"(") + tasks + u") UNION (" + comments + u")");
  // AND is a join on ArtID that takes its columns from the left side only; selecting from both
  // would give each of them twice.
  EXPECT_EQ(probe.CombineStatement(ExprQelFind::CompileQueryExpr(u"<Tasks> AND <Comments>").get()),
            CString(u"SELECT tlbL.* FROM (") + tasks + u") as tlbL INNER JOIN (" + comments +
                u") as tblR ON tlbL.ArtID=tblR.ArtID");
}

TEST_F(CombineTest, UnknownNamesSyntaxErrorsAndNestedCombinationsAreRefused) {
  MakeArticle(artTask, u"T1");
  Save(u"Tasks", Articles(u"<Type>Task</Type>"));
  // Names itself, so expanding it would never end; refusing a combination inside a combination
  // stops that.
  Save(u"Loop", Articles(u"<Combine>&lt;Loop&gt; OR &lt;Tasks&gt;</Combine>"));
  CString text;
  EXPECT_EQ(DataManErrorOf([&] { Combined(u"<Tasks> OR <Nowhere>"); }, &text), 12029);
  EXPECT_GE(text.Find(u"Nowhere"), 0) << text;
  EXPECT_EQ(DataManErrorOf([&] { Combined(u"<Loop>"); }), 12029) << "a combination inside a combination";
  // A syntax error carries no data manager number, hence 0; the message in text is the only sign
  // of it.
  EXPECT_EQ(DataManErrorOf([&] { Combined(u"<Tasks> AND"); }, &text), 0);
  EXPECT_FALSE(text.IsEmpty()) << "a syntax error carries its message";
  EXPECT_EQ(DataManErrorOf([&] { Combined(u"AND <Tasks>"); }, &text), 0);
  EXPECT_EQ(text, CStringResArray(5039)[1]);
  // Elements after "Combine" are not read.
  EXPECT_EQ(SortedIdsOf(Articles(u"<Combine>&lt;Tasks&gt;</Combine><Type>Comment</Type>"), theme).size(), 1u);
}

}  // namespace
}  // namespace kel::test

