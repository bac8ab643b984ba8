// Duplicating a document: a copy of its file in the theme's data folder becomes a new
// document with the title, folder, categories and sharing the new-item wizard chose.
#include "client/ArticleCmd.h"
#include "client/ArticleCommands.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/NewArticleInit.h"
#include "kelmirshare/services/PermTool.h"
#include "kelmirshare/services/QuandelClient.h"
#include "kelmirshare/services/SharedStaff.h"

using namespace QelDataMan;

namespace {
// The prefix of a duplicate's proposed title.
constexpr UINT kCopyOfText = 2295;
}  // namespace

long ArticleCmd_DuplicateDocument(long articleId, HWND owner, const MArticleEx* targetFolder, MManagerEx& man) {
  if (articleId <= 0) return 0;
  try {
    MArticleEx source(&man);
    if (!man.GetArticles(queryDocuments)->Read(articleId, source) || source.GetType() != artDocument) return 0;
    // The folder the wizard starts in: a plain target folder (when the user may file
    // into it), else the folder related articles of the source go into.
    long presetFolder = 0;
    if (targetFolder) {
      if (CFolder(const_cast<MArticleEx*>(targetFolder)).GetQuery()->IsEmpty()) {
        if (!PermTool::IsPossibleChgRel(*targetFolder, true)) return 0;
        presetFolder = targetFolder->GetID();
      }
    } else if (MArticleExPtr parent = ArticleRellation::FindParentFolderAddTo(source); parent.get()) {
      presetFolder = parent->GetID();
    }
    const CString proposed = CStringResource(kCopyOfText) + source.GetTitleUser();
    const auto type = static_cast<SendToKelmirWiz::NewItemDlgType>(SendToKelmirWiz::nidDocStates | SendToKelmirWiz::nidTitle |
                                                                  SendToKelmirWiz::nidCopy);
    // The wizard is owned by the owner's top-level window, as any dialog over a pane.
    const HWND top = owner ? ::GetAncestor(owner, GA_ROOT) : nullptr;
    SendToKelmirWiz::CNewArticleInitPtr init =
        presetFolder > 0 ? SendToKelmirWiz::ShowNewItemDlgFolder(top, type, presetFolder, proposed.GetString())
                         : SendToKelmirWiz::ShowNewItemDlg(top, type, proposed.GetString());
    if (!init.get()) return 0;
    MManagerEx& target = init->GetManager();

    // The copy's file: the chosen title with the source's extension, at a free place
    // in the theme's data folder.
    const CString link = source.GetDocLink();
    CFile file(link.GetString());
    const CString extension = file.GetFileExt();
    CString name = init->GetTitle();
    if (!extension.IsEmpty() && name.Right(extension.GetLength()).CompareNoCase(extension) != 0) {
      if (extension[0] != u'.') name += u".";
      name += extension;
    }
    name = CFile::CorrectFileName(name.GetString());
    const CString copyPath = CFile::GetNewFilePos(target.GetCurrentTheme()->GetDataDir().GetString(), name.GetString());
    if (!file.CopyFileW(copyPath.GetString(), true)) return 0;
    CFile(copyPath.GetString()).SetNormalAtrib();

    MArticleEx copy(&target);
    target.GetArticles(queryDocuments)->New(copy);
    copy.SetTitleUser(init->GetTitle());
    copy.SetTextUser(source.GetText());
    copy.SetLinkUser(copyPath);
    copy.Update();
    init->Init(copy);
    copy.ApplyAutoShareNewUnfiled();
    if (copy.GetSharedState() == shrPublished) {
      copy.SetSharedStateUser(shrOnHold);
      copy.Update();
    }
    Quandel::AGRebuildZD(target.GetCurrentThemeID(), copy.GetID());
    const long made = copy.GetID();
    if (target.GetCurrentThemeID() == man.GetCurrentThemeID()) {
      // Opened through the program's own data manager: the wizard's ends with this
      // command, and the opened document stays watched for edits.
      CArticleCmd(&man, made).Open(nullptr, true, false);
      SendRefreshHint(MRefreshHint::Created, made, entArticle, nullptr);
    }
    return made;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return 0;
  }
}

long ArticleCmd_DuplicateDocumentById(long articleId, HWND owner, MManagerEx& man) {
  return ArticleCmd_DuplicateDocument(articleId, owner, nullptr, man);
}
