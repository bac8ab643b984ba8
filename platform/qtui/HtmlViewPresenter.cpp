// The presenters of the HTML view's document window (platform/html), one widget
// showing one of two pages:
// - Rich text: a QTextBrowser showing the document tree, read-only, or editable while
//   the body is (contentEditable). Editing writes the body back into the tree from
//   the text document after each change (paragraphs, line breaks, bold, italic,
//   underline, colour, links, images, lists), so the object model reads what the
//   user sees; keys reach it as the view's default processing, after the document's
//   key events. The view's editing commands act on its selection.
// - Forms: a page with form controls is shown by widgets made from the tree (tables
//   as grids, rows and elements with display none left out, visibility hidden kept
//   as space, text and hidden fields, boxes, radio buttons, lists, text areas,
//   buttons, links). What the user types or picks goes into the tree at once;
//   buttons, boxes, radio buttons and links are clicked through the view (click
//   event, then its default action: a submit button submits the form, Enter in a
//   text field presses the form's first submit button).
// Links are never followed by the widgets: a click goes to the view. Images load
// only from local files and from the parts of the page's own mail file (cid: and
// the part locations); nothing is fetched from the network, so remote images in mail
// stay away.
#include <algorithm>
#include <cstdlib>

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextList>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/html/HtmlForms.h"
#include "platform/html/HtmlView.h"
#include "platform/qtui/Presenter.h"
#include "platform/qtui/QtText.h"
#include "platform/text/Codec.h"

namespace kel::qtui {
namespace {

using kel::html::Node;
using kel::html::NodeKind;

IWebBrowser2Ptr BrowserOf(HWND documentWindow) {
  IWebBrowser2Ptr browser(kel::html::BrowserOfDocument(documentWindow));
  return browser;
}

class DocumentBrowser : public QTextBrowser {
 public:
  DocumentBrowser(QWidget* parent, HWND hwnd) : QTextBrowser(parent), m_hwnd(hwnd) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
  }
  // Images only from the places the HTML layer admits (kel::html::ImageResource); the
  // rest (devices, other files, the network) shows nothing. Every answer is a picture,
  // an empty one for a refusal or bytes that are no picture: given none, the document
  // and its image handler would read the named file themselves.
  // Style sheets come from the same places.
  QVariant loadResource(int type, const QUrl& name) override {
    std::string bytes;
    const bool found =
        (type == QTextDocument::ImageResource || type == QTextDocument::StyleSheetResource) &&
        kel::html::ImageResource(BrowserOf(m_hwnd).GetInterfacePtr(), FromQ(name.toString()), &bytes);
    if (type != QTextDocument::ImageResource)
      return found ? QVariant(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())))
                   : QVariant(QByteArray(""));
    QImage picture;
    if (found) picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    if (picture.isNull()) {
      picture = QImage(1, 1, QImage::Format_ARGB32);
      picture.fill(Qt::transparent);
    }
    return picture;
  }

 private:
  HWND m_hwnd;
};

// ---- The rich-text page written back as markup.

std::u16string FragmentHtml(const QTextFragment& fragment) {
  const QTextCharFormat format = fragment.charFormat();
  if (format.isImageFormat()) {
    return u"<IMG src=\"" + kel::html::EscapeAttribute(FromQ(format.toImageFormat().name())) + u"\">";
  }
  std::u16string text;
  for (const char16_t c : FromQ(fragment.text())) {
    if (c == 0x2028 || c == 0x2029)
      text += u"<BR>";
    else
      text += kel::html::EscapeText(std::u16string(1, c));
  }
  if (format.fontUnderline()) text = u"<U>" + text + u"</U>";
  if (format.fontItalic()) text = u"<EM>" + text + u"</EM>";
  if (format.fontWeight() >= QFont::Bold) text = u"<STRONG>" + text + u"</STRONG>";
  if (format.hasProperty(QTextFormat::ForegroundBrush)) {
    const QColor color = format.foreground().color();
    text = u"<FONT color=\"" + FromQ(color.name()) + u"\">" + text + u"</FONT>";
  }
  if (format.isAnchor() && !format.anchorHref().isEmpty())
    text = u"<A href=\"" + kel::html::EscapeAttribute(FromQ(format.anchorHref())) + u"\">" + text + u"</A>";
  return text;
}

std::u16string BlockHtml(const QTextBlock& block) {
  std::u16string out;
  for (auto it = block.begin(); !it.atEnd(); ++it)
    if (it.fragment().isValid()) out += FragmentHtml(it.fragment());
  return out;
}

