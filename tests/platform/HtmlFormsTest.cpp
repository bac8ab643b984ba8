// Forms of the HTML view: controls read and written through the object model,
// submission to BeforeNavigate2 (synchronous, cancellable), page actions, and pages of
// the HTML resource library loaded through res://.
#include <gtest/gtest.h>

#include "platform/html/HtmlForms.h"
#include "platform/html/HtmlView.h"
#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"

namespace {

using namespace kel::html;

struct Navigations final : public DWebBrowserEvents2 {
  void BeforeNavigate2(IUnknown*, const std::u16string& url, VARIANT_BOOL* cancel) override {
    urls.push_back(url);
    if (cancel && cancelAll) *cancel = VARIANT_TRUE;
  }
  std::vector<std::u16string> urls;
  bool cancelAll = true;
};

struct Page {
  explicit Page(const std::u16string& html) : browser(CreateBrowser()) {
    browser->Advise(&nav, &cookie);
    if (!html.empty()) browser->LoadHtml(_bstr_t(html.c_str()));
  }
  ~Page() { browser->Unadvise(cookie); }
  IHTMLDocument2Ptr Doc() {
    _com_ptr_t<IUnknown> unknown;
    browser->get_Document(&unknown);
    IHTMLDocument2Ptr doc;
    if (unknown) unknown->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&doc));
    return doc;
  }
  // The first element of that name or id (the document's all collection).
  IHTMLElementPtr Element(const char16_t* name) {
    _com_ptr_t<IHTMLElementCollection> all;
    Doc()->get_all(&all);
    _com_ptr_t<IUnknown> item;
    all->item(_variant_t(name), _variant_t(0L), &item);
    IHTMLElementPtr e;
    if (item) item->QueryInterface(IID_IHTMLElement, reinterpret_cast<void**>(&e));
    return e;
  }
  IHTMLInputElementPtr Input(const char16_t* name) {
    IHTMLElementPtr e = Element(name);
    IHTMLInputElementPtr input;
    if (e) e->QueryInterface(IID_IHTMLInputElement, reinterpret_cast<void**>(&input));
    return input;
  }
  std::u16string Body() {
    IHTMLElementPtr body;
    Doc()->get_body(&body);
    _bstr_t html;
    body->get_innerHTML(html.GetAddress());
    return html.length() ? std::u16string(static_cast<const char16_t*>(html)) : std::u16string();
  }
  std::u16string Location() {
    _bstr_t url;
    browser->get_LocationURL(url.GetAddress());
    return url.length() ? std::u16string(static_cast<const char16_t*>(url)) : std::u16string();
  }
  IWebBrowser2Ptr browser;
  Navigations nav;
  DWORD cookie = 0;
};

TEST(HtmlForms, SubmitCallsBeforeNavigate2AtOnceAndACancelKeepsThePage) {
  Page page(u"<form name=FindDoc><input type=checkbox name=chkArtTypeDoc value=1>"
            u"<input type=checkbox name=chkArtTypeURL value=1><input name=txtText>"
            u"<input type=submit id=cmdSubmit value=Find></form>");
  page.Element(u"chkArtTypeDoc")->click();
  ASSERT_TRUE(page.Input(u"txtText"));
  page.Input(u"txtText")->put_value(_bstr_t(u"a b"));
  const std::u16string before = page.Body();
  page.Element(u"cmdSubmit")->click();
  EXPECT_EQ(page.nav.urls, std::vector<std::u16string>{u"submit://FindDoc?chkArtTypeDoc=1&txtText=a+b"});
  EXPECT_EQ(page.Body(), before);
  EXPECT_EQ(page.Location(), u"about:blank");
  // Not cancelled: nothing can be loaded from that address, the page stays as well.
  page.nav.cancelAll = false;
  page.Element(u"cmdSubmit")->click();
  EXPECT_EQ(page.nav.urls.size(), 2u);
  EXPECT_EQ(page.Body(), before);
  // The box the user ticked reads back ticked, and unticks on the next click.
  VARIANT_BOOL checked = VARIANT_FALSE;
  page.Input(u"chkArtTypeDoc")->get_checked(&checked);
  EXPECT_EQ(checked, VARIANT_TRUE);
  page.Element(u"chkArtTypeDoc")->click();
  page.Input(u"chkArtTypeDoc")->get_checked(&checked);
  EXPECT_EQ(checked, VARIANT_FALSE);
}

