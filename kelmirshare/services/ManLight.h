// The light front end through which programs, plug-ins and the library's own dialogs
// reach the data manager: it borrows a data manager instance the host already has, or
// creates its own on first use and logs it into a theme. Around that it adds folders
// and URL articles without making duplicates. Errors are reported through the virtual
// CommErrorLog, so that a host can show them, log them or drop them.
//
// A front end and its instance belong to one thread at a time; nothing here locks.
#pragma once

#include <cstdarg>
#include <memory>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/find/StoredQuery.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class MArticleColZD;
}  // namespace QelDataMan
namespace OleDropTarget {
class CDropFile;
}  // namespace OleDropTarget
namespace vCard {
class CVcard;
}

class CVyxManLight {
 public:
  // What the file operations are asked to do, and what they report back.
  enum AddFileArticle_Type : long {
    aftUsedNow = 0x1,        // stamp the article as used now
    aftQuiet = 0x2,          // no box 2232, no warning 5011
    aftNoMD5Check = 0x4,     // no search for a document of the same content
    aftMultiple = 0x8,       // several files: the duplicate dialog offers more
    aftMove = 0x10,          // copy into the theme, then delete the source
    aftCopy = 0x20,          // copy into the theme
    aftAllAsNew = 0x40,      // in and out: duplicates become new documents
    aftAllExisting = 0x80,   // in and out: duplicates take the existing document
    aftCanceled = 0x100,     // out: cancelled, or an error was reported
    aftFailed = 0x200,       // out: an error was reported for this file (with aftCanceled)
  };
  // Messages of the file operations.
  static constexpr int kAlreadyDocument = 2232;  // path, theme name
  static constexpr int kCopiedIntoTheme = 5011;
  static constexpr int kNoSuchFile = 2303;  // path
  // A file that is there, whose name a document cannot point through (path).
  static constexpr int kFileNameWithBackslash = 2311;
  static constexpr int kFileNameNotText = 2312;
  static constexpr int kNotRegularFile = 2306;  // path
  static constexpr int kServerCopyChanged = 1062;  // title
  static constexpr int kFoldersNotShared = 1555;
  static constexpr UINT kDuplicateDialog = 404;

  // Messages of the reports.
  static constexpr int kLoginFailed = 1024;   // theme id, error text
  static constexpr int kLogoutFailed = 1012;  // error text

  // Borrows the instance; theme id 0.
  explicit CVyxManLight(QelDataMan::MManagerEx& man);
  // No instance yet; the first use creates one and logs it into the theme (-1: no
  // login, 0: the default theme, -2: the database only).
  explicit CVyxManLight(long themeId);
  CVyxManLight() : CVyxManLight(-1L) {}
  // Copies the theme id and the instance in use; the own instance moves to the copy.
  CVyxManLight(const CVyxManLight& other);
  // Moves the instance in use and the own instance to this one; the source is left
  // without an instance.
  CVyxManLight& operator=(const CVyxManLight& other);
  // Deletes the own instance, never a borrowed one.
  virtual ~CVyxManLight();

  // The text of the string id formatted with the arguments, to the text form.
  virtual void CommErrorLog(int stringId, ...) const;
  // Shows the text in an information box.
  virtual void CommErrorLog(const char16_t* text) const;

  // The login on first use: with no instance in use, a new own instance (replacing
  // any held one), logged into the theme unless the id is -1. A failed login is
  // reported (1024) and leaves the instance in use, not logged in.
  void LoadManager() const;
  // LoadManager, then the instance in use; mySTL::Error "This object is not
  // initialized (auto_ptr)." when there is none.
  QelDataMan::MManagerEx& GetVyxManager() const;
  QelDataMan::MManagerEx* operator->() const { return &GetVyxManager(); }

  bool IsNull() const { return m_man == nullptr; }
  long GetLastLogThemeID() const { return m_themeId; }
  // Makes that instance the one in use (an own instance stays owned).
  void SetVyxMan(QelDataMan::MManagerEx& man) { m_man = &man; }
  // Takes the id of that instance's current theme, when it has one.
  void Copy(QelDataMan::MManagerEx& man);
  // LoadManager, then logs the instance into another theme (1024 when that fails).
  void Login(long themeId);
  // Logs the instance out of its theme, fully closing it; theme id 0 (1012 when that
  // fails).
  void LogOut();