// One block alone is written without a paragraph (typing into an empty body makes
// text, not a paragraph); several blocks as paragraphs, list items inside their list.
std::u16string DocumentBodyHtml(const QTextDocument& document) {
  std::vector<QTextBlock> blocks;
  for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) blocks.push_back(b);
  if (blocks.size() == 1 && !blocks.front().textList()) return BlockHtml(blocks.front());
  std::u16string out;
  QTextList* open = nullptr;
  for (const QTextBlock& b : blocks) {
    QTextList* list = b.textList();
    if (open && list != open) {
      out += open->format().style() == QTextListFormat::ListDecimal ? u"</OL>" : u"</UL>";
      open = nullptr;
    }
    if (list) {
      if (!open) out += list->format().style() == QTextListFormat::ListDecimal ? u"<OL>" : u"<UL>";
      open = list;
      out += u"<LI>" + BlockHtml(b) + u"</LI>";
    } else {
      out += u"<P>" + BlockHtml(b) + u"</P>";
    }
  }
  if (open) out += open->format().style() == QTextListFormat::ListDecimal ? u"</OL>" : u"</UL>";
  return out;
}

// ---- The forms page.

bool HasFormControls(const Node& root) {
  bool found = false;
  kel::html::ForEachElement(root, [&](Node& n) {
    const std::u16string type = kel::html::ControlType(n);
    found = !type.empty() && type != u"hidden";
    return !found;
  });
  return found;
}

bool DisplayNone(const Node& n) {
  if (!n.IsElement()) return false;
  std::u16string display = kel::html::StyleValue(n, u"display");
  if (display.empty()) {
    // Pages also write "display=none" (a form the old control took).
    const std::u16string* style = n.Attr(u"style");
    if (style) {
      std::u16string s = *style;
      for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      if (s.find(u"display=none") != std::u16string::npos) return true;
    }
  }
  return kel::CompareNoCase(display, u"none") == 0;
}

bool VisibilityHidden(const Node& n) { return kel::CompareNoCase(kel::html::StyleValue(n, u"visibility"), u"hidden") == 0; }

QString CollapsedText(std::u16string_view text) {
  QString out;
  bool space = false;
  for (char16_t c : text) {
    if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
      space = true;
      continue;
    }
    if (space && !out.isEmpty()) out += QLatin1Char(' ');
    space = false;
    out += QChar(c);
  }
  if (space && !out.isEmpty()) out += QLatin1Char(' ');
  return out;
}

class FormsBuilder;

// The shared pointer of a node of the tree (its parent's list owns it), so a widget
// keeps the node it stands for even when the page replaces it.
kel::html::NodePtr SharedNode(const Node& n) {
  if (!n.parent) return nullptr;
  for (const kel::html::NodePtr& c : n.parent->children)
    if (c.get() == &n) return c;
  return nullptr;
}

class HtmlViewPresenter : public Presenter, public kel::html::DocumentEditor {
 public:
  HtmlViewPresenter(HWND hwnd, QWidget* parent)
      : Presenter(hwnd), m_w(new QStackedWidget(parent)), m_text(new DocumentBrowser(m_w, hwnd)),
        m_area(new QScrollArea(m_w)) {
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setWidgetResizable(true);
    m_w->addWidget(m_text);
    m_w->addWidget(m_area);
    // The rich-text page's input goes through the window (keys and clicks become its
    // messages); the focus the window gets goes to that page.
    RouteInput(m_text, hwnd);
    RouteInput(m_text->viewport(), hwnd);
    m_w->setFocusProxy(m_text);
    QObject::connect(m_text, &QTextBrowser::anchorClicked, m_text, [hwnd](const QUrl& url) {
      kel::html::ClickLink(hwnd, FromQ(url.toString(QUrl::FullyEncoded)));
    });
    QObject::connect(m_text->document(), &QTextDocument::contentsChanged, m_text, [this] { WriteBack(); });
    kel::html::SetDocumentEditor(hwnd, this);
    Changed(kel::win::kChangeControl, 0, 0);
  }
  ~HtmlViewPresenter() override {
    kel::html::SetDocumentEditor(Hwnd(), nullptr);
    delete m_w;
  }
  QWidget* Widget() const override { return m_w; }

