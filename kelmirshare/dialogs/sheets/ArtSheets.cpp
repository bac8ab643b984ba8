/*
 * Assembles the property sheet of each article type from its pages. A constructor only passes on
 * the title and picks the icon; the pages are made in InitPages, where the order of the AppendPage
 * calls is the order of the tabs. Each type's override adds its own pages and then calls the base
 * version. The folder sheet also decides there whether the inbox page belongs to it.
 */
#include "kelmirshare/dialogs/sheets/ArtSheets.h"

#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/sheets/DocumentPage.h"
#include "kelmirshare/dialogs/sheets/FolderPages.h"
#include "kelmirshare/dialogs/sheets/PresentPages.h"
#include "kelmirshare/dialogs/sheets/TypePages.h"

using namespace QelDataMan;

MArtPropertyBase::MArtPropertyBase(MManagerEx& man, MArticleEx& article, long titleId, MArticleCol* col)
    : MProperty(man, article, titleId, col) {}

void MArtPropertyBase::SetListIcon(int index) {
  // ImageList_GetIcon makes a new icon that the caller has to destroy. m_icon takes it over, and
  // it must live as long as the sheet uses the handle.
  m_icon = ImageList_GetIcon(KelmirGUIPrimitives::GetImlListView().GetHandle(), index, ILD_NORMAL);
  SetIcon(static_cast<HICON>(m_icon));
}

void MArtPropertyBase::InitPages() {
  AppendPage(std::make_unique<MArtPresentPropsPage>(m_article));
  if (MTrackingPropsPage::IsNeedShowed(m_article)) AppendPage(std::make_unique<MTrackingPropsPage>(m_article));
}

MEditTask::MEditTask(MManagerEx& man, MArticleEx& article) : MArtPropertyBase(man, article, 2007) { SetListIcon(0); }

void MEditTask::InitPages() {
  AppendPage(std::make_unique<MEditTaskPage>(m_article, m_col));
  MArtPropertyBase::InitPages();
}

MEditComment::MEditComment(MManagerEx& man, MArticleEx& article) : MArtPropertyBase(man, article, 2008) {
  SetListIcon(17);
}

void MEditComment::InitPages() {
  AppendPage(std::make_unique<MEditCommentPage>(m_article, nullptr));
  MArtPropertyBase::InitPages();
}

MEditEvent::MEditEvent(MManagerEx& man, MArticleEx& article) : MArtPropertyBase(man, article, 2018) { SetListIcon(1); }

void MEditEvent::InitPages() {
  AppendPage(std::make_unique<MEditEventPage>(m_article, m_col));
  MArtPropertyBase::InitPages();
}

MEditURL::MEditURL(MManagerEx& man, MArticleEx& article) : MArtPropertyBase(man, article, 2021) { SetListIcon(4); }

void MEditURL::InitPages() {
  AppendPage(std::make_unique<MEditUrlPage>(m_article, m_col));
  MArtPropertyBase::InitPages();
}

MEditFolder::MEditFolder(MManagerEx& man, MArticleEx& article, MArticleCol* col)
    : MArtPropertyBase(man, article, 2006, col) {
  SetListIcon(2);
}

bool MEditFolder::IsInboxQualified(MManagerEx& man, MArticleEx& folder) {
  try {
    // An unsaved or unpublished folder is turned down here, before anything further is read.
    if (folder.GetID() <= 0 || folder.GetSharedState() != shrPublished) return false;
    MModInfoEx info(folder.GetPMan());
    if (!folder.GetModifyInfo(info)) return false;
    MThemeExPtr theme = man.GetCurrentTheme();
    // The creator is stored as a role ID, so it is compared with the user's role in the current
    // theme.
    if (theme->GetCurrentRoleID() != info.GetCreator()) return false;
    CQuery query(folder.GetPMan());
    CFolder(&folder).GetQuery(query);
    // All three parts must be empty: a folder with code 0 and type 0 but an XML query is still a
    // search folder and gets no inbox page.
    return query.GetCode() == 0 && query.GetArtType() == 0 && query.GetXMLQuery().IsEmpty();
  } catch (const mySTL::Error&) {
    return false;
  }
}

void MEditFolder::InitPages() {
  auto general = std::make_unique<MEditFolderPage>(m_article, m_col);
  // Has to be set before the next line, as general is null once it has been moved into the sheet.
  general->SetLinked(false);
  AppendPage(std::move(general));
  AppendPage(std::make_unique<MEditFolderViewPage>(m_article));
  if (IsInboxQualified(m_man, m_article)) AppendPage(std::make_unique<MEditInboxPage>(m_article));
  MArtPropertyBase::InitPages();
}

MEditDocument::MEditDocument(MManagerEx& man, MArticleEx& article) : MArtPropertyBase(man, article, 2005) {
  SetListIcon(8);
}

void MEditDocument::Init(unsigned startPageId, bool makeRefresh) {
  // Only 137 is translated, and before the base call, which receives the page to start on; any
  // other ID passes through unchanged.
  MArtPropertyBase::Init(startPageId == 137 ? 238 : startPageId, makeRefresh);
}

void MEditDocument::InitPages() {
  AppendPage(std::make_unique<MEditDocumentPage>(m_article, m_col));
  MArtPropertyBase::InitPages();
}
