#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/com/ComUtil.h"
#include "platform/text/CString.h"

namespace {

// "TYPE:value" of a VARIANT, to compare results of any type in one table.
std::string Describe(const VARIANT& v) {
  char buf[128];
  switch (v.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    case VT_I1: std::snprintf(buf, sizeof buf, "I1:%d", v.cVal); break;
    case VT_UI1: std::snprintf(buf, sizeof buf, "UI1:%u", v.bVal); break;
    case VT_I2: std::snprintf(buf, sizeof buf, "I2:%d", v.iVal); break;
    case VT_UI2: std::snprintf(buf, sizeof buf, "UI2:%u", v.uiVal); break;
    case VT_I4: std::snprintf(buf, sizeof buf, "I4:%d", v.lVal); break;
    case VT_UI4: std::snprintf(buf, sizeof buf, "UI4:%u", v.ulVal); break;
    case VT_I8: std::snprintf(buf, sizeof buf, "I8:%lld", static_cast<long long>(v.llVal)); break;
    case VT_UI8: std::snprintf(buf, sizeof buf, "UI8:%llu", static_cast<unsigned long long>(v.ullVal)); break;
    case VT_R4: std::snprintf(buf, sizeof buf, "R4:%.9g", v.fltVal); break;
    case VT_R8: std::snprintf(buf, sizeof buf, "R8:%.17g", v.dblVal); break;
    case VT_DATE: std::snprintf(buf, sizeof buf, "DATE:%.10g", v.date); break;
    case VT_CY: std::snprintf(buf, sizeof buf, "CY:%lld", static_cast<long long>(v.cyVal.int64)); break;
    case VT_BOOL: std::snprintf(buf, sizeof buf, "BOOL:%d", v.boolVal); break;
    case VT_ERROR: std::snprintf(buf, sizeof buf, "ERROR:%d", v.scode); break;
    case VT_BSTR: return "BSTR:" + CString(v.bstrVal ? v.bstrVal : u"").ToUtf8();
    default: std::snprintf(buf, sizeof buf, "vt=%u", v.vt); break;
  }
  return buf;
}

struct ChangeCase {
  _variant_t from;
  VARTYPE to;
  USHORT flags;
  HRESULT hr;
  const char* expected;  // Describe() of the result when hr succeeds
};

TEST(VariantChangeType, CoercionTable) {
  CY cy;
  cy.int64 = 12345;  // 1.2345
  _variant_t empty, null;
  null.vt = VT_NULL;
  const ChangeCase cases[] = {
      // numbers among themselves: round half to even, range checked
      {_variant_t(2.5), VT_I4, 0, S_OK, "I4:2"},
      {_variant_t(3.5), VT_I4, 0, S_OK, "I4:4"},
      {_variant_t(-2.5), VT_I2, 0, S_OK, "I2:-2"},
      {_variant_t(70000), VT_I2, 0, DISP_E_OVERFLOW, ""},
      {_variant_t(-1), VT_UI4, 0, DISP_E_OVERFLOW, ""},
      {_variant_t(255), VT_UI1, 0, S_OK, "UI1:255"},
      {_variant_t(256), VT_UI1, 0, DISP_E_OVERFLOW, ""},
      {_variant_t(1e300), VT_R4, 0, DISP_E_OVERFLOW, ""},
      {_variant_t(1LL << 40), VT_R8, 0, S_OK, "R8:1099511627776"},
      {_variant_t(cy), VT_R8, 0, S_OK, "R8:1.2344999999999999"},
      {_variant_t(1.23456), VT_CY, 0, S_OK, "CY:12346"},
      // booleans
      {_variant_t(true), VT_I4, 0, S_OK, "I4:-1"},
      {_variant_t(0.0), VT_BOOL, 0, S_OK, "BOOL:0"},
      {_variant_t(7), VT_BOOL, 0, S_OK, "BOOL:-1"},
      {_variant_t(true), VT_BSTR, 0, S_OK, "BSTR:-1"},
      {_variant_t(false), VT_BSTR, VARIANT_ALPHABOOL, S_OK, "BSTR:False"},
      {_variant_t(u" true "), VT_BOOL, 0, S_OK, "BOOL:-1"},
      {_variant_t(u"0"), VT_BOOL, 0, S_OK, "BOOL:0"},
      {_variant_t(u"maybe"), VT_BOOL, 0, DISP_E_TYPEMISMATCH, ""},
      // texts to numbers
      {_variant_t(u" 42 "), VT_I4, 0, S_OK, "I4:42"},
      {_variant_t(u"-1,234.5"), VT_R8, 0, S_OK, "R8:-1234.5"},
      {_variant_t(u"1e3"), VT_I2, 0, S_OK, "I2:1000"},
      {_variant_t(u"9223372036854775807"), VT_I8, 0, S_OK, "I8:9223372036854775807"},
      {_variant_t(u"18446744073709551615"), VT_UI8, 0, S_OK, "UI8:18446744073709551615"},
      {_variant_t(u"12abc"), VT_I4, 0, DISP_E_TYPEMISMATCH, ""},
      {_variant_t(u""), VT_I4, 0, DISP_E_TYPEMISMATCH, ""},
      {_variant_t(u"."), VT_R8, 0, DISP_E_TYPEMISMATCH, ""},
      {_variant_t(u"99999999999"), VT_I4, 0, DISP_E_OVERFLOW, ""},
      // numbers to texts
      {_variant_t(-17), VT_BSTR, 0, S_OK, "BSTR:-17"},
      {_variant_t(0.1), VT_BSTR, 0, S_OK, "BSTR:0.1"},
      {_variant_t(1e20), VT_BSTR, 0, S_OK, "BSTR:1E+20"},
      {_variant_t(-0.0), VT_BSTR, 0, S_OK, "BSTR:0"},
      {_variant_t(2.5f), VT_BSTR, 0, S_OK, "BSTR:2.5"},
      {_variant_t(cy), VT_BSTR, 0, S_OK, "BSTR:1.2345"},
      // dates
      {_variant_t(36526.75, VT_DATE), VT_BSTR, 0, S_OK, "BSTR:1/1/2000 6:00:00 PM"},
      {_variant_t(36526.0, VT_DATE), VT_BSTR, 0, S_OK, "BSTR:1/1/2000"},
      {_variant_t(0.5, VT_DATE), VT_BSTR, 0, S_OK, "BSTR:12:00:00 PM"},
      {_variant_t(0.0, VT_DATE), VT_BSTR, 0, S_OK, "BSTR:12/30/1899"},
      {_variant_t(u"2000-01-01 18:00"), VT_DATE, 0, S_OK, "DATE:36526.75"},
      {_variant_t(u"1/1/2000 6:00:00 PM"), VT_DATE, 0, S_OK, "DATE:36526.75"},
      {_variant_t(u"12/31/99"), VT_DATE, 0, S_OK, "DATE:36525"},
      {_variant_t(u"12:00 AM"), VT_DATE, 0, S_OK, "DATE:0"},
      {_variant_t(u"2001-02-29"), VT_DATE, 0, DISP_E_TYPEMISMATCH, ""},
      {_variant_t(u"36526"), VT_DATE, 0, DISP_E_TYPEMISMATCH, ""},
      {_variant_t(36526.5, VT_DATE), VT_R8, 0, S_OK, "R8:36526.5"},
      {_variant_t(3e6), VT_DATE, 0, DISP_E_OVERFLOW, ""},
      // empty, null, errors
      {empty, VT_I4, 0, S_OK, "I4:0"},
      {empty, VT_BSTR, 0, S_OK, "BSTR:"},
      {null, VT_I4, 0, DISP_E_TYPEMISMATCH, ""},
      {null, VT_BSTR, 0, DISP_E_TYPEMISMATCH, ""},
      {null, VT_NULL, 0, S_OK, "NULL"},
      {_variant_t(5), VT_NULL, 0, DISP_E_TYPEMISMATCH, ""},
      {_variant_t(5), VT_EMPTY, 0, S_OK, "EMPTY"},
      {_variant_t(0x800A, VT_ERROR), VT_ERROR, 0, S_OK, "ERROR:32778"},
      {_variant_t(0x800A, VT_ERROR), VT_I4, 0, DISP_E_TYPEMISMATCH, ""},
      {_variant_t(5), VT_ARRAY | VT_I4, 0, DISP_E_BADVARTYPE, ""},
      {_variant_t(5), VT_DECIMAL, 0, DISP_E_BADVARTYPE, ""},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(Describe(c.from) + " -> vt " + std::to_string(c.to));
    VARIANT out;
    VariantInit(&out);
    HRESULT hr = VariantChangeType(&out, &c.from, c.flags, c.to);
    EXPECT_EQ(hr, c.hr);
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(Describe(out), c.expected);
    } else {
      EXPECT_EQ(out.vt, VT_EMPTY);
    }
    VariantClear(&out);
  }
}

