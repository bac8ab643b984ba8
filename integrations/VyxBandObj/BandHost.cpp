/*
 * Answers JSON commands of a browser's sidebar from the article store. Serve reads a frame, Answer
 * parses it and runs the command, and Dump makes the text that goes back, while Handle does the
 * same for one text without pipes. All requests share one CVyxManLight, so the theme a "login" or
 * "store" chose still holds for those that follow. A command refuses by throwing Refused, which
 * Answer turns, like the store's own errors, into an answer with ok false. Serve also keeps each
 * answer within kMaxAnswer.
 */
#include "integrations/VyxBandObj/BandHost.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <new>
#include <vector>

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
constexpr int kInfoLinkThereAlready = 2395;  // the link's title
constexpr long kTypeUrl = 3;
constexpr long kTypeFolder = 11;
// Indexed by the format of "store"; entry 0 is not used, as format 0 stores a link and makes no
// file.
const char* const kFormatExtension[] = {".unk", ".mht", ".htm", ".txt"};

// A refusal the requester reads as the answer's error.
struct Refused {
  std::string text;
};

// A missing member and one that is no string both give an empty text, so callers test only
// IsEmpty.
CString Text(const json& request, const char* key) {
  auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return CString();
  return CString::FromUtf8(it->get<std::string>());
}
// A member that is text: "" when it is missing or of another kind.
std::string Utf8(const json& request, const char* key) {
  auto it = request.find(key);
  return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
}
// A missing member, a text or a fraction such as 1.5 gives 0, which the commands take as no folder
// or no theme.
long Number(const json& request, const char* key) {
  auto it = request.find(key);
  if (it == request.end() || !it->is_number_integer()) return 0;
  return it->get<long>();
}

// Addresses taken from pages, drops and synced articles: the web's only.
bool IsHttp(const CString& url) {
  // Letter case does not count, and a text shorter than the prefix fails the comparison, the empty
  // one included.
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
  // The URL articles are queried only when IsHasChildren says no; one of them is enough, so the
  // enumerator is moved just once.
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
  // The type is tested first, so that only a folder article is wrapped in CFolder and asked for
  // its query.
  if (article.ArtType != kTypeFolder) return false;
  return CFolder(&article).GetQuery()->IsEmpty();
}

void Append(json& items, MArticleEnum& found, bool folders) {
  while (found.MoveNext()) {
    MArticleEx& a = *found.GetCurrent();
    if (folders ? IsTreeFolder(a) : a.ArtType == kTypeUrl) items.push_back(Item(a));
  }
}

