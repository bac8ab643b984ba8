// The HTML view's document tree and object model: serialisation, element
// operations, events, navigation and the host window chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/html/HtmlDom.h"
#include "platform/html/HtmlView.h"
#include "platform/text/Codec.h"
#include "platform/win/Message.h"
#include "platform/win/WindowUi.h"

namespace {

using namespace kel::html;

// Parses small pages into node trees and checks them through their serialised markup, text and
// parent links, then drives pages through the COM-style browser and document interfaces. BodyHtml
// is the round trip used for the plain serialisation checks; it dereferences Body at once, so it
// relies on a body existing even where the markup writes none. The view tests load markup into a
// browser and reach elements through DocumentOf, ById and Inner. RecordingSink listens on a
// document and NavigationLog on a browser. Both sinks live on a test's stack, so a test must
// Unadvise them before it ends.
std::u16string BodyHtml(std::u16string_view page) {
  NodePtr doc = ParseDocument(page);
  return InnerHtml(*Body(*doc));
}

TEST(HtmlDom, InnerHtmlSerialisesKnownTagsUpperAndKeepsWrittenCaseElsewhere) {
  // Markup in, body markup out. A tag the serialiser does not know, such as KELMIR::USERSLIST,
  // keeps its written case, and so do attribute names. Unquoted values gain quotes, while a bare
  // attribute such as checked stays bare. In the misnested row, </b> closes the open <i> inside it
  // and the <i> is opened again for y, which gives <B><I>x</I></B><I>y</I>.
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"<p>A&nbsp;x</p><strong>B</strong><br>", u"<P>A&nbsp;x</P><STRONG>B</STRONG><BR>"},
      {u"<font style=\"BACKGROUND-COLOR: #ff0000\">Y</font>", u"<FONT style=\"BACKGROUND-COLOR: #ff0000\">Y</FONT>"},
      {u"<KELMIR::USERSLIST NAME=\"x\"></KELMIR::USERSLIST>", u"<KELMIR::USERSLIST NAME=\"x\"></KELMIR::USERSLIST>"},
      {u"<a href=a.html?x=1&y=2 Title='q\"t'>L</a>", u"<A href=\"a.html?x=1&amp;y=2\" Title=\"q&quot;t\">L</A>"},
      {u"<input type=checkbox name=c checked>", u"<INPUT type=\"checkbox\" name=\"c\" checked>"},
      {u"<b><i>x</b>y</i>", u"<B><I>x</I></B><I>y</I>"},
      {u"a < b &amp; c", u"a &lt; b &amp; c"},
      {u"<table><tr><td>1</td></tr></table>", u"<TABLE><TBODY><TR><TD>1</TD></TR></TBODY></TABLE>"},
      {u"x<!-- note -->", u"x<!-- note -->"},
  };
  // The input is added to the message as UTF-8, so a failing row can be told from the others.
  for (const Case& c : cases) EXPECT_EQ(BodyHtml(c.in), std::u16string(c.out)) << kel::Utf16ToUtf8(c.in);
}

// A script's content is raw text: its < comes back bare, where the same character in ordinary text
// is written &lt;. InnerHtml includes that text but InnerText leaves it out, so only the
// paragraph's t remains. Handler attributes are kept as strings like other attributes.
TEST(HtmlDom, ScriptIsInertMarkupAndKeepsItsText) {
  NodePtr doc = ParseDocument(u"<body onload=\"x()\"><script>if (a < b) go();</script><p onclick=\"y()\">t</p>");
  Node* body = Body(*doc);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(*body->Attr(u"onload"), u"x()");
  EXPECT_EQ(InnerHtml(*body), u"<SCRIPT>if (a < b) go();</SCRIPT><P onclick=\"y()\">t</P>");
  EXPECT_EQ(InnerText(*body), u"t");
}

