// Form controls and submission: see HtmlForms.h.
#include "platform/html/HtmlForms.h"

#include <vector>

#include "platform/text/Codec.h"

namespace kel::html {
namespace {

// Reads and changes the state of form controls directly on tree nodes, and turns a form into the
// address its submission sends. ControlType sorts an element first; the value, click and
// submission code branch on its answer, and an empty answer keeps an element out of a submission.
// A click goes through ClickChangesControl, which ticks boxes and radio buttons and reports
// whether the caller should submit; the caller then builds the address with SubmitAddress. No
// state is kept besides the tree, and nothing here tells the view of a change, so callers have to
// do that.
std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return out;
}

// Joins the text nodes at every depth in document order. Comments are skipped, and unlike
// InnerText a BR element adds no line break.
std::u16string TextOf(const Node& n) {
  std::u16string out;
  for (const NodePtr& c : n.children) {
    if (c->kind == NodeKind::Text) out += c->text;
    else if (c->IsElement()) out += TextOf(*c);
  }
  return out;
}

std::vector<Node*> Options(const Node& select) {
  std::vector<Node*> out;
  ForEachElement(select, [&](Node& n) {
    if (n.Is(u"OPTION")) out.push_back(&n);
    return true;
  });
  return out;
}

// A value attribute wins even when it is empty; otherwise the entry's text counts, trimmed at both
// ends, so " Red " gives "Red".
std::u16string OptionValue(const Node& option) {
  if (const std::u16string* v = option.Attr(u"value")) return *v;
  std::u16string text = TextOf(option);
  size_t b = 0, e = text.size();
  while (b < e && kel::IsSpace(text[b])) ++b;
  while (e > b && kel::IsSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// The chosen entries of a list: those marked, else the first of a one-line list.
std::vector<Node*> ChosenOptions(const Node& select) {
  std::vector<Node*> options = Options(select);
  std::vector<Node*> chosen;
  for (Node* o : options)
    if (o->Attr(u"selected") && !IsDisabled(*o)) chosen.push_back(o);
  if (chosen.empty() && !select.Attr(u"multiple") && !options.empty()) chosen.push_back(options.front());
  return chosen;
}

void AppendField(std::u16string& query, std::u16string_view name, std::u16string_view value) {
  if (!query.empty()) query += u'&';
  query += FormEncode(name);
  query += u'=';
  query += FormEncode(value);
}

}  // namespace

// An INPUT answers with the table's lower-case spelling however the page wrote it; a BUTTON's type
// is lower-cased but not checked against the table. Callers compare the answer with lower-case
// literals.
std::u16string ControlType(const Node& element) {
  if (!element.IsElement() || !element.known) return std::u16string();
  if (element.Is(u"SELECT")) return u"select";
  if (element.Is(u"TEXTAREA")) return u"textarea";
  if (element.Is(u"BUTTON")) {
    const std::u16string* type = element.Attr(u"type");
    return type ? Lower(*type) : std::u16string(u"submit");
  }
  if (!element.Is(u"INPUT")) return std::u16string();
  const std::u16string* type = element.Attr(u"type");
  static const char16_t* const kKnown[] = {u"text",   u"checkbox", u"radio", u"submit", u"button",
                                           u"hidden", u"password", u"image", u"reset"};
  if (type)
    for (const char16_t* k : kKnown)
      if (EqualNoCase(*type, k)) return k;
  return u"text";  // an unknown or absent type is a text field, as browsers take it
}

// The walk starts at the element itself, so an option inside a disabled select counts as disabled
// too.
bool IsDisabled(const Node& element) {
  for (const Node* n = &element; n; n = n->ParentElement())
    if (n->IsElement() && n->Attr(u"disabled")) return true;
  return false;
}

Node* FormOf(const Node& element) {
  for (Node* n = element.ParentElement(); n; n = n->ParentElement())
    if (n->Is(u"FORM")) return n;
  return nullptr;
}

std::u16string ControlValue(const Node& control) {
  const std::u16string type = ControlType(control);
  if (type == u"textarea") return TextOf(control);
  if (type == u"select") {
    std::vector<Node*> chosen = ChosenOptions(control);
    return chosen.empty() ? std::u16string() : OptionValue(*chosen.front());
  }
  const std::u16string* v = control.Attr(u"value");
  if (v) return *v;
  return type == u"checkbox" || type == u"radio" ? std::u16string(u"on") : std::u16string();
}

void SetControlValue(Node& control, std::u16string_view value) {
  const std::u16string type = ControlType(control);
  if (type == u"textarea") {
    control.RemoveChildren();
    if (!value.empty()) control.Append(MakeText(value));
  } else if (type == u"select") {
    bool found = false;
    for (Node* o : Options(control)) {
      // The first entry with the value is marked and later duplicates are not. Without a match the
      // marks are all cleared, and a one-line list then reads as its first entry again.
      const bool match = !found && OptionValue(*o) == value;
      found = found || match;
      if (match) o->SetAttr(u"selected", u"");
      else o->RemoveAttr(u"selected");
    }
  } else {
    control.SetAttr(u"value", value);
  }
}

bool IsChecked(const Node& control) { return control.Attr(u"checked") != nullptr; }

void SetChecked(Node& control, bool checked) {
  if (!checked) {
    control.RemoveAttr(u"checked");
    return;
  }
  control.SetAttr(u"checked", u"");
  // Looked up after SetAttr on purpose: that call may append to the attribute vector and move its
  // strings, which would leave an earlier pointer dangling.
  const std::u16string* name = control.Attr(u"name");
  if (ControlType(control) != u"radio" || !name) return;
  // A radio group is the buttons of one name within the form; outside a form the search starts
  // from the top of the tree.
  Node* scope = FormOf(control);
  if (!scope)
    for (scope = &control; scope->parent; scope = scope->parent) {
    }
  ForEachElement(*scope, [&](Node& other) {
    const std::u16string* n = other.Attr(u"name");
    if (&other != &control && n && *n == *name && ControlType(other) == u"radio") other.RemoveAttr(u"checked");
    return true;
  });
}

bool ClickChangesControl(Node& element) {
  const std::u16string type = ControlType(element);
  if (type == u"checkbox") {
    SetChecked(element, !IsChecked(element));
    return false;
  }
  if (type == u"radio") {
    SetChecked(element, true);
    return false;
  }
  // A submit or image button outside a form has nothing to send, so its click ends here.
  return (type == u"submit" || type == u"image") && FormOf(element);
}

std::u16string SubmitAddress(const Node& form, const Node* submitter) {
  std::u16string query;
  ForEachElement(form, [&](Node& n) {
    const std::u16string type = ControlType(n);
    const std::u16string* name = n.Attr(u"name");
    if (type.empty() || !name || name->empty() || IsDisabled(n)) return true;
    if (type == u"submit" || type == u"image" || type == u"button" || type == u"reset") {
      // Of the buttons, the pressed submit or image button alone adds a field.
      if (&n == submitter && type != u"button" && type != u"reset") AppendField(query, *name, ControlValue(n));
    } else if (type == u"checkbox" || type == u"radio") {
      if (IsChecked(n)) AppendField(query, *name, ControlValue(n));
    } else if (type == u"select") {
      // A list with several chosen entries repeats its name, as in "c=1&c=2".
      for (Node* o : ChosenOptions(n)) AppendField(query, *name, OptionValue(*o));
    } else if (type == u"textarea") {
      // Line breaks are sent as CR LF pairs, as forms send them.
      std::u16string text;
      const std::u16string raw = ControlValue(n);
      for (size_t i = 0; i < raw.size(); ++i) {
        // The CR of a CR LF pair is dropped because the LF after it writes the whole pair; "a\nb"
        // and "a\r\nb" both send "a\r\nb".
        if (raw[i] == u'\r' && i + 1 < raw.size() && raw[i + 1] == u'\n') continue;
        if (raw[i] == u'\n' || raw[i] == u'\r') text += u"\r\n";
        else text += raw[i];
      }
      AppendField(query, *name, text);
    } else {
      AppendField(query, *name, ControlValue(n));
    }
    return true;
  });
  std::u16string address;
  if (const std::u16string* action = form.Attr(u"action"); action && !action->empty()) {
    address = *action;
  } else {
    const std::u16string* name = form.Attr(u"name");
    if (!name || name->empty()) name = form.Attr(u"id");
    address = u"submit://" + (name ? *name : std::u16string());
  }
  // The fragment goes first, so a question mark inside it disappears with it: "page?x=1#top"
  // becomes "page", then "page?" and the fields.
  const size_t hash = address.find(u'#');
  if (hash != std::u16string::npos) address.resize(hash);
  const size_t question = address.find(u'?');
  if (question != std::u16string::npos) address.resize(question);  // a GET form replaces the query
  return address + u"?" + query;
}

std::u16string FormEncode(std::u16string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::string bytes = kel::Utf16ToUtf8(text);
  std::u16string out;
  // Works on UTF-8 bytes, unsigned so that bytes from 0x80 up index the digit table correctly: "é"
  // is C3 A9 and becomes "%C3%A9".
  for (unsigned char c : bytes) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char16_t>(c);
    } else if (c == ' ') {
      out += u'+';
    } else {
      out += u'%';
      out += static_cast<char16_t>(kHex[c >> 4]);
      out += static_cast<char16_t>(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace kel::html
