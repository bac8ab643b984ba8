// The document tree over gumbo's parse: see HtmlDom.h.
#include "platform/html/HtmlDom.h"

#include <gumbo.h>

#include <algorithm>
#include <initializer_list>

#include "platform/text/Codec.h"

namespace kel::html {
namespace {

// Changes only ASCII a to z by taking 32 from the code unit, so "div" becomes "DIV" while an
// accented letter stays as it is and the length does not change.
std::u16string Upper(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return out;
}

// Gumbo looks names up as ASCII, so a name with any character above 0x7F is unknown at once; an
// empty name is unknown too.
bool IsKnownTag(std::u16string_view name) {
  std::string lower;
  for (char16_t c : name) {
    if (c > 0x7F) return false;
    lower += static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
  }
  return !lower.empty() && gumbo_tag_enum(lower.c_str()) != GUMBO_TAG_UNKNOWN;
}

// An element with known unset is not void whatever its name. Serialize relies on this to decide
// whether an element gets children and an end tag.
bool IsVoidTag(const Node& n) {
  static const char16_t* const kVoid[] = {u"AREA", u"BASE", u"BASEFONT", u"BR", u"COL", u"EMBED", u"FRAME",
                                          u"HR", u"IMG", u"INPUT", u"KEYGEN", u"LINK", u"META", u"PARAM",
                                          u"SOURCE", u"TRACK", u"WBR"};
  if (!n.known) return false;
  for (const char16_t* v : kVoid)
    if (n.Is(v)) return true;
  return false;
}

// The text of these elements is written without escaping by SerializeChildren and left out of the
// inner text by AppendInnerText.
bool IsRawText(const Node& n) { return n.known && (n.Is(u"SCRIPT") || n.Is(u"STYLE") || n.Is(u"XMP")); }

bool IsBlock(const Node& n) {
  static const char16_t* const kBlock[] = {u"P", u"DIV", u"LI", u"TR", u"H1", u"H2", u"H3", u"H4", u"H5",
                                           u"H6", u"TABLE", u"UL", u"OL", u"BLOCKQUOTE", u"PRE"};
  if (!n.known) return false;
  for (const char16_t* v : kBlock)
    if (n.Is(v)) return true;
  return false;
}

// The element name as written in its start tag; "" when the tag had no text.
std::u16string WrittenName(const GumboElement& e) {
  GumboStringPiece piece = e.original_tag;
  // An element the parser put in by itself has no text in the markup, so its piece is empty and
  // there is no written name to take.
  if (!piece.data || piece.length < 2 || piece.data[0] != '<') return std::u16string();
  size_t i = 1;
  while (i < piece.length) {
    const char c = piece.data[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/' || c == '>') break;
    ++i;
  }
  // The loop stops at the first character after the name: for "<o:p class=x>" i is 4, and the 3
  // characters after "<" give "o:p".
  return kel::Utf8ToUtf16(std::string_view(piece.data + 1, i - 1));
}

NodePtr Convert(const GumboNode* g, int depth, bool* deepCut);

// The children of a node at depth (the document node is at 0, <html> at 1) go into
// into. An element deeper than kMaxPageNesting is left out with what it holds, and
// deepCut is set: the parse may nest deeper than the markup's own count (a table's
// rows go into a body the markup never names, formatting elements are opened again),
// and every walk of the tree is recursive. Text and comments below the deepest
// element stay.
void ConvertChildren(const GumboVector& children, Node& into, int depth, bool* deepCut) {
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* g = static_cast<const GumboNode*>(children.data[i]);
    const bool element = g->type == GUMBO_NODE_ELEMENT || g->type == GUMBO_NODE_TEMPLATE;
    // A child element would sit at depth + 1, while text counts at its parent's depth, so a node
    // exactly at the limit keeps its text but loses its child elements. The second test matters
    // for a fragment whose context is already deeper than the limit: then nothing is taken, text
    // included.
    if ((element && depth + 1 > static_cast<int>(kMaxPageNesting)) ||
        depth > static_cast<int>(kMaxPageNesting)) {
      *deepCut = true;
      continue;
    }
    NodePtr child = Convert(g, depth + 1, deepCut);
    if (child) into.Append(std::move(child));
  }
}

NodePtr Convert(const GumboNode* g, int depth, bool* deepCut) {
  switch (g->type) {
    case GUMBO_NODE_DOCUMENT: {
      auto doc = std::make_shared<Node>();
      doc->kind = NodeKind::Document;
      ConvertChildren(g->v.document.children, *doc, depth, deepCut);
      return doc;
    }
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
      const GumboElement& e = g->v.element;
      auto node = std::make_shared<Node>();
      // A known element gets gumbo's name in upper case; an unknown one keeps the spelling of its
      // start tag, so it can be written out again as it came.
      if (e.tag != GUMBO_TAG_UNKNOWN) {
        node->known = true;
        node->name = Upper(kel::Utf8ToUtf16(gumbo_normalized_tagname(e.tag)));
      } else {
        node->name = WrittenName(e);
        // Returning here, before the children are converted, drops the element together with all
        // it holds; ConvertChildren skips the null.
        if (node->name.empty()) return nullptr;
      }
      for (unsigned i = 0; i < e.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        // The original name keeps the case of the markup but points into the parsed UTF-8 text,
        // which must therefore still exist. Gumbo's own name is used when there is no original
        // one.
        std::u16string name = a->original_name.data && a->original_name.length
                                  ? kel::Utf8ToUtf16(std::string_view(a->original_name.data, a->original_name.length))
                                  : kel::Utf8ToUtf16(a->name);
        node->attributes.push_back({std::move(name), kel::Utf8ToUtf16(a->value)});
      }
      ConvertChildren(e.children, *node, depth, deepCut);
      return node;
    }
    // Whitespace between elements is kept as ordinary text, and so is the content of a CDATA
    // section; later code sees no difference between the three.
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_CDATA:
    case GUMBO_NODE_WHITESPACE:
      return MakeText(kel::Utf8ToUtf16(g->v.text.text));
    case GUMBO_NODE_COMMENT: {
      auto node = std::make_shared<Node>();
      node->kind = NodeKind::Comment;
      node->text = kel::Utf8ToUtf16(g->v.text.text);
      return node;
    }
  }
  return nullptr;
}

// ---- The caps of a parse

bool IsNameChar(char16_t c) {
  // Digits, "-" and ":" let the scan of PageEnd read names such as "h1" and "o:p" whole; a name
  // ends at any other character.
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u':';
}

bool IsOneOf(const std::u16string& name, std::initializer_list<std::u16string_view> names) {
  for (std::u16string_view n : names)
    if (name == n) return true;
  return false;
}

// Pops the open elements down to and including the nearest one named as one of names,
// unless one of the bounds comes first (the element is then not open in this scope).
void CloseNearest(std::vector<std::u16string>& open, std::initializer_list<std::u16string_view> names,
                  std::initializer_list<std::u16string_view> bounds) {
  // Searches from the innermost element outward. With ul, li, b open and a new li, b is passed
  // over, li is found at index 1 and the resize leaves just ul, so whatever was open inside the
  // old li is closed too. If nothing matches, the stack stays as it is.
  for (size_t i = open.size(); i-- > 0;) {
    if (IsOneOf(open[i], names)) {
      open.resize(i);
      return;
    }
    if (IsOneOf(open[i], bounds)) return;
  }
}

// The elements a start tag closes without an end tag, as HTML5 parsing does for the
// common cases (the count errs on the deep side where it is not exact).
void CloseImplied(std::vector<std::u16string>& open, const std::u16string& name) {
  // A paragraph is closed only when it is the innermost open element: with p, b open, a div leaves
  // both open and is counted as nested in them.
  if (IsOneOf(name, {u"address", u"article", u"aside", u"blockquote", u"center", u"details", u"div", u"dl",
                     u"fieldset", u"figure", u"footer", u"form", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6",
                     u"header", u"hr", u"main", u"menu", u"nav", u"ol", u"p", u"pre", u"section", u"table",
                     u"ul", u"li", u"dd", u"dt"}) &&
      !open.empty() && open.back() == u"p")
    open.pop_back();
  if (name == u"li") CloseNearest(open, {u"li"}, {u"ul", u"ol", u"menu", u"table"});
  if (name == u"dt" || name == u"dd") CloseNearest(open, {u"dt", u"dd"}, {u"dl", u"table"});
  // An optgroup closes an open option first and then, by the next line, the group around it:
  // select, optgroup, option becomes select, optgroup and then select.
  if (name == u"option" || name == u"optgroup") CloseNearest(open, {u"option"}, {u"select", u"optgroup"});
  if (name == u"optgroup") CloseNearest(open, {u"optgroup"}, {u"select"});
  // The row and table bounds protect outer cells: in a table nested inside a cell, the first td of
  // a new row stops at its own tr and leaves the outer td open.
  if (name == u"td" || name == u"th") CloseNearest(open, {u"td", u"th"}, {u"tr", u"table"});
  if (name == u"tr") CloseNearest(open, {u"tr"}, {u"table", u"thead", u"tbody", u"tfoot"});
  if (IsOneOf(name, {u"thead", u"tbody", u"tfoot"})) CloseNearest(open, {u"thead", u"tbody", u"tfoot"}, {u"table"});
  if (name == u"a") CloseNearest(open, {u"a"}, {u"table", u"td", u"th"});
  if (name == u"button") CloseNearest(open, {u"button"}, {u"table", u"td", u"th"});
  // A heading directly inside another heading closes it, whatever the two levels are: an h2 after
  // an unclosed h1 takes its place on the stack.
  if (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6' && !open.empty() &&
      open.back().size() == 2 && open.back()[0] == u'h' && open.back()[1] >= u'1' && open.back()[1] <= u'6')
    open.pop_back();
}

// Where the parse of a page ends: its end, or the cap it reaches first (a cut between
// the two halves of a character never happens).
size_t PageEnd(std::u16string_view html, PageCut* cut) {
  *cut = PageCut::None;
  // Counts UTF-16 code units, not bytes. The scan that follows keeps only a stack of open element
  // names; it finds how deep the markup nests before gumbo is given any of it.
  size_t limit = html.size();
  if (limit > kMaxPageChars) {
    limit = kMaxPageChars;
    // If the first unit left out is a low surrogate, its high half would be the last one kept;
    // stepping back one drops the pair whole. The index is valid because limit is below the size
    // here.
    if (html[limit] >= 0xDC00 && html[limit] <= 0xDFFF) --limit;
    *cut = PageCut::TooLarge;
  }
  std::vector<std::u16string> open;
  size_t i = 0;
  while (i < limit) {
    // The search runs over the whole text, so a hit may lie past the limit; that ends the scan
    // like finding none.
    const size_t lt = html.find(u'<', i);
    if (lt == std::u16string_view::npos || lt + 1 >= limit) break;
    size_t j = lt + 1;
    if (html[j] == u'!' || html[j] == u'?') {
      // A comment, a doctype or a processing instruction.
      const bool comment = html.substr(j, 3) == u"!--";
      const size_t end = comment ? html.find(u"-->", j + 3) : html.find(u'>', j);
      // An unterminated comment or declaration swallows the rest. An end found beyond the limit
      // sets i past it, which also ends the loop.
      i = end == std::u16string_view::npos ? limit : end + (comment ? 3 : 1);
      continue;
    }
    const bool closing = html[j] == u'/';
    if (closing) ++j;
    const size_t nameStart = j;
    while (j < limit && IsNameChar(html[j])) ++j;
    // Setting bit 0x20 folds A to Z onto a to z, so one range test covers both cases. A tag name
    // must begin with a letter: "a < b" and "<3" are text, and the scan goes on right after the
    // "<".
    if (j == nameStart || !((html[nameStart] | 0x20) >= u'a' && (html[nameStart] | 0x20) <= u'z')) {
      i = lt + 1;  // a "<" of the text
      continue;
    }
    // Lower case here, unlike the tree's upper case names, because the lists of this scan and of
    // CloseImplied are in lower case.
    std::u16string name(html.substr(nameStart, j - nameStart));
    for (char16_t& c : name)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    // To the tag's end; a quote opens a value only after "=".
    char16_t quote = 0;
    // In title="a>b" the quote follows "=", so the ">" inside does not end the tag; in title=x">
    // the quote is part of the value and the ">" does.
    bool afterEquals = false;
    for (; j < limit; ++j) {
      const char16_t c = html[j];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == u'>') {
        break;
      } else if ((c == u'"' || c == u'\'') && afterEquals) {
        quote = c;
      }
      // Blanks leave the flag alone, so title = "a" still opens a value. The closing quote reaches
      // this line with quote already cleared and resets the flag.
      if (!quote && c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') afterEquals = c == u'=';
    }
    // For a tag cut off by the limit j equals limit, so i ends up past it: the tag is still
    // counted below and then the loop stops.
    i = j + 1;
    if (closing) {
      // An end tag closes the nearest open element of its name and everything opened inside it;
      // one that matches nothing is ignored.
      for (size_t k = open.size(); k-- > 0;)
        if (open[k] == name) {
          open.resize(k);
          break;
        }
      continue;
    }
    // These elements hold nothing, so they are not pushed and add no depth.
    if (IsOneOf(name, {u"area", u"base", u"basefont", u"bgsound", u"br", u"col", u"embed", u"frame", u"hr",
                       u"img", u"input", u"keygen", u"link", u"meta", u"param", u"source", u"track", u"wbr"}))
      continue;
    // Must come before the push: otherwise a new li would find itself and close itself. With it, a
    // thousand sibling li without end tags stay at depth 2 inside their ul instead of counting as
    // a thousand levels.
    CloseImplied(open, name);
    open.push_back(name);
    // The cut is made at the "<" of the tag that goes over the limit, so that tag is not parsed.
    // This result replaces a TooLarge set above, since the nesting limit was reached first.
    if (open.size() > kMaxPageNesting) {
      *cut = PageCut::TooDeep;
      return lt;
    }
    if (IsOneOf(name, {u"script", u"style", u"textarea", u"title", u"xmp", u"iframe", u"noembed", u"noframes",
                       u"noscript", u"plaintext"})) {
      // Raw text: no tags inside, up to its own end tag.
      open.pop_back();
      // Nothing ends plaintext: the rest of the page is its text and cannot add depth.
      if (name == u"plaintext") break;
      const std::u16string endTag = u"</" + name;
      size_t k = i;
      for (;; ++k) {
        k = html.find(u"</", k);
        if (k == std::u16string_view::npos || k >= limit) {
          k = limit;
          break;
        }
        if (k + endTag.size() <= limit && EqualNoCase(html.substr(k, endTag.size()), endTag)) break;
      }
      // The main loop resumes at the "</" itself. The element was popped already, so its end tag
      // finds no match on the stack and is passed over.
      i = k;
    }
  }
  return limit;
}

// The notice that begins a page cut short.
NodePtr CutNotice(PageCut cut) {
  // To be called only with a real cut: any value other than TooLarge gets the nesting text.
  NodePtr p = MakeElement(u"P");
  p->SetAttr(u"class", kPageCutNoticeClass);
  NodePtr b = MakeElement(u"B");
  b->Append(MakeText(cut == PageCut::TooLarge
                         ? u"This page is too large to be shown whole: only its beginning is shown below."
                         : u"The elements of this page nest too deeply to be shown whole: it is shown below only "
                           u"as far as they nest within the limit."));
  p->Append(std::move(b));
  return p;
}

// The caller must free the result with gumbo_destroy_output and keep utf8 alive as long as it
// reads the result. GUMBO_TAG_LAST as context parses a whole document, any other tag a fragment
// inside that element.
GumboOutput* Parse(const std::string& utf8, GumboTag context) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // the errors are not read: record none
  options.fragment_context = context;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  return gumbo_parse_with_options(&options, utf8.data(), utf8.size());
}

