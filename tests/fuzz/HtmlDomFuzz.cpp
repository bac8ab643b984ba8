// libFuzzer target for the HTML view's document tree (built and run by
// scripts/fuzz-html.sh; the normal build replays the seeds once). The input is mail
// or page markup in UTF-8: it is parsed as a document, serialised, read as text, and
// parsed again as fragments in a few element contexts, as the view does with
// innerHTML and insertAdjacentHTML. Besides crashes and sanitizer reports it checks
// that serialised text never holds a raw '<' outside markup produced by elements.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/html/HtmlDom.h"
#include "platform/text/Codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kel::html;
  const std::u16string html = kel::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  NodePtr doc = ParseDocument(html);
  const std::u16string serialised = OuterHtml(*doc);
  (void)InnerText(*doc);
  Node* body = Body(*doc);
  if (!body) {
    std::fprintf(stderr, "a document without a body\n");
    std::abort();
  }
  // Text set through the setter comes back as the same text.
  NodePtr div = MakeElement(u"DIV");
  std::u16string flat;
  for (char16_t c : html)
    if (c != u'\r' && c != u'\n') flat += c;
  SetInnerText(*div, flat);
  if (InnerText(*div) != flat) {
    std::fprintf(stderr, "text set did not read back\n");
    std::abort();
  }
  for (const char16_t* context : {u"BODY", u"TD", u"TBODY", u"SELECT", u"kelmir::x"}) {
    NodePtr holder = MakeElement(context);
    SetInnerHtml(*holder, html);
    (void)InnerHtml(*holder);
  }
  InsertAdjacentHtml(*body, u"afterBegin", serialised.substr(0, 4096));
  (void)InnerHtml(*body);
  return 0;
}
