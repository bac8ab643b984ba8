/*
 * Checks the COM support layer: BSTR and GUID text, ProgIDs in the registry, in-process class
 * factories, error information, and the wrappers _com_error, _bstr_t and _variant_t. Much of it is
 * about ownership, read from reference counts that Release returns or that CountedObject exposes.
 * The class table, the registry and the error information of a thread outlive a single test, so
 * tests that fill them also empty them again.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/ComObject.h"
#include "platform/com/ComUtil.h"
#include "platform/registry/Registry.h"
#include "platform/text/CString.h"

namespace {

// An object that counts its references and answers IDispatch with a value property.
class CountedObject final : public IDispatch {
 public:
  // VariantCopy gives the object its own copy of the value, which the destructor clears. Without
  // an argument the value is VT_EMPTY.
  explicit CountedObject(VARIANT value = VARIANT{}) { VariantCopy(&m_value, &value); }
  ~CountedObject() { VariantClear(&m_value); }
  // A successful query adds a reference that the caller must release; a refused one sets the
  // pointer to null.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // lives on the test's stack
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    // An object holding VT_EMPTY behaves as if it had no value property at all.
    if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || m_value.vt == VT_EMPTY) return DISP_E_MEMBERNOTFOUND;
    // The caller gets a copy and has to clear it; the object's own value stays as it is.
    return VariantCopy(result, &m_value);
  }
  // Starts at 1 for the test itself. A test that hands the object out expects to see 1 again at
  // the end.
  ULONG refs = 1;

 private:
  VARIANT m_value{};
};

// The length is stored with the string, so a zero in the middle counts like any other character. A
// terminator still follows the counted text, as z[3] shows.
TEST(Bstr, LengthPrefixEmbeddedZerosAndNull) {
  BSTR s = SysAllocString(u"Kelmir");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 6u);
  EXPECT_EQ(std::u16string(s), u"Kelmir");
  SysFreeString(s);

  const char16_t withZero[] = {u'a', 0, u'b'};
  BSTR z = SysAllocStringLen(withZero, 3);
  EXPECT_EQ(SysStringLen(z), 3u);
  EXPECT_EQ(z[2], u'b');
  EXPECT_EQ(z[3], 0);
  SysFreeString(z);

  // A null source with a length reserves that many characters for the caller to fill.
  BSTR blank = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(SysStringLen(blank), 4u);
  EXPECT_EQ(blank[0], 0);
  SysFreeString(blank);

  // Null stands for a missing string: its length is 0 and freeing it does nothing.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(Guid, TextFormsRoundTripAndRejectMalformedText) {
  const GUID g = {0x9061846D, 0x41D0, 0x11D4, {0x89, 0xF4, 0x00, 0x60, 0x8C, 0xDF, 0xDC, 0xF8}};
  OLECHAR buf[39];
  // The text has 38 characters, and the result counts the terminator as well. With room for only
  // 38 nothing fits and the result is 0.
  ASSERT_EQ(StringFromGUID2(g, buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), u"{9061846D-41D0-11D4-89F4-00608CDFDCF8}");
  EXPECT_EQ(StringFromGUID2(g, buf, 38), 0);
  // Every digit, leading zeros, and the ends of each field's range.
  const struct {
    GUID guid;
    const char16_t* text;
  } forms[] = {
      {{0x01234567, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}},
       u"{01234567-89AB-CDEF-FEDC-BA9876543210}"},
      {{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       u"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
      {{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}}, u"{00000000-0000-0000-0000-000000000001}"},
  };
  for (const auto& f : forms) {
    ASSERT_EQ(StringFromGUID2(f.guid, buf, 39), 39);
    EXPECT_EQ(std::u16string(buf), f.text);
  }

  CLSID back{};
  // Lower-case digits are accepted when reading, although writing produces capitals.
  EXPECT_EQ(CLSIDFromString(u"{9061846d-41d0-11d4-89f4-00608cdfdcf8}", &back), S_OK);
  EXPECT_TRUE(back == g);

  // In order: empty text, no braces, no closing brace, a missing hyphen, a digit that is not
  // hexadecimal, and a space after the end.
  const char16_t* bad[] = {u"",
                           u"9061846D-41D0-11D4-89F4-00608CDFDCF8",
                           u"{9061846D-41D0-11D4-89F4-00608CDFDCF8",
                           u"{9061846D-41D0-11D4-89F400608CDFDCF8}",
                           u"{9061846G-41D0-11D4-89F4-00608CDFDCF8}",
                           u"{9061846D-41D0-11D4-89F4-00608CDFDCF8} "};
  for (const char16_t* text : bad) {
    SCOPED_TRACE(CString(text).ToUtf8());
    IID iid;
    // Both functions refuse the same text, but each with an error code of its own.
    EXPECT_EQ(CLSIDFromString(text, &back), CO_E_CLASSSTRING);
    EXPECT_EQ(IIDFromString(text, &iid), E_INVALIDARG);
  }

  LPOLESTR text = nullptr;
  // The function allocates the text, and the caller must return it with CoTaskMemFree.
  ASSERT_EQ(StringFromCLSID(g, &text), S_OK);
  EXPECT_EQ(std::u16string(text), u"{9061846D-41D0-11D4-89F4-00608CDFDCF8}");
  CoTaskMemFree(text);
}

TEST(ClassTable, ProgIdLookupBothWays) {
  const CLSID cls = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  LPOLESTR progId = nullptr;
  EXPECT_EQ(ProgIDFromCLSID(cls, &progId), REGDB_E_CLASSNOTREG);
  // A failed lookup must still leave a defined pointer, here null.
  EXPECT_EQ(progId, nullptr);

  kel::com::RegisterClassProgID(cls, u"Test.Thing");
  ASSERT_EQ(ProgIDFromCLSID(cls, &progId), S_OK);
  EXPECT_EQ(std::u16string(progId), u"Test.Thing");
  CoTaskMemFree(progId);

  CLSID found{};
  EXPECT_EQ(CLSIDFromProgID(u"test.thing", &found), S_OK);
  EXPECT_TRUE(found == cls);
  // CLSIDFromString takes a ProgID too when the text is no GUID in braces.
  EXPECT_EQ(CLSIDFromString(u"Test.Thing", &found), S_OK);
  EXPECT_TRUE(found == cls);

  // Ends both directions of the lookup, so the registration does not reach later tests.
  kel::com::UnregisterClassProgID(cls);
  EXPECT_EQ(ProgIDFromCLSID(cls, &progId), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CLSIDFromProgID(u"Test.Thing", &found), CO_E_CLASSSTRING);
}

// The default value of HKEY_CLASSES_ROOT\key as text ("" when missing).
std::u16string ClassesText(const char16_t* key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return u"";
  char16_t buf[100] = {};
  // Holds back one unit of the zero-filled buffer, so the text stays terminated even if the stored
  // value has no terminator.
  DWORD type = 0, size = sizeof buf - sizeof(char16_t);
  // A null value name asks for the key's default value.
  LONG rc = RegQueryValueExW(h, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size);
  RegCloseKey(h);
  return rc == ERROR_SUCCESS && type == REG_SZ ? std::u16string(buf) : u"";
}

// Registration writes two entries that point at each other, from the class to its ProgID and from
// the ProgID to its class. Renaming or removing has to change both. The CLSID differs from the one
// in the previous test, so the two cannot disturb each other.
TEST(ClassTable, ProgIdsLiveInTheClassesRootAsWindowsKeepsThem) {
  const CLSID cls = {0x12345679, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  kel::com::RegisterClassProgID(cls, u"Test.Kept");
  EXPECT_EQ(ClassesText(u"CLSID\\{12345679-0001-0002-0102-030405060708}\\ProgID"), u"Test.Kept");
  EXPECT_EQ(ClassesText(u"Test.Kept\\CLSID"), u"{12345679-0001-0002-0102-030405060708}");

  // Registering again replaces the ProgID: the old one no longer names the class.
  kel::com::RegisterClassProgID(cls, u"Test.Renamed");
  CLSID found{};
  EXPECT_EQ(CLSIDFromProgID(u"Test.Kept", &found), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(u"Test.Renamed", &found), S_OK);
  EXPECT_TRUE(found == cls);
  kel::com::UnregisterClassProgID(cls);
  EXPECT_EQ(ClassesText(u"Test.Renamed\\CLSID"), u"");

  // What another program wrote there is found too.
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Other.Writer\\CLSID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                            nullptr),
            ERROR_SUCCESS);
  const std::u16string text = u"{12345679-0001-0002-0102-030405060708}";
  // The registry wants the size in bytes, with the terminator included.
  RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  RegCloseKey(h);
  EXPECT_EQ(CLSIDFromProgID(u"other.writer", &found), S_OK);
  EXPECT_TRUE(found == cls);
  // A name with a separator is no ProgID.
  EXPECT_EQ(CLSIDFromProgID(u"Other.Writer\\..", &found), CO_E_CLASSSTRING);
  // This key was written directly, so UnregisterClassProgID would not remove it.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Other.Writer");
}

// A class of the test for the table of in-process classes.
const IID IID_ITestThing = {0x7E57C1A5, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 9}};
const CLSID CLSID_TestThing = {0x7E57C1A5, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 10}};
class TestThing final : public kel::com::ComObject<IUnknown> {
 public:
  // Counting constructions shows which of the failing calls below got as far as making an object.
  TestThing() { ++s_made; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_ITestThing); }
  static inline int s_made = 0;
};

TEST(CoCreateInstance, MakesTheRegisteredInProcessClasses) {
  // Starts with a value that is not null, so the check proves that the failed call wrote to the
  // pointer.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);

  kel::com::RegisterClassFactory(CLSID_TestThing, &kel::com::CreateObject<TestThing>);
  ASSERT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, &p), S_OK);
  ASSERT_NE(p, nullptr);
  // A result of 0 means that the caller held the only reference: neither the factory nor
  // CoCreateInstance kept one.
  EXPECT_EQ(static_cast<IUnknown*>(p)->Release(), 0u);
  EXPECT_EQ(TestThing::s_made, 1);

  // Errors: no interface (the new object goes again), another context, an outer
  // object, no place for the answer. Only the first makes an object.
  p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, 0x4 /* local server */, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  TestThing outer;
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
  // One from the successful call, one made and dropped again for the refused interface, and one
  // for outer. The other three calls failed before making anything.
  EXPECT_EQ(TestThing::s_made, 3);  // the refused interface and the outer object

  // Registering null takes the class out of the table, and the next call reports it as not
  // registered again.
  kel::com::RegisterClassFactory(CLSID_TestThing, nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
}

