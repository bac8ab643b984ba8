// The HTML view's own document tree: parsed with gumbo (HTML5 tree building, as
// browsers build trees), then a mutable tree of ours that the view reads and writes
// synchronously, and its serialiser.
//
// Names keep the case they were written in; known HTML elements serialise in upper
// case (<P>, <STRONG>, <BR>), unknown elements (<KELMIR::USERSLIST>) and every
// attribute name in their written case; attribute values always in double quotes, an
// attribute without a value (checked, a page's marker) by its name alone.
// Text and attribute values are escaped (&amp; &lt; &gt; &quot; &nbsp;), so text set
// through the setters never becomes markup. Script never runs: <script> is kept as
// an inert element and on* attributes are only attributes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kel::html {

struct Node;
using NodePtr = std::shared_ptr<Node>;

enum class NodeKind { Document, Element, Text, Comment };

struct Attribute {
  std::u16string name;  // as written
  std::u16string value;
};

struct Node {
  NodeKind kind = NodeKind::Element;
  std::u16string name;  // element: as written (upper case when made by the parser without text)
  bool known = false;   // a known HTML element: serialised in upper case
  std::u16string text;  // text and comment nodes
  std::vector<Attribute> attributes;
  std::vector<NodePtr> children;
  Node* parent = nullptr;

  bool IsElement() const { return kind == NodeKind::Element; }
  // The tag name as the view reports it: upper case for known elements.
  std::u16string TagName() const;
  // Compares the tag name without case.
  bool Is(std::u16string_view tag) const;
  // Attribute lookup without case; null when absent.
  const std::u16string* Attr(std::u16string_view name) const;
  // Sets (replacing without case) or appends an attribute.
  void SetAttr(std::u16string_view name, std::u16string_view value);
  bool RemoveAttr(std::u16string_view name);
  // The nearest element above (null at the top).
  Node* ParentElement() const;

  void Append(NodePtr child);
  void Insert(size_t index, NodePtr child);
  // Detaches the child; null when it is not a child of this node.
  NodePtr Remove(const Node* child);
  void RemoveChildren();
  size_t IndexInParent() const;
};

NodePtr MakeElement(std::u16string_view name);
// An element that never has content (BR, IMG, INPUT...): no end tag, no inner markup.
bool IsVoidElement(const Node& element);
NodePtr MakeText(std::u16string_view text);

// How much of a page a parse takes. The parse costs time and memory with the page's
// text, and time with its text times the depth its elements nest to; a page of more
// than kMaxPageChars characters, or whose elements nest deeper than kMaxPageNesting
// (counted as the markup opens and closes them, before the parse), is parsed only as
// far as that cap. The tree made holds no element deeper than kMaxPageNesting either
// (<html> is at depth 1; a fragment counts from the top of its context's tree): an
// element the parse nests deeper is left out with its content. Either way what is
// parsed begins with a notice saying that the page is shown only so far
// (kPageCutNoticeClass), and *cut says so: nothing is left out without it.
inline constexpr size_t kMaxPageChars = size_t{8} << 20;
inline constexpr size_t kMaxPageNesting = 512;
enum class PageCut { None, TooLarge, TooDeep };
// The class of the paragraph that tells of a page cut short.
inline constexpr char16_t kPageCutNoticeClass[] = u"kelmir-page-cut";

// A whole document: the document node with <html>, <head> and <body> as HTML5 builds
// them. Never fails; malformed markup is repaired as browsers do. *cut (when given)
// tells whether the page was cut short (its notice is the body's first child).
NodePtr ParseDocument(std::u16string_view html, PageCut* cut = nullptr);
// Nodes of a fragment parsed in the context of the element (innerHTML), under the same
// caps (the notice is the first node).
std::vector<NodePtr> ParseFragment(std::u16string_view html, const Node& context, PageCut* cut = nullptr);

std::u16string OuterHtml(const Node& node);
std::u16string InnerHtml(const Node& node);
void SetInnerHtml(Node& element, std::u16string_view html, PageCut* cut = nullptr);
// Text content: <br> and block ends give "\r\n".
std::u16string InnerText(const Node& node);
// Replaces the children by the text; line feeds become <BR> elements.
void SetInnerText(Node& element, std::u16string_view text);
// "beforeBegin", "afterBegin", "beforeEnd", "afterEnd" (without case); false for any
// other place or a place outside the tree.
bool InsertAdjacentHtml(Node& element, std::u16string_view where, std::u16string_view html,
                        PageCut* cut = nullptr);

// Document parts; null when absent.
Node* DocumentElement(const Node& document);
Node* Body(const Node& document);
Node* Head(const Node& document);
std::u16string Title(const Node& document);

// Visits every element below root in document order; stops when visit answers false.
void ForEachElement(const Node& root, const std::function<bool(Node&)>& visit);
// The first element whose id, else whose name, equals the text (ids without case, as
// the view's all collection answers); null when none.
Node* FindByIdOrName(const Node& root, std::u16string_view idOrName);
Node* FindById(const Node& root, std::u16string_view id);
// Elements with the tag name (without case), in document order.
std::vector<Node*> ElementsByTag(const Node& root, std::u16string_view tag);

// One property of the style attribute ("background-color", without case); "" when unset.
std::u16string StyleValue(const Node& element, std::u16string_view property);
// Sets (or with an empty value removes) one style property; the attribute is written
// back as "NAME: value" pairs joined by "; ".
void SetStyleValue(Node& element, std::u16string_view property, std::u16string_view value);

// Escaping of text and attribute values as the serialiser writes them.
std::u16string EscapeText(std::u16string_view text);
std::u16string EscapeAttribute(std::u16string_view value);

}  // namespace kel::html
