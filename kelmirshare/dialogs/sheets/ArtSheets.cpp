#include "kelmirshare/dialogs/sheets/ArtSheets.h"

#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/dialogs/sheets/PresentPages.h"
#include "kelmirshare/dialogs/sheets/TypePages.h"

using namespace QelDataMan;

MArtPropertyBase::MArtPropertyBase(MManagerEx& man, MArticleEx& article, long titleId, MArticleCol* col)
    : MProperty(man, article, titleId, col) {}

void MArtPropertyBase::SetListIcon(int index) {
  SetIcon(ImageList_GetIcon(KelmirGUIPrimitives::GetImlListView().GetHandle(), index, ILD_NORMAL));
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