// Fills the object through ICreateErrorInfo and then asks the same object for IErrorInfo. After
// the first interface is released, one reference remains, and the caller must release it.
IErrorInfo* MakeErrorInfo(const char16_t* description, const char16_t* source = u"Src") {
  ICreateErrorInfo* create = nullptr;
  EXPECT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(description));
  create->SetSource(const_cast<LPOLESTR>(source));
  IErrorInfo* info = nullptr;
  EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  create->Release();
  return info;
}

// Takes over the BSTR and frees it, so the caller must not use it afterwards. Null gives an empty
// string, because its length is 0.
std::u16string Text(BSTR b) {
  std::u16string s(b ? b : u"", SysStringLen(b));
  SysFreeString(b);
  return s;
}

TEST(ErrorInfo, PerThreadAndFetchingClearsIt) {
  IErrorInfo* info = MakeErrorInfo(u"disk full");
  ASSERT_EQ(SetErrorInfo(0, info), S_OK);
  // The thread holds its own reference from SetErrorInfo on, so the test can give up its own.
  info->Release();

  // Another thread has none of its own.
  HRESULT otherHr = S_OK;
  // The join comes before otherHr is read, so the two threads never use it at the same time.
  std::thread([&] {
    IErrorInfo* none = reinterpret_cast<IErrorInfo*>(1);
    otherHr = GetErrorInfo(0, &none);
    EXPECT_EQ(none, nullptr);
  }).join();
  EXPECT_EQ(otherHr, S_FALSE);

  IErrorInfo* got = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
  BSTR d = nullptr, s = nullptr;
  got->GetDescription(&d);
  got->GetSource(&s);
  EXPECT_EQ(Text(d), u"disk full");
  EXPECT_EQ(Text(s), u"Src");
  GUID g;
  got->GetGUID(&g);
  // MakeErrorInfo sets no GUID, and the object then reports GUID_NULL.
  EXPECT_TRUE(g == GUID_NULL);
  got->Release();

  // The first fetch took the object out of the thread, so a second one finds nothing.
  EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);
  EXPECT_EQ(got, nullptr);
}

