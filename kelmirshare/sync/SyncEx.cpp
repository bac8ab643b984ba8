#include "kelmirshare/sync/SyncEx.h"

#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/QelErrDataMan.h"

#ifndef KELMIR_DEFAULT_SERVER_HOST
#define KELMIR_DEFAULT_SERVER_HOST "themes.kelmir.invalid"
#endif

namespace QelDataMan {

namespace {

// No request ever reaches a theme server from this build.
[[noreturn]] void ThrowNoServerSync(const char16_t* what) {
  CString text(what);
  text += u" is not available: this installation has no server synchronisation.";
  throw KelmirShare::QelErrDataMan(12049, text);
}

}  // namespace

CString SyncEx::GetDefaultServerHost() { return CString(KELMIR_DEFAULT_SERVER_HOST); }

CString SyncEx::GetHttpServer(CString& address) {
  if (address.IsEmpty()) address = GetDefaultServerHost();
  int scheme = address.Find(u"://");
  if (scheme < 0) {
    address = KelmirOnWeb::GetWebScheme() + u"://" + address;
    scheme = address.Find(u"://");
  }
  if (address.Find(u'/', scheme + 3) < 0) address += u"/kelmir";
  return address;
}

CString SyncEx::GetHttpServer() {
  CString address;
  return GetHttpServer(address);
}

void SyncEx::PublishTheme(MThemeEx&, const MServer&, const CString&) { ThrowNoServerSync(u"Publishing a theme"); }

void SyncEx::InviteUser(MThemeEx&, const CString&, const CString&, const CString&) {
  ThrowNoServerSync(u"Inviting to a theme");
}

CString SyncEx::GetOnlineKey() { ThrowNoServerSync(u"The online key of a theme"); }

void SyncEx::FindZD(const CString&, MArticleEnum&, long) { ThrowNoServerSync(u"Searching on the theme server"); }

}  // namespace QelDataMan