TEST(HtmlDom, TextAndAttributeSettersNeverMakeMarkup) {
  NodePtr doc = ParseDocument(u"<div id=d></div>");
  Node* div = FindById(*doc, u"d");
  ASSERT_NE(div, nullptr);
  // The line break is the one part of the text that becomes an element: CR LF is stored as a BR,
  // and InnerText turns it back into CR LF. Quotes stay bare in text but become &quot; in an
  // attribute value, where a bare one would end the value.
  SetInnerText(*div, u"<b>\"&\"</b>\r\nnext");
  div->SetAttr(u"title", u"<\"&>");
  EXPECT_EQ(OuterHtml(*div), u"<DIV id=\"d\" title=\"&lt;&quot;&amp;&gt;\">&lt;b&gt;\"&amp;\"&lt;/b&gt;<BR>next</DIV>");
  EXPECT_EQ(InnerText(*div), u"<b>\"&\"</b>\r\nnext");
}

TEST(HtmlDom, FragmentsParseInTheirElementsContext) {
  NodePtr doc = ParseDocument(u"<table><tbody id=t></tbody></table><div id=d>x</div>");
  Node* tbody = FindById(*doc, u"t");
  // The fragment holds a row but no table. Parsed as content of the tbody, it keeps its row and
  // cell and gains no second TBODY.
  SetInnerHtml(*tbody, u"<tr><td>1</td></tr>");
  EXPECT_EQ(InnerHtml(*tbody), u"<TR><TD>1</TD></TR>");
  Node* div = FindById(*doc, u"d");
  // Position words match whatever their case, as the mixed spellings here show. Two positions
  // insert inside the element, around x, and two insert beside it as siblings.
  ASSERT_TRUE(InsertAdjacentHtml(*div, u"afterBegin", u"<b>A</b>"));
  ASSERT_TRUE(InsertAdjacentHtml(*div, u"BeforeEnd", u"<i>Z</i>"));
  ASSERT_TRUE(InsertAdjacentHtml(*div, u"beforeBegin", u"<hr>"));
  ASSERT_TRUE(InsertAdjacentHtml(*div, u"afterEnd", u"<span>s</span>"));
  // An unknown position is refused and changes nothing: the markup compared below has no extra x.
  EXPECT_FALSE(InsertAdjacentHtml(*div, u"middle", u"x"));
  EXPECT_EQ(InnerHtml(*Body(*doc)),
            u"<TABLE><TBODY id=\"t\"><TR><TD>1</TD></TR></TBODY></TABLE><HR><DIV id=\"d\"><B>A</B>x<I>Z</I></DIV>"
            u"<SPAN>s</SPAN>");
}

TEST(HtmlDom, StylePropertiesReadAndWriteOneAtATime) {
  NodePtr doc = ParseDocument(u"<div id=d style=\"color: red;display:none\"></div>");
  Node* div = FindById(*doc, u"d");
  EXPECT_EQ(StyleValue(*div, u"DISPLAY"), u"none");
  // An empty value removes the declaration. The next call finds no background-color and appends
  // one. The attribute is then written back with upper-case names joined by "; ", so "color:
  // red;display:none" ends as "COLOR: red; BACKGROUND-COLOR: #ff0000".
  SetStyleValue(*div, u"display", u"");
  SetStyleValue(*div, u"background-color", u"#ff0000");
  EXPECT_EQ(*div->Attr(u"style"), u"COLOR: red; BACKGROUND-COLOR: #ff0000");
}

TEST(HtmlDom, DeepMarkupIsCutOffInsteadOfOverflowing) {
  std::u16string deep;
  // None of the 5000 spans is closed. The real check is that parsing, serialising and freeing the
  // tree all finish; the expectation only asks that something was kept.
  for (int i = 0; i < 5000; ++i) deep += u"<span>";
  NodePtr doc = ParseDocument(deep + u"x");
  EXPECT_FALSE(InnerHtml(*Body(*doc)).empty());
}

