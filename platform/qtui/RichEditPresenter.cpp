// The presenter of "RichEdit20W" (platform/richedit): a QTextEdit showing the
// control's text model with its formats (bold, italic, underline, colour, face, size;
// links blue and underlined) and its selection, rebuilt after every change of the
// model. The widget never edits: keys are the control's own (its window procedure
// changes the model); the pointer selects in the widget and the selection goes back
// to the model; a left click on a link is offered to the control as EN_LINK first.
// One character per paragraph break, as the model counts, so positions agree.
#include <QEvent>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "platform/qtui/Presenter.h"
#include "platform/richedit/RichEdit.h"

namespace kel::qtui {
namespace {

QColor FromColorRef(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QTextCharFormat Format(const kel::richedit::CharFormat& f, bool link) {
  QTextCharFormat q;
  q.setFontFamilies({QString::fromUtf16(f.face.data(), static_cast<qsizetype>(f.face.size()))});
  q.setFontPointSize(f.height > 0 ? f.height / 20.0 : 10.0);
  q.setFontWeight(f.bold ? QFont::Bold : QFont::Normal);
  q.setFontItalic(f.italic);
  q.setFontUnderline(f.underline || link);
  if (link)
    q.setForeground(QColor(0, 0, 255));
  else if (!f.autoColor)
    q.setForeground(FromColorRef(f.color));
  return q;
}

class RichEditPresenter : public Presenter {
 public:
  RichEditPresenter(HWND hwnd, QWidget* parent) : Presenter(hwnd), m_w(new QTextEdit(parent)) {
    m_w->setReadOnly(true);
    m_w->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_w->setUndoRedoEnabled(false);
    RouteInput(m_w->viewport(), hwnd);
    QObject::connect(m_w, &QTextEdit::selectionChanged, m_w, [this] { ReportSelection(); });
    QObject::connect(m_w, &QTextEdit::cursorPositionChanged, m_w, [this] { ReportSelection(); });
    Changed(kel::win::kChangeControl, 0, 0);
  }
  ~RichEditPresenter() override { delete m_w; }
  QWidget* Widget() const override { return m_w; }

  void Changed(UINT what, WPARAM, LPARAM) override {
    if (what != kel::win::kChangeControl) return;
    const kel::richedit::View view = kel::richedit::GetView(Hwnd());
    m_showing = true;
    QTextDocument* doc = m_w->document();
    doc->clear();
    QTextCursor at(doc);
    const std::u16string& text = view.content.text;
    auto isLink = [&](size_t i) { return view.content.formats[i].link || (i < view.autoLink.size() && view.autoLink[i]); };
    for (size_t i = 0; i < text.size();) {
      if (text[i] == u'\r') {
        at.insertBlock();
        ++i;
        continue;
      }
      size_t end = i;
      while (end < text.size() && text[end] != u'\r' && view.content.formats[end] == view.content.formats[i] &&
             isLink(end) == isLink(i))
        ++end;
      at.insertText(QString::fromUtf16(text.data() + i, static_cast<qsizetype>(end - i)),
                    Format(view.content.formats[i], isLink(i)));
      i = end;
    }
    QTextCursor selection(doc);
    selection.setPosition(std::min<int>(view.selMin, doc->characterCount() - 1));
    selection.setPosition(std::min<int>(view.selMax, doc->characterCount() - 1), QTextCursor::KeepAnchor);
    m_w->setTextCursor(selection);
    QPalette palette = m_w->palette();
    palette.setColor(QPalette::Base, FromColorRef(view.background));
    m_w->setPalette(palette);
    m_showing = false;
  }

  void Replay(QEvent* event, QWidget* receiver, const MSG& msg) override {
    Presenter::Replay(event, receiver, msg);  // the widget places its caret or selection
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        !m_w->textCursor().hasSelection())
      kel::richedit::LinkMouse(Hwnd(), CharAt(static_cast<QMouseEvent*>(event)->position().toPoint()), WM_LBUTTONUP);
  }

 private:
  // The character under a point of the viewport: the caret position before it.
  LONG CharAt(QPoint point) const {
    int cp = m_w->cursorForPosition(point).position();
    QTextCursor probe(m_w->document());
    probe.setPosition(cp);
    if (cp > 0 && m_w->cursorRect(probe).left() > point.x()) --cp;
    return cp;
  }

  void ReportSelection() {
    if (m_showing) return;
    const QTextCursor c = m_w->textCursor();
    kel::richedit::UserSelected(Hwnd(), c.anchor(), c.position());
  }

  QTextEdit* m_w;
  bool m_showing = false;
};

Presenter* MakeRichEdit(HWND hwnd, const CREATESTRUCTW&, QWidget* parent) { return new RichEditPresenter(hwnd, parent); }

[[maybe_unused]] const bool g_richEditRegistered = RegisterPresenter(RICHEDIT_CLASSW, &MakeRichEdit);

}  // namespace
}  // namespace kel::qtui
