// The client's command object for one article: opening it by its type (an article
// window through the frame, a web link in the browser), recording it as recently
// used, marking it read, and making new items under parents.
#pragma once

#include <memory>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/NewItem.h"
#include "platform/win/Window.h"

namespace QelDataMan {
class MManagerEx;
}

class CArticleCmd {
 public:
  // Reads the article (a read error propagates).
  CArticleCmd(QelDataMan::MManagerEx* man, long articleId);
  // A new, unsaved article of the kind (a VyxQueryArtType bit).
  static std::unique_ptr<CArticleCmd> CreateNew(QelDataMan::MManagerEx* man, long kinds);

  QelDataMan::MArticleEx& Article() { return *m_article; }
  long GetArticleType() const { return m_article->GetType(); }
  // Opens the article: comments, internal messages, business tickets, events, tasks
  // and e-mails in their window (2341 to the main frame), web links in the browser,
  // documents (and e-mails kept as message files) with the desktop's program for the
  // file. With ask a document's order is asked first (the local file, the server's
  // version, the master copy: alternative asks for the master copy); a fetch is then
  // asked of the frame (2349) and the document opens when it came. Other types give
  // false with no side effect. An opened unread article is marked read (a document
  // changed on the server stays unread); nothing is recorded or marked in a read-only
  // theme.
  bool Open(HWND owner, bool ask, bool alternative);
  // A document opened with the application the user chooses among the desktop's
  // applications for its file (after its order, as Open asks it). False for other
  // types, and when the chosen application could not be started.
  bool OpenWith(HWND owner);
  // The property sheet, run modally: its result (1 OK), -1 when the type has none, 2
  // when a data error was shown. An unread item's read mark is stored when the sheet
  // did not store the item; OK asks the manager to index the item again.
  int ShowProperties(int startPage, bool refresh);
  void SetRecentlyUsed(bool flag);
  // After a share: a published article of the user's own master copy that others may
  // write (or any in a mobile theme) carries the flag in property 0x10012, unless
  // property 0x10024 is set.
  void PutSharedFlag(bool flag);
  // Whether the user may change the article's relations (file items into a folder).
  bool IsPossibleChgRel(bool showMessage) const;
  // The item of Outlook (or of the desktop's store in its place) a stored article is
  // linked to, shown in its program; information 1018 when it cannot be.
  bool ShowOutlookProperties();
  void MarkRead(bool read, HWND wnd);
  // For an article whose master copy is not the user's: asks the main window to fetch
  // the document with its editing right (article action 2, argument 4). Nothing
  // otherwise.
  void ShowInMainWnd();
  // Creates a new item under the parents: the article window of comments, tasks,
  // events, e-mails and internal messages (2); every other kind in its property
  // sheet, stored only when the sheet ends with OK (1; else the sheet's result). 2
  // when the parents refuse it or an error was shown.
  int NewItem(NewItem::CNewItemInit init);
  // Reads the article again by its id; false when that failed.
  bool Reread();

  // Starts a document's file with the desktop's handler; a file that may run as a
  // program is asked about first (question 1568). 0 when the user declined, else the
  // shell's result (above 32 on success).
  int OpenDocumentFile(HWND owner);
  // A theme shortcut: the client window of the theme its title names comes forward,
  // or another client window opens it, or a new client starts on it; information
  // 1093 when no theme has that name (ArticleCmdShortcut.cpp).
  bool OpenThemeShortcut();

  // The article window kind of an article type (0: none).
  static long WindowKindOfType(long type);

 private:
  // Whether the article opens as a document file: a document, or an e-mail kept as a
  // ".msg" file or not here but fetchable.
  bool OpensAsDocument() const;
  // When the file order asks for the server's copy (bit 2): article action 2349 with
  // the action to the main window.
  void RequestFetch(long order, long action);
  // The user's own published master copy, changed here since it came, goes on hold
  // (not while its theme syncs).
  void HoldIfChangedHere();
  explicit CArticleCmd(QelDataMan::MManagerEx& man);
  QelDataMan::MManagerEx* m_man;
  std::unique_ptr<QelDataMan::MArticleEx> m_article;
};

// Whether opening the file could run a program: an executable extension (in any
// case, with any number of leading dots), the exec bit, a program's MIME type by name
// (application/x-executable, -sharedlib, -desktop, -shellscript, vnd.appimage,
// java-archive, x-ms-dos-executable), or a program's first bytes (ELF, "#!", "MZ").
bool IsRunnableFile(const CString& path);

// A URL article's link opens in the browser only for http, https and mailto; any
// other scheme is asked about first (question 1568 with the link). True when the
// link was handed to the browser or shell.
bool OpenUrlArticleLink(HWND owner, const CString& url);