TEST(ErrorInfo, SettingAnotherReleasesTheFormer) {
  IErrorInfo* first = MakeErrorInfo(u"first");
  SetErrorInfo(0, first);
  first->Release();  // the thread keeps its own reference
  // Adding and releasing a reference changes nothing in the end, but Release returns the count.
  // The tests below read it the same way.
  first->AddRef();
  EXPECT_EQ(first->Release(), 1u);  // only the thread holds it
  SetErrorInfo(0, nullptr);         // drops it
  IErrorInfo* none = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
  // The first argument is reserved and must be 0.
  EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
}

TEST(ComError, SharesTheErrorInfoAndDescribesTheFailure) {
  IErrorInfo* info = MakeErrorInfo(u"Record is locked");
  {
    // With true the error adds a reference of its own. With false it would take over the test's
    // reference, and the releases below would be one too many.
    _com_error e(E_FAIL, info, true);  // the test keeps its own reference
    _com_error copy(e);
    _com_error assigned(S_OK);
    assigned = copy;
    EXPECT_EQ(assigned.Error(), E_FAIL);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(copy.Description())), u"Record is locked");
    // ErrorInfo returns a new reference. Without the Release here the count below would be 5 and
    // not 4.
    IErrorInfo* same = assigned.ErrorInfo();
    EXPECT_EQ(same, info);
    same->Release();
    info->AddRef();
    EXPECT_EQ(info->Release(), 4u);  // the test, e, copy, assigned
  }
  info->AddRef();
  // Leaving the block destroyed the three errors, and each gave back its reference.
  EXPECT_EQ(info->Release(), 1u);
  info->Release();

  // Without an error object there is no description and no interface to return, only the result
  // code.
  _com_error bare(E_FAIL);
  EXPECT_FALSE(bare.Description());
  EXPECT_EQ(bare.ErrorInfo(), nullptr);
}