// Pages past the caps of a parse: one larger than the cap (a 100 MB page once took
// seconds and gigabytes) and one whose elements nest 200,000 deep (once a minute's
// parse). Each is parsed only as far as its cap and begins with a notice that says so;
// pages of many elements that close one another without end tags are not cut.
TEST(HtmlDom, APageLargerOrDeeperThanTheCapsIsParsedAsFarAsTheyGoWithANotice) {
  // The word top stands before the nesting and must survive. The word after follows all the end
  // tags, so its absence shows that the parse stops at the cap and does not resume once the
  // nesting has closed.
  std::u16string deep = u"<body><p>top</p>", items = u"<ul>", paragraphs, cells = u"<table>";
  for (int i = 0; i < 200000; ++i) deep += u"<div>";
  deep += u"deep";
  for (int i = 0; i < 200000; ++i) deep += u"</div>";
  deep += u"<p>after</p>";
  // If a new item, paragraph or cell did not close the one before it, each would nest inside the
  // last and 20,000 of them would pass the depth cap. PageCut::None on these rows shows that they
  // end up as siblings.
  for (int i = 0; i < 20000; ++i) {
    items += u"<li>item";
    paragraphs += u"<p>paragraph";
    cells += u"<tr><td>a<td>b";
  }
  struct Case {
    const char* name;
    std::u16string html;
    PageCut cut;
    const char16_t* shown;
    // Null where the page is whole and no text should be missing.
    const char16_t* notShown;
  } cases[] = {
      {"larger", u"<p>first</p>" + std::u16string(kMaxPageChars, u'x') + u"<p>beyond</p>", PageCut::TooLarge,
       u"first", u"beyond"},
      {"deeper", deep, PageCut::TooDeep, u"top", u"after"},
      {"list items without end tags", items + u"<li>last</ul>", PageCut::None, u"last", nullptr},
      {"paragraphs without end tags", paragraphs + u"<p>last", PageCut::None, u"last", nullptr},
      {"table cells without end tags", cells + u"<tr><td>last</table>", PageCut::None, u"last", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageCut cut = PageCut::None;
    NodePtr doc = ParseDocument(c.html, &cut);
    EXPECT_EQ(cut, c.cut);
    Node* body = Body(*doc);
    ASSERT_NE(body, nullptr);
    const std::u16string text = InnerText(*body);
    EXPECT_NE(text.find(c.shown), std::u16string::npos);
    if (c.notShown) {
      EXPECT_EQ(text.find(c.notShown), std::u16string::npos);
    }
    ASSERT_FALSE(body->children.empty());
    // The notice is recognised by its class. On a whole page the first child may have no class at
    // all, so the pointer is tested before it is read.
    const std::u16string* cls = body->children.front()->Attr(u"class");
    EXPECT_EQ(cls && *cls == kPageCutNoticeClass, c.cut != PageCut::None) << "the notice comes first";
  }
}

// Pages nested about as deep as the cap, in the ways a parse nests deeper than the
// markup says (a table gets a body of its own, the page's <html> and <body> written
// or not) and as a body's markup set into a page: each keeps its deepest text, or is
// cut with the notice first and says so. Nothing goes without a word.
TEST(HtmlDom, APageNestedAroundTheCapKeepsItsTextOrSaysItIsCut) {
  // The opening tags are repeated depth times, then the text, then as many closing tags. An
  // <ul><li> pair adds two levels, so 248 to 262 repeats make 496 to 524 levels, about the span of
  // the 500 to 520 divisions. Table cells run from 120 to 176 because each repeat counts three
  // levels in the markup but four in the tree: 360 to 528 by the first count, 480 to 704 by the
  // second.
  struct Shape {
    const char* name;
    const char16_t* open;
    const char16_t* close;
    const char16_t* around;  // before the nested markup ("" none)
    int from, to;            // the depths tried
  } shapes[] = {
      {"divisions", u"<div>", u"</div>", u"", 500, 520},
      {"divisions in a written body", u"<div>", u"</div>", u"<html><body>", 500, 520},
      {"list items", u"<ul><li>", u"</li></ul>", u"", 248, 262},
      {"table cells (four levels each, three in the markup)", u"<table><tr><td>", u"</td></tr></table>", u"",
       120, 176},
  };
  const size_t cap = kMaxPageNesting;
  for (const Shape& s : shapes) {
    // Count the runs on each side of the cap, over both ways of setting the page.
    int kept = 0, cutShort = 0;
    for (int depth = s.from; depth <= s.to; ++depth) {
      SCOPED_TRACE(std::string(s.name) + " " + std::to_string(depth));
      std::u16string nested;
      for (int i = 0; i < depth; ++i) nested += s.open;
      nested += u"deep";
      for (int i = 0; i < depth; ++i) nested += s.close;
      nested += u"<p>after</p>";
      // Loaded as a page, and set as the body of a page.
      for (bool asBody : {false, true}) {
        SCOPED_TRACE(asBody ? "set as the body" : "loaded");
        // Starts at a value that neither branch below accepts, so a parse that fails to write its
        // result is caught.
        PageCut cut = PageCut::TooLarge;
        // In the second pass the page is only a placeholder. Its own result is not asked for,
        // which leaves cut to be filled by SetInnerHtml. The surrounding markup is used only when
        // the page is loaded.
        NodePtr doc = ParseDocument(asBody ? std::u16string(u"<p>before</p>") : s.around + nested, asBody ? nullptr : &cut);
        Node* body = Body(*doc);
        ASSERT_NE(body, nullptr);
        if (asBody) SetInnerHtml(*body, nested, &cut);
        const std::u16string text = InnerText(*body);
        // Stays null both for an empty body and for a first child without a class; either way
        // there is no notice.
        const std::u16string* cls = body->children.empty() ? nullptr : body->children.front()->Attr(u"class");
        const bool notice = cls && *cls == kPageCutNoticeClass;
        if (cut == PageCut::None) {
          EXPECT_NE(text.find(u"deep"), std::u16string::npos) << "the deepest text is there";
          EXPECT_NE(text.find(u"after"), std::u16string::npos);
          EXPECT_FALSE(notice);
          ++kept;
        } else {
          EXPECT_EQ(cut, PageCut::TooDeep);
          EXPECT_TRUE(notice) << "the notice comes first";
          ++cutShort;
        }
        // Whatever was kept nests no deeper than the cap.
        size_t deepest = 0;
        ForEachElement(*doc, [&](Node& n) {
          size_t d = 0;
          // Counts the ancestors up to and including the root, so an element directly under the
          // document has depth 1. Elements the parser added itself, such as a table's body, count
          // like written ones.
          for (const Node* p = n.parent; p; p = p->parent) ++d;
          deepest = std::max(deepest, d);
          return true;
        });
        EXPECT_LE(deepest, cap);
      }
    }
    // Without these two checks, a changed cap could move outside the tried depths and leave one of
    // the branches above unrun while the test still passed.
    EXPECT_GT(kept, 0) << s.name << ": the depths tried reach the cap from below";
    EXPECT_GT(cutShort, 0) << s.name << ": and pass it";
  }
}

// ---- The object model over a browser.

struct RecordingSink final : public IDispatch {
  // Counts references but deletes nothing, since the object is on the stack. The count starts at 1
  // for the test itself, so a balanced Advise and Unadvise brings it back to 1.
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Records the event and writes the answer, yet returns DISP_E_MEMBERNOTFOUND. The click test
  // still sees its answer obeyed, so the view must go by the result variant and not by the return
  // code.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    ids.push_back(id);
    if (result) {
      result->vt = VT_BOOL;
      result->boolVal = answer;
    }
    return DISP_E_MEMBERNOTFOUND;
  }
  ULONG refs = 1;
  std::vector<DISPID> ids;
  // What the sink replies to each event: VARIANT_FALSE cancels the default action, VARIANT_TRUE
  // lets it go on.
  VARIANT_BOOL answer = VARIANT_TRUE;
};

