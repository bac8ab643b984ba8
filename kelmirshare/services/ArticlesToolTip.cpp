/*
 * Composes descriptions of articles from their fields, resource texts and relations. GetGeneralTip
 * covers the most ground: it hands events over to GetEventTip, takes document details from
 * GetDocGenTip, and adds lines on sharing, origin, holders, relations and categories. CLines joins
 * the pieces and drops empty ones, so a helper with nothing to show simply returns an empty text.
 * Builders that declare their CLines outside the try block can still return what was gathered
 * before a data-manager error.
 */
#include "kelmirshare/services/ArticlesToolTip.h"

#include <vector>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/PermTool.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/shell/ShellInfo.h"

using namespace QelDataMan;

namespace ArticlesToolTip {

namespace {

// The kList numbers name resource arrays read by position and the kStr numbers single texts.
// Entries of the arrays must keep their places, because the code below picks them by fixed index.
constexpr int kListLabels = 2107;
constexpr int kListSharing = 2106;
constexpr int kListCategories = 34237;
constexpr int kStrTitle = 2011;
constexpr int kStrLocation = 2181;
constexpr int kStrParticipants = 2194;
constexpr int kStrAllDay = 2283;
constexpr int kStrNotEditable = 2067;
constexpr int kStrShortcut = 2275;

CString Label(size_t item) {
  // Loaded at the first call and kept for the life of the process, so the texts do not follow a
  // later change of resources.
  static const CStringResArray labels(kListLabels);
  return labels[item];
}

CString Sharing(size_t item) {
  static const CStringResArray states(kListSharing);
  return states[item];
}

// Non-empty entries joined by the separator.
class CLines {
 public:
  explicit CLines(const char16_t* separator) : m_separator(separator) {}
  // An empty text adds no separator either: "a", "" and "b" joined by ", " give "a, b".
  void Add(const CString& text) {
    if (text.IsEmpty()) return;
    if (!m_text.IsEmpty()) m_text += m_separator;
    m_text += text;
  }
  const CString& Text() const { return m_text; }

