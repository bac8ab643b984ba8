// The exported filter class and the filter framework: the type map of
// "zdd_type.cfg", type detection and filter selection.
#include "ZendexFilter.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "DocumentSource.h"
#include "WordReader.h"
#include "ZDException.h"
#include "Zendex/zddll/filters/BinaryFilters.h"
#include "Zendex/zddll/filters/Filters.h"
#include "Zendex/zddll/filters/HtmlFilter.h"
#include "Zendex/zddll/filters/MhtFilter.h"
#include "Zendex/zddll/filters/OfficeXmlFilter.h"
#include "Zendex/zddll/filters/OpenDocFilter.h"
#include "Zendex/zddll/filters/Mp3Filter.h"
#include "Zendex/zddll/filters/RtfFilter.h"
#include "Zendex/zddll/filters/TextFilter.h"
#include "Zendex/zddll/filters/ZipFilter.h"
#include "platform/text/Codec.h"

// ---- the framework ----

std::unique_ptr<DocFilter> Filters::GetFilter(int type) {
  // A null pointer comes back only when making the filter threw; a type with no case of its own
  // gets a NullFilter. OpenFilter checks for null before it uses the result.
  try {
    switch (type) {
      case DOCTYPE_TEXT: return std::make_unique<TextFilter>();
      case DOCTYPE_HTML: return std::make_unique<HtmlFilter>();
      case DOCTYPE_RTF: return std::make_unique<RtfFilter>();
      case DOCTYPE_MP3: return std::make_unique<Mp3Filter>();
      case DOCTYPE_TEXTSTRING: return std::make_unique<TextStringFilter>();
      case DOCTYPE_HTMLSTRING: return std::make_unique<HtmlStringFilter>();
      case DOCTYPE_MHT: return std::make_unique<MhtFilter>();
      case DOCTYPE_ZIP: return std::make_unique<ZipFilter>();
      case DOCTYPE_OFFICEXML: return std::make_unique<OfficeXmlFilter>();
      case DOCTYPE_OPENDOC: return std::make_unique<OpenDocFilter>();
      // One class serves the three types, so it is told which of them it is to read.
      case DOCTYPE_WORD:
      case DOCTYPE_EXCEL:
      case DOCTYPE_PPT: return std::make_unique<OfficeDocFilter>(type);
      case DOCTYPE_PDF: return std::make_unique<PdfFilter>();
      default: return std::make_unique<NullFilter>();
    }
  } catch (...) {
    zendex::LogLine("##Failure: caught unknown (memory?) exception in Filters::GetFilter");
    return nullptr;
  }
}

DOCTYPE Filters::GetTypeFromFileContents(const std::string& path) {
  try {
    // Zeroed so that a file that is missing or shorter than a signature leaves zeros behind, which
    // match none of the comparisons below.
    unsigned char head[256] = {};
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      size_t got = std::fread(head, 1, sizeof(head), f);
      (void)got;
      std::fclose(f);
    }
    if (std::memcmp(head, "{\\rtf", 5) == 0) return DOCTYPE_RTF;
    if (std::memcmp(head, "%PDF", 4) == 0) return DOCTYPE_PDF;
    if (std::memcmp(head, "ID3", 3) == 0) return DOCTYPE_MP3;
    return DOCTYPE_UNKNOWN;
  } catch (...) {
    zendex::LogLine("##Failure: caught unknown (file?) exception in Filters::GetTypeFromFileContents");
    return DOCTYPE_UNKNOWN;
  }
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  char last = folder.back();
  if (last == '/') return folder + name;
  // The closing backslash is replaced, not kept: "conf\" and "zdd_type.cfg" give
  // "conf/zdd_type.cfg".
  if (last == '\\') return folder.substr(0, folder.size() - 1) + "/" + name;
  return folder + "/" + name;
}

void LoadDocTypeConfig(const std::string& folder, DocTypeMap& map) {
  static const struct {
    const char* section;
    DOCTYPE type;
  } kSections[] = {{"TEXT:", DOCTYPE_TEXT}, {"WORD:", DOCTYPE_WORD}, {"EXCEL:", DOCTYPE_EXCEL}, {"PPT:", DOCTYPE_PPT},
                   {"HTML:", DOCTYPE_HTML}, {"PDF:", DOCTYPE_PDF},   {"RTF:", DOCTYPE_RTF},     {"MP3:", DOCTYPE_MP3},
                   {"MHT:", DOCTYPE_MHT},   {"ZIP:", DOCTYPE_ZIP},   {"SKIP:", DOCTYPE_SKIP},
                   {"OFFICEXML:", DOCTYPE_OFFICEXML}, {"OPENDOC:", DOCTYPE_OPENDOC}};
  std::ifstream in(PathInFolder(folder, "zdd_type.cfg"), std::ios::binary);
  // Without the file the map stays as it was, and GetDocType goes by file contents for every
  // extension the map does not know.
  if (!in) return;
  DOCTYPE current = DOCTYPE_NONE;
  std::string token;
  // Tokens are split at white space, so line ends carry no meaning: "TEXT: a b HTML: c" sets a and
  // b to DOCTYPE_TEXT and c to DOCTYPE_HTML. A token read this way is never empty, which makes
  // token[0] valid.
  while (in >> token) {
    if (token[0] == ';') continue;
    bool section = false;
    for (const auto& s : kSections) {
      // The match is exact, with case and colon; a token that differs in either is taken as an
      // entry of the current section.
      if (token == s.section) {
        current = s.type;
        section = true;
        break;
      }
    }
    // Entries ahead of the first section heading have no type yet and are dropped.
    if (!section && current != DOCTYPE_NONE) map.Set(token, current);
  }
}