struct NavigationLog final : public DWebBrowserEvents2 {
  void BeforeNavigate2(IUnknown*, const std::u16string& url, VARIANT_BOOL* cancel) override {
    // Logged before the answer is given, so a cancelled navigation still leaves its "before"
    // entry.
    log.push_back(u"before " + url);
    if (cancelAll) *cancel = VARIANT_TRUE;
  }
  void NavigateComplete2(IUnknown*, const std::u16string& url) override { log.push_back(u"navigated " + url); }
  void DocumentComplete(IUnknown*, const std::u16string& url) override { log.push_back(u"complete " + url); }
  void DownloadComplete() override { log.push_back(u"download"); }
  // One list for all four events, so a test can compare their order as well as their number.
  std::vector<std::u16string> log;
  bool cancelAll = false;
};

// Gives an empty pointer when the browser has no document or the interface is refused. The
// returned pointer owns the reference that QueryInterface added.
IHTMLDocument2Ptr DocumentOf(IWebBrowser2* browser) {
  _com_ptr_t<IUnknown> unknown;
  browser->get_Document(&unknown);
  IHTMLDocument2Ptr doc;
  if (unknown) unknown->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&doc));
  return doc;
}

// Gives an empty pointer for an id that is not in the page, which tests use to show that an
// element is gone.
IHTMLElementPtr ById(IHTMLDocument2* doc, const char16_t* id) {
  IHTMLElementPtr e;
  _bstr_t name(id);
  doc->getElementById(name, &e);
  return e;
}

