/*
 * Finds report templates, runs their scripts against the data manager and turns the result into
 * text or a temporary file to open. A template name is resolved against the reports folder and
 * loaded whole; the setters then fill a shared context with the subject, and GenerateReport hands
 * that context to the script. The script answers through the context's html or xml, and xml is
 * passed through the template's style sheet when there is one. A template must be opened before
 * generating, otherwise the result is empty. Failures to load, run or transform leave their text
 * in m_lastError.
 */
#include "kelmirshare/interchange/Report.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/ReportSelect.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/ImageFolders.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/ShellUtils.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/XMLDOMDoc.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/interchange/ReportContext.h"
#include "kelmirshare/interchange/TextEscape.h"
#include "platform/msxml/MsXml.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/PathText.h"
#include "platform/text/Codec.h"
#include "platform/win/Keyboard.h"

namespace VyxReport {
namespace {

constexpr const char16_t* kDefaultsSection = u"Reports\\Default";
// "The report's style sheet ran past its time budget." and "... its memory budget."
constexpr UINT kStyleTimeText = 12056;
constexpr UINT kStyleMemoryText = 12057;

// Reads "style" (exact case) as unparsed inner markup.
class TemplateTags final : public XMLParse::IOpenTagHandler {
 public:
  // The style sheet is itself XML, and Transform later needs it as text, so its markup must not be
  // broken up into child nodes.
  XMLParse::OpenTagRet OnOpenTag(const XMLParse::XMLNode& node) override {
    return node.name == u"style" ? XMLParse::OTR_STORE_VALUE : XMLParse::OTR_PARSE_CHILDREN;
  }
};

// Stops at the first "script" (any case): the chooser reads titles only.
class TitleTags final : public XMLParse::IOpenTagHandler {
 public:
  XMLParse::OpenTagRet OnOpenTag(const XMLParse::XMLNode& node) override {
    return kel::CompareNoCase(node.name, u"script") == 0 ? XMLParse::OTR_STOP : XMLParse::OTR_PARSE_CHILDREN;
  }
};

// Picks the title whose lang attribute equals the language text from the resources, or null when
// none does. The pointer leads into the given tree, so it is valid only as long as that tree.
const XMLParse::XMLNode* TitleFor(const XMLParse::XMLNode& report) {
  const CString lang = CStringResource(2058);
  const std::u16string want(lang.View());
  for (const auto& child : report.children) {
    if (child.name != u"title") continue;
    auto it = child.attributes.find(u"lang");
    if (it != child.attributes.end() && it->second == want) return &child;
  }
  return nullptr;
}

bool IsAbsolute(const CString& name) {
  return !name.IsEmpty() && (name[0] == u'/' || kel::HasDriveLetter(name.View()));
}

}  // namespace

CString GetReportsDir() {
  // Built once, on the first call, so the folder is also registered for images only once and a
  // later change of the data path is not seen.
  static const CString dir = [] {
    CString d = MakeDataPath(u"Reports");
    if (!d.IsEmpty() && !kel::IsPathSeparator(d[d.GetLength() - 1])) d += u"/";
    // Reports show their style sheets and icons from the folder's files.
    kel::AllowImageFolder(d);
    return d;
  }();
  return dir;
}

CString GetReportsFName(const CString& name) {
  if (IsAbsolute(name)) return name;
  // An empty result means that the name leads out of the folder; OpenReport relies on this to
  // refuse it.
  return kel::MakePathInside(GetReportsDir(), name);
}

CString GetDefReport(VyxArticleType type) {
  // The cast lets the cases be plain numbers. Types 13 and 14 share one template, and types not
  // listed get the article template.
  switch (static_cast<long>(type)) {
    case 7: return u"comment.xml";
    case 9: return u"emails.xml";
    case 12: return u"events.xml";
    case 13:
    case 14: return u"contacts2.xml";
    case 19: return u"tasks.xml";
    case 26: return u"business ticket.xml";
    default: return u"article.xml";
  }
}

namespace {

// The kind's remembered template, used only when it names a file inside the reports
// folder; empty otherwise.
CString RememberedReport(const CString& kind) {
  const CString def = ReadAppString(kDefaultsSection, kind);
  const CString file = def.IsEmpty() || IsAbsolute(def) ? CString() : kel::MakePathInside(GetReportsDir(), def);
  // Returns the name as remembered, not the full path, since OpenReport resolves it again through
  // GetReportsFName.
  return !file.IsEmpty() && kel::EntryExists(kel::ToPosixPath(file)) ? def : CString();
}

// A kind given as the path of an existing template file.
bool IsTemplatePath(const CString& kind) { return IsAbsolute(kind) && kel::EntryExists(kel::ToPosixPath(kind)); }

}  // namespace

CString GetReport(const CString& kind) {
  if (IsTemplatePath(kind)) return kind;
  // GetKeyState is negative while the key is down, so holding Ctrl skips the remembered template
  // and goes to the chooser.
  if (GetKeyState(VK_CONTROL) >= 0) {
    const CString def = RememberedReport(kind);
    if (!def.IsEmpty()) return def;
  }
  CReportSelect select(kind);
  return select.GetReport();
}

bool HasReport(const CString& kind) {
  if (kind.IsEmpty()) return false;
  // Follows the order of GetReport but leaves the Ctrl key out, and asks the chooser only for its
  // list of files. The cheaper tests come first.
  return IsTemplatePath(kind) || !RememberedReport(kind).IsEmpty() || !CReportSelect(kind).GetFiles().empty();
}

// ---- Templates
bool CReportTemplate::Load(const CString& path, CString* error) {
  try {
    TemplateTags tags;
    CXMLParseFile reader;
    // The handler must be set before parse, which passes it on to the reader.
    reader.m_pOpenTagHandler = &tags;
    reader.parse(path.GetString());
    const XMLParse::XMLNode& doc = reader.m_root.getChild(0);
    if (doc.name != u"report") {
      if (error) *error = u"The file is no report template: " + path;
      return false;
    }
    // Filled apart from this object, because getChild throws when script or style is absent; a
    // half-read template then leaves the current one unchanged. A title is optional.
    CReportTemplate loaded;
    // The script is taken from its CDATA section, the style from the raw markup that TemplateTags
    // asked for.
    loaded.script = CString(doc.getChild(u"script").text);
    loaded.style = CString(doc.getChild(u"style").value);
    if (const XMLParse::XMLNode* title = TitleFor(doc)) loaded.description = CString(title->value);
    *this = loaded;
    return true;
  } catch (const XMLError::XMLError& e) {
    if (error) *error = CString(e.GetMessage());
    return false;
  }
}

CString CReportTemplate::ReadTitle(const CString& path) {
  try {
    TitleTags tags;
    CXMLParseFile reader;
    reader.m_pOpenTagHandler = &tags;
    reader.parse(path.GetString());
    // Parsing stopped at the first script, so only titles placed before it are found. A document
    // element other than report makes getChild throw, which gives an empty title.
    const XMLParse::XMLNode* title = TitleFor(reader.m_root.getChild(u"report"));
    if (!title) return CString();
    return XmlTags::HTMLSpecSymbolToText(title->value.c_str());
  } catch (const XMLError::XMLError&) {
    return CString();
  }
}

// ---- The report object
CVyxReport::CVyxReport() : m_context(CVyxRepContext::Create()) {}

CVyxReport::CVyxReport(const CString& name) : m_context(CVyxRepContext::Create()) {
  if (!name.IsEmpty()) OpenReport(name);
}

CVyxReport::~CVyxReport() {
  try {
    // An exception leaving a destructor would end the program, so it is caught and logged here.
    if (m_context) m_context->Release();
  } catch (...) {
    LogCaughtError("report: releasing the context");
  }
}

void CVyxReport::OpenReport(const CString& name) {
  // The open template is not read again under the same name. A failed load leaves m_name as it
  // was, so the failed name can be tried again.
  if (name == m_name) return;
  const CString path = GetReportsFName(name);
  if (path.IsEmpty()) {
    m_lastError = u"The report template lies outside the reports folder: " + name;
    return;
  }
  CReportTemplate loaded;
  CString error;
  if (!loaded.Load(path, &error)) {
    // The previous template stays whole: its name, script, style and title together.
    m_lastError = error;
    return;
  }
  m_template = loaded;
  m_name = name;
  m_lastError.Empty();
}

void CVyxReport::SetArtID(long id) {
  if (m_context) m_context->articleId = id;
}

void CVyxReport::SetArticle(const QelDataMan::MArticleEx& article) { SetArtID(article.GetID()); }

void CVyxReport::SetType(VyxRepContextType type) { m_context->type = type; }

void CVyxReport::SetTitle(const CString& title) { m_context->title = title; }

void CVyxReport::SetArticleEnum(std::vector<long>& ids) {
  m_context->subjectKind = 1;
  // The swap avoids a copy and leaves the context's former ids in the caller's vector.
  m_context->ids.swap(ids);
  // A single article is also named directly: ids holding just 42 give 42, while 42 and 43 give 0.
  m_context->articleId = m_context->ids.size() == 1 ? m_context->ids[0] : 0;
}

void CVyxReport::SetThemeEnum(std::vector<long>& ids) {
  m_context->subjectKind = 9;
  m_context->ids.swap(ids);
}

CVyxReport& CVyxReport::operator=(QelDataMan::MArticleEnum& articles) {
  m_context->subjectKind = 1;
  while (articles.MoveNext()) m_context->ids.push_back(articles.GetCurrent()->GetID());
  return *this;
}

CVyxReport& CVyxReport::operator=(QelDataMan::MThemeEnum& themes) {
  m_context->subjectKind = 9;
  while (themes.MoveNext()) m_context->ids.push_back(themes.GetCurrent()->GetThemeID());
  return *this;
}

CString CVyxReport::GenerateReport(const QelDataMan::MManagerEx& man, bool store) {
  CVyxRepContext* ctx = m_context;
  // The context keeps a pointer to the caller's manager, not a copy, so the manager must outlive
  // any use of it through the context.
  ctx->man = &man;
  CString title;
  try {
    QelDataMan::MThemeEx theme(&man);
    if (man.GetCurrentTheme(theme)) title = theme.GetTitle() + u" (" + theme.GetName() + u")";
    if (m_folderId > 0) {
      QelDataMan::MArticleExPtr folder = man.GetArticles(queryAll)->Read(m_folderId);
      // With a folder and a current theme the title reads "Folder - Theme title (theme name)".
      title = folder->GetTitleUser() + u" - " + title;
    }
  } catch (const mySTL::Error& e) {
    m_lastError = e.GetText();
    return CString();
  }
  // A title built here replaces the one given to SetTitle; an empty one leaves that in place.
  if (!title.IsEmpty()) ctx->title = title;
  ctx->description = m_template.description;
  // Results of an earlier generation never stand in for this one's.
  ctx->xml.Empty();
  ctx->html.Empty();
  if (!IsReportOpened()) return CString();
  CString error;
  bool overBudget = false;
  const auto started = std::chrono::steady_clock::now();
  const bool ran = RunReportScript(m_template.script, ctx, man, m_budget, &error, &overBudget);
  // The error is kept even when the script counts as having run.
  if (!error.IsEmpty()) m_lastError = error;
  if (overBudget) {
    // What the script handed back before is no report: the error stands in its place.
    ctx->xml.Empty();
    ctx->html.Empty();
  }
  if (!ran) return CString();

  CString text, extension;
  // Html from the script wins over xml, and the style sheet is then not used.
  if (!ctx->html.IsEmpty()) {
    text = WithContentPolicy(ctx->html);
    extension = u".html";
  } else if (!ctx->xml.IsEmpty()) {
    if (!m_template.style.IsEmpty()) {
      // The style sheet runs in what is left of the report's time.
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      // With a budget of 10000 ms and 3000 spent, 7000 are left; with 12000 spent the result is 1.
      // Without the test the unsigned subtraction would wrap round to a huge limit.
      const unsigned left =
          spent.count() < m_budget.milliseconds ? m_budget.milliseconds - static_cast<unsigned>(spent.count()) : 1u;
      HRESULT hr = S_OK;
      CString out;
      {
        // Declared before the document, so it outlives it, and the block ends both before any
        // message is shown.
        msxml::TransformLimits limits(left, m_budget.styleBytes);
        CXMLDOMDoc doc(ctx->xml.GetString());
        out = doc.Transform(m_template.style.GetString(), &hr);
      }
      // These two codes stand for the time and the memory limit, and the user is told at once;
      // other failures are only recorded in m_lastError.
      if (hr == E_ABORT || hr == E_OUTOFMEMORY) {
        m_lastError = CStringResource(hr == E_ABORT ? kStyleTimeText : kStyleMemoryText);
        ShowInfo(1065, m_lastError.GetString());
        return CString();
      }
      if (out.IsEmpty()) {
        // A failed transformation is no report: nothing is stored or opened.
        m_lastError = u"The report's XML could not be transformed by its style sheet.";
        return CString();
      }
      text = WithContentPolicy(out);
      extension = u".html";
    } else {
      // Without a style sheet the XML goes out as the script made it, with no policy added.
      text = ctx->xml;
      extension = u".xml";
    }
  } else {
    return CString();
  }
  // The caller gets the file's path when store is set and the text itself otherwise; an empty
  // string means no report in both cases.
  return store ? StoreReportToFile(extension, text) : text;
}

bool CVyxReport::Show(const QelDataMan::MManagerEx& man) {
  try {
    CString path;
    {
      // The inner block takes the wait message down before the report is opened.
      CWaitMessageWnd wait(2195);
      path = GenerateReport(man, true);
    }
    return !path.IsEmpty() && ShowReport(path);
  } catch (...) {
    return false;
  }
}

CString CVyxReport::StoreReportToFile(const CString& extension, const CString& text) {
  // A new file (created exclusively, 0600) in the user's private temporary folder.
  const CString path = MakeTempFileName(extension.GetString());
  bool ok = !path.IsEmpty();
  if (ok) {
    const std::string posix = kel::ToPosixPath(path);
    // There is no O_CREAT, since MakeTempFileName has already made the file, and O_NOFOLLOW
    // refuses a symbolic link in its place.
    const int fd = ::open(posix.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    const std::string bytes = text.ToUtf8();
    ok = fd >= 0 && kel::WriteAll(fd, bytes.data(), bytes.size());
    // A delayed write error may show up only at close, so that counts as failure too, and the
    // incomplete file is removed.
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (!ok) ::unlink(posix.c_str());
  }
  if (!ok) {
    ShowInfo(1541);
    return CString();
  }
  return path;
}

bool CVyxReport::ShowReport(const CString& path) { return kel::ShellOpen(path); }

// Puts a policy into the page that blocks scripts and network loads but allows inline styles and
// style sheets, images and fonts from files, plus data images. It goes behind the opening head
// tag, else behind a leading doctype, else at the very start. In <html><head><title> the insertion
// point is 12.
CString WithContentPolicy(const CString& html) {
  static const char16_t kMeta[] =
      u"<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline' file:; "
      u"img-src file: data:; font-src file:\">";
  const std::u16string_view text = html.View();
  auto findNoCase = [&](std::u16string_view what) -> size_t {
    // Adding to the index, rather than subtracting the sizes, keeps the test right when the text
    // is shorter than the word sought.
    for (size_t i = 0; i + what.size() <= text.size(); ++i)
      if (kel::StartsWithNoCase(text.substr(i), what)) return i;
    return std::u16string_view::npos;
  };
  size_t at = 0;
  size_t head = findNoCase(u"<head");
  // The character after the name must end it, otherwise a header element would be taken for the
  // head.
  if (head != std::u16string_view::npos && head + 5 < text.size() &&
      (text[head + 5] == u'>' || kel::IsSpace(text[head + 5]))) {
    const size_t close = text.find(u'>', head);
    if (close != std::u16string_view::npos) at = close + 1;
  } else if (kel::StartsWithNoCase(text, u"<!doctype")) {
    // The doctype has to stay first, because browsers fall back to quirks mode when other markup
    // comes before it.
    const size_t close = text.find(u'>');
    if (close != std::u16string_view::npos) at = close + 1;
  }
  std::u16string out(text.substr(0, at));
  out += kMeta;
  out += text.substr(at);
  return CString(out);
}

}  // namespace VyxReport
