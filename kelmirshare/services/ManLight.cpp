/*
 * Gives callers a data manager, borrowed or created and logged in on first use, and performs the
 * common jobs on it: running stored queries, releasing documents on hold, and adding files,
 * contacts, links and folders. The adding methods first look for an article that already fits and
 * create one only when there is none, then relate it to the folder if one was given. They catch
 * data manager errors, report them and answer with an empty pointer. Work that needs the manager
 * goes through GetVyxManager, while the permission questions look only at a manager already
 * present.
 */
#include "kelmirshare/services/ManLight.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/TextConvert.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/Paths.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/PathText.h"
#include "platform/text/Codec.h"
#include "platform/text/TextEncoding.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/interchange/VCard.h"
#include "platform/ui/MessageBox.h"
#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"

using namespace QelDataMan;

namespace {

// Formatted messages are cut to one less than this, 5119 characters.
constexpr int kMaxMessageLength = 5120;

// Why a path leads to no file, as a message id: its name holds a backslash, which the
// system's paths read as a folder separator (the file is there under the name as
// written), or it was not UTF-8 text (the path holds replacement characters where
// the name's bytes were, and its folder holds a name that reads so); else the file
// is not there.
int MissingFileMessage(const CString& path) {
  const std::u16string_view text = path.View();
  struct stat st {};
  // The path is converted as it stands, without ToPosixPath, so a backslash remains part of the
  // file name in this test.
  if (text.find(u'\\') != std::u16string_view::npos &&
      ::stat(kel::Utf16ToUtf8(text).c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    return CVyxManLight::kFileNameWithBackslash;
  if (text.find(u'\uFFFD') != std::u16string_view::npos) {
    const std::string posix = kel::ToPosixPath(path);
    // "/a/b" gives the folder "/a/" and the name "b"; a path without a slash is looked for in the
    // current folder.
    const size_t slash = posix.rfind('/');
    const CString name = CString::FromUtf8(posix.substr(slash == std::string::npos ? 0 : slash + 1));
    const std::string folder = slash == std::string::npos ? "." : posix.substr(0, slash + 1);
    if (DIR* dir = ::opendir(folder.c_str())) {
      bool found = false;
      // Both names went through the same decoding, so damaged bytes compare equal as replacement
      // characters. The validity test leaves out a file whose name really contains that character
      // in proper UTF-8.
      while (const dirent* e = ::readdir(dir))
        if (!kel::IsValidUtf8(e->d_name) && CString::FromUtf8(e->d_name) == name) found = true;
      ::closedir(dir);
      if (found) return CVyxManLight::kFileNameNotText;
    }
  }
  return CVyxManLight::kNoSuchFile;
}

// A holder of its own copy of an article of an enumerator.
MArticleExPtr Own(const MArticleEx& article) { return MArticleExPtr(new MArticleEx(article)); }

// Local document properties: the document never travels (0x10024), its file is to
// go to the server (0x10012).
constexpr long kPropNoTransfer = 0x10024;
constexpr long kPropTransferFile = 0x10012;

// The first document of the collection whose path is the path.
MArticleExPtr FindDocumentByPath(const MArticleCol& documents, const CString& path) {
  MArticleEnumPtr found = documents.Find(path, fndDocumPath);
  if (found->MoveNext()) return Own(*found->GetCurrent());
  return MArticleExPtr();
}

// Marks a published document of the local user's master copy for transfer when
// asked (force) or when others may write it.
void MarkForTransfer(MArticleEx& article, bool force) {
  // Even force does not mark a document that must not travel or whose master copy is elsewhere.
  // The value is only put into the article here; the caller has to call Update to store it.
  if (article.GetValueL(kPropNoTransfer, 0) != 0 || article.GetMasterLoc() != mlcLocalUser) return;
  if (force || (article.GetOthersPermission() & prmWrite) != 0) article.PutValue(kPropTransferFile, 1L);
}

}  // namespace

// ---- stored queries

MArticleEnumPtr CVyxManLight::ExecQuery(MManagerEx& man, VyxQueryCode code, long kinds) {
  CQuery query(&man, code, kinds);
  return query.GetEnumerator();
}

MArticleEnumPtr CVyxManLight::ExecQueryTheme(MManagerEx& man, long themeId, VyxQueryCode code, long kinds) {
  CQuery query(&man, code, kinds);
  query.SetTheme(themeId);
  return query.GetEnumerator();
}

long CVyxManLight::ExecQueryCount(MManagerEx& man, VyxQueryCode code, long kinds) {
  CQuery query(&man, code, kinds);
  return query.GetEnumeratorCount();
}

// Although const, this may create the manager and log it in, through GetVyxManager.
MArticleEnumPtr CVyxManLight::ExecQuery(VyxQueryCode code, long kinds) const {
  return ExecQuery(GetVyxManager(), code, kinds);
}

// ---- questions

bool CVyxManLight::IsPossibleShare() const {
  // Asks m_man directly instead of GetVyxManager, so a mere question does not trigger a login;
  // before the manager is loaded the answer is no.
  if (!m_man) return false;
  try {
    MThemeExPtr theme = m_man->GetCurrentTheme();
    return theme.get() && theme->IsPossibleShare();
  } catch (const mySTL::Error&) {
    return false;
  }
}

// The message appears only when the theme itself was asked and refused. A manager not loaded yet,
// or an error, gives a silent no.
bool CVyxManLight::IsPossibleFldShare(bool tell) const {
  if (!m_man) return false;
  try {
    MThemeExPtr theme = m_man->GetCurrentTheme();
    const bool possible = theme.get() && theme->IsPossibleShareFolder();
    if (!possible && tell) ShowInfo(kFoldersNotShared);
    return possible;
  } catch (const mySTL::Error&) {
    return false;
  }
}

bool CVyxManLight::IsPossiblePblOnWeb() const {
  if (!m_man) return false;
  try {
    MRoleExPtr role = m_man->GetCurrentTheme()->GetCurrentRole();
    return role.get() && role->IsPublisher();
  } catch (const mySTL::Error&) {
    return false;
  }
}

// ---- on hold

void CVyxManLight::RemoveMLOnHold(MArticleEx& article, bool force) {
  // An on-hold document whose server copy has changed is left as it is: the early return skips
  // both the transfer mark and Update. Articles that are not on hold go straight on to the marking
  // below.
  if (article.GetSharedState() == shrOnHold && article.GetType() == artDocument) {
    if (article.GetMasterLoc() == mlcLocalUser && (CDocument(&article).GetState(dcsServerChanged) & dcsServerChanged)) {
      ShowInfo(kServerCopyChanged, article.GetTitle().GetString());
      return;
    }
    article.SetSharedStateUser(shrPublished);
  }
  MarkForTransfer(article, force);
  article.Update();
}

// Takes force from the theme's setting 34: any value but zero marks the document for transfer even
// if others may not write it.
void CVyxManLight::RemoveMLOnHold(MArticleEx& article) {
  MManagerEx& man = GetVyxManager();
  RemoveMLOnHold(article, man.GetCurrentTheme()->GetSettingL(34) != 0);
}

// Works in two passes: first the documents on hold, then, unless the theme is suspended, those of
// the current theme whose master needs releasing. With refresh set, a single hint covering both
// passes is sent at the end instead of one per document.
void CVyxManLight::RemoveMLOnHoldAll(bool force, bool refresh) {
  CWaitCursorScope wait;
  MManagerEx& man = GetVyxManager();
  MRefreshHint hint(MRefreshHint::Changed, -1, entArticle);
  auto collect = [&](MArticleEx& article) {
    if (!refresh) return;
    const LONG id = static_cast<LONG>(article.GetID());
    // Both passes can meet the same document, so an id already listed is not added again.
    if (std::find(hint.ids.begin(), hint.ids.end(), id) == hint.ids.end()) hint.ids.push_back(id);
  };
  for (MArticleEnumPtr onHold = ExecQuery(man, qcdOnHold, queryDocuments); onHold->MoveNext();) {
    RemoveMLOnHold(*onHold->GetCurrent(), force);
    collect(*onHold->GetCurrent());
  }
  MThemeExPtr theme = man.GetCurrentTheme();
  if ((theme->GetFlags() & gfSuspend) == 0) {
    const VyxQueryCode code = theme->IsMobilitySync() ? qcdMasterNeedReleaseMobTheme : qcdMasterNeedRelease;
    for (MArticleEnumPtr release = ExecQueryTheme(man, theme->GetThemeID(), code, queryDocuments); release->MoveNext();) {
      RemoveMLOnHold(*release->GetCurrent(), force);
      collect(*release->GetCurrent());
    }
  }
  // The hint lives on this stack while the host's window handles it (wParam 0: not
  // the receiver's to free).
  if (refresh) KelmirShare::SendMessageQelShareMainWnd(kMsgRefreshHint, 0, reinterpret_cast<LPARAM>(&hint));
}

// ---- files

MArticleExPtr CVyxManLight::AddFileArticle(const char16_t* path, MArticleExP folder) {
  // The result flags end in this local variable, so callers of this form see a cancel and a
  // failure alike, as an empty pointer.
  long type = 0;
  return AddFileArticle(path, folder, type);
}

MArticleExPtr CVyxManLight::AddFileArticle(const char16_t* path) { return AddFileArticle(path, MArticleExP()); }

// Skips the search for a document with the same content; a document already stored under the same
// path is still found and reused.
MArticleExPtr CVyxManLight::AddFileArticleNoMD5Check(const char16_t* path) {
  long type = aftNoMD5Check;
  return AddFileArticle(path, MArticleExP(), type);
}

// Turns the dialog's answer into the codes AddFileArticle switches on: 1 adds the file as new, 5
// takes the existing document, and 6 and 7 are the same two choices for all further files. For
// example, button 5 with the box ticked gives 7. For a single file there is no box, and anything
// but OK counts as cancel.
int CVyxManLight::AskDuplicate(long type, const CString& path, const CString& title) {
  kel::ui::WarningDialog dialog;
  dialog.owner = kel::ui::GetMessageBoxService().ActiveWindow();
  dialog.templateId = kDuplicateDialog;
  dialog.text = (path + u"\n" + title).Str();
  dialog.icon = MB_ICONWARNING;
  const bool several = (type & aftMultiple) != 0;
  dialog.buttons = several ? std::vector<kel::ui::DialogButton>{{IDOK, 0}, {5, 0}, {IDCANCEL, 0}}
                           : std::vector<kel::ui::DialogButton>{{IDOK, 0}, {1375, 0}};
  dialog.defaultButton = IDOK;
  dialog.showCheckBox = several;
  const kel::ui::WarningAnswer answer = kel::ui::GetMessageBoxService().ShowWarning(dialog);
  const bool forAll = several && answer.checked;
  switch (answer.button) {
    case IDOK:
      return forAll ? 6 : 1;
    case 5:
      return several ? (forAll ? 7 : 5) : IDCANCEL;
    default:
      return IDCANCEL;
  }
}

// Finds or creates the document for a path: by path, then by UNC path, then by content, and only
// then as a new article. The type argument goes both ways: it brings the options and takes back
// the cancel and failure flags as well as an "all" answer. A caller adding several files should
// pass the same variable on, so that the user is not asked again.
MArticleExPtr CVyxManLight::AddFileArticle(const char16_t* path, MArticleExP folder, long& type) {
  // The flags are passed by value here, so a failed card import does not mark them. A .vcf file
  // that yields no contact goes on to be added as an ordinary document.
  MArticleExPtr vcard = AddVCard(path, folder, type);
  if (vcard.get()) return vcard;
  try {
    MManagerEx& man = GetVyxManager();
    CString filePath(path ? path : u"");
    MArticleColPtr documents = man.GetArticles(queryDocuments);
    MArticleExPtr article = FindDocumentByPath(*documents, filePath);
    if (!article.get()) {
      // The same file may be stored under its network name, so that spelling is tried before the
      // file counts as unknown.
      const CString unc = GetUNCFromLocalPath(filePath);
      if (!unc.IsEmpty() && unc.CompareNoCase(filePath) != 0) article = FindDocumentByPath(*documents, unc);
    }
    if (!article.get()) {
      // A new document must point at a file that is there: a path that leads nowhere
      // (a name mangled on its way, a file gone meanwhile) is refused, not stored; so
      // is anything but a regular file of data (a pipe, on which every reader, the
      // search for the same content first, would wait; a device; a file of /proc,
      // whose size says nothing of what it gives).
      const std::string posix = kel::ToPosixPath(filePath);
      struct stat st {};
      if (::stat(posix.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        CommErrorLog(MissingFileMessage(filePath), filePath.GetString());
        type |= aftCanceled | aftFailed;
        return MArticleExPtr();
      }
      if (!kel::IsRegularDataFile(posix)) {
        CommErrorLog(kNotRegularFile, filePath.GetString());
        type |= aftCanceled | aftFailed;
        return MArticleExPtr();
      }
    }
    MThemeExPtr theme = man.GetCurrentTheme();
    if (article.get() && !(type & aftQuiet)) ShowInfo(kAlreadyDocument, filePath.GetString(), theme->Name.GetString());
    // The content search is left out when the path already matched, when the caller or an earlier
    // answer ruled it out, or in a local theme.
    if (!article.get() && !(type & (aftNoMD5Check | aftAllAsNew)) && !(theme->Type & stLocal)) {
      for (MArticleEnumPtr same = documents->Find(filePath, fndDocIdentity); same->MoveNext();) {
        MArticleEx* candidate = same->GetCurrent();
        const short hidden = candidate->GetHidden();
        // Candidates in other hidden states are passed over, so the user is not offered them as
        // the existing document.
        if (hidden != hdnNon && hidden != hdnHidden && hidden != hdnVersion) continue;
        if (type & aftAllExisting) {
          article = Own(*candidate);
          break;
        }
        switch (AskDuplicate(type, filePath, candidate->GetTitle())) {
          case IDCANCEL:
            // A cancel by the user sets aftCanceled alone; errors set aftFailed as well, which
            // lets the caller tell them apart.
            type |= aftCanceled;
            return MArticleExPtr();
          case 5:
            article = Own(*candidate);
            break;
          case 7:
            type |= aftAllExisting;
            article = Own(*candidate);
            break;
          case 6:
            type |= aftAllAsNew;
            break;
          default:
            break;
        }
        // The breaks above leave only the switch. This one ends the loop after the first suitable
        // candidate, so there is at most one question per file; with article still empty, the file
        // becomes a new document.
        break;
      }
    }
    if (article.get()) {
      // Adding a file again brings its hidden document back into view, provided the user has some
      // permission on it.
      if (article->GetHidden() == hdnHidden && article->GetUserPermission(0) != prmEmpty) {
        article->SetHidden(hdnNon);
        article->Update();
      }
      if (type & aftUsedNow) {
        article->SetUsedNow();
        article->Update();
      }
    } else {
      article = documents->New();
      CFile file(filePath);
      const CString source = filePath;
      // A file on a removable medium or in the temporary folder may vanish, so it is copied into
      // the theme even if the caller asked for neither a move nor a copy.
      const bool fromOutside = !(type & (aftMove | aftCopy)) && (file.IsRemoveable() || file.IsInTmpFldr());
      if ((type & (aftMove | aftCopy)) || fromOutside) {
        // The link changes to the copy only if copying succeeded, and the source of a move is
        // deleted only then. If it failed, the document links to the original path.
        if (file.CopyFilePathNewSlot(theme->GetDataDir(), true)) {
          filePath = file.GetPath();
          if (type & aftMove) CFile(source).DeleteFileW();
        }
        if (fromOutside && !(type & aftQuiet)) ShowWarning(kCopiedIntoTheme, MB_OK, false, 100, IDOK);
      }
      // Title and link both come from the final path, so after a copy they describe the copied
      // file.
      article->SetTitleUser(CFile(filePath).GetNameWithouPath());
      article->SetLinkUser(filePath);
      if (type & aftUsedNow) article->SetUsedNow();
      article->Update();
    }
    if (folder != 0) {
      CQueryPtr query = folder->GetRelations(queryDocuments);
      MArticleCol(&man, query.get()).Add(*article);
      // This applies to found and new documents alike. Unlike MarkForTransfer it also marks when
      // the theme syncs mobility, even if others have no write permission. The article was already
      // stored above, hence the further Update.
      if (article->GetSharedState() == shrPublished && article->GetValueL(kPropNoTransfer, 0) == 0 &&
          article->GetMasterLoc() == mlcLocalUser &&
          (theme->IsMobilitySync() || (article->GetOthersPermission() & prmWrite) != 0)) {
        article->PutValue(kPropTransferFile, 1L);
        article->Update();
      }
    }
    return article;
  } catch (const mySTL::Error& e) {
    CommErrorLog(e.GetText().GetString());
    type |= aftCanceled | aftFailed;
    return MArticleExPtr();
  }
}

// A contact is reused only if its title matches exactly and its stored card text equals the parsed
// original. The same name with, say, another phone number therefore becomes a second contact.
MArticleExPtr CVyxManLight::AddVCard(const vCard::CVcard& card, MArticleExP folder, long type) {
  MManagerEx& man = GetVyxManager();
  MArticleColPtr contacts = man.GetArticles(queryContacts);
  MArticleExPtr contact;
  for (MArticleEnumPtr found = contacts->Find(card.Title(), fndTitle | fndEqualExactly); found->MoveNext();) {
    MArticleEx* candidate = found->GetCurrent();
    if (CContact(candidate).GetVCard() != card.GetOriginalParsed()) continue;
    contact = Own(*candidate);
    if (type & aftUsedNow) {
      contact->SetUsedNow();
      contact->Update();
    }
    break;
  }
  if (!contact.get()) {
    contact = contacts->New();
    contact->SetTitleUser(card.Title());
    const CString note = card.Note();
    // The note is plain text while the article's text is stored as HTML, so it is converted first.
    contact->SetTextUser(CString(static_cast<const char16_t*>(CPlainTextToHtml(note))));
    CContact(contact.get()).SetUserVCard(card.GetOriginalParsed());
    if (type & aftUsedNow) contact->SetUsedNow();
    contact->Update();
  }
  if (folder != 0) {
    CQueryPtr query = folder->GetRelations(queryContacts);
    MArticleCol(&man, query.get()).Add(*contact);
  }
  return contact;
}

// Anything without the extension .vcf, in upper or lower case, gives an empty pointer at once.
// Every card in the file is added and the last contact is returned; a file without cards gives
// none. If one card fails, those before it remain stored.
MArticleExPtr CVyxManLight::AddVCard(const char16_t* path, MArticleExP folder, long type) {
  if (CFile(path).GetFileExt().CompareNoCase(u".vcf") != 0) return MArticleExPtr();
  try {
    const vCard::CVcards cards(path);
    MArticleExPtr last;
    for (const vCard::CVcard& card : cards) last = AddVCard(card, folder, type);
    return last;
  } catch (const mySTL::Error& e) {
    CommErrorLog(e.GetText().GetString());
    return MArticleExPtr();
  }
}

// The manager is borrowed: m_own stays empty, so the caller must keep it alive for as long as this
// object uses it.
CVyxManLight::CVyxManLight(MManagerEx& man) : m_themeId(0), m_man(&man) {}

// Nothing is created or logged in here; that waits for the first call of LoadManager.
CVyxManLight::CVyxManLight(long themeId) : m_themeId(themeId) {}

CVyxManLight::CVyxManLight(const CVyxManLight& other)
    : m_themeId(other.m_themeId), m_man(other.m_man), m_own(other.m_own) {}

CVyxManLight& CVyxManLight::operator=(const CVyxManLight& other) {
  // Without this test, assigning an object to itself would clear its own m_man below.
  if (this == &other) return *this;
  m_own = other.m_own;  // the source's own instance moves here
  m_man = other.m_man;
  // The source is left without a manager; if used again, it creates a new one and logs in to its
  // own m_themeId.
  other.m_man = nullptr;
  return *this;
}

CVyxManLight::~CVyxManLight() = default;

CString CVyxManLight::FormatMessage(int stringId, va_list args) {
  CString text;
  text.FormatV(CStringResource(stringId), args);
  if (text.GetLength() > kMaxMessageLength - 1) text = text.Left(kMaxMessageLength - 1);
  return text;
}

// The arguments must fit the placeholders of the string resource. Callers pass GetString() rather
// than a CString, since the text travels through a variable argument list.
void CVyxManLight::CommErrorLog(int stringId, ...) const {
  va_list args;
  va_start(args, stringId);
  const CString text = FormatMessage(stringId, args);
  va_end(args);
  CommErrorLog(text.GetString());
}

void CVyxManLight::CommErrorLog(const char16_t* text) const { ShowInfo(text); }

// Does nothing once a manager is set. A theme id of -1 asks for a manager without a login.
void CVyxManLight::LoadManager() const {
  if (m_man) return;
  m_own.Free();
  m_own = MManagerExPtr(new MManagerEx());
  m_man = m_own.get();
  if (m_themeId == -1) return;
  try {
    m_man->Login(m_themeId, false);
  } catch (const mySTL::Error& e) {
    // A failed login is reported, but the manager stays set. Later calls therefore neither throw
    // nor try again, and callers may get a manager that is not logged in.
    CommErrorLog(kLoginFailed, static_cast<int>(m_themeId), e.GetText().GetString());
  }
}

MManagerEx& CVyxManLight::GetVyxManager() const {
  LoadManager();
  if (!m_man) mySTL::ThrowNotInitialized();
  return *m_man;
}

// Takes over the theme id alone, not the manager; if man is not logged in to a theme, the id stays
// as it was.
void CVyxManLight::Copy(MManagerEx& man) {
  if (man.IsLoggedToTheme()) m_themeId = man.GetCurrentThemeID();
}

void CVyxManLight::Login(long themeId) {
  // Loading may itself log in to the stored theme. An object built for theme 5 and asked for 7
  // first logs in to 5 and then to 7; asked for 5, it is finished after this call.
  LoadManager();
  if (!m_man || themeId == m_themeId) return;
  try {
    m_man->Login(themeId, false);
    // Set only after success, so a failed attempt can be repeated with the same id.
    m_themeId = themeId;
  } catch (const mySTL::Error& e) {
    CommErrorLog(kLoginFailed, static_cast<int>(themeId), e.GetText().GetString());
  }
}

void CVyxManLight::LogOut() {
  if (!m_man) return;
  try {
    m_man->Logout(ltFullClose);
    // The manager object is kept for a later Login. With the id back at 0, logging in to the theme
    // just left is no longer taken for a repetition.
    m_themeId = 0;
  } catch (const mySTL::Error& e) {
    CommErrorLog(kLogoutFailed, e.GetText().GetString());
  }
}

// An article with the same address, compared without regard to case, is marked as used and
// returned with its old title; the title argument serves new articles only. Errors are shown
// through ShowInfo instead of CommErrorLog.
MArticleExPtr CVyxManLight::AddURL(const char16_t* title, const char16_t* url, MArticleExP folder, bool) {
  try {
    MManagerEx& man = GetVyxManager();
    // The candidates: the folder's URL articles, else the unfiled ones.
    CQueryPtr query;
    if (folder != 0) {
      query = folder->GetRelations(queryUrls);
    } else {
      query = CQueryPtr(new CQuery(&man, qcdUnfiled, queryUrls));
    }
    MArticleCol candidates(&man, query.get());
    MArticleEnumPtr found = candidates.GetEnumerator();
    while (found->MoveNext()) {
      MArticleEx* article = found->GetCurrent();
      if (CURL(article).GetURL().CompareNoCase(url ? url : u"") != 0) continue;
      article->SetUsedNow();
      article->Update();
      return Own(*article);
    }
    MArticleExPtr article = man.GetArticles(queryUrls)->New();
    CURL(article.get()).SetURL(url ? url : u"");
    article->SetTitleUser(title);
    article->SetUsedNow();
    article->Update();
    // Without a folder the candidates are merely the query for unfiled links, so there is nothing
    // to add the new article to.
    if (folder != 0) candidates.Add(*article);
    return article;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return MArticleExPtr();
  }
}

MArticleExPtr CVyxManLight::AddURL(const char16_t* title, const char16_t* url, bool reuse) {
  return AddURL(title, url, MArticleExP(), reuse);
}

MArticleExPtr CVyxManLight::AddFolder(const char16_t* name, MArticleExP parent) {
  try {
    MManagerEx& man = GetVyxManager();
    // The candidates: the parent's subfolders, else every folder of the theme.
    MArticleColPtr folders;
    if (parent != 0) {
      CQueryPtr query = parent->GetRelations(queryFolders);
      folders = MArticleColPtr(new MArticleCol(&man, query.get()));
    } else {
      folders = man.GetArticles(queryFolders);
    }
    const CString title(name ? name : u"");
    MArticleEnumPtr found = folders->Find(title, fndTitle | fndEqualExactly);
    while (found->MoveNext()) {
      MArticleEx* folder = found->GetCurrent();
      const CFolder facade(folder);
      // The title alone is not enough: the folder must lie directly under the parent, or at the
      // root when none was given. A folder "Plans" inside another one does not stop a root folder
      // "Plans" from being created.
      if (parent != 0 ? facade.GetParentID() == parent->ArtID : facade.IsRoot()) return Own(*folder);
    }
    MArticleExPtr folder = folders->New();
    folder->SetTitleUser(title);
    folder->Update();
    // For a given parent this collection is its subfolder relation, so adding the stored folder is
    // what places it there.
    folders->Add(*folder);
    return folder;
  } catch (const mySTL::Error& e) {
    CommErrorLog(e.GetText().GetString());
    return MArticleExPtr();
  }
}

MArticleExPtr CVyxManLight::AddFolder(const char16_t* name) { return AddFolder(name, MArticleExP()); }

// Appends one line per message, with time, tab and text, in the ANSI encoding. An empty log path
// or a file that cannot be opened drops the message silently, so logging does not disturb the work
// that failed. A newly created log is readable and writable by its owner only.
void CVyxManLightFileError::CommErrorLog(const char16_t* text) const {
  const std::string path = kel::ToPosixPath(m_logFile);
  if (path.empty()) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const CString line = CDateTime().Format() + u"\t" + CString(text ? text : u"") + u"\n";
  const std::string bytes = kel::Utf16ToAnsi(line.View());
  kel::WriteAll(fd, bytes.data(), bytes.size());
  ::close(fd);
}
