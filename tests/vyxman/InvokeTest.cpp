// Late binding through the generated call stubs: how DispInvoke reads DISPPARAMS,
// coerces arguments, fills defaults, writes [out] values back and reports failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/TypeLib.h"
#include "platform/text/Codec.h"
#include "vyxman/VyxManagerNotImpl.h"

namespace {

// Fake objects implement a few members of the real dual interfaces and record what reaches them in
// public fields. Their IDispatch methods pass names and calls to the type library's ITypeInfo, so
// a call runs from DISPPARAMS through DispInvoke to the fake's member and back into the result
// variant. The Invoke helper builds the DISPPARAMS and frees the arguments; tests build them by
// hand where the raw layout is the point. Each test releases the objects it creates and clears the
// results that own memory.
ITypeInfo* InfoOf(REFIID iid) {
  // The library is loaded on first use and kept for the whole run. If loading fails, the
  // expectation reports it and every later request returns a null type info.
  static ITypeLib* lib = [] {
    ITypeLib* l = nullptr;
    // The empty u"" literal joins with the path macro and makes the whole a char16_t string, as
    // LoadTypeLib needs.
    EXPECT_EQ(LoadTypeLib(u"" KEL_VYXMAN_PATH, &l), S_OK);
    return l;
  }();
  ITypeInfo* info = nullptr;
  // The type info arrives with a reference that passes to the caller; Fake keeps it and releases
  // it in its destructor.
  if (lib) lib->GetTypeInfoOfGuid(iid, &info);
  return info;
}

// An object of a dual interface I whose IDispatch is the type library's.
template <class I, class Base>
class Fake : public kel::com::ComObject<Base> {
 public:
  explicit Fake(const IID& iid) : m_iid(iid), m_info(InfoOf(iid)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return this->Query(riid, ppv, IID_IDispatch, m_iid); }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    // The caller will release what it receives, so it gets a reference of its own beside the one
    // held by m_info.
    m_info->AddRef();
    *info = m_info;
    return S_OK;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return DispGetIDsOfNames(m_info, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* ei,
                 UINT* argErr) override {
    // The cast selects the interface that m_info describes. The member is called through that
    // interface's function table, so a pointer to another base could reach the wrong function.
    return DispInvoke(static_cast<I*>(this), m_info, id, flags, params, result, ei, argErr);
  }

 protected:
  ~Fake() override {
    if (m_info) m_info->Release();
  }