// Counts the ancestors: 0 for a document or a detached node, 1 for the <html> of a document, the
// same scale as in ConvertChildren.
int DepthOf(const Node& n) {
  int depth = 0;
  for (const Node* p = n.parent; p; p = p->parent) ++depth;
  return depth;
}

void Serialize(const Node& n, std::u16string& out);

void SerializeChildren(const Node& n, std::u16string& out) {
  // A parser does not decode entities in raw text, so escaping "a < b" in a script would change
  // the script when it is read again.
  const bool raw = n.IsElement() && IsRawText(n);
  for (const NodePtr& c : n.children) {
    if (raw && c->kind == NodeKind::Text)
      out += c->text;
    else
      Serialize(*c, out);
  }
}

void Serialize(const Node& n, std::u16string& out) {
  switch (n.kind) {
    case NodeKind::Document:
      SerializeChildren(n, out);
      return;
    case NodeKind::Text:
      out += EscapeText(n.text);
      return;
    case NodeKind::Comment:
      out += u"<!--";
      out += n.text;
      out += u"-->";
      return;
    case NodeKind::Element:
      break;
  }
  const std::u16string name = n.TagName();
  out += u'<';
  out += name;
  for (const Attribute& a : n.attributes) {
    out += u' ';
    out += a.name;
    if (a.value.empty()) continue;  // a flag (checked, disabled) or a page's marker stands alone
    out += u"=\"";
    out += EscapeAttribute(a.value);
    out += u'"';
  }
  out += u'>';
  // A void element gets neither content nor end tag; children added to it by code would not be
  // written.
  if (IsVoidTag(n)) return;
  SerializeChildren(n, out);
  out += u"</";
  out += name;
  out += u'>';
}

