#include "integrations/VyxBandObj/BandHost.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "integrations/VyxBandObj/NativeFrames.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/Base64.h"
#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/PermTool.h"
#include "platform/paths/Folders.h"

using nlohmann::json;
using namespace QelDataMan;

namespace BandHost {

namespace {

constexpr int kInfoAlreadyThere = 1016;  // the item's title
constexpr long kTypeUrl = 3;
constexpr long kTypeFolder = 11;
const char* const kFormatExtension[] = {".unk", ".mht", ".htm", ".txt"};

// A refusal the requester reads as the answer's error.
struct Refused {
  std::string text;
};

CString Text(const json& request, const char* key) {
  auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return CString();
  return CString::FromUtf8(it->get<std::string>());
}
long Number(const json& request, const char* key) {
  auto it = request.find(key);
  if (it == request.end() || !it->is_number_integer()) return 0;
  return it->get<long>();
}

// Addresses taken from pages, drops and synced articles: the web's only.
bool IsHttp(const CString& url) {
  return url.Left(7).CompareNoCase(u"http://") == 0 || url.Left(8).CompareNoCase(u"https://") == 0;
}
void RequireHttp(const CString& url) {
  if (!IsHttp(url)) throw Refused{"only http and https addresses are taken: " + url.ToUtf8()};
}

json Item(MArticleEx& article) {
  json item{{"id", article.GetID()}, {"title", article.GetTitleUser().ToUtf8()}};
  if (article.ArtType == kTypeUrl) {
    item["kind"] = "url";
    return item;
  }
  item["kind"] = "folder";
  const CFolder folder(&article);
  bool children = folder.IsHasChildren();
  if (!children) {
    MArticleEnumPtr urls = folder.GetArticles(queryUrls)->GetEnumerator();
    children = urls->MoveNext();
  }
  item["hasChildren"] = children;
  return item;
}

// A folder of the tree: a plain one (a search folder, one with a query, is not shown).
bool IsTreeFolder(MArticleEx& article) {
  if (article.ArtType != kTypeFolder) return false;
  return CFolder(&article).GetQuery()->IsEmpty();
}

void Append(json& items, MArticleEnum& found, bool folders) {
  while (found.MoveNext()) {
    MArticleEx& a = *found.GetCurrent();
    if (folders ? IsTreeFolder(a) : a.ArtType == kTypeUrl) items.push_back(Item(a));
  }
}

}  // namespace

CBandHost::CBandHost() : m_light(std::make_unique<CVyxManLight>(0L)) {}
CBandHost::~CBandHost() = default;

std::string CBandHost::Handle(const std::string& text) {
  json request = json::parse(text, nullptr, false);
  json answer{{"ok", true}};
  if (request.is_discarded() || !request.is_object()) {
    return json{{"ok", false}, {"error", "malformed JSON"}}.dump();
  }
  if (request.contains("id")) answer["id"] = request["id"];
  try {
    // A "cmd" that is no text is a bad request, answered like every other.
    const std::string cmd = request.value("cmd", std::string());
    MManagerEx& man = m_light->GetVyxManager();
    auto readArticle = [&](long id) {
      MArticleExPtr a = man.GetArticles(queryAll)->Read(id);
      if (!a.get() || a->GetID() <= 0) throw Refused{"no such article"};
      return a;
    };
    if (cmd == "themes") {
      json themes = json::array();
      MThemeEnumPtr found = man.GetThemes()->GetEnumerator();
      while (found->MoveNext())
        themes.push_back({{"id", found->GetCurrent()->GetThemeID()}, {"title", found->GetCurrent()->GetTitle().ToUtf8()}});
      answer["themes"] = themes;
      answer["current"] = man.GetCurrentThemeID();
    } else if (cmd == "login") {
      man.Login(Number(request, "theme"), true);
      answer["current"] = man.GetCurrentThemeID();
    } else if (cmd == "logout") {
      man.Logout(0);
    } else if (cmd == "expand") {
      const long folderId = Number(request, "folder");
      json items = json::array();
      if (folderId <= 0) {
        Append(items, *CVyxManLight::ExecQuery(man, qcdFolder, 0), true);
        Append(items, *CVyxManLight::ExecQuery(man, qcdUnfiled, queryUrls), false);
      } else {
        MArticleExPtr folder = readArticle(folderId);
        const CFolder facade(folder.get());
        Append(items, *facade.GetChildren()->GetEnumerator(), true);
        Append(items, *facade.GetArticles(queryUrls)->GetEnumerator(), false);
      }
      answer["items"] = items;
    } else if (cmd == "open") {
      MArticleExPtr a = readArticle(Number(request, "article"));
      const CString url = CURL(a.get()).GetURL();
      RequireHttp(url);
      answer["url"] = url.ToUtf8();
    } else if (cmd == "addURL") {
      const CString title = Text(request, "title");
      const CString url = Text(request, "url");
      if (title.IsEmpty() || url.IsEmpty()) throw Refused{"the page has no title or address"};
      RequireHttp(url);
      MArticleExPtr a = m_light->AddURL(title, url, true);
      if (!a.get()) throw Refused{"the page could not be stored"};
      answer["article"] = a->GetID();
    } else if (cmd == "drop") {
      const long folderId = Number(request, "folder");
      MArticleExPtr folder;
      if (folderId > 0) {
        folder = readArticle(folderId);
        if (!PermTool::IsPossibleChgRel(*folder, false)) {
          answer["articles"] = json::array();
          answer["select"] = -1;
          return answer.dump();
        }
      }
      json ids = json::array();
      json refused = json::array();
      const json links = request.value("links", json::array());
      for (const json& link : links) {
        if (!link.is_object()) continue;
        const CString url = Text(link, "url");
        if (!IsHttp(url)) {
          refused.push_back(url.ToUtf8());
          continue;
        }
        MArticleExPtr a = m_light->AddURL(Text(link, "title"), url, MArticleExP(folder.get()), true);
        if (a.get()) ids.push_back(a->GetID());
      }
      answer["articles"] = ids;
      answer["refused"] = refused;
      answer["select"] = ids.empty() ? -1 : ids[0].get<long>();
    } else if (cmd == "move") {
      const long id = Number(request, "article");
      const long from = Number(request, "from");
      const long to = Number(request, "to");
      MArticleExPtr article = readArticle(id);
      if (from == to) {
        CString info;
        info.Format(CStringResource(kInfoAlreadyThere), article->GetTitleUser().GetString());
        answer["ok"] = false;
        answer["info"] = kInfoAlreadyThere;
        answer["error"] = info.ToUtf8();
        return answer.dump();
      }
      // The new filing first: an error on the way leaves the article where it was.
      if (to > 0) CFolder(readArticle(to).get()).GetArticles(queryAll)->Add(*article, static_cast<MArticleCol::AddType>(0));
      if (from > 0) CFolder(readArticle(from).get()).GetArticles(queryAll)->Remove(id, 0);
    } else if (cmd == "delete") {
      const long id = Number(request, "article");
      if (readArticle(id)->ArtType != kTypeUrl) throw Refused{"not a URL article"};
      man.GetArticles(queryUrls)->Remove(id, 1);
    } else if (cmd == "storeDefaults") {
      answer["useLastTheme"] = ReadAppLong(kStoreSection, u"UseLastTheme", 0);
      answer["lastTheme"] = ReadAppLong(kStoreSection, u"LastTheme", 0);
      answer["lastFolder"] = ReadAppLong(kStoreSection, u"LastFolder", 0);
    } else if (cmd == "store") {
      const long themeId = Number(request, "theme");
      if (themeId > 0 && themeId != man.GetCurrentThemeID()) man.Login(themeId, true);
      const long format = Number(request, "format");
      if (format < 0 || format > 3) throw Refused{"unknown format"};
      const CString url = Text(request, "url");
      RequireHttp(url);
      const long folderId = Number(request, "folder");
      std::unique_ptr<MArticleCol> folderCol;
      if (folderId > 0) {
        MArticleExPtr folder = man.GetArticles(queryAll)->Read(folderId);
        if (folder.get() && folder->GetID() > 0)
          folderCol = std::make_unique<MArticleCol>(&man, folder->GetRelations(queryUrls).get());
      }
      MArticleExPtr article;
      if (format > 0) {
        std::string bytes;
        if (request.contains("contentBase64")) {
          const std::string b64 = request.value("contentBase64", std::string());
          bytes.resize(b64.size() / 4 * 3 + 3);
          bytes.resize(static_cast<size_t>(Base64Decode(b64.c_str(), reinterpret_cast<BYTE*>(bytes.data()),
                                                        static_cast<int>(bytes.size()))));
        } else {
          bytes = request.value("content", std::string());
        }
        const CString folder = man.GetCurrentTheme()->GetDataDir();
        CString name = CFile::CorrectFileName(Text(request, "name"));
        if (name.IsEmpty()) name = CFile::CorrectFileName(Text(request, "title"));
        if (name.IsEmpty()) name = u"page";
        CString path;
        int fd = -1;
        for (int n = 0; fd < 0 && n < 1000; ++n) {
          CString candidate = name;
          if (n > 0) candidate.AppendFormat(u"(%d)", n);
          candidate += CString::FromUtf8(kFormatExtension[format]);
          path = kel::MakePathInside(folder, candidate);
          if (path.IsEmpty()) throw Refused{"the file name leads outside the theme's folder"};
          kel::MakeDirs(kel::ToPosixPath(folder), 0755);
          fd = ::open(kel::ToPosixPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
          if (fd < 0 && errno != EEXIST) throw Refused{"the file could not be made: " + path.ToUtf8()};
        }
        if (fd < 0) throw Refused{"no free file name"};
        const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ::close(fd);
        if (!written) {
          ::unlink(kel::ToPosixPath(path).c_str());
          throw Refused{"the file could not be written: " + path.ToUtf8()};
        }
        article = man.GetArticles(queryDocuments)->New();
        article->SetLinkUser(path);
        answer["path"] = path.ToUtf8();
      } else {
        // A web link: the same address (letter case counts) in the folder, or unfiled.
        std::unique_ptr<MArticleCol> unfiled;
        CQueryPtr query;
        if (!folderCol) {
          query = CQueryPtr(new CQuery(&man, qcdUnfiled, queryUrls));
          unfiled = std::make_unique<MArticleCol>(&man, query.get());
        }
        MArticleEnumPtr found = (folderCol ? *folderCol : *unfiled).GetEnumerator();
        while (found->MoveNext())
          if (CURL(found->GetCurrent()).GetURL() == url) {
            article = MArticleExPtr(new MArticleEx(*found->GetCurrent()));
            break;
          }
        if (!article.get()) {
          article = man.GetArticles(queryUrls)->New();
          CURL(article.get()).SetURL(url);
        }
      }
      const bool isNew = article->GetID() <= 0;
      article->SetTitleUser(Text(request, "title"));
      article->SetTextUser(Text(request, "text"));
      article->SetUsedNow();
      article->Update();
      if (isNew && folderCol) folderCol->Add(*article);
      WriteAppLong(kStoreSection, u"LastTheme", man.GetCurrentThemeID());
      WriteAppLong(kStoreSection, u"LastFolder", folderId);
      answer["article"] = article->GetID();
      answer["new"] = isNew;
    } else {
      throw Refused{"unknown command: " + cmd};
    }
  } catch (const Refused& r) {
    answer["ok"] = false;
    answer["error"] = r.text;
  } catch (const mySTL::Error& e) {
    answer["ok"] = false;
    answer["error"] = e.GetText().ToUtf8();
  } catch (const json::exception& e) {
    answer["ok"] = false;
    answer["error"] = std::string("bad request: ") + e.what();
  }
  return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

void CBandHost::Serve(int in, int out) {
  for (;;) {
    std::string body;
    switch (ReadFrame(in, body)) {
      case FrameRead::kFrame:
        body = Handle(body);
        break;
      case FrameRead::kTooLarge:
        body = json{{"ok", false}, {"error", "message too large"}}.dump();
        break;
      case FrameRead::kEnd:
      case FrameRead::kBroken:
        return;
    }
    if (!WriteFrame(out, body)) {
      if (!WriteFrame(out, json{{"ok", false}, {"error", "answer too large"}}.dump())) return;
    }
  }
}

}  // namespace BandHost