 private:
  IID m_iid;
  ITypeInfo* m_info;
};

// Members not overridden here come from IVyxRectNotImpl; Top has no getter of its own, and the
// last test relies on that failing with E_NOTIMPL.
class FakeRect final : public Fake<IVyxRect, IVyxRectNotImpl<>> {
 public:
  FakeRect() : Fake(IID_IVyxRect) {}
  HRESULT SetPosition(LONG l, LONG t, LONG r, LONG b) override {
    left = l, top = t, right = r, bottom = b;
    return S_OK;
  }
  HRESULT get_Left(LONG* v) override {
    *v = left;
    return S_OK;
  }
  HRESULT put_Left(LONG v) override {
    left = v;
    return S_OK;
  }
  // Returns a newly allocated string each time, which then belongs to the caller; the tests clear
  // it with the result variant.
  HRESULT get_Value(BSTR* v) override {
    *v = SysAllocString(value.c_str());
    return S_OK;
  }
  HRESULT put_Value(BSTR v) override {
    // A null BSTR stands for an empty string by convention, and a std::u16string must not be built
    // from a null pointer.
    value = v ? v : u"";
    return S_OK;
  }
  // Fails as the server's members do: error information, then a failure HRESULT.
  HRESULT Update() override {
    ICreateErrorInfo* create = nullptr;
    CreateErrorInfo(&create);
    create->SetSource(const_cast<LPOLESTR>(u"Kelmir.Manager.1"));
    create->SetDescription(const_cast<LPOLESTR>(u"The rectangle cannot be stored."));
    IErrorInfo* info = nullptr;
    create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    // SetErrorInfo keeps its own reference for the current thread, so both local ones are released
    // here. The information has to be set before the failure is returned, since the caller picks
    // it up afterwards.
    SetErrorInfo(0, info);
    info->Release();
    create->Release();
    // The low word 0x2EE9 is 12009 in decimal. Callers of DispInvoke see this code in the
    // EXCEPINFO, while the call itself returns DISP_E_EXCEPTION.
    return static_cast<HRESULT>(0x80042EE9);
  }
  LONG left = 0, top = 0, right = 0, bottom = 0;
  std::u16string value;
};

class FakeCategory final : public Fake<IVyxCategory, IVyxCategoryNotImpl<>> {
 public:
  FakeCategory() : Fake(IID_IVyxCategory) {}
  // Building the text from the key shows that the key arrived: key 5 gives "v5".
  HRESULT get_Value(LONG key, BSTR* v) override {
    *v = SysAllocString((u"v" + kel::Utf8ToUtf16(std::to_string(key))).c_str());
    return S_OK;
  }
  HRESULT put_Value(LONG key, BSTR v) override {
    lastKey = key;
    lastValue = v ? v : u"";
    return S_OK;
  }
  HRESULT put_ValueB(LONG key, VARIANT_BOOL v) override {
    lastKey = key;
    lastBool = v;
    return S_OK;
  }
  HRESULT get_Shape(Shape* v) override {
    *v = shpRhomb;
    return S_OK;
  }
  LONG lastKey = 0;
  std::u16string lastValue;
  VARIANT_BOOL lastBool = 0;
};

class FakeCollection final : public Fake<IVyxCollection, IVyxCollectionNotImpl<>> {
 public:
  FakeCollection() : Fake(IID_IVyxCollection) {}
  HRESULT Find(BSTR parameter, VyxFindType type, IEnumerator** e) override {
    lastParameter = parameter ? parameter : u"";
    lastType = type;
    *e = nullptr;
    return S_OK;
  }
  HRESULT Read(LONG id, IDispatch** obj) override {
    lastId = id;
    // An object handed out carries a reference for the receiver, here released when the test
    // clears the result variant.
    AddRef();
    *obj = this;
    return S_OK;
  }
  std::u16string lastParameter;
  // lastType starts at -1, a value no test case expects, so a call that never reached Find cannot
  // pass for one that did.
  LONG lastType = -1, lastId = 0;
};

class FakeFolder final : public Fake<IVyxFolder, IVyxFolderNotImpl<>> {
 public:
  FakeFolder() : Fake(IID_IVyxFolder) {}
  HRESULT Clone(IVyxFolder* parent, IVyxArticle** art) override {
    // Stored without a reference, for comparing pointers only; it must not be used once the
    // caller's object may be gone.
    cloneParent = parent;
    *art = nullptr;
    return S_OK;
  }
  IVyxFolder* cloneParent = nullptr;
};

class FakeDocument final : public Fake<IVyxDocument, IVyxDocumentNotImpl<>> {
 public:
  FakeDocument() : Fake(IID_IVyxDocument) {}
  HRESULT MakeObsolete(LONG* newId) override {
    *newId = 77;
    return S_OK;
  }
};

VARIANT I4(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
VARIANT I2(SHORT v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I2;
  x.iVal = v;
  return x;
}
VARIANT Str(const char16_t* s) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BSTR;
  x.bstrVal = SysAllocString(s);
  return x;
}
// By COM convention an optional argument left out in the middle or at the end is sent as VT_ERROR
// with this code.
VARIANT Missing() {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_ERROR;
  x.scode = DISP_E_PARAMNOTFOUND;
  return x;
}
// Takes no reference, so the object stays the test's own. The Invoke helper relies on this when it
// skips VT_DISPATCH while clearing.
VARIANT Obj(IDispatch* d) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_DISPATCH;
  x.pdispVal = d;
  return x;
}

DISPID IdOf(IDispatch* d, const char16_t* name) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK) << kel::Utf16ToUtf8(name);
  return id;
}