  void Changed(UINT what, WPARAM, LPARAM) override {
    if (what != kel::win::kChangeControl) return;
    if (m_inControl) {
      // A control's own signal is running: its widget goes after the signal.
      if (!m_rebuildQueued) {
        m_rebuildQueued = true;
        QTimer::singleShot(0, m_w, [this] {
          m_rebuildQueued = false;
          Changed(kel::win::kChangeControl, 0, 0);
        });
      }
      return;
    }
    kel::html::NodePtr tree = kel::html::DocumentTree(BrowserOf(Hwnd()).GetInterfacePtr());
    if (tree && HasFormControls(*tree)) {
      BuildForms(*tree);
      m_w->setCurrentWidget(m_area);
      m_editable = false;
      return;
    }
    Node* body = tree ? kel::html::Body(*tree) : nullptr;
    const std::u16string* editable = body ? body->Attr(u"contentEditable") : nullptr;
    m_editable = editable && kel::CompareNoCase(*editable, u"true") == 0;
    m_loading = true;
    m_text->setHtml(tree ? ToQ(kel::html::OuterHtml(*tree)) : QString());
    m_loading = false;
    m_text->setReadOnly(!m_editable);
    m_text->setTextInteractionFlags(m_editable ? Qt::TextEditorInteraction : Qt::TextBrowserInteraction);
    m_w->setCurrentWidget(m_text);
    ClearForms();
  }

  void Replay(QEvent* event, QWidget* receiver, const MSG& msg) override {
    // Keys the view let through type into the rich-text page.
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (key && m_w->currentWidget() == m_text && (receiver == m_w || receiver == m_text)) receiver = m_text;
    Presenter::Replay(event, receiver, msg);
  }

  bool Command(const std::u16string& command, const std::u16string& value) override {
    auto is = [&](const char16_t* name) { return kel::CompareNoCase(command, name) == 0; };
    if (m_w->currentWidget() != m_text) return false;
    if (is(u"SelectAll")) {
      m_text->selectAll();
      return true;
    }
    if (is(u"Copy")) {
      m_text->copy();
      return true;
    }
    if (!m_editable) return false;
    QTextCursor cursor = m_text->textCursor();
    QTextCharFormat format;
    if (is(u"Bold")) {
      format.setFontWeight(cursor.charFormat().fontWeight() >= QFont::Bold ? QFont::Normal : QFont::Bold);
    } else if (is(u"Italic")) {
      format.setFontItalic(!cursor.charFormat().fontItalic());
    } else if (is(u"Underline")) {
      format.setFontUnderline(!cursor.charFormat().fontUnderline());
    } else if (is(u"ForeColor")) {
      QColor color(ToQ(value));
      if (!color.isValid()) return false;
      format.setForeground(color);
    } else if (is(u"Cut")) {
      m_text->cut();
      return true;
    } else if (is(u"Paste")) {
      m_text->paste();
      return true;
    } else if (is(u"Delete")) {
      cursor.hasSelection() ? cursor.removeSelectedText() : cursor.deleteChar();
      return true;
    } else if (is(u"Undo")) {
      m_text->undo();
      return true;
    } else if (is(u"Redo")) {
      m_text->redo();
      return true;
    } else {
      return false;
    }
    m_text->mergeCurrentCharFormat(format);
    return true;
  }

 private:
  friend class FormsBuilder;

  // The user's edit goes into the tree (not announced: the widget already shows it).
  void WriteBack() {
    if (m_loading || !m_editable) return;
    kel::html::NodePtr tree = kel::html::DocumentTree(BrowserOf(Hwnd()).GetInterfacePtr());
    Node* body = tree ? kel::html::Body(*tree) : nullptr;
    if (body) kel::html::SetInnerHtml(*body, DocumentBodyHtml(*m_text->document()));
  }

  void ClearForms() {
    if (QWidget* old = m_area->takeWidget()) old->deleteLater();
  }
  void BuildForms(const Node& tree);

  // Runs a control's action with rebuilding held back until its signal is over.
  template <typename F>
  void FromControl(F action) {
    m_inControl = true;
    action();
    m_inControl = false;
  }

  QStackedWidget* m_w;
  DocumentBrowser* m_text;
  QScrollArea* m_area;
  bool m_loading = false;
  bool m_editable = false;
  bool m_inControl = false;
  bool m_rebuildQueued = false;
};

// Lays out the tree's elements as widgets: blocks one under the other, inline
// content in lines, tables as grids.
class FormsBuilder {
 public:
  explicit FormsBuilder(HtmlViewPresenter& presenter) : m_p(presenter) {}