std::u16string Inner(IHTMLElement* e) {
  _bstr_t out;
  e->get_innerHTML(out.GetAddress());
  // An empty _bstr_t can convert to a null pointer, and a string must not be built from one, so
  // the length is checked first.
  return out.length() ? std::u16string(static_cast<const char16_t*>(out)) : std::u16string();
}

TEST(HtmlView, ElementOperationsReadAndWriteTheTree) {
  IWebBrowser2Ptr browser = CreateBrowser();
  browser->LoadHtml(_bstr_t(u"<html><head><title>T</title></head><body><div id=d name=n>x</div>"
                            u"<input name=c><input name=c id=c2></body></html>"));
  IHTMLDocument2Ptr doc = DocumentOf(browser.GetInterfacePtr());
  ASSERT_TRUE(doc);
  _bstr_t title;
  doc->get_title(title.GetAddress());
  EXPECT_EQ(std::u16string(title), u"T");
  IHTMLElementPtr div = ById(doc.GetInterfacePtr(), u"d");
  ASSERT_TRUE(div);
  div->put_innerHTML(_bstr_t(u"<b>bold</b>"));
  EXPECT_EQ(Inner(div.GetInterfacePtr()), u"<B>bold</B>");
  // Set as data and read back as DATA: attribute names are matched without regard to case.
  div->setAttribute(_bstr_t(u"data"), _variant_t(u"a\"b"), 0);
  _variant_t value;
  div->getAttribute(_bstr_t(u"DATA"), 0, &value);
  EXPECT_EQ(std::u16string(_bstr_t(value)), u"a\"b");
  _variant_t missing;
  div->getAttribute(_bstr_t(u"none"), 0, &missing);
  // An absent attribute reads as VT_NULL, which lets a caller tell it from one whose value is
  // empty.
  EXPECT_EQ(missing.vt, VT_NULL);
  _com_ptr_t<IHTMLStyle> style;
  div->get_style(&style);
  style->put_display(_bstr_t(u"none"));
  _bstr_t outer;
  div->get_outerHTML(outer.GetAddress());
  // Attributes come out in the order they arrived: those of the markup, then data, then the style
  // attribute that put_display created.
  EXPECT_EQ(std::u16string(outer), u"<DIV id=\"d\" name=\"n\" data=\"a&quot;b\" style=\"DISPLAY: none\"><B>bold</B></DIV>");
  // all.item by name with an index picks among the same names.
  _com_ptr_t<IHTMLElementCollection> all;
  doc->get_all(&all);
  _com_ptr_t<IUnknown> second;
  // Both inputs are named c. The index counts from zero, so 1 picks the second, which its id c2
  // confirms.
  all->item(_variant_t(u"c"), _variant_t(1L), &second);
  ASSERT_TRUE(second);
  IHTMLElementPtr input;
  second->QueryInterface(IID_IHTMLElement, reinterpret_cast<void**>(&input));
  _bstr_t id;
  input->get_id(id.GetAddress());
  EXPECT_EQ(std::u16string(id), u"c2");
  _com_ptr_t<IUnknown> none;
  // A name that matches nothing leaves the pointer null.
  all->item(_variant_t(u"absent"), _variant_t(0L), &none);
  EXPECT_FALSE(none);
  // Only anchors answer the anchor interface.
  IHTMLAnchorElementPtr anchor;
  EXPECT_EQ(div->QueryInterface(IID_IHTMLAnchorElement, reinterpret_cast<void**>(&anchor)), E_NOINTERFACE);
}

