// A theme of many articles for the client's benchmarks, made through the data manager
// once per scratch root and used again by later runs on the same root: its ids are
// kept in <root>/<name>.ids.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/NewItem.h"
#include "kelmirshare/datamanager/Theme.h"

namespace kel::bench {

// The word in every fifth article's text.
constexpr const char* kSearchWord = "pelican";
// Changes with what a theme holds: an ids file of another one is made again.
constexpr long kBenchThemeKind = 2;

struct BenchTheme {
  long themeId = 0;
  std::vector<long> folders;  // the folders, in the order they were made
};

// Logs the manager into the theme of the ids file when it was made with as many
// articles and folders; otherwise makes it: the articles, a third of them tasks and
// the rest comments, filed in turn into the folders and indexed for search. A third
// of the texts is one short line, a third a long paragraph that wraps, a third five
// lines. Every text holds "zebra"; every fifth one "pelican" as well (kSearchWord),
// so that a search finds a fifth of the theme.
inline BenchTheme OpenOrMakeBenchTheme(QelDataMan::MManagerEx& man, const std::string& idsFile, long articles,
                                       long folderCount) {
  using namespace QelDataMan;
  BenchTheme made;
  if (FILE* f = std::fopen(idsFile.c_str(), "r")) {
    long n = 0, count = 0, kind = 0;
    if (std::fscanf(f, "%ld %ld %ld %ld", &made.themeId, &n, &count, &kind) == 4 && n == articles &&
        count == folderCount && kind == kBenchThemeKind) {
      for (long i = 0, id = 0; i < count && std::fscanf(f, "%ld", &id) == 1; ++i) made.folders.push_back(id);
    }
    std::fclose(f);
    if (static_cast<long>(made.folders.size()) == folderCount && made.themeId > 0) {
      man.Login(made.themeId, false);
      return made;
    }
    made = BenchTheme();
  }
  const auto start = std::chrono::steady_clock::now();
  MThemeExPtr theme = man.GetThemes()->New();
  theme->SetName(u"Bench");
  theme->Update();
  made.themeId = theme->GetThemeID();
  man.Login(made.themeId, false);
  std::vector<std::unique_ptr<NewItem::CNewItemInit>> filing;
  for (long k = 0; k < folderCount; ++k) {
    MArticleEx folder(&man);
    man.GetArticles(queryFolders)->New(folder);
    folder.SetTitleUser(folderCount == 1 ? CString(u"Everything")
                                         : CString::FromUtf8("Folder " + std::to_string(k + 1)));
    folder.Update();
    man.GetArticles(queryFolders)->Add(folder);
    made.folders.push_back(folder.GetID());
    filing.push_back(std::make_unique<NewItem::CNewItemInit>(std::vector<long>{folder.GetID()}));
  }
  for (long i = 0; i < articles; ++i) {
    MArticleEx a(&man);
    man.GetArticles(i % 3 == 0 ? queryTasks : queryComments)->New(a);
    a.SetTitleUser(CString::FromUtf8("Minutes of meeting " + std::to_string(articles - i)));
    std::string text = "the zebra crossing near the office, note " + std::to_string(i);
    if (i % 5 == 0) text += std::string(", a ") + kSearchWord + " on the roof";
    if (i % 3 == 1)
      for (int k = 0; k < 12; ++k) text += " and a longer account of what was said about it";
    if (i % 3 == 2) text += "\r\nsecond line\r\nthird line\r\nfourth line\r\nfifth line";
    a.SetTextUser(CString::FromUtf8(text));
    a.Update();
    filing[static_cast<size_t>(i % folderCount)]->InitItem(a);
    a.BuildSearchIndex();
  }
  static_cast<const MManager&>(man).GetCurrentTheme()->CloseZDIndexer();
  std::printf("theme of %ld articles in %ld folders made in %.1f s\n", articles, folderCount,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  if (FILE* f = std::fopen(idsFile.c_str(), "w")) {
    std::fprintf(f, "%ld %ld %ld %ld\n", made.themeId, articles, folderCount, kBenchThemeKind);
    for (long id : made.folders) std::fprintf(f, "%ld\n", id);
    std::fclose(f);
  }
  return made;
}

}  // namespace kel::bench
