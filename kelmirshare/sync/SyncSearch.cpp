// The exchanges beside the theme sync that need no theme of their own: the search on
// the theme servers and the user's own busy plan.
//
// Search: one request per server address, without Init (the plain header of a first
// message), one Search element per theme; the answer names hits by GUID, and only
// articles of the themes asked about are looked up. Busy plan: the changed periods
// and working time go to the default server in one BusyPlan element; after the
// server's status everything counts as sent and emptied periods are deleted.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "Zendex/zddll/zddll.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ArticleZD.h"
#include "kelmirshare/datamanager/BusyPlan.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/datamanager/Statements.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/Base64.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/sync/SyncError.h"
#include "kelmirshare/sync/SyncSession.h"
#include "kelmirshare/sync/SyncText.h"
#include "kelmirshare/sync/SyncTransport.h"
#include "platform/com/ComBase.h"
#include "platform/paths/PathText.h"
#include "platform/text/Codec.h"
#include "platform/time/Clock.h"

namespace QelDataMan {

// ---- Server search -------------------------------------------------------------------------

void MSyncSession::WriteSearchRequest(const MTheme& theme, const CString& text) {
  WriteTag(seSearch, wtStart);
  WriteElementLong(seCmdID, theme.GetThemeID());
  WriteElementText(seThemeInstance, SyncUtf8(StringFromGuid(theme.GetInstGUID())));
  WriteElementText(seSVGroup, SyncUtf8(theme.GetName()));
  WriteElementLong(seClientThemeID, theme.GetThemeID());
  WriteElementLong(seSendGUIDs, 1);
  WriteElementWide(seQuery, text);
  WriteTag(seSearch, wtEnd);
}

void MSyncSession::ReadSearchResults(MArticleEnum& result, const ZendexQuery* query, const std::vector<long>& themes) {
  try {
    Exchange();
  } catch (const MSyncError&) {
    return;
  }
  const MManager* man = m_man.GetPMan();
  for (;;) {
    const MSyncOpenElement* element = ReadTag(seAny);
    if (element->number != seSearch) break;
    ReadLong(seCmdID);
    ReadText(seSVGroup);
    const long themeId = ReadLong(seClientThemeID);
    // The server names the theme to look in: only a theme this request asked about.
    const bool asked = std::find(themes.begin(), themes.end(), themeId) != themes.end();
    for (;;) {
      const MSyncOpenElement* child = ReadTag(seAny);
      if (child->number == seEnd) break;
      if (child->number != seGUID) {
        ReadCurrentText();
        continue;
      }
      const GUID guid = GuidFromBase64(ReadCurrentText());
      if (!asked || guid == GUID{}) continue;
      MArticleEnum found(man);
      found.FillFromSQL(BindStatement(41, {themeId, themeId, StringFromGuid(guid), QueryArtTypeToSQL(1)}));
      for (MArticleEx& article : found.GetItems()) {
        if (query) SetHitContext(*query, article);
        result.push_back(article);
      }
    }
  }
}

void MSyncSession::SearchServers(const CString& text, MArticleEnum& result, long findType) {
  std::unique_ptr<ZendexQuery> query;
  if (findType == fndZDServerWithContext) {
    CString config = MakeDataPath();
    config.TrimRight(u"\\/");
    try {
      query = std::make_unique<ZendexQuery>(u"", config.GetString());
      query->PrepareContextExtract(text.GetString());
    } catch (const ZDException&) {
      query.reset();  // hits without contexts
    }
  }
  const MManager* man = m_man.GetPMan();
  result.Initialize(man);
  // One server: its request, its answer, then the session forgets the key so the
  // next server starts afresh.
  auto askServer = [&](auto&& open, const std::vector<const MTheme*>& themes) {
    MSyncTransport transport;
    TransportScope scope(*this, transport, 0);
    m_sessionKey.Empty();
    std::vector<long> ids;
    try {
      open();
      NewRequest();
      for (const MTheme* theme : themes) {
        WriteSearchRequest(*theme, text);
        ids.push_back(theme->GetThemeID());
      }
      ReadSearchResults(result, query.get(), ids);
    } catch (const MSyncError&) {
      LogCaughtError("sync search: asking a server");
      // Unreachable or unreadable: this server contributes nothing.
    }
    m_sessionKey.Empty();
  };
  if (man->IsLoggedToTheme()) {
    const MTheme* theme = man->GetCurrentTheme();
    // A local theme lives on no server: nobody to ask (the default server would be).
    if (theme->GetType() & stLocal) return;
    askServer([&] { Connect(0, true); }, {theme});
    return;
  }
  MThemeEnum themes(man);
  themes.FillFromSQL(CString(u"SELECT * FROM Themes ORDER BY Name"));
  struct Server {
    CString address, traceFolder;
    std::vector<const MTheme*> themes;
  };
  std::vector<Server> servers;
  for (const MThemeEx& theme : themes.GetItems()) {
    if (theme.GetType() & stLocal) continue;
    CString address, traceFolder;
    SelectServerAddress(&theme, address, traceFolder, true);
    auto it = std::find_if(servers.begin(), servers.end(), [&](const Server& s) { return s.address == address; });
    if (it == servers.end()) it = servers.insert(servers.end(), Server{address, traceFolder, {}});
    it->themes.push_back(&theme);
  }
  for (Server& server : servers) {
    std::stable_sort(server.themes.begin(), server.themes.end(),
                     [](const MTheme* a, const MTheme* b) { return a->GetThemeID() < b->GetThemeID(); });
    askServer([&] { OpenServer(0, server.address, server.traceFolder); }, server.themes);
  }
}

// ---- The user's own busy plan ----------------------------------------------------------

void MSyncSession::UseDefaultServer() {
  const MManager* man = m_man.GetPMan();
  MServerEx server(man);
  if (MServerCol(man).Read(man->GetDefServer(), server)) m_ident.SetServer(server.GetServer());
}

namespace {

// The debug log of the busy-plan sync ("AppSync.log" in the user's data folder),
// written only while Debug\AppSyncLog is not 0.
class BusyLog {
 public:
  BusyLog() {
    if (ReadAppLong(u"Debug", u"AppSyncLog", 0) == 0) return;
    m_file = std::fopen(kel::ToPosixPath(MakeMyKelmirPath(u"AppSync.log")).c_str(), "a");
  }
  ~BusyLog() {
    if (m_file) std::fclose(m_file);
  }
  BusyLog(const BusyLog&) = delete;
  BusyLog& operator=(const BusyLog&) = delete;
  void Line(const CString& text) {
    if (m_file) std::fprintf(m_file, "%s\n", text.ToUtf8().c_str());
  }
  void Period(const char16_t* keyword, const MBusyPlanBinder& row, double from, double until) {
    if (!m_file) return;
    CString line(keyword);
    line += row.BPlanOutlookID + u"\t" + CDateTimeISO(from).FormatISO() + u"\t" + CDateTimeISO(until).FormatISO();
    Line(line);
  }