DOCTYPE GetDocType(const std::string& path, const DocTypeMap& map) {
  // The map has the first word: the contents are read only when it gives DOCTYPE_NONE. An
  // extension set to DOCTYPE_SKIP therefore stays skipped, whatever the file holds.
  DOCTYPE type = map.Lookup(FileExtension(path));
  return type != DOCTYPE_NONE ? type : Filters::GetTypeFromFileContents(path);
}

std::unique_ptr<DocFilter> OpenFilter(int type, const std::string& pathOrText, const DocTypeMap* map) {
  // Two attempts are made: the filter of the given type, then one chosen by the first bytes of the
  // file. A file mapped to DOCTYPE_WORD that the Word filter cannot open but that starts with
  // "{\rtf" ends up with the RtfFilter. Null means that neither opened.
  std::unique_ptr<DocFilter> filter = Filters::GetFilter(type);
  if (filter) {
    filter->SetTypeMap(map);
    if (filter->Open(pathOrText)) return filter;
    // Destroys the filter that failed before another one is opened on the same path.
    filter.reset();
  }
  // A type without a filter in this build falls back like a filter that fails to open.
  // The string types hold a text, not a path: there is no file to look into.
  if (type == DOCTYPE_TEXTSTRING || type == DOCTYPE_HTMLSTRING) return nullptr;
  filter = Filters::GetFilter(Filters::GetTypeFromFileContents(pathOrText));
  if (filter && filter->Open(pathOrText)) return filter;
  return nullptr;
}

std::unique_ptr<DocFilter> OpenFilterForFile(const std::string& path, const DocTypeMap& map) {
  // The filter gets the address of the map, not a copy, so the map has to live as long as the
  // filter may consult it.
  return OpenFilter(GetDocType(path, map), path, &map);
}

// ---- ZendexFilter ----

struct ZendexFilter::State {
  std::string path;  // UTF-8
  std::shared_ptr<DocTypeMap> typeMap = std::make_shared<DocTypeMap>();
  // The reader holds the filter: a worker it left behind on a stalled filter keeps
  // the filter (and its type map) alive until it lets go.
  std::unique_ptr<zendex::WordReader> reader;
  // Set by GetNextWord alone. Even with no document open it stays false until the first call, so
  // callers ask for a word first and test the end afterwards.
  bool end = false;
  // Backs the pointer that GetNextWord returns. It is shared by all copies, so a call through one
  // copy replaces the word another copy handed out.
  std::u16string word;

  ~State() {
    // Runs before the members are destroyed, while the reader is still whole.
    if (reader) reader->Stop();
  }
};

ZendexFilter::ZendexFilter(const char16_t* configFolder, const char16_t* filePath) {
  zendex::Guard("ZendexFilter::ZendexFilter", [&] {
    m_state = std::make_shared<State>();
    std::string folder = configFolder ? kel::Utf16ToUtf8(configFolder) : std::string();
    m_state->path = filePath ? kel::Utf16ToUtf8(filePath) : std::string();
    // The map must be filled before InitFilter, which opens the document with it.
    LoadDocTypeConfig(folder, *m_state->typeMap);
    InitFilter();
  });
}

// Only the shared pointer is copied: reading a word through one object moves the others on too,
// and the state goes with the last of them.
ZendexFilter::ZendexFilter(const ZendexFilter& other) = default;
ZendexFilter& ZendexFilter::operator=(const ZendexFilter& other) = default;
ZendexFilter::~ZendexFilter() = default;

void ZendexFilter::InitFilter() {
  if (m_state->path.empty()) return;
  zendex::CharSourcePtr filter;
  // A failure to open is swallowed here and leaves the reader null, which GetNextWord treats as
  // the end of the document. The constructor therefore does not throw for it.
  try {
    filter = zendex::OpenFileSource(m_state->path, m_state->typeMap);
  } catch (...) {
    filter.reset();
  }
  if (filter) m_state->reader = std::make_unique<zendex::WordReader>(std::move(filter));
}

const char16_t* ZendexFilter::GetNextWord() {
  return zendex::Guard("ZendexFilter::GetNextWord", [&]() -> const char16_t* {
    State& s = *m_state;
    char buffer[128];
    // The order matters: once end is set the reader is not asked again, and a null reader is never
    // used. The end is thus final for all copies.
    if (s.end || !s.reader || !s.reader->NextWord(buffer, sizeof(buffer))) {
      s.end = true;
      s.word.clear();
    } else {
      s.word = kel::AnsiToUtf16(buffer);
    }
    return s.word.c_str();
  });
}

bool ZendexFilter::EndOfDocument() const { return m_state->end; }
