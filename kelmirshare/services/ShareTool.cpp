#include "kelmirshare/services/ShareTool.h"

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ModInfo.h"

using namespace QelDataMan;

namespace ShareTool {

bool InitSharedArt(MArticleEx& article) {
  try {
    MModInfoExPtr info = article.GetModifyInfo();
    if (info.get() && info->GetCreator() == article.GetCurrentRoleArtTheme()) article.InitShared();
    return true;
  } catch (const mySTL::Error&) {
    return false;
  }
}

}  // namespace ShareTool