TEST(HtmlView, AClickFiresTheDocumentEventAndAnUncancelledAnchorNavigates) {
  IWebBrowser2Ptr browser = CreateBrowser();
  NavigationLog nav;
  DWORD navCookie = 0;
  browser->Advise(&nav, &navCookie);
  browser->LoadHtml(_bstr_t(u"<body onload=\"alert(1)\"><script>document.write('x')</script>"
                            u"<a id=a href=\"http://example.invalid/\" onclick=\"alert(2)\"><b id=b>go</b></a>"));
  // Drops what the load itself reported, so that the log holds only what the clicks cause.
  nav.log.clear();
  IHTMLDocument2Ptr doc = DocumentOf(browser.GetInterfacePtr());
  IHTMLElementPtr body;
  doc->get_body(&body);
  const std::u16string before = Inner(body.GetInterfacePtr());
  RecordingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(doc->Advise(&sink, &cookie), S_OK);
  // Cancelled by the sink: nothing navigates.
  sink.answer = VARIANT_FALSE;
  // The click lands on the <b> inside the anchor. The document's sink hears it once, and the
  // anchor is found as an ancestor of the clicked element.
  ById(doc.GetInterfacePtr(), u"b")->click();
  EXPECT_EQ(sink.ids, std::vector<DISPID>{DISPID_HTMLDOCUMENTEVENTS_ONCLICK});
  EXPECT_TRUE(nav.log.empty());
  // Not cancelled: the anchor's address is asked for, and never fetched (the page stays).
  sink.answer = VARIANT_TRUE;
  ById(doc.GetInterfacePtr(), u"b")->click();
  // Only the request is logged. There is no "navigated" entry, and the body's markup is the same
  // as before the click.
  EXPECT_EQ(nav.log, std::vector<std::u16string>{u"before http://example.invalid/"});
  EXPECT_EQ(Inner(body.GetInterfacePtr()), before);
  EXPECT_EQ(doc->Unadvise(cookie), S_OK);
  // Back to the test's own reference, so Unadvise released what Advise had taken.
  EXPECT_EQ(sink.refs, 1u);
  browser->Unadvise(navCookie);
}

// A page loaded from markup goes into the document that is there: a sink connected to
// it before the load hears the new page (an editor shown a second text still reports
// the keys typed into it). A navigation makes a new document, which the old sink
// does not hear.
TEST(HtmlView, AMarkupLoadKeepsTheDocumentAndItsSinksANavigationMakesANewOne) {
  IWebBrowser2Ptr browser = CreateBrowser();
  browser->LoadHtml(_bstr_t(u"<body><b id=b>one</b></body>"));
  IHTMLDocument2Ptr doc = DocumentOf(browser.GetInterfacePtr());
  ASSERT_TRUE(doc);
  RecordingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(doc->Advise(&sink, &cookie), S_OK);
  browser->LoadHtml(_bstr_t(u"<body><i id=i>two</i></body>"));
  // Compares the interface pointers themselves: this is the same object, not an equal page.
  EXPECT_EQ(DocumentOf(browser.GetInterfacePtr()).GetInterfacePtr(), doc.GetInterfacePtr()) << "the same document";
  EXPECT_FALSE(ById(doc.GetInterfacePtr(), u"b")) << "the old page is gone";
  IHTMLElementPtr two = ById(doc.GetInterfacePtr(), u"i");
  ASSERT_TRUE(two);
  two->click();
  EXPECT_EQ(sink.ids, std::vector<DISPID>{DISPID_HTMLDOCUMENTEVENTS_ONCLICK});
  _variant_t blank(u"about:blank");
  browser->Navigate2(&blank, nullptr, nullptr, nullptr, nullptr);
  IHTMLDocument2Ptr next = DocumentOf(browser.GetInterfacePtr());
  ASSERT_TRUE(next);
  EXPECT_NE(next.GetInterfacePtr(), doc.GetInterfacePtr()) << "a navigation makes a new document";
  IHTMLElementPtr body;
  next->get_body(&body);
  ASSERT_TRUE(body);
  // A click on the new page must leave the old sink's count at the one event from before the
  // navigation.
  body->click();
  EXPECT_EQ(sink.ids.size(), 1u) << "the old document's sink hears nothing of the new page";
  // The replaced document is still held by doc, so its sink can and must still be disconnected.
  EXPECT_EQ(doc->Unadvise(cookie), S_OK);
  EXPECT_EQ(sink.refs, 1u);
}