// Text is taken as it stands, without collapsing blanks, and comments give nothing. It looks at
// the children only, so a raw or TITLE element passed as n itself is still read.
void AppendInnerText(const Node& n, std::u16string& out) {
  for (const NodePtr& c : n.children) {
    if (c->kind == NodeKind::Text) {
      out += c->text;
    } else if (c->IsElement()) {
      if (c->known && c->Is(u"BR")) {
        out += u"\r\n";
        continue;
      }
      if (IsRawText(*c) || (c->known && (c->Is(u"HEAD") || c->Is(u"TITLE")))) continue;
      const bool block = IsBlock(*c);
      // A break is added only after text that does not already end a line: for two divs holding a
      // and b the result is "a\r\nb\r\n", with one break between them. InnerText removes the last
      // one.
      if (block && !out.empty() && out.back() != u'\n') out += u"\r\n";
      AppendInnerText(*c, out);
      if (block && !out.empty() && out.back() != u'\n') out += u"\r\n";
    }
  }
}

// Gives the first match in document order, or null; root itself is not tested. Returning false
// from the visitor ends the walk.
Node* FindFirst(const Node& root, const std::function<bool(const Node&)>& match) {
  Node* found = nullptr;
  ForEachElement(root, [&](Node& n) {
    if (match(n)) {
      found = &n;
      return false;
    }
    return true;
  });
  return found;
}

