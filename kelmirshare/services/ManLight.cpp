#include "kelmirshare/services/ManLight.h"

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"

using namespace QelDataMan;

namespace {

constexpr int kMaxMessageLength = 5120;

// A holder of its own copy of an article of an enumerator.
MArticleExPtr Own(const MArticleEx& article) { return MArticleExPtr(new MArticleEx(article)); }

}  // namespace

CVyxManLight::CVyxManLight(MManagerEx& man) : m_themeId(0), m_man(&man) {}

CVyxManLight::CVyxManLight(long themeId) : m_themeId(themeId) {}

CVyxManLight::CVyxManLight(const CVyxManLight& other)
    : m_themeId(other.m_themeId), m_man(other.m_man), m_own(other.m_own) {}

CVyxManLight& CVyxManLight::operator=(const CVyxManLight& other) {
  if (this == &other) return *this;
  m_own = other.m_own;  // the source's own instance moves here
  m_man = other.m_man;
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

void CVyxManLight::CommErrorLog(int stringId, ...) const {
  va_list args;
  va_start(args, stringId);
  const CString text = FormatMessage(stringId, args);
  va_end(args);
  CommErrorLog(text.GetString());
}

void CVyxManLight::CommErrorLog(const char16_t* text) const { ShowInfo(text); }

void CVyxManLight::LoadManager() const {
  if (m_man) return;
  m_own.Free();
  m_own = MManagerExPtr(new MManagerEx());
  m_man = m_own.get();
  if (m_themeId == -1) return;
  try {
    m_man->Login(m_themeId, false);
  } catch (const mySTL::Error& e) {
    CommErrorLog(kLoginFailed, static_cast<int>(m_themeId), e.GetText().GetString());
  }
}

MManagerEx& CVyxManLight::GetVyxManager() const {
  LoadManager();
  if (!m_man) mySTL::ThrowNotInitialized();
  return *m_man;
}

void CVyxManLight::Copy(MManagerEx& man) {
  if (man.IsLoggedToTheme()) m_themeId = man.GetCurrentThemeID();
}

void CVyxManLight::Login(long themeId) {
  LoadManager();
  if (!m_man || themeId == m_themeId) return;
  try {
    m_man->Login(themeId, false);
    m_themeId = themeId;
  } catch (const mySTL::Error& e) {
    CommErrorLog(kLoginFailed, static_cast<int>(themeId), e.GetText().GetString());
  }
}

void CVyxManLight::LogOut() {
  if (!m_man) return;
  try {
    m_man->Logout(ltFullClose);
    m_themeId = 0;
  } catch (const mySTL::Error& e) {
    CommErrorLog(kLogoutFailed, e.GetText().GetString());
  }
}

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
      if (parent != 0 ? facade.GetParentID() == parent->ArtID : facade.IsRoot()) return Own(*folder);
    }
    MArticleExPtr folder = folders->New();
    folder->SetTitleUser(title);
    folder->Update();
    folders->Add(*folder);
    return folder;
  } catch (const mySTL::Error& e) {
    CommErrorLog(e.GetText().GetString());
    return MArticleExPtr();
  }
}

MArticleExPtr CVyxManLight::AddFolder(const char16_t* name) { return AddFolder(name, MArticleExP()); }