TEST(HtmlForms, FieldsAreSentInDocumentOrderFormEncodedAndOnlyWhenTheyCount) {
  struct Case {
    const char16_t* form;
    const char16_t* url;
  } cases[] = {
      // Text is UTF-8 form encoding; reserved characters are escaped.
      {u"<form name=F><input name=t value=\"\xE4 &=+?\"><input type=submit id=s></form>",
       u"submit://F?t=%C3%A4+%26%3D%2B%3F"},
      // An empty text field is sent empty; unnamed and disabled fields are not sent.
      {u"<form name=F><input name=a><input value=x><input name=b value=y disabled><input type=submit id=s></form>",
       u"submit://F?a="},
      // A radio group sends its ticked button; a box without a value sends "on".
      {u"<form name=F><input type=radio name=r value=1><input type=radio name=r value=2 checked>"
       u"<input type=checkbox name=c checked><input type=submit id=s></form>",
       u"submit://F?r=2&c=on"},
      // A one-line list sends its chosen entry, else its first; a multiple list each chosen one.
      {u"<form name=F><select name=s1><option value=a>A<option value=b selected>B</select>"
       u"<select name=s2><option>first<option>second</select>"
       u"<select name=s3 multiple><option value=x selected><option value=y><option value=z selected></select>"
       u"<input type=submit id=s></form>",
       u"submit://F?s1=b&s2=first&s3=x&s3=z"},
      // A text area's lines go as CR LF; the pressed button is sent when it has a name.
      {u"<form name=F><textarea name=m>l1\nl2</textarea><input type=submit id=s name=go value=Go></form>",
       u"submit://F?m=l1%0D%0Al2&go=Go"},
      // A written action is the address; a form without a name goes by its id.
      {u"<form name=F action=\"submit://Other?old=1\"><input name=a value=1><input type=submit id=s></form>",
       u"submit://Other?a=1"},
      {u"<form id=ById><input name=a value=1><input type=submit id=s></form>", u"submit://ById?a=1"},
      // A disabled part of the page sends nothing of its own.
      {u"<form name=F><table disabled><tr><td><input name=a value=1></td></tr></table>"
       u"<input name=b value=2><input type=submit id=s></form>",
       u"submit://F?b=2"},
  };
  for (const Case& c : cases) {
    Page page(c.form);
    page.Element(u"s")->click();
    EXPECT_EQ(page.nav.urls, std::vector<std::u16string>{c.url}) << kel::Utf16ToUtf8(c.form);
  }
}

TEST(HtmlForms, DisabledControlsDoNothingAndPageActionsFillFields) {
  Page page(u"<form name=FindQueriesCombiner><input name=txtCombQuery value=\"A and \">"
            u"<input type=submit id=cmdSubmit value=Find DISABLED OnClick=\"window.event.returnValue=false;\">"
            u"<input type=checkbox name=c value=1 disabled></form>"
            u"<a id=q href=\"javascript:AddQuery('<Q1>')\">Q1</a><a id=h href=\"help://help/\">help</a>");
  IHTMLInputElementPtr query = page.Input(u"txtCombQuery");
  ASSERT_TRUE(query);
  RegisterPageAction(page.browser.GetInterfacePtr(), u"AddQuery", [&](const std::u16string& operand) {
    _bstr_t now;
    query->get_value(now.GetAddress());
    query->put_value(now + _bstr_t(operand.c_str()));
  });
  page.Element(u"q")->click();
  _bstr_t value;
  query->get_value(value.GetAddress());
  EXPECT_EQ(std::u16string(value), u"A and <Q1>");
  EXPECT_NE(page.Body().find(u"value=\"A and &lt;Q1&gt;\""), std::u16string::npos) << kel::Utf16ToUtf8(page.Body());
  // A disabled button neither submits nor fires; a disabled box does not toggle.
  page.Element(u"cmdSubmit")->click();
  page.Element(u"c")->click();
  VARIANT_BOOL checked = VARIANT_TRUE;
  page.Input(u"c")->get_checked(&checked);
  EXPECT_EQ(checked, VARIANT_FALSE);
  EXPECT_TRUE(page.nav.urls.empty());
  // Enabled again through the object model, the button submits.
  page.Input(u"cmdSubmit")->put_disabled(VARIANT_FALSE);
  page.Element(u"cmdSubmit")->click();
  EXPECT_EQ(page.nav.urls, std::vector<std::u16string>{u"submit://FindQueriesCombiner?txtCombQuery=A+and+%3CQ1%3E"});
  // The help address is asked for and cancelled: the page stays.
  const std::u16string before = page.Body();
  page.Element(u"h")->click();
  EXPECT_EQ(page.nav.urls.back(), u"help://help/");
  EXPECT_EQ(page.Body(), before);
}

