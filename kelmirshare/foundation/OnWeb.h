// Web pages opened for the user in a new browser window: pages of the product web
// site (home, downloads, support, help) and pages of a theme on its theme server
// (the theme's page, properties, roles, deletion, the publish wizard, the navigator,
// an article's page and history, a new account). Theme pages carry the user's web
// login key for the theme (the online key), which the theme server hands out; it is
// fetched behind a small wait window and kept for 17 minutes per theme.
//
// The online key travels only over https: a URL that carries it ("&auth=") is never
// opened over plain http.
//
// These functions belong to the interface thread; the key cache takes no lock.
#pragma once

#include <functional>

#include "kelmirshare/datamanager/Theme.h"
#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

namespace QelDataMan {
class MArticleEx;
class MManagerEx;
}  // namespace QelDataMan

// A modeless dialog shown while a long operation runs: the wait cursor, and a message
// (dialog 285, its text in control 1002, the information icon in 1061, centred on its
// owner). Destroying the object destroys the dialog and restores the cursor that was
// current before the wait cursor was set.
class CWaitMessageWnd {
 public:
  static constexpr UINT IDD = 285;
  static constexpr int kTextControl = 1002;

  // Nothing shown until Create.
  CWaitMessageWnd() = default;
  // Create with no caption, the resource text of messageId as the message, and the
  // parent (null: the active window).
  explicit CWaitMessageWnd(UINT messageId, HWND parent = nullptr);
  ~CWaitMessageWnd();
  CWaitMessageWnd(const CWaitMessageWnd&) = delete;
  CWaitMessageWnd& operator=(const CWaitMessageWnd&) = delete;

  // In this order: sets the wait cursor and keeps the one it replaced; takes the
  // active window for an absent parent; creates the dialog over the parent. When the
  // dialog cannot be created, nothing more happens (the wait cursor stays until the
  // object goes). Otherwise a non-empty message goes into control 1002, then a
  // non-empty caption into the title; absent or empty ones leave the template's
  // texts. A second Create replaces the dialog and keeps the cursor saved first.
  void Create(LPCWSTR caption, LPCWSTR message, HWND parent);
  // Destroys the dialog and restores the saved cursor (also done by the destructor).
  void Destroy();

  HWND GetHwnd() const { return m_hWnd; }

 private:
  HWND m_hWnd = nullptr;
  HCURSOR m_hOldCursor = nullptr;
  bool m_cursorSaved = false;
};

namespace KelmirOnWeb {

// Commands whose pages ShowHelpOnWeb opens.
enum WebCommand : UINT {
  cmdWebHome = 33500,
  cmdWebDownloads = 33501,
  cmdWebSupport = 33503,
  cmdThemeProperties = 33504,
  cmdThemePage = 33505,
  cmdThemeRoles = 33507,
  cmdThemeDelete = 33508,
  cmdThemePublish = 33509,
  cmdThemeNavigator = 33599,
  cmdWebHelp = 57666,
};

// Message ids.
constexpr int kOnlineKeyWaitText = 2171;   // shown while the key is fetched
constexpr int kOnlineKeyFailed = 1546;     // the server gave no key
constexpr int kArticleNeedsSync = 2252;    // the article is not on the server yet
constexpr int kKeyNeedsSecureLink = 2272;  // a page with the key was not opened over http

// A key is kept this long after it was fetched (17 minutes, in days).
constexpr double kOnlineKeyLifetime = 17.0 / 1440.0;

// The product web sites, settings of section "Options" with defaults: the product
// web site's root URL ("WebSiteRoot") and the help web site's root URL
// ("HelpWebSiteRoot"), both ending in a slash (one is added when the setting lacks
// it), and the host of the product web site ("WebSiteHost").
CString GetWebSiteRoot();
CString GetHelpWebSiteRoot();
CString GetWebSiteHost();
// The language code of the user interface (string 2058), loaded once per process.
CString GetWebLanguage();
// "https" unless "Options"/"UseSSL" (default 1) is 0, then "http".
CString GetWebScheme();

// Canonicalises the URL and opens it in a new browser window; nothing for an empty
// URL or one the canonicalisation rejects. A URL carrying the online key ("&auth=")
// that is not https is not opened: the user is told why (message 2272). True when
// the URL went to the browser.
bool ShowKelmirWebLink(LPCWSTR url);

// The theme's name in lower case.
CString GetUrlThemeName(const QelDataMan::MThemeEx& theme);
// The theme's full server address with every "/sync" removed and "/themes" appended;
// empty for an empty holder or a theme without server.
CString GetBaseThemeUrl(const QelDataMan::MThemeExP& theme);
// The theme's online key: the cached one while it is younger than 17 minutes, else
// fetched anew behind the wait window (message 1546 when that fails). Empty on any
// failure; never throws. An empty key is not kept.
CString GetOnlineKey(const QelDataMan::MThemeEx& theme);

// Opens the page of a command (WebCommand); the theme commands need a theme and open
// nothing without one, or without a key where the page needs one. Other commands
// open nothing. Nothing is opened unless the computer is online.
void ShowHelpOnWeb(UINT command, const QelDataMan::MThemeExP& theme);
void ShowHelpOnWeb(UINT command);
// The new-account page of the default server. Without a default server the server
// holder throws its not-initialized error to the caller.
void ShowNewAccount(QelDataMan::MManagerEx& man);
// The article's page on the theme server (its history with history set): message
// 2252 when the article still waits to be synchronised; nothing without a key.
void ShowArticleHistory(const QelDataMan::MArticleEx& article, bool history);

// How the key is fetched from the theme server: given the theme id, the key (empty
// when the server gives none); failures throw. The default logs a light front end
// into the theme and asks the theme's server. Tests put their own in place; the
// function returns the one it replaces (an empty function restores the default).
using OnlineKeyFetcher = std::function<CString(long themeId)>;
OnlineKeyFetcher SetOnlineKeyFetcher(OnlineKeyFetcher fetcher);
// Forgets every kept key (for tests).
void ClearOnlineKeyCache();

}  // namespace KelmirOnWeb
