/*
 * Turns an article into the image number that represents it, and pairs that number with a tooltip
 * where a row needs both. The article type picks a base image, folders are refined by inbox, query
 * and sharing, and overlay flags are ORed in above the low 24 bits. For documents,
 * CArticleIconsEntitiesWnd tries the system's file-type icon first and falls back on the plain
 * type image.
 */
#include "kelmirshare/controls/graphics/ArticleIcon.h"

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/ArticlesToolTip.h"
#include "kelmirshare/services/SharedStaff.h"

using namespace QelDataMan;

CKelmirStateIml::CKelmirStateIml() {
  Take(KelmirGUIPrimitives::CreateImlFromBitmap(328u, 16, 16, RGB(255, 255, 255)));
}

int CArticleIcon::GetImage(MArticleEx& article, bool simple) {
  switch (article.GetType()) {
    case artTask:
      return 0;
    case artEvent:
      return 1;
    case artFolder:
      return simple ? 2 : GetFolderIcons(article);
    case artEmail:
      return 3;
    case artURL:
      return 4;
    case artNews:
      return 6;
    case artContact:
      return 7;
    case artDocument:
      return 8;
    case artThemeShortcut:
      return 9;
    case artComment:
      return 17;
    case artVOX:
      return 26;
    case artMember:
      return 29;
    case artBusinessCase:
      return 38;
    case artBusinessTicket:
      return 39;
    default:
      return -1;
  }
}

// The tests run in order of precedence: an inbox keeps 85 and 86 even when shared, and a folder
// with a query shows 22 and 88 whatever its sharing. Either pointer may be null when the caller
// wants just one image.
void CArticleIcon::GetFolderIcons(MArticleEx& article, int* image, int* selImage) {
  int img = 56, sel = 57;
  CFolder folder(&article);
  if (folder.IsInbox()) {
    img = 85;
    sel = 86;
  } else {
    CQueryPtr query = folder.GetQuery();
    if (!query->IsEmpty()) {
      img = 22;
      sel = 88;
    } else if (article.GetSharedType() != shrPrivate) {
      img = 2;
      sel = 11;
    }
  }
  if (image) *image = img;
  if (selImage) *selImage = sel;
}

int CArticleIcon::GetFolderIcons(MArticleEx& article) {
  int image = -1;
  GetFolderIcons(article, &image, nullptr);
  return image;
}

CString CArticleIcon::GetArtTypeTip(long type) { return ArticlesToolTip::GetArtTypeTip(type); }

CString CArticleIcon::GetArtTypeTip(const MArticleEx& article) { return GetArtTypeTip(article.GetType()); }

CMLImage CArticleIcon::GetImageTip(MArticleEx& article) {
  int image = GetImage(article, true);
  // Tested before the overlay goes in, since ORing a flag into -1 leaves -1. A contact shortcut
  // becomes 7 | 0x10000000 = 0x10000007.
  if (image < 0) return CMLImage();
  if (KelmirSharedStaff::Article_IsShortcut(article)) image |= OverlayShortcut;
  return CMLImage(image, GetArtTypeTip(article), 0, true);
}

long CArticleIcon::GetPublishImage(MArticleEx& article, long onSwitch) {
  const long shareType = article.GetSharedType();
  long image = shareType == 10 ? 35 : shareType == 11 ? 37 : shareType == 12 ? 36 : 34;
  if (shareType >= 10 && shareType <= 12 && article.GetMasterLoc() == mlcLocalUser &&
      article.GetType() == artDocument) {
    // -1 defers to the theme's setting; any other value decides without reading the theme.
    bool on = onSwitch != -1 ? onSwitch != 0 : article.GetThemeEx()->GetSettingL(34) != 0;
    // Type 12 changes by the switch alone, while 10 and 11 also change when bit 2 of the others'
    // permission is set.
    if (shareType == 12) {
      if (on) image = 63;
    } else if (on || (article.GetOthersPermission() & 2) != 0) {
      image = shareType == 10 ? 58 : 66;
    }
  }
  if (article.GetSharedState() == shrOnHold)
    image |= OverlayOnHold;
  else if (article.GetSharedState() == shrOrphan)
    image |= OverlayOrphan;
  // On hold and orphan exclude each other, but ordered can join either: a local document of type
  // 10, switched on, on hold and ordered, gives 58 | 0x1000000 | 0x2000000 = 0x300003A.
  if (article.GetType() == artDocument && CDocument(&article).IsOrdered()) image |= OverlayOrdered;
  return image;
}

CMLImage CArticleIcon::GetMasterLocImage(MArticleEx& article) {
  if (article.GetMasterLoc() != mlcLocalUser) return CMLImage();
  return CMLImage(21, CString(CStringResource(2057)), 0, true);
}

CMLImage CArticleIconsEntitiesWnd::GetArtImage(MArticleEx& article) {
  if (article.GetType() == artDocument) {
    CDocument doc(&article);
    int icon = m_shell.GetAssociatedICO(doc.GetDocName());
    if (icon >= 0) {
      if (KelmirSharedStaff::Article_IsShortcut(article)) icon |= CArticleIcon::OverlayShortcut;
      const long state = doc.GetState(dcsExists | dcsServerChanged);
      const bool enabled = (state & dcsExists) != 0 && (state & dcsServerChanged) == 0;
      // m_index is a reference, so the list number is read at this call and follows later changes
      // by its owner.
      return CMLImage(icon, CString(CStringResource(2027)), static_cast<int>(m_index), enabled);
    }
  }
  return CArticleIcon::GetImageTip(article);
}