TEST(HtmlForms, AResourcePageLoadsThroughResIsFilledAndSubmits) {
  Page page(u"");
  page.nav.cancelAll = false;
  const std::u16string address = u"res://" + kel::Utf8ToUtf16(kel::ProgramFolder()) + u"/KelmirHtmlRes.dll/find_doc.htm";
  _variant_t url(address.c_str());
  page.browser->Navigate2(&url, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(page.Location(), address);
  _bstr_t title;
  page.Doc()->get_title(title.GetAddress());
  EXPECT_EQ(std::u16string(title), u"Find documents");
  // The page's markers come back through innerHTML as the page fill reads them.
  std::u16string body = page.Body();
  const std::u16string marker = u"<KELMIR::USERSLIST NAME=\"chkModifier\">";
  const size_t at = body.find(marker);
  ASSERT_NE(at, std::u16string::npos) << kel::Utf16ToUtf8(body);
  EXPECT_NE(body.find(u"<TR KELMIR:FOLDERS:VISSTYLE>"), std::u16string::npos);
  const size_t folders = body.find(u"KELMIR:FOLDERS READONLY");
  ASSERT_NE(folders, std::u16string::npos);
  body.replace(folders, 14, u"VALUE=\"Inbox, Mail\"");
  body.replace(at, marker.size(),
               u"<table><tr><td><input type=checkbox value=-1 name=chkModifier>me</td></tr>"
               u"<tr><td><input type=checkbox value=101 name=chkModifier>Role</td></tr></table>");
  IHTMLElementPtr bodyElement;
  page.Doc()->get_body(&bodyElement);
  bodyElement->put_innerHTML(_bstr_t(body.c_str()));
  // Hidden rows stay hidden; the generated boxes take part in the form.
  _com_ptr_t<IHTMLStyle> style;
  page.Element(u"trFindTopZdBack")->get_style(&style);
  _bstr_t display;
  style->get_display(display.GetAddress());
  EXPECT_EQ(std::u16string(display), u"none");
  page.Element(u"chkIsModifier")->click();
  _com_ptr_t<IHTMLElementCollection> all;
  page.Doc()->get_all(&all);
  _com_ptr_t<IUnknown> second;
  all->item(_variant_t(u"chkModifier"), _variant_t(1L), &second);
  ASSERT_TRUE(second);
  IHTMLElementPtr box;
  second->QueryInterface(IID_IHTMLElement, reinterpret_cast<void**>(&box));
  box->click();
  page.Input(u"txtZDFind")->put_value(_bstr_t(u"a<\"&"));
  EXPECT_NE(page.Body().find(u"name=\"txtZDFind\" style=\"width: 95%\" value=\"a&lt;&quot;&amp;\""),
            std::u16string::npos);
  page.nav.cancelAll = true;
  page.nav.urls.clear();
  page.Element(u"cmdSubmit")->click();
  EXPECT_EQ(page.nav.urls,
            std::vector<std::u16string>{u"submit://FindDoc?txtZDFind=a%3C%22%26&txtDocName=&optDocSize=1&txtDocType="
                                        u"&optDocLocalAvail=&optDocLoc=Local"
                                        u"&chkIsModifier=1&chkModifier=101&optTypeWasCreated=Defined"
                                        u"&selTypeWasCreated=Today&dtWasCreatedFrom=&dtWasCreatedTill="
                                        u"&optTypeModified=Defined&selTypeModified=Today&dtModifiedFrom=&dtModifiedTill="
                                        u"&optTypeExpired=Defined&selTypeExpired=Today&dtExpiredFrom=&dtExpiredTill="
                                        u"&optTypeWasSynced=Defined&selTypeWasSynced=Today&dtWasSyncedFrom="
                                        u"&dtWasSyncedTill=&optArtMarked=&optArtRead=&optArtOnHold=&optArtOriginal="
                                        u"&optArtHasLink=&optArtParent=&optArtUpload=&optArtDownload=&optArtObserved="
                                        u"&txtFolders=Inbox%2C+Mail&txtFoldersGUIDS="});
}

TEST(HtmlForms, ResAddressesLoadOnlyFromTheProgramFolder) {
  Page page(u"<p>stay</p>");
  page.nav.cancelAll = false;
  const std::u16string folder = kel::Utf8ToUtf16(kel::ProgramFolder());
  for (const std::u16string& address : std::vector<std::u16string>{
           u"res:///tmp/KelmirHtmlRes.dll/find_doc.htm", u"res://" + folder + u"/../bin/KelmirHtmlRes.dll/find_doc.htm",
        u"res://KelmirHtmlRes.dll/missing.htm", u"res://" + folder + u"/KelmirHtmlRes.dll/",
        std::u16string(u"res://nothing")}) {
    _variant_t url(address.c_str());
    page.browser->Navigate2(&url, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(page.Location(), u"about:blank") << kel::Utf16ToUtf8(address);
    EXPECT_EQ(page.Body(), u"<P>stay</P>");
  }
  // A plain library name is looked for in the program folder.
  _variant_t plain(u"res://KelmirHtmlRes.dll/find_doc.htm");
  page.browser->Navigate2(&plain, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(page.Location(), u"res://KelmirHtmlRes.dll/find_doc.htm");
}

}  // namespace