// Visits an element before its descendants, and a false answer passes up through every level to
// stop the whole walk. The loop runs over the live list of children, so visit must not add or
// remove nodes in a list being walked.
bool VisitElements(const Node& root, const std::function<bool(Node&)>& visit) {
  for (const NodePtr& c : root.children) {
    if (!c->IsElement()) continue;
    if (!visit(*c)) return false;
    if (!VisitElements(*c, visit)) return false;
  }
  return true;
}

std::u16string Trim(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && kel::IsSpace(s[b])) ++b;
  while (e > b && kel::IsSpace(s[e - 1])) --e;
  return std::u16string(s.substr(b, e - b));
}

// "color: red; width:" gives (color, red) and (width, empty). Only the first colon of an item
// splits it, so a value may hold more; items without a colon or without a name are dropped.
std::vector<std::pair<std::u16string, std::u16string>> StylePairs(const Node& element) {
  std::vector<std::pair<std::u16string, std::u16string>> pairs;
  const std::u16string* style = element.Attr(u"style");
  if (!style) return pairs;
  std::u16string_view rest(*style);
  while (!rest.empty()) {
    const size_t semi = rest.find(u';');
    std::u16string_view item = rest.substr(0, semi);
    rest = semi == std::u16string_view::npos ? std::u16string_view() : rest.substr(semi + 1);
    const size_t colon = item.find(u':');
    if (colon == std::u16string_view::npos) continue;
    std::u16string key = Trim(item.substr(0, colon));
    if (!key.empty()) pairs.emplace_back(std::move(key), Trim(item.substr(colon + 1)));
  }
  return pairs;
}

}  // namespace