  QWidget* Build(const Node& body) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(2);
    Flow flow{column, nullptr};
    Children(body, flow);
    column->addStretch(1);
    return page;
  }

 private:
  struct Flow {
    QVBoxLayout* column;
    QHBoxLayout* line;
    QHBoxLayout* Line() {
      if (!line) {
        line = new QHBoxLayout;
        line->setSpacing(3);
        column->addLayout(line);
      }
      return line;
    }
    void Break() {
      if (line) line->addStretch(1);
      line = nullptr;
    }
  };

  static bool IsBlock(const Node& n) {
    static const char16_t* const kBlocks[] = {u"P",  u"DIV", u"FORM", u"CENTER", u"H1", u"H2", u"H3",
                                              u"H4", u"UL",  u"OL",   u"LI",     u"BLOCKQUOTE", u"HR"};
    for (const char16_t* b : kBlocks)
      if (n.Is(b)) return true;
    return false;
  }

  void Children(const Node& n, Flow& flow) {
    for (const kel::html::NodePtr& c : n.children) Item(*c, flow);
  }

  void Place(QWidget* w, const Node& n, Flow& flow) {
    if (VisibilityHidden(n)) {
      QSizePolicy policy = w->sizePolicy();
      policy.setRetainSizeWhenHidden(true);
      w->setSizePolicy(policy);
      w->hide();
    }
    if (kel::html::IsDisabled(n)) w->setEnabled(false);
    if (const std::u16string* name = n.Attr(u"name"))
      w->setObjectName(ToQ(*name));
    else if (const std::u16string* id = n.Attr(u"id"))
      w->setObjectName(ToQ(*id));
    flow.Line()->addWidget(w);
  }

  void Item(const Node& n, Flow& flow) {
    if (n.kind == NodeKind::Text) {
      const QString text = CollapsedText(n.text);
      if (!text.trimmed().isEmpty()) flow.Line()->addWidget(new QLabel(text.trimmed()));
      return;
    }
    if (!n.IsElement() || DisplayNone(n)) return;
    if (n.Is(u"SCRIPT") || n.Is(u"STYLE") || n.Is(u"HEAD") || n.Is(u"TITLE")) return;
    if (n.Is(u"BR")) {
      flow.Break();
      return;
    }
    if (n.Is(u"TABLE")) {
      flow.Break();
      Table(n, flow);
      return;
    }
    if (n.Is(u"A")) {
      Link(n, flow);
      return;
    }
    const std::u16string type = kel::html::ControlType(n);
    if (!type.empty()) {
      Control(n, type, flow);
      return;
    }
    const bool block = IsBlock(n);
    if (block) flow.Break();
    Children(n, flow);
    if (block) flow.Break();
  }

  void Table(const Node& table, Flow& flow) {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    int row = 0;
    std::vector<const Node*> rows;
    kel::html::ForEachElement(table, [&](Node& n) {
      if (n.Is(u"TR")) {
        // Only the table's own rows, not those of tables inside its cells.
        const Node* owner = n.parent;
        while (owner && !owner->Is(u"TABLE")) owner = owner->parent;
        if (owner == &table) rows.push_back(&n);
      }
      return true;
    });
    for (const Node* tr : rows) {
      bool hidden = DisplayNone(*tr);
      for (const Node* up = tr->parent; up && up != &table && !hidden; up = up->parent) hidden = DisplayNone(*up);
      if (hidden) continue;
      int column = 0;
      for (const kel::html::NodePtr& cell : tr->children) {
        if (!cell->Is(u"TD") && !cell->Is(u"TH")) continue;
        int span = 1;
        if (const std::u16string* colspan = cell->Attr(u"colspan")) span = std::max(1, std::atoi(kel::Utf16ToUtf8(*colspan).c_str()));
        span = std::min(span, 64);
        if (!DisplayNone(*cell)) {
          auto* box = new QWidget;
          auto* inner = new QVBoxLayout(box);
          inner->setContentsMargins(0, 0, 0, 0);
          inner->setSpacing(2);
          Flow cellFlow{inner, nullptr};
          Children(*cell, cellFlow);
          cellFlow.Break();
          if (VisibilityHidden(*tr) || VisibilityHidden(*cell)) {
            QSizePolicy policy = box->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            box->setSizePolicy(policy);
            box->hide();
          }
          if (const std::u16string* id = tr->Attr(u"id")) box->setProperty("rowId", ToQ(*id));
          grid->addWidget(box, row, column, 1, span);
        }
        column += span;
      }
      ++row;
    }
    flow.column->addLayout(grid);
  }

  void Link(const Node& a, Flow& flow) {
    auto* label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(CollapsedText(kel::html::InnerText(a)).toHtmlEscaped()));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    kel::html::NodePtr node = SharedNode(a);
    HtmlViewPresenter* p = &m_p;
    QObject::connect(label, &QLabel::linkActivated, label, [p, node](const QString&) {
      p->FromControl([&] { kel::html::ClickElement(p->Hwnd(), node.get()); });
    });
    Place(label, a, flow);
  }

  void Control(const Node& n, const std::u16string& type, Flow& flow) {
    kel::html::NodePtr node = SharedNode(n);
    if (!node) return;
    HtmlViewPresenter* p = &m_p;
    auto click = [p, node] { p->FromControl([&] { kel::html::ClickElement(p->Hwnd(), node.get()); }); };
    if (type == u"hidden") return;
    if (type == u"text" || type == u"password") {
      auto* edit = new QLineEdit(ToQ(kel::html::ControlValue(n)));
      if (type == u"password") edit->setEchoMode(QLineEdit::Password);
      if (n.Attr(u"readonly")) edit->setReadOnly(true);
      QObject::connect(edit, &QLineEdit::textEdited, edit, [node](const QString& text) {
        kel::html::SetControlValue(*node, FromQ(text));
      });
      QObject::connect(edit, &QLineEdit::returnPressed, edit, [p, node] {
        Node* form = kel::html::FormOf(*node);
        Node* submit = nullptr;
        if (form)
          kel::html::ForEachElement(*form, [&](Node& c) {
            const std::u16string t = kel::html::ControlType(c);
            if (t == u"submit" || t == u"image") submit = &c;
            return submit == nullptr;
          });
        if (submit) p->FromControl([&] { kel::html::ClickElement(p->Hwnd(), submit); });
      });
      Place(edit, n, flow);
    } else if (type == u"checkbox" || type == u"radio") {
      QAbstractButton* box = type == u"checkbox" ? static_cast<QAbstractButton*>(new QCheckBox)
                                                 : static_cast<QAbstractButton*>(new QRadioButton);
      box->setAutoExclusive(false);
      box->setChecked(kel::html::IsChecked(n));
      // The view decides the state (its click event may cancel): the widget shows the tree.
      QObject::connect(box, &QAbstractButton::clicked, box, [box, node, click](bool) {
        click();
        box->setChecked(kel::html::IsChecked(*node));
      });
      Place(box, n, flow);
    } else if (type == u"select") {
      auto* list = new QComboBox;
      int current = -1;
      const std::u16string chosen = kel::html::ControlValue(n);
      kel::html::ForEachElement(n, [&](Node& o) {
        if (o.Is(u"OPTION")) {
          const std::u16string* v = o.Attr(u"value");
          const QString text = CollapsedText(kel::html::InnerText(o)).trimmed();
          list->addItem(text, v ? ToQ(*v) : text);
          if (current < 0 && (v ? *v : FromQ(text)) == chosen) current = list->count() - 1;
        }
        return true;
      });
      list->setCurrentIndex(std::max(current, 0));
      QObject::connect(list, &QComboBox::activated, list, [list, node](int index) {
        kel::html::SetControlValue(*node, FromQ(list->itemData(index).toString()));
      });
      Place(list, n, flow);
    } else if (type == u"textarea") {
      auto* edit = new QPlainTextEdit(ToQ(kel::html::ControlValue(n)));
      QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, node] {
        kel::html::SetControlValue(*node, FromQ(edit->toPlainText()));
      });
      Place(edit, n, flow);
    } else {
      const std::u16string* value = n.Attr(u"value");
      QString caption = value ? ToQ(*value) : QString();
      if (n.Is(u"BUTTON")) caption = CollapsedText(kel::html::InnerText(n)).trimmed();
      if (caption.isEmpty() && type == u"submit") caption = QStringLiteral("Submit");
      auto* button = new QPushButton(caption);
      QObject::connect(button, &QPushButton::clicked, button, click);
      Place(button, n, flow);
    }
  }

  HtmlViewPresenter& m_p;
};

void HtmlViewPresenter::BuildForms(const Node& tree) {
  Node* body = kel::html::Body(tree);
  ClearForms();
  if (!body) return;
  FormsBuilder builder(*this);
  m_area->setWidget(builder.Build(*body));
}

Presenter* MakeHtmlView(HWND hwnd, const CREATESTRUCTW&, QWidget* parent) { return new HtmlViewPresenter(hwnd, parent); }

[[maybe_unused]] const bool g_htmlViewRegistered = RegisterPresenter(kel::html::kDocumentWindowClass, &MakeHtmlView);

}  // namespace
}  // namespace kel::qtui