// A page cut short stays as it is: what the view holds is not the whole text, and an
// edit would be stored as the whole. Its body is not editable and cannot be made so,
// whether the page was loaded or set as the body's markup; a whole page can.
TEST(HtmlView, APageCutShortCannotBeMadeEditable) {
  // The divisions are left open and go far past the depth cap, while top stands before them and is
  // kept.
  std::u16string deep = u"<p>top</p>";
  for (int i = 0; i < 2000; ++i) deep += u"<div>";
  IWebBrowser2Ptr browser = CreateBrowser();
  struct Case {
    const char* name;
    bool asBody;  // set as the body's markup rather than loaded
    std::u16string html;
    bool editable;
  } cases[] = {
      {"a whole page", false, u"<p>text</p>", true},
      {"a page loaded cut short", false, deep, false},
      {"markup cut short set as the body", true, deep, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One browser serves all the rows. The first row makes its page editable, so the next one also
    // shows that this state does not carry over to a page cut short.
    browser->LoadHtml(_bstr_t(c.asBody ? u"<p>before</p>" : c.html.c_str()));
    IHTMLDocument2Ptr doc = DocumentOf(browser.GetInterfacePtr());
    IHTMLElementPtr body;
    doc->get_body(&body);
    ASSERT_TRUE(body);
    if (c.asBody) body->put_innerHTML(_bstr_t(c.html.c_str()));
    EXPECT_EQ(body->put_contentEditable(_bstr_t(u"true")), c.editable ? S_OK : E_ACCESSDENIED);
    // The attribute is a second way to the same state, so it must be refused under the same
    // condition as the property.
    EXPECT_EQ(body->setAttribute(_bstr_t(u"contenteditable"), _variant_t(u"true"), 0),
              c.editable ? S_OK : E_ACCESSDENIED);
    _bstr_t editable;
    body->get_contentEditable(editable.GetAddress());
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(editable)), c.editable ? u"true" : u"false");
  }
}