std::u16string Node::TagName() const { return known ? Upper(name) : name; }

// False for text, comments and documents, so callers can test any child without looking at its
// kind first.
bool Node::Is(std::u16string_view tag) const { return IsElement() && EqualNoCase(name, tag); }

// Null means that the attribute is absent, while a flag gives a pointer to an empty string. The
// pointer refers into the attribute list and can dangle once attributes are added or removed.
const std::u16string* Node::Attr(std::u16string_view n) const {
  for (const Attribute& a : attributes)
    if (EqualNoCase(a.name, n)) return &a.value;
  return nullptr;
}

// An existing attribute keeps its place and the spelling of its name; only the value changes.
void Node::SetAttr(std::u16string_view n, std::u16string_view value) {
  for (Attribute& a : attributes)
    if (EqualNoCase(a.name, n)) {
      a.value = value;
      return;
    }
  attributes.push_back({std::u16string(n), std::u16string(value)});
}

bool Node::RemoveAttr(std::u16string_view n) {
  auto it = std::find_if(attributes.begin(), attributes.end(),
                         [&](const Attribute& a) { return EqualNoCase(a.name, n); });
  if (it == attributes.end()) return false;
  attributes.erase(it);
  return true;
}

// Null for the <html> element too, as its parent is the document node.
Node* Node::ParentElement() const {
  return parent && parent->IsElement() ? parent : nullptr;
}