TEST(VariantChangeType, InPlaceByReferenceAndValueProperty) {
  _variant_t v(u"12");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(Describe(v), "I4:12");

  LONG target = 9;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_I4 | VT_BYREF;
  ref.plVal = &target;
  _variant_t out;
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Describe(out), "BSTR:9");
  _variant_t copy;
  ASSERT_EQ(VariantCopyInd(&copy, &ref), S_OK);
  EXPECT_EQ(Describe(copy), "I4:9");
  EXPECT_EQ(VariantChangeType(&out, &ref, 0, VT_I4 | VT_BYREF), DISP_E_BADVARTYPE);
}

class ValueObject final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = (riid == IID_IUnknown || riid == IID_IDispatch) ? static_cast<IDispatch*>(this) : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    result->vt = VT_R8;
    result->dblVal = 4.5;
    return S_OK;
  }
  ULONG refs = 1;
};

TEST(VariantChangeType, ObjectsGiveTheirValuePropertyUnlessAskedNotTo) {
  ValueObject obj;
  {
    _variant_t v(static_cast<IDispatch*>(&obj));
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Describe(out), "BSTR:4.5");
    VariantClear(&out);
    EXPECT_EQ(VariantChangeType(&out, &v, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(out.punkVal, static_cast<IUnknown*>(&obj));
    EXPECT_EQ(obj.refs, 3u);
    VariantClear(&out);
  }
  EXPECT_EQ(obj.refs, 1u);
}

TEST(VariantCopy, CopiesTextsAndRejectsUnknownTypes) {
  _variant_t src(u"text");
  VARIANT dst;
  VariantInit(&dst);
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_NE(dst.bstrVal, src.bstrVal);
  EXPECT_EQ(Describe(dst), "BSTR:text");
  VariantClear(&dst);

  VARIANT odd;
  VariantInit(&odd);
  odd.vt = VT_ARRAY | VT_I4;
  EXPECT_EQ(VariantCopy(&dst, &odd), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
}

struct DateCase {
  double date;
  WORD y, mo, d, h, mi, s, dow;
};

TEST(OleDate, SystemTimeConversionsBothWays) {
  const DateCase cases[] = {
      {0.0, 1899, 12, 30, 0, 0, 0, 6},
      {1.0, 1899, 12, 31, 0, 0, 0, 0},
      {2.25, 1900, 1, 1, 6, 0, 0, 1},
      {-1.25, 1899, 12, 29, 6, 0, 0, 5},
      {36526.5, 2000, 1, 1, 12, 0, 0, 6},
      {39239.0, 2007, 6, 6, 0, 0, 0, 3},
      {25570.0, 1970, 1, 2, 0, 0, 0, 5},
      {2958465.0, 9999, 12, 31, 0, 0, 0, 5},
      {-657434.0, 100, 1, 1, 0, 0, 0, 5},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.date);
    SYSTEMTIME st{};
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &st));
    EXPECT_EQ(st.wYear, c.y);
    EXPECT_EQ(st.wMonth, c.mo);
    EXPECT_EQ(st.wDay, c.d);
    EXPECT_EQ(st.wHour, c.h);
    EXPECT_EQ(st.wMinute, c.mi);
    EXPECT_EQ(st.wSecond, c.s);
    EXPECT_EQ(st.wDayOfWeek, c.dow);
    double back = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &back));
    EXPECT_DOUBLE_EQ(back, c.date);
  }

  // Rounds to the second, carrying into the next day.
  SYSTEMTIME st{};
  ASSERT_TRUE(VariantTimeToSystemTime(1.0 - 0.1 / 86400.0, &st));
  EXPECT_EQ(st.wDay, 31);
  EXPECT_EQ(st.wHour, 0);

  EXPECT_FALSE(VariantTimeToSystemTime(3000000.0, &st));
  SYSTEMTIME bad{2001, 2, 0, 29, 0, 0, 0, 0};
  double out;
  EXPECT_FALSE(SystemTimeToVariantTime(&bad, &out));
  SYSTEMTIME early{99, 1, 0, 1, 0, 0, 0, 0};
  EXPECT_FALSE(SystemTimeToVariantTime(&early, &out));
}

}  // namespace