// The request's top-level "id" in a text that is no whole JSON object (cut short, or
// malformed after its id): null when none comes before the text goes wrong.
json RequestId(const std::string& text) {
  // Take gets each plain value and ends the parse, by returning false, at the first one that
  // follows a top-level "id" key. In {"id":7,"cmd":"ex the key sets atId at depth 1, and 7 is kept
  // before the broken text is reached. In {"a":{"id":1}} the inner key comes at depth 2 and is
  // passed over.
  struct Finder : nlohmann::json_sax<json> {
    int depth = 0;
    bool atId = false;
    json id;
    bool Take(json value) {
      if (!atId) return true;
      id = std::move(value);
      return false;  // found: the rest is not read
    }
    bool null() override { return Take(nullptr); }
    bool boolean(bool v) override { return Take(v); }
    bool number_integer(number_integer_t v) override { return Take(v); }
    bool number_unsigned(number_unsigned_t v) override { return Take(v); }
    bool number_float(number_float_t v, const string_t&) override { return Take(v); }
    bool string(string_t& v) override { return Take(v); }
    bool binary(binary_t&) override { return Take(nullptr); }
    bool start_object(std::size_t) override { return Nest(); }
    bool start_array(std::size_t) override { return Nest(); }
    bool end_object() override { return --depth, true; }
    bool end_array() override { return --depth, true; }
    bool key(string_t& k) override {
      // The object's own start has already been counted, so its keys are at depth 1. Each further
      // key sets the flag anew, which ends the effect of an earlier one.
      atId = depth == 1 && k == "id";
      return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
    // An id that is an object or a list is not echoed; a top-level list has no id.
    bool Nest() {
      atId = false;
      // The result is true at each depth; the expression is there to count the nesting that
      // end_object and end_array take back.
      return ++depth > 1 || true;
    }
  } finder;
  // The return value is of no use here: it is false both when the id was found and when the text
  // is malformed. The id left in finder tells them apart.
  json::sax_parse(text, &finder, json::input_format_t::json, false);
  return finder.id;
}

json Refusal(const json& id, const std::string& error) {
  json answer{{"ok", false}, {"error", error}};
  if (!id.is_null()) answer["id"] = id;
  return answer;
}

// Bytes that are not valid UTF-8 are replaced, because dump would otherwise throw, and Handle and
// Serve call this outside the try block of Answer.
std::string Dump(const json& answer) { return answer.dump(-1, ' ', false, json::error_handler_t::replace); }

bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    // A pipe or file may take only part of the data, so the rest is offered again. A signal is no
    // failure, but a write of 0 bytes is, or the loop might not end.
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The page's content into the file: text as it stands, or base64 decoded a piece at a
// time (a page may be larger than what one decode call counts).
bool WriteContent(int fd, const std::string& content, bool base64) {
  if (!base64) return WriteAll(fd, content.data(), content.size());
  // The cut must fall between groups of four, so that each piece decodes by itself. A content of
  // 5,000,000 characters goes as 4,194,304 and then 805,696, and the first of them gives 3,145,728
  // bytes, just the buffer's size. The caller has checked the whole with IsBase64.
  constexpr size_t kPiece = 4 * 1024 * 1024;  // characters, whole groups of four
  std::string piece;
  std::vector<BYTE> bytes(kPiece / 4 * 3);
  for (size_t at = 0; at < content.size(); at += kPiece) {
    piece.assign(content, at, kPiece);
    const int n = Base64Decode(piece.c_str(), bytes.data(), static_cast<int>(bytes.size()));
    if (!WriteAll(fd, reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(n))) return false;
  }
  return true;
}

}  // namespace

CBandHost::CBandHost() : m_light(std::make_unique<CVyxManLight>(0L)) {}
// Defined here because the header only declares CVyxManLight, and unique_ptr needs the complete
// type to delete it.
CBandHost::~CBandHost() = default;

