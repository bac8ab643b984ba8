/*
 * Answers events that arrive as JSON lines, one after the other. During a click the same two
 * streams also carry the document operations: each call writes a line and reads one line back, and
 * the closing "done" line follows when the store has finished. Both sides therefore have to keep
 * strictly to turns, since an answer left unread would be taken for the next event. Malformed
 * input becomes an empty or false value instead of an exception.
 */
#include "integrations/VyxComAddin/OfficeSession.h"

#include <nlohmann/json.hpp>

#include "kelmirshare/foundation/AppSettings.h"

using nlohmann::json;

namespace OfficeAddin {

namespace {

// One line of the pipe (without its line feed); false at its end.
bool ReadLine(FILE* in, std::string& line) {
  line.clear();
  for (int c; (c = std::fgetc(in)) != EOF;) {
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
  }
  // Text cut off by the end of the pipe still counts as a line; an empty line inside the stream
  // returns true with no text.
  return !line.empty();
}

void WriteLine(FILE* out, const json& message) {
  // Without indentation the JSON stays on one line, and line feeds inside texts are escaped. Bytes
  // that are not valid UTF-8 are replaced, where the default handler would throw.
  const std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

json ResultOf(const std::string& answer) {
  // Parsing without exceptions gives a discarded value for bad text, which is no object, so the
  // result is null; TextOf and FlagOf turn that into "" and false.
  json r = json::parse(answer, nullptr, false);
  return r.is_object() && r.contains("result") ? r["result"] : json();
}

CString TextOf(const json& j) { return j.is_string() ? CString::FromUtf8(j.get<std::string>()) : CString(); }
// A member that is text; "" when it is missing or of another kind.
std::string MemberText(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}
bool FlagOf(const json& j) { return j.is_boolean() && j.get<bool>(); }

}  // namespace

// A missing setting reads as 1, so the add-in starts out inactive.
bool IsAddinActive() { return ReadAppLong(u"Initial", u"FirstStart", 1) == 0; }

// Hands back the whole answer line, from which ResultOf takes the value. The flush is needed
// because the other side answers only what has reached it.
std::string CPipeOfficeHost::Call(const std::string& call) {
  std::fwrite(call.data(), 1, call.size(), m_out);
  std::fputc('\n', m_out);
  std::fflush(m_out);
  std::string answer;
  return ReadLine(m_in, answer) ? answer : std::string();
}

CString CPipeOfficeHost::ActiveDocPath(bool check) {
  return TextOf(ResultOf(Call(json{{"call", "ActiveDocPath"}, {"check", check}}.dump())));
}
CString CPipeOfficeHost::DocumentExtension() {
  return TextOf(ResultOf(Call(json{{"call", "DocumentExtension"}}.dump())));
}
bool CPipeOfficeHost::IsSaved() { return FlagOf(ResultOf(Call(json{{"call", "IsSaved"}}.dump()))); }
// The answer is dropped, but Call still waits for it, so the document operation is over before the
// store goes on.
void CPipeOfficeHost::SaveAndClose() { Call(json{{"call", "SaveAndClose"}}.dump()); }
void CPipeOfficeHost::CloseOnly() { Call(json{{"call", "CloseOnly"}}.dump()); }
bool CPipeOfficeHost::SaveActiveAs(const CString& path) {
  return FlagOf(ResultOf(Call(json{{"call", "SaveActiveAs"}, {"path", path.ToUtf8()}}.dump())));
}
bool CPipeOfficeHost::OpenDocument(const CString& path) {
  return FlagOf(ResultOf(Call(json{{"call", "OpenDocument"}, {"path", path.ToUtf8()}}.dump())));
}

void RunOfficeSession(FILE* in, FILE* out, IOfficeStoreData& data, IOfficeStoreUi& ui, bool canShowDialogs) {
  std::string line;
  while (ReadLine(in, line)) {
    const json event = json::parse(line, nullptr, false);
    const std::string kind = event.is_object() ? MemberText(event, "event") : std::string();
    const bool active = IsAddinActive();
    json done{{"done", true}, {"active", active}};
    // A click while inactive matches neither branch: it gets "done" with active false and no
    // error. A line that is not a JSON object has an empty kind and ends as "unknown event".
    if (kind == "click" && active) {
      if (MemberText(event, "host") == "outlook") {
        done["error"] = "Outlook items are stored from the Outlook integration.";
      } else if (!canShowDialogs) {
        // The store asks the user: without a window system it would wait for ever.
        done["error"] = kNoDisplayError;
      } else {
        CPipeOfficeHost host(in, out);
        COfficeStore(host, data, ui).OnClick();
      }
    } else if (kind != "status" && kind != "click") {
      done["error"] = "unknown event";
    }
    WriteLine(out, done);
  }
}

}  // namespace OfficeAddin