 private:
  std::FILE* m_file = nullptr;
};

long Count(const MManager* man, int statement) {
  MRecord rec(DatabaseOf(man));
  if (!rec.ExecQuery(statement)) return 0;
  return rec.GetLong(0);
}

}  // namespace

void MSyncSession::SyncBusyPlans(bool force) {
  const MManager* man = m_man.GetPMan();
  BusyLog log;
  const long changed = Count(man, 159);
  bool timeChanged = false, daysChanged = false;
  double workFrom = 0, workUntil = 0;
  GetWorkingTime(man, workFrom, workUntil, &timeChanged);
  const VyxWeekDays days = GetWorkingDays(man, &daysChanged);
  if (!force && changed == 0 && !timeChanged && !daysChanged) {
    log.Line(CString(u"\tNothning To sync"));
    return;
  }
  MSyncTransport transport;
  TransportScope scope(*this, transport, 0);
  m_sessionKey.Empty();
  PrepareLogin();
  UseDefaultServer();
  log.Line(CString(u"\tServer:\t") + m_ident.GetServer());
  Connect(0, true);
  SendInit(CString(), nullptr, CString(), false);
  NewRequest();
  WriteTag(seBusyPlan, wtStart);
  WriteElementLong(seCmdID, 10002);
  if (timeChanged) {
    // Times of day placed on 1970-01-02 (a day every time zone keeps inside 1970).
    WriteElementDate(seWorkFrom, 25570.0 + workFrom);
    WriteElementDate(seWorkUntil, 25570.0 + workUntil);
  }
  if (daysChanged) WriteElementLong(seWorkDays, days);
  if (changed != 0) {
    if (Count(man, 161) == Count(man, 160)) {
      WriteTag(seDeleteAllBusy, wtStart);
      WriteTag(seDeleteAllBusy, wtEnd);
      log.Line(CString(u"\t!!!Delete All!!!"));
    } else {
      const double cutOff = std::floor(kel::OleNowLocal()) - 7;
      MBusyPlanEnum periods(man);
      periods.FillFromSQL(FormatStatement(162, {}));
      for (const MBusyPlanEx& period : periods.GetItems()) {
        GUID item{};
        const bool withItem = period.IsKelmirEvent() &&
                              SUCCEEDED(IIDFromString(period.BPlanOutlookID.GetString(), &item));
        auto writeItem = [&] {
          if (withItem) WriteElementText(seItemGUID, SyncUtf8(GuidToBase64(item)));
        };
        if (period.IsSynced() && period.BPlanUntilSync >= cutOff) {
          WriteTag(seDeleteBusy, wtStart);
          WriteElementDate(seBusyFrom, period.BPlanFromSync);
          WriteElementDate(seBusyUntil, period.BPlanUntilSync);
          writeItem();
          WriteTag(seDeleteBusy, wtEnd);
          log.Period(u"\tdelete:\t", period, period.BPlanFromSync, period.BPlanUntilSync);
        }
        if (IsValidDate(period.BPlanFrom) && IsValidDate(period.BPlanUntil) && period.BPlanUntil >= cutOff) {
          WriteTag(seBusy, wtStart);
          WriteElementDate(seBusyFrom, period.BPlanFrom);
          WriteElementDate(seBusyUntil, period.BPlanUntil);
          writeItem();
          WriteTag(seBusy, wtEnd);
          log.Period(u"\tbusy:\t", period, period.BPlanFrom, period.BPlanUntil);
        }
      }
    }
  } else if (force && Count(man, 161) == 0) {
    WriteTag(seDeleteAllBusy, wtStart);
    WriteTag(seDeleteAllBusy, wtEnd);
  }
  WriteTag(seBusyPlan, wtEnd);
  Exchange();
  ReadStatus(true);
  SendTerminate(0);
  MRecord rec(DatabaseOf(man));
  rec.ExecuteStat(163);
  rec.ExecuteStat(164, static_cast<long>(propWorkDayStart), static_cast<long>(propWorkDayEnd),
                  static_cast<long>(propWorkDays));
  rec.ExecuteStat(165);
}

}  // namespace QelDataMan