// Calls with the arguments in declaration order (reversed into rgvarg here); a put
// passes its value as the named DISPID_PROPERTYPUT argument.
struct Call {
  HRESULT hr;
  VARIANT result;
  UINT argErr;
  EXCEPINFO ei;
};
Call Invoke(IDispatch* d, DISPID id, WORD flags, std::vector<VARIANT> args) {
  Call c{};
  VariantInit(&c.result);
  // Argument indexes start at 0, so a preset of 0xFFFF tells "argument 0 is wrong" from "never
  // written".
  c.argErr = 0xFFFF;
  std::vector<VARIANT> rg(args.rbegin(), args.rend());
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS p{rg.empty() ? nullptr : rg.data(), nullptr, static_cast<UINT>(rg.size()), 0};
  // Named arguments come first in rgvarg. As the value of a put is the last in declaration order,
  // reversing places it at index 0: {8, "eight"} becomes {"eight", 8}, with "eight" as the named
  // value and 8 as the key.
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    p.rgdispidNamedArgs = &putId;
    p.cNamedArgs = 1;
  }
  c.hr = d->Invoke(id, GUID_NULL, 0, flags, &p, &c.result, &c.ei, &c.argErr);
  // The helper uses up its arguments: strings made by Str are freed here, so one such variant may
  // be passed only once, even from a case table. Clearing a by-reference variant leaves the data
  // it points to alone, so the caller can still read values written there.
  for (VARIANT& v : rg)
    if (v.vt != VT_DISPATCH) VariantClear(&v);
  return c;
}