void Node::Append(NodePtr child) { Insert(children.size(), std::move(child)); }

void Node::Insert(size_t index, NodePtr child) {
  if (!child) return;
  // A node has one parent at most, so it leaves the old one first; the child parameter keeps it
  // alive meanwhile.
  if (child->parent) child->parent->Remove(child.get());
  child->parent = this;
  // The index counts after that removal: moving a in [a, b, c] to index 2 gives [b, c, a]. The
  // clamp is needed when Append gets a node that is already a child here, because its size of 3
  // was read before the list shrank to 2.
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(std::min(index, children.size())),
                  std::move(child));
}

// Hands the ownership to the caller; a node nobody else holds is destroyed if the result is
// dropped. Only direct children are found, otherwise the result is null.
NodePtr Node::Remove(const Node* child) {
  for (auto it = children.begin(); it != children.end(); ++it)
    if (it->get() == child) {
      NodePtr out = std::move(*it);
      children.erase(it);
      out->parent = nullptr;
      return out;
    }
  return nullptr;
}

void Node::RemoveChildren() {
  // Others may still hold these nodes, and their plain parent pointer would outlive this element.
  for (NodePtr& c : children) c->parent = nullptr;
  children.clear();
}

// Also 0 for a node without a parent, so a caller that needs to tell the two apart must check
// parent.
size_t Node::IndexInParent() const {
  if (!parent) return 0;
  for (size_t i = 0; i < parent->children.size(); ++i)
    if (parent->children[i].get() == this) return i;
  return 0;
}

bool IsVoidElement(const Node& element) { return IsVoidTag(element); }

NodePtr MakeElement(std::u16string_view name) {
  auto node = std::make_shared<Node>();
  node->known = IsKnownTag(name);
  node->name = node->known ? Upper(name) : std::u16string(name);
  return node;
}

NodePtr MakeText(std::u16string_view text) {
  auto node = std::make_shared<Node>();
  node->kind = NodeKind::Text;
  node->text = text;
  return node;
}

NodePtr ParseDocument(std::u16string_view html, PageCut* cut) {
  PageCut how;
  html = html.substr(0, PageEnd(html, &how));
  // The parse refers into the text (original tags and names): keep it until converted.
  const std::string utf8 = kel::Utf16ToUtf8(html);
  GumboOutput* output = Parse(utf8, GUMBO_TAG_LAST);
  bool deepCut = false;
  NodePtr doc = Convert(output->document, 0, &deepCut);
  // The tree holds its own copies of all strings by now, so gumbo's output can go.
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  // A cut already found by PageEnd keeps its reason; the depth of the parsed tree only adds one
  // where the scan saw none.
  if (deepCut && how == PageCut::None) how = PageCut::TooDeep;
  if (cut) *cut = how;
  if (how != PageCut::None)
    if (Node* body = Body(*doc)) body->Insert(0, CutNotice(how));
  return doc;
}

