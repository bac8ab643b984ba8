/*
 * Builds web addresses from settings, the theme's server and the user's online key, and opens them
 * in a browser. ShowHelpOnWeb, ShowNewAccount and ShowArticleHistory assemble an address and pass
 * it to ShowKelmirWebLink, which canonicalises it and checks it once more before the launch. Pages
 * with a key go through RefuseKeyOverHttp before GetOnlineKey, which looks in the cache and then
 * asks the replaceable fetcher or the theme's server while a CWaitMessageWnd shows. Cache and
 * fetcher are shared by the whole process.
 */
#include "kelmirshare/foundation/OnWeb.h"

#include <map>
#include <utility>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/Base64.h"
#include "kelmirshare/foundation/HttpRec.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "platform/text/Codec.h"
#include "kelmirshare/services/ManLight.h"
#include "platform/time/Clock.h"
#include "platform/ui/MessageBox.h"
#include "platform/wininet/WinInet.h"

// ---- CWaitMessageWnd

namespace {

// Dialog 285: its own title and message until the caller sets others.
constexpr char16_t kWaitDialogCaption[] = u"Kelmir";
constexpr char16_t kWaitDialogText[] = u"Please wait...";

bool HasText(LPCWSTR text) { return text && *text; }

}  // namespace

CWaitMessageWnd::CWaitMessageWnd(UINT messageId, HWND parent) {
  const CStringResource message(static_cast<int>(messageId));
  Create(nullptr, message, parent);
}

CWaitMessageWnd::~CWaitMessageWnd() { Destroy(); }

void CWaitMessageWnd::Create(LPCWSTR caption, LPCWSTR message, HWND parent) {
  kel::ui::MessageBoxService& ui = kel::ui::GetMessageBoxService();
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  // Only the first replaced cursor is kept: on a second Create it would be the wait cursor itself,
  // and Destroy would restore that.
  if (!m_cursorSaved) {
    m_hOldCursor = previous;
    m_cursorSaved = true;
  }
  if (!parent) parent = ui.ActiveWindow();
  if (m_hWnd) {
    ui.DestroyModeless(m_hWnd);
    m_hWnd = nullptr;
  }
  kel::ui::ModelessDialog dialog;
  dialog.owner = parent;
  dialog.templateId = IDD;
  dialog.caption = kWaitDialogCaption;
  dialog.text = kWaitDialogText;
  dialog.icon = MB_ICONINFORMATION;
  dialog.centre = true;
  m_hWnd = ui.CreateModeless(dialog);
  // The cursor stays marked as saved, so Destroy still restores it although there is no dialog.
  if (!m_hWnd) return;
  if (HasText(message)) ui.SetDialogText(m_hWnd, kTextControl, message);
  // Control 0 stands for the dialog's title.
  if (HasText(caption)) ui.SetDialogText(m_hWnd, 0, caption);
}

// Each half clears its own state, so a second call, such as the destructor's after an explicit
// Destroy, does nothing.
void CWaitMessageWnd::Destroy() {
  if (m_hWnd) {
    kel::ui::GetMessageBoxService().DestroyModeless(m_hWnd);
    m_hWnd = nullptr;
  }
  // The flag is separate from the handle because the saved cursor can itself be null, and then
  // null must be restored.
  if (m_cursorSaved) {
    SetCursor(m_hOldCursor);
    m_cursorSaved = false;
    m_hOldCursor = nullptr;
  }
}

// ---- KelmirOnWeb