TEST(Invoke, ArgumentsArriveReversedAndAreTakenInDeclarationOrder) {
  auto* rect = new FakeRect;
  // rgvarg holds Bottom, Right, Top, Left.
  VARIANT rg[4] = {I4(4), I4(3), I4(2), I4(1)};
  DISPPARAMS p{rg, nullptr, 4, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(rect->Invoke(IdOf(rect, u"SetPosition"), GUID_NULL, 0, DISPATCH_METHOD, &p, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(rect->left, 1);
  EXPECT_EQ(rect->top, 2);
  EXPECT_EQ(rect->right, 3);
  EXPECT_EQ(rect->bottom, 4);
  // SetPosition has no result value, so the result variant stays empty although one was offered.
  EXPECT_EQ(result.vt, VT_EMPTY);
  rect->Release();
}

TEST(Invoke, PropertiesArePutByTheNamedArgumentAndReadByMethodOrGet) {
  auto* rect = new FakeRect;
  // The member is declared as Left and asked for as "left": names are matched without regard to
  // case.
  const DISPID left = IdOf(rect, u"left");
  EXPECT_EQ(Invoke(rect, left, DISPATCH_PROPERTYPUT, {I4(42)}).hr, S_OK);
  EXPECT_EQ(rect->left, 42);
  // A put without the named argument finds no value.
  VARIANT rg[1] = {I4(5)};
  DISPPARAMS p{rg, nullptr, 1, 0};
  EXPECT_EQ(rect->Invoke(left, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr), DISP_E_PARAMNOTFOUND);
  // Scripts ask with METHOD|PROPERTYGET together: a get answers, and so does a method.
  Call get = Invoke(rect, left, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {});
  EXPECT_EQ(get.hr, S_OK);
  EXPECT_EQ(get.result.vt, VT_I4);
  EXPECT_EQ(get.result.lVal, 42);
  EXPECT_EQ(Invoke(rect, IdOf(rect, u"SetPosition"), DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                   {I4(9), I4(8), I4(7), I4(6)})
                .hr,
            S_OK);
  EXPECT_EQ(rect->left, 9);
  // A text property comes back as a new BSTR.
  EXPECT_EQ(Invoke(rect, IdOf(rect, u"Value"), DISPATCH_PROPERTYPUT, {Str(u"north")}).hr, S_OK);
  Call text = Invoke(rect, IdOf(rect, u"Value"), DISPATCH_PROPERTYGET, {});
  ASSERT_EQ(text.result.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(text.result.bstrVal), u"north");
  VariantClear(&text.result);
  rect->Release();
}

TEST(Invoke, ArgumentsAreCoercedToTheDeclaredTypes) {
  auto* rect = new FakeRect;
  auto* category = new FakeCategory;
  const DISPID left = IdOf(rect, u"Left");
  // byRef points at this local variable, which therefore has to live through the whole loop.
  VARIANT boxed = I4(9);
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_BYREF | VT_VARIANT;
  byRef.pvarVal = &boxed;
  const struct {
    const char* what;
    VARIANT value;
    LONG expected;
  } cases[] = {
      {"I2 to I4", I2(7), 7},
      {"text to I4", Str(u"12"), 12},
      {"a variant by reference is read through", byRef, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Invoke(rect, left, DISPATCH_PROPERTYPUT, {c.value}).hr, S_OK);
    EXPECT_EQ(rect->left, c.expected);
  }
  // Enumerations are 32-bit integers; VARIANT_BOOL from a number.
  Call shape = Invoke(category, IdOf(category, u"Shape"), DISPATCH_PROPERTYGET, {});
  EXPECT_EQ(shape.result.vt, VT_I4);
  EXPECT_EQ(shape.result.lVal, shpRhomb);
  // The arguments are the key and then the value. The 16-bit 3 is widened to the LONG key, and the
  // 32-bit -1 becomes a VARIANT_BOOL.
  EXPECT_EQ(Invoke(category, IdOf(category, u"ValueB"), DISPATCH_PROPERTYPUT, {I2(3), I4(-1)}).hr, S_OK);
  EXPECT_EQ(category->lastKey, 3);
  EXPECT_EQ(category->lastBool, VARIANT_TRUE);
  rect->Release();
  category->Release();
}

TEST(Invoke, AWrongTypeNamesTheArgumentInRgvarg) {
  auto* rect = new FakeRect;
  auto* folder = new FakeFolder;
  // SetPosition(Left, Top, Right, Bottom): Top is rgvarg[2].
  Call c = Invoke(rect, IdOf(rect, u"SetPosition"), DISPATCH_METHOD, {I4(1), Str(u"high"), I4(3), I4(4)});
  EXPECT_EQ(c.hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(c.argErr, 2u);
  // An object that is not of the declared interface.
  c = Invoke(folder, IdOf(folder, u"Clone"), DISPATCH_METHOD, {Obj(rect)});
  // The rectangle is a valid IDispatch but does not answer for IVyxFolder, so the call fails
  // before Clone runs and cloneParent stays null. The only argument has index 0.
  EXPECT_EQ(c.hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(c.argErr, 0u);
  EXPECT_EQ(folder->cloneParent, nullptr);
  // One that is: asked for it, and handed over.
  c = Invoke(folder, IdOf(folder, u"Clone"), DISPATCH_METHOD, {Obj(folder)});
  EXPECT_EQ(c.hr, S_OK);
  // The object went in as an IDispatch pointer; Clone must receive the IVyxFolder pointer obtained
  // from it, so the comparison is made on that type.
  EXPECT_EQ(folder->cloneParent, static_cast<IVyxFolder*>(folder));
  rect->Release();
  folder->Release();
}

TEST(Invoke, MissingOptionalArgumentsTakeTheSchemaDefault) {
  auto* col = new FakeCollection;
  const DISPID find = IdOf(col, u"Find");
  // The fake's Find has no default of its own, so the 768 must have been filled in on the way from
  // the type library. A shorter argument list and an explicit missing marker have to give the same
  // result, while a given 7 passes unchanged.
  const struct {
    const char* what;
    std::vector<VARIANT> args;
    LONG expected;
  } cases[] = {
      {"absent", {Str(u"abc")}, 768},
      {"marked missing", {Str(u"abc"), Missing()}, 768},
      {"given", {Str(u"abc"), I4(7)}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Invoke(col, find, DISPATCH_METHOD, c.args).hr, S_OK);
    EXPECT_EQ(col->lastType, c.expected);
    EXPECT_EQ(col->lastParameter, u"abc");
  }
  // A parameter without a default cannot be left out.
  EXPECT_EQ(Invoke(col, find, DISPATCH_METHOD, {}).hr, DISP_E_BADPARAMCOUNT);
  col->Release();
}

TEST(Invoke, DefaultMemberTakesItsKey) {
  auto* category = new FakeCategory;
  // DISPID_VALUE names the default member, the one a script reaches by writing an argument
  // straight after the object. Here that is the keyed Value property, so the same ID serves the
  // get with a key and the put with a key and a value.
  Call c = Invoke(category, DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {I4(5)});
  ASSERT_EQ(c.hr, S_OK);
  ASSERT_EQ(c.result.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(c.result.bstrVal), u"v5");
  VariantClear(&c.result);
  EXPECT_EQ(Invoke(category, DISPID_VALUE, DISPATCH_PROPERTYPUT, {I4(8), Str(u"eight")}).hr, S_OK);
  EXPECT_EQ(category->lastKey, 8);
  EXPECT_EQ(category->lastValue, u"eight");
  category->Release();
}

TEST(Invoke, ObjectResultsAndOutValuesReachTheCaller) {
  auto* col = new FakeCollection;
  Call c = Invoke(col, IdOf(col, u"Read"), DISPATCH_METHOD, {I4(31)});
  ASSERT_EQ(c.hr, S_OK);
  EXPECT_EQ(col->lastId, 31);
  ASSERT_EQ(c.result.vt, VT_DISPATCH);
  EXPECT_EQ(c.result.pdispVal, static_cast<IDispatch*>(col));
  // Clearing the result releases the reference that Read added; the Release below gives up the one
  // from creation.
  VariantClear(&c.result);
  col->Release();

  auto* doc = new FakeDocument;
  LONG plain = 0;
  VARIANT byLong;
  VariantInit(&byLong);
  // The caller supplies the place for an [out] value. With a typed reference, 77 is written
  // straight into the LONG.
  byLong.vt = VT_BYREF | VT_I4;
  byLong.plVal = &plain;
  EXPECT_EQ(Invoke(doc, IdOf(doc, u"MakeObsolete"), DISPATCH_METHOD, {byLong}).hr, S_OK);
  EXPECT_EQ(plain, 77);
  VARIANT inner;
  VariantInit(&inner);
  VARIANT byVariant;
  VariantInit(&byVariant);
  // With a reference to a variant the type is set as well: inner begins empty and ends as VT_I4
  // holding 77.
  byVariant.vt = VT_BYREF | VT_VARIANT;
  byVariant.pvarVal = &inner;
  EXPECT_EQ(Invoke(doc, IdOf(doc, u"MakeObsolete"), DISPATCH_METHOD, {byVariant}).hr, S_OK);
  EXPECT_EQ(inner.vt, VT_I4);
  EXPECT_EQ(inner.lVal, 77);
  // An [out] argument that is not by reference cannot take the value.
  Call bad = Invoke(doc, IdOf(doc, u"MakeObsolete"), DISPATCH_METHOD, {I4(0)});
  EXPECT_EQ(bad.hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(bad.argErr, 0u);
  doc->Release();
}

TEST(Invoke, CallsThatFitNoMemberAreRefused) {
  auto* rect = new FakeRect;
  // Fixed DISPIDs are used because the calls must fail by their shape. 7 is a method that needs
  // more than three arguments, and 2 is a property that takes none, so one argument is already too
  // many.
  const struct {
    const char* what;
    DISPID id;
    WORD flags;
    std::vector<VARIANT> args;
    HRESULT expected;
  } cases[] = {
      {"unknown DISPID", 99, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
      {"a get of a method", 7, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND},
      {"too few arguments", 7, DISPATCH_METHOD, {I4(1), I4(2), I4(3)}, DISP_E_BADPARAMCOUNT},
      {"too many arguments", 2, DISPATCH_PROPERTYGET, {I4(1)}, DISP_E_BADPARAMCOUNT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Invoke(rect, c.id, c.flags, c.args).hr, c.expected);
  }
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"Width")};
  DISPID id = 0;
  EXPECT_EQ(rect->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  rect->Release();
}

TEST(Invoke, AFailingMemberGivesAnExceptionWithItsErrorInformation) {
  auto* rect = new FakeRect;
  Call c = Invoke(rect, IdOf(rect, u"Update"), DISPATCH_METHOD, {});
  EXPECT_EQ(c.hr, DISP_E_EXCEPTION);
  // The return value only says that the member failed; its own HRESULT travels in scode, with
  // source and description taken from the error information it set.
  EXPECT_EQ(c.ei.scode, static_cast<HRESULT>(0x80042EE9));
  EXPECT_EQ(std::u16string(c.ei.bstrSource), u"Kelmir.Manager.1");
  EXPECT_EQ(std::u16string(c.ei.bstrDescription), u"The rectangle cannot be stored.");
  // Strings in an EXCEPINFO belong to the caller. They are freed before c is overwritten by the
  // next call, which would lose the pointers.
  SysFreeString(c.ei.bstrSource);
  SysFreeString(c.ei.bstrDescription);
  // A member left E_NOTIMPL fails the same way, without a description.
  c = Invoke(rect, IdOf(rect, u"Top"), DISPATCH_PROPERTYGET, {});
  EXPECT_EQ(c.hr, DISP_E_EXCEPTION);
  // Even E_NOTIMPL is reported through scode and not as the result of Invoke, so a caller has to
  // look there to tell an unimplemented member from other failures.
  EXPECT_EQ(c.ei.scode, E_NOTIMPL);
  rect->Release();
}

}  // namespace
