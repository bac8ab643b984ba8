// The Office add-in's helper side of the pipe to the office program's extension. The
// extension starts the helper and speaks one JSON object a line:
//   extension -> helper   {"event": "status"}            is the button active?
//                         {"event": "click", "host": h}   the button was clicked in
//                                                          host h ("writer", "calc",
//                                                          "impress", "outlook")
//   helper -> extension   {"call": name, ...}              a document operation of
//                                                          IOfficeHost for the
//                                                          extension to run
//   extension -> helper   {"result": value}                its answer
//   helper -> extension   {"done": true, "active": bool}   the event is over, with
//                         ("error": text)                  the message to show when it
//                                                          failed
// The add-in is inactive (its button greyed) until the system has been set up:
// "Initial"/"FirstStart" non-zero. A click stores the active document (COfficeStore);
// the Outlook stand-in's selection is not reachable from here, so a click in Outlook
// is refused.
#pragma once

#include <cstdio>
#include <string>

#include "integrations/VyxComAddin/OfficeStore.h"

namespace OfficeAddin {

// Whether the add-in is active: the system has been set up.
bool IsAddinActive();

// The host operations as calls over the pipe; an answer that does not come (the pipe
// closed, a malformed line) counts as the empty or false result.
class CPipeOfficeHost : public IOfficeHost {
 public:
  CPipeOfficeHost(FILE* in, FILE* out) : m_in(in), m_out(out) {}
  CString ActiveDocPath(bool check) override;
  CString DocumentExtension() override;
  bool IsSaved() override;
  void SaveAndClose() override;
  void CloseOnly() override;
  bool SaveActiveAs(const CString& path) override;
  bool OpenDocument(const CString& path) override;

 private:
  // Sends the call (a JSON object's text) and returns the answer's "result" as JSON text.
  std::string Call(const std::string& call);
  FILE* m_in;
  FILE* m_out;
};

// The answer to a click when the helper has no window system to ask the user in.
inline constexpr const char* kNoDisplayError =
    "Kelmir cannot store the document: its helper program has no display to show its dialogs on.";

// Answers the extension's events until its pipe closes. Without dialogs (no window
// system) a click is refused at once with kNoDisplayError.
void RunOfficeSession(FILE* in, FILE* out, IOfficeStoreData& data, IOfficeStoreUi& ui, bool canShowDialogs = true);

}  // namespace OfficeAddin