// The context decides what the markup means: a td is kept inside a tr but its tag is ignored
// inside a div. The returned nodes have no parent and are not yet in the context.
std::vector<NodePtr> ParseFragment(std::u16string_view html, const Node& context, PageCut* cut) {
  std::vector<NodePtr> nodes;
  PageCut how;
  html = html.substr(0, PageEnd(html, &how));
  GumboTag tag = GUMBO_TAG_DIV;
  if (context.known) {
    std::string lower = kel::Utf16ToUtf8(context.name);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    tag = gumbo_tag_enum(lower.c_str());
    // Parsing with html as context would build a head and a body around the content, so body is
    // used in its place.
    if (tag == GUMBO_TAG_UNKNOWN || tag == GUMBO_TAG_HTML) tag = GUMBO_TAG_BODY;
  }
  const std::string utf8 = kel::Utf16ToUtf8(html);
  GumboOutput* output = Parse(utf8, tag);
  // A fragment's nodes are the children of the root element gumbo makes for it, and
  // go below the context: the cap counts from the top of the context's tree.
  Node holder;
  bool deepCut = false;
  if (output->root) ConvertChildren(output->root->v.element.children, holder, DepthOf(context), &deepCut);
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  if (deepCut && how == PageCut::None) how = PageCut::TooDeep;
  if (cut) *cut = how;
  if (how != PageCut::None) nodes.push_back(CutNotice(how));
  for (NodePtr& c : holder.children) {
    // The parent is holder, which dies on return; left set, the next Insert would call Remove
    // through a dangling pointer.
    c->parent = nullptr;
    nodes.push_back(std::move(c));
  }
  return nodes;
}

std::u16string OuterHtml(const Node& node) {
  std::u16string out;
  Serialize(node, out);
  return out;
}

std::u16string InnerHtml(const Node& node) {
  std::u16string out;
  SerializeChildren(node, out);
  return out;
}

void SetInnerHtml(Node& element, std::u16string_view html, PageCut* cut) {
  // Parsing comes before the removal, so html may refer to text held by the children about to go.
  std::vector<NodePtr> nodes = ParseFragment(html, element, cut);
  element.RemoveChildren();
  for (NodePtr& n : nodes) element.Append(std::move(n));
}

std::u16string InnerText(const Node& node) {
  std::u16string out;
  if (node.kind == NodeKind::Text) return node.text;
  AppendInnerText(node, out);
  // Strips the breaks that closing blocks leave at the end, and line ends of the text itself: a
  // div holding <p>a</p> gives "a". If the last child is a BR its break is content and stays, so
  // "a<br>" gives "a\r\n".
  while (!out.empty() && (out.back() == u'\n' || out.back() == u'\r') && !node.children.empty() &&
         !(node.children.back()->IsElement() && node.children.back()->Is(u"BR")))
    out.pop_back();
  return out;
}

void SetInnerText(Node& element, std::u16string_view text) {
  element.RemoveChildren();
  std::u16string line;
  // Runs one step past the text to write out the last line. "a\r\n\r\nb" becomes a, BR, BR, b: the
  // pair counts as one break and an empty line makes no text node.
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    const char16_t c = end ? 0 : text[i];
    if (end || c == u'\n' || c == u'\r') {
      if (!line.empty()) element.Append(MakeText(line));
      line.clear();
      if (end) break;
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      element.Append(MakeElement(u"BR"));
    } else {
      line += c;
    }
  }
}

bool InsertAdjacentHtml(Node& element, std::u16string_view where, std::u16string_view html, PageCut* cut) {
  const bool outside = EqualNoCase(where, u"beforeBegin") || EqualNoCase(where, u"afterEnd");
  if (!outside && !EqualNoCase(where, u"afterBegin") && !EqualNoCase(where, u"beforeEnd")) return false;
  Node* parent = element.parent;
  // Outside positions need an element as parent, so nothing can be put beside <html> or a detached
  // element. Both refusals come before any change to the tree.
  if (outside && (!parent || !parent->IsElement())) return false;
  // Nodes placed outside become children of the parent, so the parent is the context for the parse
  // and for the depth limit.
  std::vector<NodePtr> nodes = ParseFragment(html, outside ? *parent : element, cut);
  size_t at = 0;
  Node* into = &element;
  if (EqualNoCase(where, u"beforeBegin")) {
    into = parent;
    at = element.IndexInParent();
  } else if (EqualNoCase(where, u"afterEnd")) {
    into = parent;
    at = element.IndexInParent() + 1;
  } else if (EqualNoCase(where, u"beforeEnd")) {
    at = element.children.size();
  }
  // Moving the position on with each node keeps them in order; a fixed position would reverse
  // them. For afterBegin the initial values, element and 0, already fit.
  for (NodePtr& n : nodes) into->Insert(at++, std::move(n));
  return true;
}