namespace {

// One request's answer (with the request's id whenever it has one).
json Answer(CVyxManLight& light, const std::string& text) {
  json request = json::parse(text, nullptr, false);
  if (request.is_discarded()) return Refusal(RequestId(text), "malformed JSON");
  if (!request.is_object()) return Refusal(nullptr, "a request is a JSON object");
  json answer{{"ok", true}};
  // Copied before the command is looked at, so that a refusal thrown later carries it too.
  if (request.contains("id")) answer["id"] = request["id"];
  // A "cmd" that is no text is a bad request, answered like every other.
  const std::string cmd = Utf8(request, "cmd");
  try {
    MManagerEx& man = light.GetVyxManager();
    auto readArticle = [&](long id) {
      MArticleExPtr a = man.GetArticles(queryAll)->Read(id);
      // A null result and an article whose id is not above 0 both mean that nothing was found.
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
      // A theme is named by its id: a whole number, nothing else.
      const auto theme = request.find("theme");
      // The order matters: the value may be read only once it is known to be there and to be an
      // integer. An unsigned number too large for long long wraps to a negative one, as
      // 18446744073709551615 does to -1, and is refused with it.
      if (theme == request.end() || !theme->is_number_integer() || theme->get<long long>() <= 0 ||
          theme->get<long long>() > LONG_MAX)
        throw Refused{"a theme is named by its id, a whole number above 0"};
      man.Login(theme->get<long>(), true);
      answer["current"] = man.GetCurrentThemeID();
    } else if (cmd == "logout") {
      man.Logout(0);
    } else if (cmd == "expand") {
      const long folderId = Number(request, "folder");
      json items = json::array();
      // The root has no article of its own: its folders and its unfiled links come from two
      // queries. In both branches the folders come before the links, and "start" is a position in
      // that joined list, built anew for each request.
      if (folderId <= 0) {
        Append(items, *CVyxManLight::ExecQuery(man, qcdFolder, 0), true);
        Append(items, *CVyxManLight::ExecQuery(man, qcdUnfiled, queryUrls), false);
      } else {
        MArticleExPtr folder = readArticle(folderId);
        const CFolder facade(folder.get());
        Append(items, *facade.GetChildren()->GetEnumerator(), true);
        Append(items, *facade.GetArticles(queryUrls)->GetEnumerator(), false);
      }
      // The items from "start" on, as many as the browser takes in one answer; "next"
      // is where the following answer starts, while items are left.
      const auto start = request.find("start");
      long first = 0;
      if (start != request.end()) {
        if (!start->is_number_integer() || start->get<long long>() < 0) throw Refused{"start is a whole number from 0"};
        // A start past the end is cut to the list's size: with 120 items, 500 becomes 120, the
        // page stays empty and there is no "next".
        first = static_cast<long>(std::min<long long>(start->get<long long>(), static_cast<long long>(items.size())));
      }
      answer["items"] = json::array();
      answer["next"] = 0;  // its room is kept
      // The count begins with the answer around the list: ok, id, an empty "items" and "next".
      size_t used = Dump(answer).size();
      json page = json::array();
      size_t at = static_cast<size_t>(first);
      for (; at < items.size(); ++at) {
        const size_t size = Dump(items[at]).size() + 1;
        // The extra byte is the comma. With a limit of 100, an answer of 40 and items of 29 bytes,
        // two items bring the count to 100 and the third would make 130, so "next" is 2. The first
        // item is taken whatever its size, or the browser would be sent back to the same start
        // without end.
        if (!page.empty() && used + size > kMaxAnswer) break;
        used += size;
        page.push_back(std::move(items[at]));
      }
      answer["items"] = std::move(page);
      if (at < items.size())
        answer["next"] = at;
      else
        answer.erase("next");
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
      // A link stored already in no folder is that article (made used now).
      bool stored = false;
      for (MArticleEnumPtr found = CVyxManLight::ExecQuery(man, qcdUnfiled, queryUrls); !stored && found->MoveNext();)
        stored = CURL(found->GetCurrent()).GetURL().CompareNoCase(url) == 0;
      MArticleExPtr a = light.AddURL(title, url, true);
      if (!a.get()) throw Refused{"the page could not be stored"};
      answer["article"] = a->GetID();
      answer["new"] = !stored;
    } else if (cmd == "drop") {
      const long folderId = Number(request, "folder");
      MArticleExPtr folder;
      if (folderId > 0) {
        folder = readArticle(folderId);
        // When the folder's relations may not be changed, nothing is stored, yet ok stays true:
        // the empty list and select -1 tell the requester.
        if (!PermTool::IsPossibleChgRel(*folder, false)) {
          answer["articles"] = json::array();
          answer["select"] = -1;
          return answer;
        }
      }
      json ids = json::array();
      json refused = json::array();
      const auto links = request.find("links");
      if (links != request.end() && !links->is_array()) throw Refused{"the links are no list"};
      for (const json& link : links != request.end() ? *links : json::array()) {
        // One bad entry does not stop the others: one that is no object is passed over, and one
        // with another kind of address is listed in "refused".
        if (!link.is_object()) continue;
        const CString url = Text(link, "url");
        if (!IsHttp(url)) {
          refused.push_back(url.ToUtf8());
          continue;
        }
        MArticleExPtr a = light.AddURL(Text(link, "title"), url, MArticleExP(folder.get()), true);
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
      // Two missing folders count as equal as well, since both read as 0. The answer is filled
      // here and not thrown as Refused, because it also carries the message's number in "info".
      if (from == to) {
        // A folder's own text names a folder; a link gets its own.
        const int infoId = article->ArtType == kTypeUrl ? kInfoLinkThereAlready : kInfoAlreadyThere;
        CString info;
        info.Format(CStringResource(infoId), article->GetTitleUser().GetString());
        answer["ok"] = false;
        answer["info"] = infoId;
        answer["error"] = info.ToUtf8();
        return answer;
      }
      // The new filing first: an error on the way leaves the article where it was.
      if (to > 0) CFolder(readArticle(to).get()).GetArticles(queryAll)->Add(*article, static_cast<MArticleCol::AddType>(0));
      // A folder of 0 stands for unfiled, so either step may fall away: from 0 to 5 only adds,
      // from 5 to 0 only removes.
      if (from > 0) CFolder(readArticle(from).get()).GetArticles(queryAll)->Remove(id, 0);
    } else if (cmd == "delete") {
      const long id = Number(request, "article");
      // The article is read from all kinds, so its type must be checked before the removal.
      if (readArticle(id)->ArtType != kTypeUrl) throw Refused{"not a URL article"};
      man.GetArticles(queryUrls)->Remove(id, 1);
    } else if (cmd == "storeDefaults") {
      // "LastTheme" and "LastFolder" are what the latest successful "store" wrote; 0 stands for a
      // setting that is not there.
      answer["useLastTheme"] = ReadAppLong(kStoreSection, u"UseLastTheme", 0);
      answer["lastTheme"] = ReadAppLong(kStoreSection, u"LastTheme", 0);
      answer["lastFolder"] = ReadAppLong(kStoreSection, u"LastFolder", 0);
    } else if (cmd == "store") {
      const long themeId = Number(request, "theme");
      // Comes before all else, as the folder, the data directory and the new article are taken
      // from the current theme. Theme 0 keeps the one in use.
      if (themeId > 0 && themeId != man.GetCurrentThemeID()) man.Login(themeId, true);
      const long format = Number(request, "format");
      // This range also guards the index into kFormatExtension below.
      if (format < 0 || format > 3) throw Refused{"unknown format"};
      const CString url = Text(request, "url");
      RequireHttp(url);
      const long folderId = Number(request, "folder");
      std::unique_ptr<MArticleCol> folderCol;
      if (folderId > 0) {
        // Unlike readArticle this does not refuse: when the folder is gone, folderCol stays null
        // and the page is stored unfiled.
        MArticleExPtr folder = man.GetArticles(queryAll)->Read(folderId);
        if (folder.get() && folder->GetID() > 0)
          folderCol = std::make_unique<MArticleCol>(&man, folder->GetRelations(queryUrls).get());
      }
      MArticleExPtr article;
      if (format > 0) {
        // The content is checked before a file is made for it.
        const auto base64 = request.find("contentBase64");
        const auto plain = request.find("content");
        // When both members are sent, the base64 one counts. When neither is, the content is the
        // empty text and the file is made empty.
        const bool isBase64 = base64 != request.end();
        const auto content = isBase64 ? base64 : plain;
        static const json kNoContent = "";
        const json& value = content != request.end() ? *content : kNoContent;
        if (!value.is_string()) throw Refused{"the page's content is no text"};
        const std::string& bytes = value.get_ref<const std::string&>();
        if (isBase64 && !IsBase64(bytes)) throw Refused{"the page's content is not valid base64"};
        const CString folder = man.GetCurrentTheme()->GetDataDir();
        CString name = CFile::FileNameFromTitle(Text(request, "name"));
        if (name.IsEmpty()) name = CFile::FileNameFromTitle(Text(request, "title"));
        if (name.IsEmpty()) name = u"page";
        CString path;
        int fd = -1;
        // Tries "page.mht", "page(1).mht" and so on up to "page(999).mht". O_EXCL makes the
        // creation itself the test for a free name, so a file already there is not overwritten,
        // even one that appeared a moment ago.
        for (int n = 0; fd < 0 && n < 1000; ++n) {
          CString candidate = name;
          if (n > 0) candidate.AppendFormat(u"(%d)", n);
          candidate += CString::FromUtf8(kFormatExtension[format]);
          // Counted in UTF-8 bytes, as the file system does: 90 characters of three bytes and
          // ".mht" make 274, too long where NAME_MAX is 255.
          const size_t length = candidate.ToUtf8().size();
          if (length > NAME_MAX)
            throw Refused{"the file name made from the title is too long: " + std::to_string(length) +
                          " bytes, where a file name may have at most " + std::to_string(NAME_MAX)};
          path = kel::MakePathInside(folder, candidate);
          if (path.IsEmpty()) throw Refused{"the file name leads outside the theme's folder"};
          kel::MakeDirs(kel::ToPosixPath(folder), 0755);
          fd = ::open(kel::ToPosixPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
          // Only a taken name leads to the next number; another error, such as a full disk, would
          // meet each candidate alike.
          if (fd < 0 && errno != EEXIST) throw Refused{"the file could not be made: " + path.ToUtf8()};
        }
        if (fd < 0) throw Refused{"no free file name"};
        const bool written = WriteContent(fd, bytes, isBase64);
        ::close(fd);
        // Half a page is removed again; no article names the file yet, since one is made only
        // after this point.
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
            // A copy, so that the article can be used after the enumerator has moved on or is
            // gone.
            article = MArticleExPtr(new MArticleEx(*found->GetCurrent()));
            break;
          }
        if (!article.get()) {
          article = man.GetArticles(queryUrls)->New();
          CURL(article.get()).SetURL(url);
        }
      }
      // Must be read before Update, because the id in the answer is taken after it and is then no
      // sign of a new article.
      const bool isNew = article->GetID() <= 0;
      article->SetTitleUser(Text(request, "title"));
      article->SetTextUser(Text(request, "text"));
      article->SetUsedNow();
      article->Update();
      // An article that was found came from this very folder and is filed there already; only its
      // title, text and time of use are renewed.
      if (isNew && folderCol) folderCol->Add(*article);
      // Written last, so that a refused or failed "store" does not change what the page opens on
      // next time.
      WriteAppLong(kStoreSection, u"LastTheme", man.GetCurrentThemeID());
      WriteAppLong(kStoreSection, u"LastFolder", folderId);
      answer["article"] = article->GetID();
      answer["new"] = isNew;
    } else {
      throw Refused{"unknown command: " + cmd};
    }
  } catch (const Refused& r) {
    // Members set before the throw stay in the answer, so "path" may stand beside ok false when
    // saving the article failed after its file was written.
    answer["ok"] = false;
    answer["error"] = r.text;
  } catch (const mySTL::Error& e) {
    answer["ok"] = false;
    answer["error"] = e.GetText().ToUtf8();
  } catch (const json::exception& e) {
    answer["ok"] = false;
    answer["error"] = std::string("bad request: ") + e.what();
  } catch (const std::bad_alloc&) {
    answer["ok"] = false;
    answer["error"] = "not enough memory for the request";
  }
  return answer;
}

}  // namespace

std::string CBandHost::Handle(const std::string& text) { return Dump(Answer(*m_light, text)); }

void CBandHost::Serve(int in, int out) {
  for (;;) {
    std::string body;
    json answer;
    switch (ReadFrame(in, body)) {
      case FrameRead::kFrame:
        answer = Answer(*m_light, body);
        break;
      case FrameRead::kTooLarge:
        // The request is not parsed as a whole; only its id is looked for in what body holds, so
        // that the browser can match the refusal to it.
        answer = Refusal(RequestId(body), "the message is larger than this program can hold");
        break;
      case FrameRead::kEnd:
      case FrameRead::kBroken:
        return;
    }
    // Gives back the memory of a request that may hold a whole page before the answer's text is
    // built.
    body.clear();
    body.shrink_to_fit();
    std::string text = Dump(answer);
    if (text.size() > kMaxAnswer) {
      // The browser takes no longer answer; the request still gets one.
      text = Dump(Refusal(answer.value("id", json()), "the answer is longer than the browser takes"));
      // The id is the requester's own and may itself be too long, so the last resort is a refusal
      // without it.
      if (text.size() > kMaxAnswer) text = Dump(Refusal(nullptr, "the answer is longer than the browser takes"));
    }
    // Once an answer cannot be written, nobody is left to read the next one, and the loop ends.
    if (!WriteFrame(out, text)) return;
  }
}

}  // namespace BandHost