  // A URL article: the one under the folder (or unfiled, without a folder) whose URL
  // equals url without regard to case, stamped as used now; else a new one with the
  // title and URL, used now, filed under the folder. Empty when that fails (the
  // error is shown). The flag has no effect.
  QelDataMan::MArticleExPtr AddURL(const char16_t* title, const char16_t* url, QelDataMan::MArticleExP folder,
                                   bool reuse);
  QelDataMan::MArticleExPtr AddURL(const char16_t* title, const char16_t* url, bool reuse);
  // A folder: the subfolder of the parent (or the top-level folder, without a parent)
  // titled exactly name; else a new one filed there. Empty when that fails (the error
  // goes to CommErrorLog).
  QelDataMan::MArticleExPtr AddFolder(const char16_t* name, QelDataMan::MArticleExP parent);
  QelDataMan::MArticleExPtr AddFolder(const char16_t* name);

  // ---- stored queries (the query engine's errors reach the caller).
  static QelDataMan::MArticleEnumPtr ExecQuery(QelDataMan::MManagerEx& man, QelDataMan::VyxQueryCode code,
                                               long kinds);
  static QelDataMan::MArticleEnumPtr ExecQueryTheme(QelDataMan::MManagerEx& man, long themeId,
                                                    QelDataMan::VyxQueryCode code, long kinds);
  static long ExecQueryCount(QelDataMan::MManagerEx& man, QelDataMan::VyxQueryCode code, long kinds);
  QelDataMan::MArticleEnumPtr ExecQuery(QelDataMan::VyxQueryCode code, long kinds) const;

  // ---- files.
  // A document for the file: the theme's document with that path, else (unless asked
  // not to) one of the same content, asking the user; else a new one. Empty when
  // cancelled or failed (type then holds aftCanceled). ".vcf" files become contacts.
  QelDataMan::MArticleExPtr AddFileArticle(const char16_t* path, QelDataMan::MArticleExP folder, long& type);
  QelDataMan::MArticleExPtr AddFileArticle(const char16_t* path, QelDataMan::MArticleExP folder);
  QelDataMan::MArticleExPtr AddFileArticle(const char16_t* path);
  QelDataMan::MArticleExPtr AddFileArticleNoMD5Check(const char16_t* path);
  // A dropped file's contents stored in a free place of the current theme's data
  // folder, then added as AddFileArticle does; empty when it could not be stored.
  QelDataMan::MArticleExPtr AddFileArticleDrop(OleDropTarget::CDropFile& drop, QelDataMan::MArticleExP folder,
                                               long& type);
  // A new full-text collection over the instance (searches its current theme).
  static std::unique_ptr<QelDataMan::MArticleColZD> GetFullTextCol(QelDataMan::MManagerEx& man);
  // The cards of a ".vcf" file as contacts (matching ones reused); the last card's
  // contact, empty for another file or one without cards.
  QelDataMan::MArticleExPtr AddVCard(const char16_t* path, QelDataMan::MArticleExP folder, long type);

  // ---- questions (the instance in use only; false without one or on any error).
  bool IsPossibleShare() const;
  bool IsPossibleFldShare(bool tell) const;
  bool IsPossiblePblOnWeb() const;

  // ---- on hold.
  static void RemoveMLOnHold(QelDataMan::MArticleEx& article, bool force);
  void RemoveMLOnHold(QelDataMan::MArticleEx& article);
  void RemoveMLOnHoldAll(bool force, bool refresh);

 protected:
  // One card as a contact (errors reach the caller).
  QelDataMan::MArticleExPtr AddVCard(const vCard::CVcard& card, QelDataMan::MArticleExP folder, long type);
  // The duplicate dialog: 1 add as new, 5 take the existing, 6 and 7 the same for
  // all further files, IDCANCEL.
  static int AskDuplicate(long type, const CString& path, const CString& title);

  // The formatted text of a string id (at most 5120 characters).
  static CString FormatMessage(int stringId, va_list args);

  long m_themeId;
  mutable QelDataMan::MManagerEx* m_man = nullptr;
  mutable QelDataMan::MManagerExPtr m_own;
};

// A front end whose error reports go to a log file: one line each, the date and time,
// a tab and the text, appended in Windows-1252. A failed write is ignored.
class CVyxManLightFileError : public CVyxManLight {
 public:
  CVyxManLightFileError(const CString& logFile, long themeId) : CVyxManLight(themeId), m_logFile(logFile) {}
  CVyxManLightFileError(const CString& logFile, QelDataMan::MManagerEx& man)
      : CVyxManLight(man), m_logFile(logFile) {}
  using CVyxManLight::CommErrorLog;
  void CommErrorLog(const char16_t* text) const override;

 private:
  CString m_logFile;
};

// A front end that drops its error reports.
class CVyxManLightNoErr : public CVyxManLight {
 public:
  CVyxManLightNoErr() : CVyxManLight(-1L) {}
  void CommErrorLog(int, ...) const override {}
  void CommErrorLog(const char16_t*) const override {}
};