Node* DocumentElement(const Node& document) {
  for (const NodePtr& c : document.children)
    if (c->Is(u"HTML")) return c.get();
  return nullptr;
}

Node* Body(const Node& document) {
  Node* root = DocumentElement(document);
  if (!root) return nullptr;
  // A page of frames has a FRAMESET in place of a BODY, and callers get that instead.
  for (const NodePtr& c : root->children)
    if (c->Is(u"BODY") || c->Is(u"FRAMESET")) return c.get();
  return nullptr;
}

Node* Head(const Node& document) {
  Node* root = DocumentElement(document);
  if (!root) return nullptr;
  for (const NodePtr& c : root->children)
    if (c->Is(u"HEAD")) return c.get();
  return nullptr;
}

std::u16string Title(const Node& document) {
  Node* head = Head(document);
  if (!head) return std::u16string();
  // Only a TITLE directly in the head counts, so an element of that name elsewhere in the page
  // does not.
  for (const NodePtr& c : head->children)
    if (c->Is(u"TITLE")) return InnerText(*c);
  return std::u16string();
}

void ForEachElement(const Node& root, const std::function<bool(Node&)>& visit) { VisitElements(root, visit); }

// Ids are compared without regard to case, and the first in document order wins if several are
// equal.
Node* FindById(const Node& root, std::u16string_view id) {
  return FindFirst(root, [&](const Node& n) {
    const std::u16string* v = n.Attr(u"id");
    return v && EqualNoCase(*v, id);
  });
}

Node* FindByIdOrName(const Node& root, std::u16string_view idOrName) {
  // An id anywhere in the tree wins over a name, even when the named element comes earlier.
  if (Node* byId = FindById(root, idOrName)) return byId;
  return FindFirst(root, [&](const Node& n) {
    const std::u16string* v = n.Attr(u"name");
    return v && EqualNoCase(*v, idOrName);
  });
}

// The pointers do not own the elements: they hold only while the tree keeps those nodes.
std::vector<Node*> ElementsByTag(const Node& root, std::u16string_view tag) {
  std::vector<Node*> out;
  ForEachElement(root, [&](Node& n) {
    if (tag == u"*" || n.Is(tag)) out.push_back(&n);
    return true;
  });
  return out;
}

// Of a property given twice the first value is returned, the same one that SetStyleValue keeps.
// Empty means absent or without a value.
std::u16string StyleValue(const Node& element, std::u16string_view property) {
  for (auto& [key, value] : StylePairs(element))
    if (EqualNoCase(key, property)) return value;
  return std::u16string();
}

// Rebuilds the whole attribute: with "color: red; width: 1px", setting width to an empty value
// leaves "COLOR: red". Names come out in upper case, and items StylePairs could not read are lost.
void SetStyleValue(Node& element, std::u16string_view property, std::u16string_view value) {
  auto pairs = StylePairs(element);
  bool found = false;
  for (auto it = pairs.begin(); it != pairs.end();) {
    if (EqualNoCase(it->first, property)) {
      // The first match takes the new value and later duplicates go; an empty value removes them
      // all.
      if (found || value.empty()) {
        it = pairs.erase(it);
        continue;
      }
      it->second = value;
      found = true;
    }
    ++it;
  }
  if (!found && !value.empty()) pairs.emplace_back(Upper(property), std::u16string(value));
  std::u16string style;
  for (auto& [key, v] : pairs) {
    if (!style.empty()) style += u"; ";
    style += Upper(key) + u": " + v;
  }
  if (style.empty())
    element.RemoveAttr(u"style");
  else
    element.SetAttr(u"style", style);
}

// Each character is replaced once, so text that already reads "&lt;" becomes "&amp;lt;" and shows
// again as it was. The no-break space is written by name to stay distinct from a plain blank.
std::u16string EscapeText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'\u00A0': out += u"&nbsp;"; break;
      default: out += c;
    }
  }
  return out;
}

// Serialize puts values between double quotes, so a double quote must be escaped here, while a
// single quote and a no-break space can stay.
std::u16string EscapeAttribute(std::u16string_view value) {
  std::u16string out;
  out.reserve(value.size());
  for (char16_t c : value) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace kel::html