 private:
  // Only the pointer is kept, so the separator has to outlive the object; the callers here pass
  // literals.
  const char16_t* m_separator;
  CString m_text;
};

// Runs the enumerator to its end, so a second pass over the same articles needs a fresh one. A
// null keep takes all the titles.
CString Titles(MArticleEnum& articles, bool (*keep)(const MArticleEx&)) {
  CLines names(u", ");
  while (articles.MoveNext())
    if (!keep || keep(*articles.GetCurrent())) names.Add(articles.GetCurrent()->GetTitle());
  return names.Text();
}

// Returns an empty text when the modification info or the creator's role is missing, which the
// callers' CLines then leaves out.
CString CreatorName(const MArticleEx& article) {
  MModInfoExPtr info = article.GetModifyInfo();
  if (!info.get()) return CString();
  MRoleExPtr role = info->GetCreatorRole();
  return role.get() ? role->GetName() : CString();
}

CString NoSeconds(double date) { return CDateTime(date).FormatWithoutSec(); }

bool IsFolder(const MArticleEx& a) { return a.GetType() == artFolder; }
bool IsNotFolder(const MArticleEx& a) { return a.GetType() != artFolder; }

}  // namespace

CString GetArtTypeTip(long type) {
  switch (type) {
    case artTask:
      return CStringResource(2024);
    case artEvent:
      return CStringResource(2025);
    case artURL:
      return CStringResource(2026);
    case artDocument:
      return CStringResource(2027);
    case artEmail:
      return CStringResource(2042);
    case artContact:
      return CStringResource(2043);
    case artComment:
      return CStringResource(2045);
    case artFolder:
      return CStringResource(2046);
    case artVOX:
      return CStringResource(2098);
    case artMember:
      return CStringResource(2105);
    case 28:
      return CStringResource(2246);
    // Both business kinds read one resource array, at places 0 and 2.
    case artBusinessTicket:
      return CStringResArray(2196)[0];
    case artBusinessCase:
      return CStringResArray(2196)[2];
    default:
      return CString();
  }
}

CString GetToolTip(MArticleEx& article) {
  // A comment shows its text alone, since its title can be made from that same text, as the
  // Outlook note reader does.
  CString tip = article.GetType() == artComment ? CString() : article.GetTitle();
  const CString text = article.GetTextTransformed(tetPlainText);
  if (!text.IsEmpty()) {
    // The break goes in only between two non-empty parts, so a tip without a title does not start
    // with an empty line. Here it is CR LF, not the single line feed of the other builders.
    if (!tip.IsEmpty()) tip += u"\r\n";
    tip += text;
  }
  return tip;
}

CString GetEventTip(MArticleEx& article) {
  CLines lines(u"\n");
  try {
    lines.Add(GetArtTypeTip(article.GetType()));
    lines.Add(CStringResource(kStrTitle) + u": " + article.GetTitle());
    QelDataMan::CEvent event(&article);
    const CString location = event.GetLocation();
    if (!location.IsEmpty()) lines.Add(CStringResource(kStrLocation) + u": " + location);
    CString time = NoSeconds(event.GetStartTime());
    // An all-day event shows its start and the all-day text, and its end is left out; others show
    // start and end joined by a dash.
    if (event.IsAllDay())
      time += CString(u", ") + CStringResource(kStrAllDay);
    else
      time += CString(u" - ") + NoSeconds(event.GetEndTime());
    lines.Add(time);
    CQueryPtr query = article.GetRelations(queryMembers | queryContacts);
    MArticleCol participants(article.GetPMan(), query.get());
    MArticleEnumPtr e = participants.GetEnumerator();
    // The line appears even when nobody is related, because the label keeps it from being empty.
    lines.Add(CStringResource(kStrParticipants) + u": " + Titles(*e, nullptr));
  } catch (const mySTL::Error&) {
    LogCaughtError("tooltip: describing an event");
  }
  return lines.Text();
}

CString GetDocGenTip(MArticleEx& article) {
  CLines first(u", "), second(u", ");
  try {
    CDocument doc(&article);
    const CString link = doc.GetLink();
    // The name stands in when there is no link, so the type can still be found from the extension.
    const CString shellPath = link.IsEmpty() ? doc.GetDocName() : link;
    SHFILEINFOW info{};
    // SHGFI_USEFILEATTRIBUTES makes the shell go by the name alone without touching the disk, so
    // the type is found even for a document whose file is not on this machine.
    if (SHGetFileInfoW(shellPath, 0, &info, sizeof info, SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES)) {
      CString typeName(info.szTypeName);
      if (typeName.IsEmpty()) {
        // Without a type name from the shell the extension serves instead: ".abc" gives "ABC
        // File". With no extension either, the type is left out.
        CString ext = CFile(shellPath).GetFileExt();
        if (!ext.IsEmpty()) typeName = ext.Mid(1).MakeUpper() + u" File";
      }
      first.Add(typeName);
    }
    const bool exists = (doc.GetState(dcsExists) & dcsExists) != 0;
    if (exists) {
      first.Add(CFile(link).GetFileSizeCaption());
      first.Add(NoSeconds(doc.GetDate()));
    } else {
      // With no local file to measure, the size recorded with the document is used, and a negative
      // one is shown as 0.
      first.Add(CFile::GetFileSizeCaption(static_cast<ULONGLONG>(std::max(0L, doc.GetSize()))));
    }
    first.Add(CreatorName(article));
    if (!exists) second.Add(Label(4));
    if (doc.IsOrdered()) second.Add(Label(5));
    if (article.SyncNeed()) second.Add(Label(3));
    if (article.GetSharedState() == shrOnHold) second.Add(Sharing(article.GetMasterLoc() == mlcLocalUser ? 4 : 6));
    MCategoryColPtr states = article.GetCategories(ctyDocStates);
    for (MCategoryEnumPtr e = states->GetEnum(); e->MoveNext();) second.Add(e->GetCurrent()->GetName());
  } catch (const mySTL::Error&) {
    LogCaughtError("tooltip: describing a document");
  }
  CString tip = first.Text();
  // States go on a second line, and the break is added only when there are some, so the tip has no
  // empty last line.
  if (!second.Text().IsEmpty()) tip += CString(u"\n") + second.Text();
  return tip;
}

CString GetOriginalTip(MArticleEx& article) {
  // Ownership is tested first, so the permission check runs only for articles whose master is not
  // the local user.
  if (article.GetMasterLoc() == mlcLocalUser) return Label(6);
  return PermTool::IsEditPossible(article) ? Label(7) : CString(CStringResource(kStrNotEditable));
}

CString GetPublishTip(MArticleEx& article) {
  switch (article.GetSharedType()) {
    case shrGroup:
      try {
        MRoleExPtr themeRole = article.GetThemeEx()->GetThemeRole();
        MPermissionEnumPtr rows = article.GetPermissions()->GetEnumerator();
        // Text 5 needs a theme role that appears among the article's permissions. Without such a
        // role the search is skipped and text 1 is used.
        return Sharing(themeRole.get() && rows->FindByRoleID(themeRole->GetRoleID()) ? 5 : 1);
      } catch (const mySTL::Error&) {
        return Sharing(0);
      }
    case shrGlobal:
      return Sharing(2);
    case shrMobility:
      return Sharing(3);
    default:
      return Sharing(0);
  }
}

CString GetPublishDetailedTip(MArticleEx& article) {
  // A private article is answered before its permissions are read.
  if (article.GetSharedType() == shrPrivate) return Sharing(0);
  CString tip = GetPublishTip(article);
  try {
    CLines roles(u", ");
    for (MPermissionEnumPtr rows = article.GetPermissions()->GetEnumerator(); rows->MoveNext();) {
      MRoleExPtr role = rows->GetCurrent()->GetRole();
      if (role.get()) roles.Add(role->GetName());
    }
    // Appended only once the whole list is read. An error halfway drops the names gathered so far,
    // and the tip keeps just the kind of sharing.
    tip += CString(u"\n") + roles.Text();
  } catch (const mySTL::Error&) {
    LogCaughtError("tooltip: listing the sharing roles");
  }
  return tip;
}

CString GetCategoriesTip(MArticleEx& article) {
  try {
    CLines names(u", ");
    for (MCategoryEnumPtr e = article.GetCategories(0)->GetEnum(); e->MoveNext();) names.Add(e->GetCurrent()->GetName());
    if (names.Text().IsEmpty()) return CString();
    return CStringResArray(kListCategories)[1] + u": " + names.Text();
  } catch (const mySTL::Error&) {
    // An empty text on error costs GetGeneralTip only this one line.
    return CString();
  }
}

CString GetGeneralTip(MArticleEx& article, long type) {
  // Events leave before type is looked at, so ttWithTitle changes nothing for them; their tip has
  // a title line anyway.
  if (article.GetType() == artEvent) return GetEventTip(article);
  CLines lines(u"\n");
  try {
    if (type & ttWithTitle) lines.Add(article.GetTitle());
    if (article.GetType() == artDocument) {
      lines.Add(GetDocGenTip(article));
    } else {
      CString typeTip = GetArtTypeTip(article.GetType());
      if (KelmirSharedStaff::Article_IsShortcut(article)) typeTip += CString(u", ") + CStringResource(kStrShortcut);
      lines.Add(typeTip);
      CLines changed(u", ");
      MModInfoExPtr info = article.GetModifyInfo();
      if (info.get()) changed.Add(NoSeconds(info->GetDateUpdate()));
      changed.Add(CreatorName(article));
      lines.Add(changed.Text());
      // GetDocGenTip already shows this state for documents, so it is added here for the other
      // kinds only.
      if (article.SyncNeed()) lines.Add(Label(3));
    }
    lines.Add(GetPublishTip(article));
    lines.Add(GetOriginalTip(article));
    const bool folder = article.GetType() == artFolder;
    {
      // One query serves both holder lines, each with its own enumerator because Titles runs to
      // the end. Folders holding the article come under label 0 and other holders under label 1;
      // when the article is itself a folder, the second list and the related articles below are
      // left out.
      MArticleColPtr holders = ArticleRellation::GetRelation(article, qcdParents);
      MArticleEnumPtr inFolders = holders->GetEnumerator();
      const CString folders = Titles(*inFolders, IsFolder);
      if (!folders.IsEmpty()) lines.Add(Label(0) + u" " + folders);
      if (!folder) {
        MArticleEnumPtr others = holders->GetEnumerator();
        const CString otherHolders = Titles(*others, IsNotFolder);
        if (!otherHolders.IsEmpty()) lines.Add(Label(1) + u" " + otherHolders);
      }
    }
    if (!folder) {
      MArticleEnumPtr related = ArticleRellation::GetRelation(article, queryAll)->GetEnumerator();
      const CString relatedTitles = Titles(*related, nullptr);
      if (!relatedTitles.IsEmpty()) lines.Add(Label(2) + u" " + relatedTitles);
    }
    lines.Add(GetCategoriesTip(article));
  } catch (const mySTL::Error&) {
    LogCaughtError("tooltip: listing the article's folders and relations");
  }
  return lines.Text();
}

}  // namespace ArticlesToolTip
