/*
 * Turns database-layer errors and values into the COM forms callers receive. Engine errors go
 * through the three-argument ThrowDataMan, which gets the COM error from ComErrorOf before
 * throwing; ThrowDataChanged builds its own DaoError to take that path. VariantOf stands apart and
 * shares no state with them.
 */
#include "kelmirshare/datamanager/DataManErrors.h"

#include "platform/dao/DaoTypes.h"

namespace QelDataMan {

_com_error ComErrorOf(const kel::dao::DaoError& e) {
  ICreateErrorInfo* create = nullptr;
  IErrorInfo* info = nullptr;
  // If this fails, info stays null and the result still carries the HRESULT.
  if (CreateErrorInfo(&create) == S_OK && create) {
    CString description = e.Description();
    CString source = e.Source();
    create->SetDescription(const_cast<LPOLESTR>(description.GetString()));
    create->SetSource(const_cast<LPOLESTR>(source.GetString()));
    void* p = nullptr;
    if (create->QueryInterface(IID_IErrorInfo, &p) == S_OK) info = static_cast<IErrorInfo*>(p);
    // Drops the creation reference; the one QueryInterface added keeps the object alive for the
    // _com_error.
    create->Release();
  }
  return _com_error(e.HResult(), info);
}

void ThrowDataMan(LONG code, const kel::dao::DaoError& e, const char16_t* arg) {
  _com_error com = ComErrorOf(e);
  if (e.Number() == kel::dao::jetFieldTooSmall) throw QelErrDataMan(msgTextTooLongAny, &com);
  throw QelErrDataMan(code, &com, arg ? arg : u"");
}

void ThrowDataMan(LONG code) { throw QelErrDataMan(code, static_cast<const _com_error*>(nullptr), u""); }

void ThrowDataChanged() {
  ThrowDataMan(12005, kel::dao::DaoError(kel::dao::jetDataChanged, kel::dao::JetErrorText(kel::dao::jetDataChanged)));
}

_variant_t VariantOf(const kel::dao::Value& v) {
  using kel::dao::VarType;
  _variant_t r;
  switch (v.Type()) {
    case VarType::Empty: break;
    case VarType::Null: r.vt = VT_NULL; break;
    case VarType::I2: r = _variant_t(static_cast<short>(v.Long())); break;
    case VarType::I4: r = _variant_t(static_cast<int>(v.Long())); break;
    case VarType::UI1: r = _variant_t(static_cast<BYTE>(v.Long())); break;
    case VarType::Bool: r = _variant_t(v.Bool()); break;
    case VarType::R4: r = _variant_t(static_cast<float>(v.Double())); break;
    case VarType::R8: r = _variant_t(v.Double()); break;
    case VarType::Currency: {
      CY cy;
      // CY counts ten-thousandths, so 12.5 becomes 125000; rounding first keeps the cast from
      // truncating.
      cy.int64 = static_cast<LONGLONG>(kel::dao::RoundHalfEven(v.Double() * 10000.0));
      r = _variant_t(cy);
      break;
    }
    // Without VT_DATE the double would become a plain VT_R8.
    case VarType::Date: r = _variant_t(v.Double(), VT_DATE); break;
    case VarType::Text: r = _variant_t(v.Text().GetString()); break;
    // Binary content is not carried over: r stays VT_EMPTY, as for Empty.
    case VarType::Binary: break;
  }
  return r;
}

}  // namespace QelDataMan