// Codes from 0x80040200 up are numbered from there: 0x2EE9 is 12009, and 12009 - 512 = 11497.
// 0x01FF lies just below that start, so it has no number and becomes an unknown error with WCode
// 0.
TEST(ComError, ErrorMessageByKindOfResult) {
  struct Case {
    HRESULT hr;
    const char16_t* message;
    WORD wcode;
  } cases[] = {
      {E_FAIL, u"Unspecified error", 0},
      {E_OUTOFMEMORY, u"Not enough memory is available to complete this operation.", 0},
      {DISP_E_TYPEMISMATCH, u"Type mismatch.", 0},
      {static_cast<HRESULT>(0x80040201), u"IDispatch error #1", 1},
      {static_cast<HRESULT>(0x80042EE9), u"IDispatch error #11497", 11497},
      {static_cast<HRESULT>(0x800401FF), u"Unknown error 0x800401FF", 0},
      {static_cast<HRESULT>(0x80041234 & 0x8004FFFF), u"IDispatch error #4148", 4148},
  };
  for (const Case& c : cases) {
    _com_error e(c.hr);
    EXPECT_EQ(std::u16string(e.ErrorMessage()), c.message) << std::hex << c.hr;
    EXPECT_EQ(e.WCode(), c.wcode);
  }
}

