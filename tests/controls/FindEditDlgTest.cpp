// The find dialog as a query editor: a stored document loaded into its page, and the
// page submitted again, over the headless HTML view, our page find_doc.htm and a real
// database.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/dialogs/find/FindEditDlg.h"
#include "kelmirshare/foundation/DateTime.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Message.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
using FindDlg::CFindEditDlg;

class TestEditDlg : public CFindEditDlg {
 public:
  using CFindEditDlg::CFindEditDlg;
  using CFindEditDlg::GetViewType;
};

struct FindEditFixture : ::testing::Test {
  std::string path = NewDatabaseFile("findedit");
  MManagerEx man;
  TestEditDlg dlg{&man};
  HWND parent = nullptr;

  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    man.Login(AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team"), false);
    parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    RECT rc{0, 0, 380, 280};
    ASSERT_TRUE(dlg.Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE));
    Pump();
  }
  void TearDown() override { DestroyWindow(parent); }
  static void Pump() {
    for (int i = 0; i < 5; ++i) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
  }
  void Load(const char16_t* xml) {
    dlg.LoadQuery(xml);
    Pump();
  }
  IHTMLInputElementPtr Input(const char16_t* name, long index = 0) {
    IHTMLInputElementPtr input;
    IHTMLElementPtr e = MHtmlWnd<FindDlg::CFindDlg>::GetElement(dlg.GetDocument(), name, index);
    if (e) e->QueryInterface(IID_IHTMLInputElement, reinterpret_cast<void**>(&input));
    return input;
  }
  CString Value(const char16_t* name) {
    _bstr_t value;
    if (IHTMLInputElementPtr i = Input(name)) i->get_value(value.GetAddress());
    const char16_t* t = value;
    return CString(t ? t : u"");
  }
  bool Checked(const char16_t* name, long index = 0) {
    VARIANT_BOOL on = VARIANT_FALSE;
    if (IHTMLInputElementPtr i = Input(name, index)) i->get_checked(&on);
    return on != VARIANT_FALSE;
  }
  // The box of that value in a group of check boxes.
  bool CheckedValue(const char16_t* name, const char16_t* value) {
    for (long i = 0;; ++i) {
      IHTMLInputElementPtr box = Input(name, i);
      if (!box) return false;
      _bstr_t v;
      box->get_value(v.GetAddress());
      if (CString(static_cast<const char16_t*>(v)) == value) return Checked(name, i);
    }
  }
};

TEST_F(FindEditFixture, TheViewComesFromTheMetaElement) {
  auto view = [](const char16_t* xml) {
    CXMLParseString reader(xml);
    reader.parse();
    return CFindEditDlg::PageOfView(TestEditDlg::GetViewType(reader.m_root.getChild(0)));
  };
  EXPECT_EQ(view(u"<KelmirFind><Articles/></KelmirFind>"), CString(u"find_datatype.htm"));
  EXPECT_EQ(view(u"<KelmirFind><Meta><View>FindDoc</View></Meta></KelmirFind>"), CString(u"find_doc.htm"));
  EXPECT_EQ(view(u"<KelmirFind><Meta><View>Other</View></Meta></KelmirFind>"), CString());
}

TEST_F(FindEditFixture, AStoredDocumentFillsItsPage) {
  Load(u"<KelmirFind><Version>1</Version><Meta><View>FindDoc</View></Meta><Articles><Type>Document</Type>"
       u"<Text>plan &lt;x&gt;</Text><DocSize><Bigger-Equal>1</Bigger-Equal>102400</DocSize>"
       u"<DocSize><Less-Equal>1</Less-Equal>1048576</DocSize><Creator>CurrentUser</Creator>"
       u"<Created><AdaptDateRange><From>-7</From></AdaptDateRange></Created></Articles></KelmirFind>");
  EXPECT_EQ(Value(u"txtZDFind"), CString(u"plan <x>"));
  EXPECT_TRUE(Checked(u"chkIsDocSize"));
  EXPECT_TRUE(Checked(u"optDocSize", 1)) << "Bigger-Equal is the second size";
  EXPECT_FALSE(Checked(u"optDocSize", 0));
  EXPECT_TRUE(Checked(u"chkIsCreator"));
  EXPECT_TRUE(CheckedValue(u"chkCreator", u"-1")) << "the current user's box";
  EXPECT_TRUE(Checked(u"chkIsWasCreated"));
  EXPECT_TRUE(Checked(u"optTypeWasCreated", 1));
  EXPECT_TRUE(Checked(u"chkIsDtAdaptWasCreated"));
  const double today = static_cast<long>(static_cast<double>(CDateTime()) + 1e-8);
  EXPECT_EQ(Value(u"dtWasCreatedFrom"), CDateTime(today - 7).FormatDate());
  EXPECT_EQ(Value(u"dtWasCreatedTill"), CString());
  EXPECT_TRUE(dlg.GetXMLQuery().IsEmpty()) << "the fill used the pending text";
}

TEST_F(FindEditFixture, LoadingAndSubmittingKeepsTopSortsAndTheMetaExtra) {
  Load(u"<KelmirFind><Version>1</Version><Meta><MiniWndSrcViewID>33205</MiniWndSrcViewID><View>FindDoc</View></Meta>"
       u"<Articles><Type>Document</Type><Text>x</Text><Top>20</Top><Sort><desc>Title</desc></Sort>"
       u"<Sort><asc>Created</asc></Sort></Articles></KelmirFind>");
  dlg.MakeSubmit();
  const CString xml = dlg.GetXMLQuery();
  EXPECT_TRUE(xml.Find(u"<Meta><MiniWndSrcViewID>33205</MiniWndSrcViewID><View>FindDoc</View></Meta>") > 0) << xml;
  EXPECT_TRUE(xml.Find(u"<Text>x</Text>") > 0) << xml;
  EXPECT_TRUE(xml.Find(u"<Top>20</Top><Sort><desc>Title</desc></Sort><Sort><asc>Created</asc></Sort></Articles>") > 0)
      << xml;
}

TEST_F(FindEditFixture, TheThemeSortIsNotDoubledOverThemes) {
  dlg.AddType(FindDlg::CFindDlg::OverThemes);
  Load(u"<KelmirFind><Version>1</Version><Meta><View>FindDoc</View></Meta><Articles><Type>Document</Type>"
       u"<Sort><asc>ArtTheme</asc></Sort></Articles></KelmirFind>");
  dlg.MakeSubmit();
  const CString xml = dlg.GetXMLQuery();
  const int first = xml.Find(u"ArtTheme");
  ASSERT_GT(first, 0) << xml;
  EXPECT_EQ(xml.Find(u"ArtTheme", first + 1), -1) << xml;
}

}  // namespace
}  // namespace kel::test
