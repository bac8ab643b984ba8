// Saved web pages and mails (MIME: ".mht", ".mhtml", ".eml") as the HTML view opens
// them: the first HTML part is the page, decoded from its transfer encoding and
// character set; every other leaf part is kept by "cid:<Content-ID>" and by its
// Content-Location, so the page's images come from the file itself and never from the
// network. Multipart bodies are read by their boundaries, eight levels deep at most;
// a damaged file gives what could be read.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kel::html {

struct WebArchive {
  std::u16string html;
  std::map<std::u16string, std::string> parts;  // address -> bytes
};

// The page of the bytes: the first HTML part, else the first text part as a <PRE>
// page (a plain-text mail); false when there is neither.
bool ReadWebArchive(std::string_view bytes, WebArchive* archive);

}  // namespace kel::html