namespace KelmirOnWeb {
namespace {

constexpr char16_t kOptions[] = u"Options";
constexpr char16_t kDefaultWebSiteRoot[] = u"https://www.kelmir.com/";
constexpr char16_t kDefaultHelpWebSiteRoot[] = u"https://help.kelmir.com/";
constexpr char16_t kDefaultWebSiteHost[] = u"www.kelmir.com";
constexpr DWORD kMaxUrlLength = 2048;

struct KeyEntry {
  CString key;
  double fetched;  // local OLE date
};

// The map is local to the function so that it is built on first use, whatever the order of static
// initialisation.
std::map<long, KeyEntry>& KeyCache() {
  static std::map<long, KeyEntry> cache;
  return cache;
}

// Holds an empty function until SetOnlineKeyFetcher puts one in; GetOnlineKey takes empty as the
// sign to ask the theme's server.
OnlineKeyFetcher& Fetcher() {
  static OnlineKeyFetcher fetcher;
  return fetcher;
}

CString WithSlash(CString root) {
  if (!root.IsEmpty() && root[root.GetLength() - 1] != u'/') root += u"/";
  return root;
}

// The online key is part of the URL.
bool CarriesKey(const CString& url) {
  // Lower case makes the search find "&AUTH=" too.
  CString lower(url);
  lower.MakeLower();
  return lower.Find(u"&auth=") >= 0;
}

bool IsHttps(const CString& url) { return kel::StartsWithNoCase(url.View(), u"https://"); }

// A page that would carry the key over plain http: the user is told, nothing opens.
bool RefuseKeyOverHttp(const CString& url) {
  // Only the plain http prefix is refused at this early stage; ShowKelmirWebLink later demands
  // https for any finished address with a key.
  if (!kel::StartsWithNoCase(url.View(), u"http://")) return false;
  ShowInfo(kKeyNeedsSecureLink);
  return true;
}

// The key from the theme's server through a front end logged into the theme.
CString FetchFromServer(long themeId) {
  CVyxManLight man(themeId);
  QelDataMan::MThemeEx theme(*man->GetCurrentTheme());
  return theme.GetOnlineKey();
}

// The theme's pages: its server's theme URL, else the product site's, then its name.
CString ThemeUrl(const QelDataMan::MThemeExP& theme, const CString& scheme) {
  // A server address gives its own "/themes" path and the theme's name; only without one do the
  // scheme and the host setting come into play.
  CString url = GetBaseThemeUrl(theme);
  if (url.IsEmpty()) url = scheme + u"://" + GetWebSiteHost() + u"/kelmir/themes";
  return url + u"/" + GetUrlThemeName(*theme);
}

}  // namespace

CString GetWebSiteRoot() { return WithSlash(ReadAppString(kOptions, u"WebSiteRoot", kDefaultWebSiteRoot)); }

CString GetHelpWebSiteRoot() {
  return WithSlash(ReadAppString(kOptions, u"HelpWebSiteRoot", kDefaultHelpWebSiteRoot));
}

CString GetWebSiteHost() { return ReadAppString(kOptions, u"WebSiteHost", kDefaultWebSiteHost); }

CString GetWebLanguage() {
  // Being static, the language keeps its first value even if the string resources change later in
  // the process.
  static const CString language = CStringResource(2058);
  return language;
}

CString GetWebScheme() { return ReadAppLong(kOptions, u"UseSSL", 1) != 0 ? u"https" : u"http"; }

bool ShowKelmirWebLink(LPCWSTR url) {
  if (!HasText(url)) return false;
  std::u16string buffer(kMaxUrlLength, u'\0');
  // Goes in as the buffer's size and comes back as the length without the terminating zero, which
  // trims the buffer below. An address that does not fit in 2048 characters with its zero makes
  // the call fail, and nothing opens.
  DWORD length = kMaxUrlLength;
  if (!InternetCanonicalizeUrlW(url, buffer.data(), &length, 0)) return false;
  buffer.resize(length);
  const CString canonical(buffer);
  // The key is the user's web login: it never travels in clear.
  if (CarriesKey(canonical) && !IsHttps(canonical)) {
    ShowInfo(kKeyNeedsSecureLink);
    return false;
  }
  return UrlNewWndLaunch::ShowURL(canonical);
}

CString GetUrlThemeName(const QelDataMan::MThemeEx& theme) {
  CString name = theme.GetName();
  name.MakeLower();
  return name;
}

CString GetBaseThemeUrl(const QelDataMan::MThemeExP& theme) {
  if (theme == 0) return CString();
  CString url = theme->GetServerFull();
  if (url.IsEmpty()) return url;
  // A server address ending in "/sync" thus ends in "/themes" instead.
  url.Replace(u"/sync", u"");
  return url + u"/themes";
}

CString GetOnlineKey(const QelDataMan::MThemeEx& theme) {
  const long themeId = theme.GetThemeID();
  // Read before the fetch, so the kept time is the start of the request and a slow answer shortens
  // the key's life here instead of stretching it.
  const double now = kel::OleNowLocal();
  std::map<long, KeyEntry>& cache = KeyCache();
  // A key fetched at 10:00 is reused at 10:16, since 16/1440 of a day is below the limit of
  // 17/1440, and is fetched anew at 10:18.
  auto found = cache.find(themeId);
  // A fetch time after now (the clock was set back) counts as fresh.
  if (found != cache.end() && now - found->second.fetched < kOnlineKeyLifetime) return found->second.key;

  CString key;
  try {
    CWaitMessageWnd wait(kOnlineKeyWaitText);
    const OnlineKeyFetcher& fetcher = Fetcher();
    key = fetcher ? fetcher(themeId) : FetchFromServer(themeId);
  } catch (...) {
    // The wait window is gone (and the cursor back) before the box shows.
    ShowInfo(kOnlineKeyFailed);
    return CString();
  }
  // Overwrites an expired entry of the same theme. After an empty answer nothing is stored, so the
  // next call asks again.
  if (!key.IsEmpty()) cache[themeId] = {key, now};
  return key;
}

void ShowHelpOnWeb(UINT command, const QelDataMan::MThemeExP& theme) {
  CWaitCursorScope wait;
  const CString scheme = GetWebScheme();
  if (!KelmirGoOnline()) return;
  const CString language = GetWebLanguage();
  // Stays null for pages without a key. When set, the common part behind the switch checks the
  // theme, refuses plain http and adds the key.
  const char16_t* dialog = nullptr;  // the theme page's dialog, for pages with the key
  CString url;
  switch (command) {
    case cmdWebHome:
      url = GetWebSiteRoot() + language + u"/index.html";
      break;
    case cmdWebDownloads:
      url = GetWebSiteRoot() + language + u"/downloads/index.html";
      break;
    case cmdWebSupport:
      url = GetWebSiteRoot() + language + u"/support/";
      break;
    case cmdWebHelp:
      url = GetHelpWebSiteRoot() + language + u"/index.html";
      break;
    case cmdThemePage:
      if (theme == 0) return;
      url = ThemeUrl(theme, scheme);
      // This page takes no key and so may go over http; https is left in place only for themes
      // with the gfOnlySSL flag.
      if (!(theme->GetFlags() & QelDataMan::gfOnlySSL)) url.Replace(u"https://", u"http://");
      url += u"?lang=" + language;
      break;
    case cmdThemeProperties:
      dialog = u"?dia=edittheme&showmore=1&lang=";
      break;
    case cmdThemeRoles:
      dialog = u"?dia=showroles&lang=";
      break;
    case cmdThemeDelete:
      dialog = u"?dia=deletegroup&lang=";
      break;
    case cmdThemePublish:
      dialog = u"?dia=pubwizard&lang=";
      break;
    case cmdThemeNavigator:
      dialog = u"?dia=navigator&lang=";
      break;
    default:
      return;
  }
  if (dialog) {
    if (theme == 0) return;
    // With "UseSSL" at 0 and a theme without a server address this comes out as http, and the next
    // check ends the command.
    url = ThemeUrl(theme, scheme) + dialog + language;
    // No key is fetched for a page that could not take it safely.
    if (RefuseKeyOverHttp(url)) return;
    const CString key = GetOnlineKey(*theme);
    if (key.IsEmpty()) return;
    // The key must follow another parameter, because CarriesKey looks for it with the leading "&".
    url += u"&auth=" + key;
  }
  ShowKelmirWebLink(url);
}

// The empty holder is enough for the site's pages; the theme commands return without opening
// anything.
void ShowHelpOnWeb(UINT command) { ShowHelpOnWeb(command, QelDataMan::MThemeExP()); }

void ShowNewAccount(QelDataMan::MManagerEx& man) {
  QelDataMan::MServerCol servers(&man);
  QelDataMan::MServerExPtr server = servers.Read(man.GetDefaultServer());
  // A missing row shows by an id that is not positive. Freeing the holder makes its next use
  // throw, where otherwise an address without a host would be built.
  if (server->GetServerID() <= 0) server.Free();  // no such row: an empty holder
  const CString url =
      GetWebScheme() + u"://" + server->GetServer() + u"/kelmir/themes?dia=newaccount&lng=" + GetWebLanguage();
  ShowKelmirWebLink(url);
}

void ShowArticleHistory(const QelDataMan::MArticleEx& article, bool history) {
  if (article.SyncNeed()) {
    ShowInfo(kArticleNeedsSync);
    return;
  }
  QelDataMan::MThemeExPtr theme = article.GetThemeEx();
  CString url = GetBaseThemeUrl(QelDataMan::MThemeExP(theme.get())) + u"/" + GetUrlThemeName(*theme) + u"?dia=item&lang=" + GetWebLanguage();
  if (RefuseKeyOverHttp(url)) return;
  const CString key = GetOnlineKey(*theme);
  if (key.IsEmpty()) return;
  QelDataMan::MModInfoExPtr info = article.GetModifyInfo();
  // Base64 text can contain "+", "/" and "=", which have meanings of their own in a query, so the
  // GUID is escaped.
  url += u"&guid=" + URLEscape(GuidToBase64(info->GetGUID())) + u"&auth=" + key;
  if (history) url += u"&history=1";
  ShowKelmirWebLink(url);
}

// Keys already cached stay, so the new fetcher is asked about a theme only once its entry has
// expired or ClearOnlineKeyCache has run.
OnlineKeyFetcher SetOnlineKeyFetcher(OnlineKeyFetcher fetcher) { return std::exchange(Fetcher(), std::move(fetcher)); }

void ClearOnlineKeyCache() { KeyCache().clear(); }

}  // namespace KelmirOnWeb
