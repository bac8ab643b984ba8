// The query engine's person filters: creator, last modifier and shared-with by role
// or by account, the persons of tasks (assigned to, responsible) and events
// (invited), and the server lists behind the account conditions.
#include <map>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/Statements.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/FindXML.h"
#include "kelmirshare/find/FindXMLParts.h"
#include "kelmirshare/find/GuidBase64.h"
#include "kelmirshare/foundation/XMLParse.h"

namespace QelDataMan {

using XMLParse::XMLNode;

// ---------------------------------------------------------------------------
// Server lists.

CThemeServer::CThemeServer(long id, const CString& server) : m_id(id), m_server(server) {
  // Brought into comparable form at once, because CThemeServerAr::GetAccountFilter compares
  // servers by plain equality.
  MakeComparableQelServer(m_server);
}

// Reads pairs of account id and server: "12,srvA;15,srvB" adds two entries. The filter counts as
// asked even if no pair is usable; the condition built from the empty list is then false, so a
// malformed value finds nothing instead of being ignored.
void CAccntServerAr::Add(const CString& text) {
  m_asked = true;
  std::vector<CString> items;
  CComaSepStr::ComaSepToVStrings(text, items, CString(u";"));
  for (const CString& item : items) {
    std::vector<CString> parts;
    CComaSepStr::ComaSepToVStrings(item, parts, CString(u","));
    // An item without a server is skipped, since an account can only be matched through its
    // server.
    if (parts.size() < 2) continue;
    std::vector<long> id;
    CComaSepStr::ComaSepToCIDs(parts[0], id);
    push_back(CAccntServer(id.empty() ? 0 : id[0], parts[1]));
  }
}

// Pairs each readable theme of the scope with its server. The flag is set first, so an empty
// result also counts as loaded and is not fetched again.
void CThemeServerAr::Load(const MManager* man, const std::vector<CString>& themeGUIDs) {
  m_loaded = true;
  const std::vector<long> ids = ThemeIdsOfScope(man, themeGUIDs);
  CString defServer;
  bool defRead = false;
  for (long id : ids) {
    MTheme theme(man);
    if (id <= 0 || !theme.Read(id) || theme.GetThemeID() <= 0) continue;
    CString server = theme.GetServer();
    if (server.IsEmpty()) {
      // The default server is fetched at most once per load, and only when some theme names no
      // server of its own.
      if (!defRead) defServer = man->GetDefServerStr();
      defRead = true;
      server = defServer;
    }
    push_back(CThemeServer(id, server));
  }
}

// An account id is tied to its server, so it is compared only in the themes of that server.
// Account 12 on a server that holds themes 3 and 5 gives "(column=12 AND Article.ArtTheme IN (3,
// 5))".
CString CThemeServerAr::GetAccountFilter(const CString& column, const CAccntServerAr& accounts) const {
  CComaSepStr alternatives(CString(u" OR "), false);
  for (const CAccntServer& account : accounts) {
    std::vector<long> themes;
    for (const CThemeServer& t : *this)
      if (t.m_server == account.m_server) themes.push_back(t.m_id);
    // No theme of the scope lies on this server, so the account cannot match and adds no
    // alternative.
    if (themes.empty()) continue;
    alternatives.Add(CString(u"(") + column + u"=" + sitoa(static_cast<int>(account.m_id)) +
                     u" AND Article.ArtTheme IN (" + CComaSepStr::CIDsToComaSep(themes, CString(u", ")) + u"))");
  }
  const CString& text = alternatives;
  // With no alternative left the condition is false. An empty text would break the callers, which
  // append the result directly after an AND.
  return text.IsEmpty() ? CString(u"(1<>1)") : CString(u"(") + text + u")";
}

CString CFindXML::GetAccountFilter(const CString& column, const CAccntServerAr& accounts) {
  // The servers are loaded on first use and then shared by the creator, modifier, sharing, task
  // and event filters. m_themeGUIDs must therefore be complete before the first account condition
  // is built.
  if (!m_themeServers.m_loaded) m_themeServers.Load(GetPMan(), m_themeGUIDs);
  return m_themeServers.GetAccountFilter(column, accounts);
}

// ---------------------------------------------------------------------------
// Role values.

namespace {

// Looks up the user's own personal role in the theme of the article being tested, so one query can
// span several themes. The opening parenthesis matters: IsSubSelect recognises the value by it.
const char16_t kCurrentUser[] =
    u"(SELECT ModInfo.GUID FROM Role INNER JOIN ModInfo ON Role.RoleID=ModInfo.ModEntID WHERE RoleTheme=ArtTheme AND "
    u"IsYours=1 AND IsPersonal=1 AND ModType=1 AND ModEntType=8)";
// Selects the themes whose Type is odd, that is, has its lowest bit set.
const char16_t kLocalThemes[] = u"ArtTheme IN (SELECT ThemeID FROM Themes WHERE Type mod 2=1)";

bool IsSubSelect(const CString& value) { return !value.IsEmpty() && value[0] == u'('; }

}  // namespace

// A role value takes one of two shapes that share a list: this sub-select for "CurrentUser", or a
// bare GUID text. GetRoleFilterValSubWhere quotes only the second.
CString CFindXML::GetRoleFilterVal(const CString& text) {
  if (text == CString(u"CurrentUser")) return kCurrentUser;
  return Base64ToGuidString(text);
}

bool CFindXML::IsSetCurrentUserRoleFilter(const std::vector<CString>& values) {
  for (const CString& v : values)
    if (IsSubSelect(v)) return true;
  return false;
}

// GUIDs are gathered into one IN list, and each sub-select gets an IN of its own. For G1 and the
// current user the result is "(column IN ('G1') OR column IN (SELECT ...))"; for GUIDs alone there
// is no outer parenthesis. No values give an empty text, so callers check their list first.
CString CFindXML::GetRoleFilterValSubWhere(const CString& column, const std::vector<CString>& values) {
  CComaSepStr guids(CString(u", "), true);
  for (const CString& v : values)
    if (!IsSubSelect(v)) guids.Add(CString(u"'") + v + u"'");
  const CString& list = guids;
  CString text = list.IsEmpty() ? CString() : column + u" IN (" + list + u") ";
  if (!IsSetCurrentUserRoleFilter(values)) return text;
  // Without GUID values the group starts false; one parenthesis, so that it closes.
  text = CString(u"(") + (text.IsEmpty() ? CString(u"1<>1") : text);
  for (const CString& v : values)
    if (IsSubSelect(v)) text += CString(u" OR ") + column + u" IN " + v;
  return text + u") ";
}

// ---------------------------------------------------------------------------
// Creator, modifier, shared with.

bool CFindXML::RoleFilter(const XMLNode& node) {
  // Each row sets exactly one of the two member pointers. A null roles pointer means that the text
  // is a list of accounts, to be parsed by CAccntServerAr::Add.
  static const struct {
    const char16_t* name;
    std::vector<CString> CFindXML::*roles;
    CAccntServerAr CFindXML::*accounts;
  } kFamilies[] = {
      {u"Modifier", &CFindXML::m_modifierRoles, nullptr},   {u"ModifierAccID", nullptr, &CFindXML::m_modifierAccounts},
      {u"Creator", &CFindXML::m_creatorRoles, nullptr},     {u"CreatorAccID", nullptr, &CFindXML::m_creatorAccounts},
      {u"ShareWith", &CFindXML::m_shareRoles, nullptr},     {u"ShareWithAccID", nullptr, &CFindXML::m_shareAccounts},
  };
  for (const auto& f : kFamilies) {
    if (node.name != f.name) continue;
    if (f.roles)
      (this->*f.roles).push_back(GetRoleFilterVal(CString(node.value)));
    else
      (this->*f.accounts).Add(CString(node.value));
    return true;
  }
  return false;
}

// Adds two nested joins to the FROM text. The two parentheses opened here are closed inside join,
// one after each ON clause, so F becomes "((F INNER JOIN X ON ...) INNER JOIN Y ON ...)". A join
// text with another number of closing parentheses would unbalance the statement.
void CFindXML::JoinOnce(bool& joined, const CString& join) {
  // A second join would define the same aliases again, so it throws before m_from is changed.
  if (joined) ThrowDataMan(12029);
  joined = true;
  m_from = CString(u"((") + m_from + join;
}

// Accounts are looked at only when no role was given; the creator and sharing filters below follow
// the same order.
void CFindXML::AddResultSQLModifier() {
  if (!m_modifierRoles.empty()) {
    // The same text serves both sub-selects, which is why both name the role's record tblRM.
    const CString s = GetRoleFilterValSubWhere(u"tblRM.GUID", m_modifierRoles);
    // The iif turns rows of another theme into 0, so a result above 0 means that a row of the
    // article's theme matched, given positive ModIDs. With no rows at all the aggregate is Null
    // and the comparison does not hold. The first sub-select looks at records with ModEntType 1,
    // the second at those with 14.
    m_where.AddCondition(
        CString(u"(SELECT Max(iif(tblMIM.ModThemeID=Article.ArtTheme AND tblRM.ModThemeID=Article.ArtTheme, "
                u"tblMIM.ModID,0)) FROM ModInfo AS tblMIM, ModInfo AS tblRM WHERE tblMIM.ModEntID=Article.ArtID AND "
                u"tblMIM.ModType=1 AND tblMIM.ModEntType=1 AND tblMIM.ModUpdator=tblRM.ModEntID AND tblRM.ModType=1 AND "
                u"tblRM.ModEntType=8 AND ") +
        s +
        u")>0 OR (SELECT Sum(iif(tblMIM.ModThemeID=Article.ArtTheme AND tblRM.ModThemeID=Article.ArtTheme, "
        u"tblMIM.ModID,0)) FROM ModInfo as tblMIM, ModInfo AS tblRM WHERE tblMIM.ModEntID=Article.ArtID AND "
        u"tblMIM.ModType=1 AND tblMIM.ModEntType=14 AND tblMIM.ModUpdator=tblRM.ModEntID AND tblRM.ModType=1 AND "
        u"tblRM.ModEntType=8 AND " +
        s + u")>0");
    m_modifierRoles.clear();
  } else if (m_modifierAccounts.Asked()) {
    // The account is a column of Role, so the modifier is joined to Role here, while the role form
    // compares GUIDs held in ModInfo.
    JoinOnce(m_joinedModifier, u" INNER JOIN ModInfo AS tblMIModifier ON Article.ArtID=tblMIModifier.ModEntID) "
                                   u"INNER JOIN Role AS tblRoleModifier ON tblMIModifier.ModUpdator=tblRoleModifier.RoleID)");
    m_where.AddCondition(CString(u"tblMIModifier.ModType=1 AND tblMIModifier.ModEntType=1 AND ") +
                         GetAccountFilter(u"tblRoleModifier.AccountID", m_modifierAccounts));
    m_modifierAccounts.Clear();
  }
}

void CFindXML::AddResultSQLCreator() {
  if (!m_creatorRoles.empty()) {
    // Both forms share the flag m_joinedCreator because they use the same aliases. Here
    // tblRoleCreator is a ModInfo row, which carries the GUID; in the account form it is a Role
    // row, which carries AccountID.
    JoinOnce(m_joinedCreator,
             u" INNER JOIN ModInfo AS tblMICreator ON Article.ArtID=tblMICreator.ModEntID) INNER JOIN ModInfo AS "
             u"tblRoleCreator ON tblMICreator.ModCreator=tblRoleCreator.ModEntID)");
    m_where.AddCondition(
        CString(u"tblMICreator.ModType=1 AND tblMICreator.ModEntType=1 AND tblRoleCreator.ModEntType=8 AND ") +
        GetRoleFilterValSubWhere(u"tblRoleCreator.GUID", m_creatorRoles));
    m_creatorRoles.clear();
  } else if (m_creatorAccounts.Asked()) {
    JoinOnce(m_joinedCreator,
             u" INNER JOIN ModInfo AS tblMICreator ON Article.ArtID=tblMICreator.ModEntID) INNER JOIN Role AS "
             u"tblRoleCreator ON tblMICreator.ModCreator=tblRoleCreator.RoleID)");
    m_where.AddCondition(CString(u"tblMICreator.ModType=1 AND tblMICreator.ModEntType=1 AND ") +
                         GetAccountFilter(u"tblRoleCreator.AccountID", m_creatorAccounts));
    m_creatorAccounts.Clear();
  }
}

// Goes through the article's Permission rows and compares the role each one names, by its GUID in
// ModInfo or by its account in Role.
void CFindXML::AddResultSQLSharedWith() {
  if (!m_shareRoles.empty()) {
    JoinOnce(m_joinedShare,
             u" INNER JOIN Permission as tblPerm ON Article.ArtID=tblPerm.ArtID) INNER JOIN ModInfo as tblModInfPerm ON "
             u"tblPerm.RoleID=tblModInfPerm.ModEntID)");
    m_where.AddCondition(CString(u"tblModInfPerm.ModEntType=8 AND ") +
                         GetRoleFilterValSubWhere(u"tblModInfPerm.GUID", m_shareRoles));
    m_shareRoles.clear();
  } else if (m_shareAccounts.Asked()) {
    JoinOnce(m_joinedShare,
             u" INNER JOIN Permission as tblPerm ON Article.ArtID=tblPerm.ArtID) INNER JOIN Role as tblRolePerm ON "
             u"tblPerm.RoleID=tblRolePerm.RoleID)");
    m_where.AddCondition(GetAccountFilter(u"tblRolePerm.AccountID", m_shareAccounts));
    m_shareAccounts.Clear();
  }
}

// ---------------------------------------------------------------------------
// Persons of tasks and events.

namespace {

// "EXISTS (...)" of a task's person property (59 assigned to, 57 responsible) naming
// an account's role.
CString TaskAccountExists(const char16_t* alias, int propId, const CString& accountCondition) {
  // alias is the stem of three names: "PrpTA" stands for the property, "PrpTAMI" for the ModInfo
  // row and "PrpTAR" for the role. The caller's accountCondition must therefore name its column
  // with the R suffix, as in "PrpTAR.AccountID". The property holds the role's GUID as text, hence
  // the comparison through CStr.
  const CString a(alias);
  return CString(u"EXISTS (SELECT PropID FROM ArtPropertyValue as ") + a + u", (ModInfo as " + a +
         u"MI INNER JOIN Role as " + a + u"R ON " + a + u"MI.ModEntID=" + a + u"R.RoleID) WHERE " + a +
         u".ArtID=Article.ArtID AND " + a + u".PropID=" + sitoa(propId) + u" AND " + a + u"MI.ModThemeID=" + a +
         u"R.RoleTheme AND " + a + u"MI.ModType=1 AND " + a + u"MI.ModEntType=8 AND " + a + u".PropValueS=CStr(" + a +
         u"MI.GUID) AND " + accountCondition + u")";
}

}  // namespace

// Roles and accounts are handled independently here, so one query can add a condition for each,
// unlike the creator and modifier filters.
void CFindXML::AddResultSQLTaskPersons() {
  if (!m_assignedRoles.empty()) {
    CComaSepStr alternatives(CString(u" OR "), false);
    // When the current user is among the values, an article in one of these themes matches without
    // its person property being looked at.
    if (IsSetCurrentUserRoleFilter(m_assignedRoles)) alternatives.Add(kLocalThemes);
    alternatives.Add(
        CString(u"EXISTS (SELECT PropID FROM ArtPropertyValue as PrpTA WHERE PrpTA.ArtID=Article.ArtID AND PrpTA.PropID=") +
        sitoa(59) + u" AND " + GetRoleFilterValSubWhere(u"Left(PrpTA.PropValueS, 50)", m_assignedRoles) + u")");
    m_where.AddCondition(alternatives);
    m_assignedRoles.clear();
  }
  if (m_assignedAccounts.Asked()) {
    m_where.AddCondition(TaskAccountExists(u"PrpTA", 59, GetAccountFilter(u"PrpTAR.AccountID", m_assignedAccounts)));
    m_assignedAccounts.Clear();
  }
  if (!m_responsibleRoles.empty()) {
    // Starts with a false term so that the real alternatives can each be appended with a leading
    // OR. The outcome is built like that of the assigned roles above.
    CString condition = u"1<>1";
    if (IsSetCurrentUserRoleFilter(m_responsibleRoles)) condition += CString(u" OR ") + kLocalThemes;
    condition += CString(u" OR EXISTS ( SELECT PropID FROM ArtPropertyValue as PrpTR WHERE PrpTR.ArtID=Article.ArtID AND "
                         u"PrpTR.PropID=") +
                 sitoa(57) + u" AND " + GetRoleFilterValSubWhere(u"Left(PrpTR.PropValueS, 50)", m_responsibleRoles) +
                 u")";
    m_where.AddCondition(condition);
    m_responsibleRoles.clear();
  }
  if (m_responsibleAccounts.Asked()) {
    m_where.AddCondition(
        TaskAccountExists(u"PrpTR", 57, GetAccountFilter(u"PrpTRR.AccountID", m_responsibleAccounts)));
    m_responsibleAccounts.Clear();
  }
}

void CFindXML::AddResultSQLEvents() {
  // The person invited is found indirectly, as the creator of the article at the other end of a
  // relation whose RelData begins with "Participant". The text stops after its last AND: each use
  // appends the test on MICrt.GUID and the parenthesis that closes the EXISTS.
  static const char16_t kInvited[] =
      u"EXISTS( SELECT RelID FROM (Relation as rlEvInv INNER JOIN ModInfo AS MIVCrd ON rlEvInv.ArtID2=MIVCrd.ModEntID) "
      u"INNER JOIN ModInfo AS MICrt ON MIVCrd.ModCreator=MICrt.ModEntID WHERE rlEvInv.ArtID1=Article.ArtID AND "
      u"rlEvInv.RelType=2 AND rlEvInv.RelData LIKE 'Participant*' AND MIVCrd.ModThemeID=Article.ArtTheme AND "
      u"MIVCrd.ModType=1 AND MIVCrd.ModEntType=1 AND MICrt.ModThemeID=Article.ArtTheme AND MICrt.ModType=1 AND "
      u"MICrt.ModEntType=8 AND ";
  if (!m_invitedRoles.empty()) {
    // Each value gets an EXISTS of its own, joined with AND, so naming two persons asks for events
    // to which both are invited. A single EXISTS could not express this, since one relation row
    // leads to one creator.
    CComaSepStr all(CString(u" AND "), false);
    for (const CString& v : m_invitedRoles) {
      if (IsSubSelect(v))
        all.Add(CString(u"(") + kLocalThemes + u" OR " + kInvited + u"MICrt.GUID IN " + v + u"))");
      else
        all.Add(CString(kInvited) + u"MICrt.GUID='" + v + u"')");  // a GUID literal, quoted
    }
    m_where.AddCondition(all);
    m_invitedRoles.clear();
  }
  if (m_invitedAccounts.Asked()) {
    // Accounts share a single EXISTS, so one participant with any of the accounts is enough,
    // unlike the roles above. The creator is joined to Role because AccountID is stored there, and
    // the role must belong to the theme of the participant's record.
    m_where.AddCondition(
        CString(u"EXISTS(SELECT RelID FROM (Relation as rlEvInv INNER JOIN ModInfo AS MIVCrd ON "
                u"rlEvInv.ArtID2=MIVCrd.ModEntID) INNER JOIN Role AS RCrt ON MIVCrd.ModCreator=RCrt.RoleID WHERE "
                u"rlEvInv.ArtID1=Article.ArtID AND rlEvInv.RelType=2 AND rlEvInv.RelData LIKE 'Participant*' AND "
                u"MIVCrd.ModThemeID=Article.ArtTheme AND MIVCrd.ModType=1 AND MIVCrd.ModEntType=1 AND "
                u"RCrt.RoleTheme=MIVCrd.ModThemeID AND ") +
        GetAccountFilter(u"RCrt.AccountID", m_invitedAccounts) + u")");
    m_invitedAccounts.Clear();
  }
}

}  // namespace QelDataMan
