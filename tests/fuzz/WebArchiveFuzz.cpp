// libFuzzer target for saved mails and pages as the HTML view opens them (built and
// run by scripts/fuzz-html.sh with FUZZ=web-archive; the normal build replays the
// seeds once). The input is a whole file: its page part is parsed, every form on it
// is submitted and every control clicked as the view's default actions do.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/html/HtmlDom.h"
#include "platform/html/HtmlForms.h"
#include "platform/html/WebArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kel::html;
  WebArchive archive;
  if (!ReadWebArchive(std::string_view(reinterpret_cast<const char*>(data), size), &archive)) return 0;
  NodePtr doc = ParseDocument(archive.html);
  std::vector<Node*> controls;
  ForEachElement(*doc, [&](Node& n) {
    if (!ControlType(n).empty()) controls.push_back(&n);
    return true;
  });
  for (Node* control : controls) {
    (void)ControlValue(*control);
    if (ClickChangesControl(*control))
      if (Node* form = FormOf(*control)) (void)SubmitAddress(*form, control);
  }
  for (Node* form : ElementsByTag(*doc, u"FORM")) (void)SubmitAddress(*form, nullptr);
  return 0;
}