TEST(HtmlView, NavigationCanBeCancelledAndScriptAddressesCallOnlyPageActions) {
  IWebBrowser2Ptr browser = CreateBrowser();
  NavigationLog nav;
  DWORD cookie = 0;
  browser->Advise(&nav, &cookie);
  std::u16string got;
  // The action holds a reference to got, so it must not run after this test's locals are gone.
  // Here it runs inside Navigate2.
  RegisterPageAction(browser.GetInterfacePtr(), u"AddQuery", [&](const std::u16string& arg) { got += arg; });
  _variant_t url(u"javascript:AddQuery('<Q1>')");
  browser->Navigate2(&url, nullptr, nullptr, nullptr, nullptr);
  // No action named alert is registered, so this address does nothing: got keeps the single
  // argument from the first call, <Q1> without its quotes.
  _variant_t other(u"javascript:alert('x')");
  browser->Navigate2(&other, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(got, u"<Q1>");
  // Script addresses are handled without raising navigation events, not even the one that could
  // cancel them.
  EXPECT_TRUE(nav.log.empty());
  nav.cancelAll = true;
  _variant_t blank(u"about:blank");
  browser->Navigate2(&blank, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(nav.log, std::vector<std::u16string>{u"before about:blank"});
  nav.cancelAll = false;
  nav.log.clear();
  browser->Navigate2(&blank, nullptr, nullptr, nullptr, nullptr);
  // This browser has no host window, and all four events have arrived by the time Navigate2
  // returns, without a message loop. With a host, the last two are posted, as the host chain test
  // shows.
  EXPECT_EQ(nav.log, (std::vector<std::u16string>{u"before about:blank", u"navigated about:blank", u"download",
                                                  u"complete about:blank"}));
  // Starts as true, so the call has to write the result for the check to pass.
  VARIANT_BOOL busy = VARIANT_TRUE;
  browser->get_Busy(&busy);
  EXPECT_EQ(busy, VARIANT_FALSE);
  browser->Unadvise(cookie);
}

TEST(HtmlView, TheHostChainPostsCompletionAndItsDocumentWindowTakesKeys) {
  // The host is a child window and needs a parent, so a popup is created in place for it. The
  // popup's handle is not kept; GetParent fetches it again at the end.
  HWND host = CreateWindowExW(0, kHostClass, u"about:blank", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100,
                              CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                                              nullptr),
                              nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  HWND docWnd = DocumentWindow(host);
  ASSERT_NE(docWnd, nullptr);
  char16_t cls[64];
  // Checks both ends of the chain: the host's first child and the document window that
  // DocumentWindow finds.
  GetClassNameW(GetWindow(host, GW_CHILD), cls, 64);
  EXPECT_EQ(std::u16string(cls), u"Shell Embedding");
  GetClassNameW(docWnd, cls, 64);
  EXPECT_EQ(std::u16string(cls), u"Internet Explorer_Server");
  _com_ptr_t<IUnknown> control;
  ASSERT_EQ(AtlAxGetControl(host, &control), S_OK);
  IWebBrowser2Ptr browser;
  control->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser));
  ASSERT_TRUE(browser);
  NavigationLog nav;
  DWORD cookie = 0;
  browser->Advise(&nav, &cookie);
  browser->LoadHtml(_bstr_t(u"<body contentEditable=true>a</body>"));
  // Only the navigation is reported during the call. Download and completion wait in the message
  // queue until the loop below dispatches them.
  EXPECT_EQ(nav.log, std::vector<std::u16string>{u"navigated about:blank"});
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(nav.log, (std::vector<std::u16string>{u"navigated about:blank", u"download", u"complete about:blank"}));
  IHTMLDocument2Ptr doc = DocumentOf(browser.GetInterfacePtr());
  RecordingSink sink;
  DWORD docCookie = 0;
  doc->Advise(&sink, &docCookie);
  // The messages are sent straight to the window and nothing translates the key into a character,
  // so WM_CHAR has to be sent by hand between key down and key up.
  SendMessageW(docWnd, WM_KEYDOWN, 'B', 0);
  SendMessageW(docWnd, WM_CHAR, 'b', 0);
  SendMessageW(docWnd, WM_KEYUP, 'B', 0);
  // One event for each message, in the order they were sent.
  EXPECT_EQ(sink.ids, (std::vector<DISPID>{-602, -603, -604}));
  IHTMLElementPtr body;
  doc->get_body(&body);
  // The typed b goes after the existing a, and only once: of the three messages, just one inserts
  // text.
  EXPECT_EQ(Inner(body.GetInterfacePtr()), u"ab");
  doc->Unadvise(docCookie);
  browser->Unadvise(cookie);
  // The parent has to be fetched while the host still exists. Destroying it destroys the host as a
  // child window, after which the host has no control to give.
  HWND parent = GetParent(host);
  DestroyWindow(parent);
  EXPECT_EQ(AtlAxGetControl(host, &control), E_FAIL);
}

}  // namespace
