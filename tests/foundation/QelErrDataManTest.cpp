/*
 * Checks the data manager's exception types: the code they keep, how the message is put together,
 * and how the error travels through COM. A message is a general text found by id; for a failed
 * HRESULT a formatted suffix follows, then the description from an error info object, if there is
 * one. That object comes from the calling thread or from a _com_error handed in. The thread's
 * error info is shared state, so the fixture empties it before each case.
 */
#include <gtest/gtest.h>

#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"

namespace {

using KelmirShare::QelErrDataMan;
using KelmirShare::QelErrDataManBuildMsg;

CString ErrRes(UINT id) {
  CString s;
  s.LoadString(id);
  return s;
}

// Builds the part that follows the general text when an HRESULT failed. Text 12032 takes the low
// word and the whole value, so 0x80070070 supplies 112 and 0x80070070.
CString Suffix(HRESULT hr) {
  CString s;
  s.Format(12032u, static_cast<unsigned>(hr & 0xFFFF), static_cast<unsigned>(hr));
  return s;
}

// Returns an object with one reference, which the caller must release or hand on: QueryInterface
// adds one and releasing the creator interface drops the first.
IErrorInfo* MakeDataManErrorInfo(const char16_t* description) {
  ICreateErrorInfo* create = nullptr;
  CreateErrorInfo(&create);
  create->SetDescription(const_cast<LPOLESTR>(description));
  IErrorInfo* info = nullptr;
  create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
  create->Release();
  return info;
}

// Release returns the count left after it, so the added reference cancels out and the result is
// the count before the call.
ULONG RefCount(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

class DataManError : public ::testing::Test {
 protected:
  void SetUp() override {
    IErrorInfo* none = nullptr;
    GetErrorInfo(0, &none);  // start without a thread error info
    if (none) none->Release();
  }
};

TEST_F(DataManError, CodesAndTextsOfTheConstructors) {
  QelErrDataMan plain;
  EXPECT_EQ(plain.GetCode(), 0);
  EXPECT_TRUE(plain.GetText().IsEmpty());
  EXPECT_EQ(plain.GetComErr().Error(), S_OK);

  QelErrDataMan given(1017, CString(u"ready text"));
  EXPECT_EQ(given.GetCode(), 1017);
  EXPECT_EQ(given.GetText(), u"ready text");

  // HRESULT 0: exactly the formatted general text.
  QelErrDataMan row(12010, S_OK, u"Servers", 7);
  EXPECT_EQ(row.GetCode(), 12010);
  EXPECT_EQ(row.GetText(), u"The table \"Servers\" has no row with the key 7.");

  QelErrDataMan none(12009, S_OK);
  EXPECT_EQ(none.GetText(), ErrRes(12009));

  QelErrDataManBuildMsg built(12000, u"The pointer to an article is not initialized");
  EXPECT_EQ(built.GetCode(), 12000);
  EXPECT_EQ(built.GetText(), u"An error occurred in the data manager. The pointer to an article is not initialized");
  EXPECT_EQ(QelErrDataManBuildMsg(0x12345).GetCode(), 0x2345);  // a 16-bit code
  // The low word is read as a signed 16-bit number, so 0xFFFF becomes -1.
  EXPECT_EQ(QelErrDataManBuildMsg(0xFFFF).GetCode(), -1);

  // Caught as the general error.
  try {
    throw QelErrDataMan(12045, S_OK);
  } catch (const mySTL::Error& e) {
    EXPECT_EQ(e.GetCode(), 12045);
    EXPECT_EQ(e.GetText(), ErrRes(12045));
  }
}

TEST_F(DataManError, FailedResultAddsTheSuffixAndTheThreadsErrorDescription) {
  IErrorInfo* info = MakeDataManErrorInfo(u"The disk is full.");
  SetErrorInfo(0, info);
  info->Release();

  const HRESULT hr = static_cast<HRESULT>(0x80070070);
  QelErrDataMan e(12004, hr, u"/data/Kelmir.mdb");
  CString expected = ErrRes(12004);
  expected.Replace(u"%s", u"/data/Kelmir.mdb");
  EXPECT_EQ(e.GetText(), expected + Suffix(hr) + u"The disk is full.");
  EXPECT_NE(Suffix(hr).Find(u"112"), -1);  // the low word, unsigned
  EXPECT_NE(Suffix(hr).Find(u"0x80070070"), -1);

  IErrorInfo* left = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);  // fetched, so cleared

  QelErrDataMan noInfo(12001, E_FAIL);
  EXPECT_EQ(noInfo.GetText(), ErrRes(12001) + Suffix(E_FAIL));
}

TEST_F(DataManError, WrapsAComError) {
  IErrorInfo* info = MakeDataManErrorInfo(u"Record locked by another user.");
  _com_error com(static_cast<HRESULT>(0x800A0BCE), info);  // takes the reference
  QelErrDataMan e(12002, &com, u"ArtTitle");
  EXPECT_EQ(e.GetComErr().Error(), static_cast<HRESULT>(0x800A0BCE));
  EXPECT_EQ(e.GetText(), CString(u"The column \"ArtTitle\" could not be read or written.") +
                             Suffix(static_cast<HRESULT>(0x800A0BCE)) + u"Record locked by another user.");
  EXPECT_EQ(RefCount(info), 2u);  // com and the exception share it

  {
    QelErrDataMan copy(e);
    QelErrDataMan assigned;
    assigned = copy;
    IErrorInfo* same = assigned.GetComErr().ErrorInfo();
    EXPECT_EQ(same, info);
    // ErrorInfo() adds a reference for the caller; without this release the next count would be 5.
    same->Release();
    // One reference each for com, e, copy and assigned; the last two end with the block.
    EXPECT_EQ(RefCount(info), 4u);
  }
  EXPECT_EQ(RefCount(info), 2u);

  _com_error bare(E_NOINTERFACE);
  EXPECT_EQ(QelErrDataMan(12005, &bare).GetText(), ErrRes(12005) + Suffix(E_NOINTERFACE));
  // A null pointer counts as no failure: neither suffix nor description is added.
  EXPECT_EQ(QelErrDataMan(12005, static_cast<const _com_error*>(nullptr)).GetText(), ErrRes(12005));
}

TEST_F(DataManError, BecomesTheThreadsComError) {
  QelErrDataMan e(12009, S_OK);
  // A ProgID left registered would turn up as the source and break the check below.
  kel::com::UnregisterClassProgID(KelmirShare::CLSID_QelDataManager);
  HRESULT hr = e;  // operator HRESULT: SetError
  // 12009 is 0x2EE9, so the code fills the low word under 0x80040000 and gives 0x80042EE9.
  EXPECT_EQ(static_cast<uint32_t>(hr), 0x80040000u | 12009u);
  EXPECT_EQ(static_cast<uint32_t>(hr), 0x80042EE9u);

  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  // read takes over the reference from GetErrorInfo, and info stays usable below as long as read
  // lives.
  _com_error read(hr, info);
  EXPECT_EQ(CString(static_cast<const char16_t*>(read.Description())), e.GetText());
  EXPECT_FALSE(read.Source());  // no ProgID registered: no source
  GUID g;
  info->GetGUID(&g);
  EXPECT_TRUE(g == GUID_NULL);

  kel::com::RegisterClassProgID(KelmirShare::CLSID_QelDataManager, u"Kelmir.Manager");
  EXPECT_EQ(QelErrDataMan(12000, S_OK, u"x").SetError(), static_cast<HRESULT>(0x80042EE0));
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  _com_error withSource(0, info);
  EXPECT_TRUE(withSource.Source() == u"Kelmir.Manager");
  kel::com::UnregisterClassProgID(KelmirShare::CLSID_QelDataManager);
}

TEST_F(DataManError, GeneralTextLimitMissingFormatsAndTheExtensionMarker) {
  std::u16string longArg(5000, u'a');
  QelErrDataMan big(12000, E_FAIL, longArg.c_str());
  EXPECT_EQ(big.GetText().Left(QelErrDataMan::kMaxGeneralText).GetLength(), QelErrDataMan::kMaxGeneralText);
  // The limit covers the general text alone. Without its two-character %s, text 12000 has 39
  // characters, so the argument fills kMaxGeneralText - 39 and the suffix follows uncut.
  EXPECT_EQ(big.GetText(), ErrRes(12000).Left(ErrRes(12000).GetLength() - 2) +
                               CString(longArg.c_str(), QelErrDataMan::kMaxGeneralText - (ErrRes(12000).GetLength() - 2)) +
                               Suffix(E_FAIL));

  // A surrogate pair is never cut in half.
  std::u16string pairs;
  // Each of these characters takes two UTF-16 units, 4000 in all, and the pairs begin at the odd
  // offset 39, so an even limit would fall inside one.
  for (int i = 0; i < 2000; ++i) pairs += u"\U0001F600";
  QelErrDataManBuildMsg cut(12000, pairs.c_str());
  CString last = cut.GetText().Right(1);
  EXPECT_FALSE(last[0] >= 0xD800 && last[0] <= 0xDBFF);
  EXPECT_LE(cut.GetText().GetLength(), QelErrDataMan::kMaxGeneralText);

  // An id without a text: empty general text, the suffix still comes.
  QelErrDataMan missing(64999, E_FAIL);
  EXPECT_EQ(missing.GetText(), Suffix(E_FAIL));
  EXPECT_TRUE(QelErrDataMan(0, S_OK).GetText().IsEmpty());

  // The marker between main and extended part stays in the text.
  EXPECT_NE(missing.GetText().Find(u"#Exten#"), -1);
  EXPECT_EQ(missing.GetText().Find(u"#Exten#"), 0);
}

}  // namespace