TEST(BstrT, SharesCopiesConvertsAndCompares) {
  _bstr_t a(u"caf\u00e9");
  _bstr_t b = a;
  // The same address shows that the copy shares one string and did not duplicate it.
  EXPECT_EQ(static_cast<const char16_t*>(a), static_cast<const char16_t*>(b));  // one BSTR
  EXPECT_STREQ(static_cast<const char*>(a), "caf\xe9");                       // Windows-1252
  EXPECT_EQ(a.length(), 4u);

  _bstr_t fromAnsi("\x80 5");
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(fromAnsi)), u"\u20ac 5");

  _bstr_t sum = a + _bstr_t(u"!");
  sum += u"?";
  EXPECT_TRUE(sum == u"caf\u00e9!?");
  // A null string and an empty one compare as equal, but the ! operator tells them apart: it is
  // true only for null.
  EXPECT_TRUE(_bstr_t() == _bstr_t(u""));
  EXPECT_TRUE(!_bstr_t());
  EXPECT_FALSE(!_bstr_t(u""));
  EXPECT_TRUE(_bstr_t(u"a") < _bstr_t(u"b"));

  BSTR detached = b.Detach();  // a still shares it: b hands out a copy
  EXPECT_NE(detached, static_cast<const char16_t*>(a));
  EXPECT_EQ(std::u16string(detached), u"caf\u00e9");
  SysFreeString(detached);
  // Detach leaves b without a string, while a keeps the shared one.
  EXPECT_FALSE(b);

  // A string stored through GetAddress belongs to out from then on, so the test does not free it.
  _bstr_t out;
  *out.GetAddress() = SysAllocString(u"filled");
  EXPECT_TRUE(out == u"filled");
}

// The constructor's argument type decides the VARTYPE; int and long both give VT_I4. An explicit
// type is needed where the C++ type cannot tell, as with a date, which is a double like any other.
TEST(VariantT, TypesOfConstructionAndConversions) {
  struct Case {
    _variant_t v;
    VARTYPE vt;
  } cases[] = {
      {_variant_t(5), VT_I4},           {_variant_t(5L), VT_I4},
      {_variant_t(1LL << 40), VT_I8},   {_variant_t(static_cast<short>(2)), VT_I2},
      {_variant_t(2.5), VT_R8},         {_variant_t(36526.0, VT_DATE), VT_DATE},
      {_variant_t(true), VT_BOOL},      {_variant_t(u"x"), VT_BSTR},
      {_variant_t("x"), VT_BSTR},       {_variant_t(static_cast<BYTE>(7)), VT_UI1},
      {_variant_t(0, VT_ERROR), VT_ERROR},
  };
  for (const Case& c : cases) EXPECT_EQ(c.v.vt, c.vt);

  _variant_t text(u"42");
  EXPECT_EQ(static_cast<int>(text), 42);
  EXPECT_DOUBLE_EQ(static_cast<double>(text), 42.0);
  EXPECT_TRUE(static_cast<bool>(_variant_t(u"True")));
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(_bstr_t(_variant_t(7)))), u"7");
  // Text that is no number throws on conversion and does not quietly turn into 0.
  EXPECT_THROW((void)static_cast<int>(_variant_t(u"seven")), _com_error);
  try {
    (void)static_cast<short>(_variant_t(100000));
    // Reached only if the conversion did not throw. 100000 is above 32767, the largest value a
    // short can hold.
    ADD_FAILURE();
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), DISP_E_OVERFLOW);
  }

  _variant_t v(u"3");
  // Converts in place, so the number is then read from iVal, the member that belongs to VT_I2.
  v.ChangeType(VT_I2);
  EXPECT_EQ(v.vt, VT_I2);
  EXPECT_EQ(v.iVal, 3);
  EXPECT_TRUE(_variant_t(u"ab") == _variant_t(u"ab"));
  // The types are compared as well as the values, so the integer 1 and the double 1.0 are
  // different.
  EXPECT_FALSE(_variant_t(1) == _variant_t(1.0));
}

// Follows the count: 1 for the test, 2 with v, 3 with copy.
TEST(VariantT, HoldsObjectReferences) {
  CountedObject obj;
  {
    _variant_t v(static_cast<IDispatch*>(&obj));
    EXPECT_EQ(obj.refs, 2u);
    _variant_t copy = v;
    EXPECT_EQ(obj.refs, 3u);
    IUnknown* unk = copy;  // a new reference for the caller
    EXPECT_EQ(unk, static_cast<IUnknown*>(&obj));
    unk->Release();
    // Detach moves the reference into raw without changing the count. From here on raw has to be
    // cleared by hand, since copy no longer owns anything.
    VARIANT raw = copy.Detach();
    EXPECT_EQ(copy.vt, VT_EMPTY);
    VariantClear(&raw);
  }
  // Clearing raw and destroying v gave back one reference each, and only the test's own is left.
  EXPECT_EQ(obj.refs, 1u);
}

}  // namespace
