// The widgets of the simple system controls: QLabel, QPushButton / QCheckBox /
// QRadioButton / QGroupBox, QLineEdit / QPlainTextEdit, QProgressBar. They show the
// state the kernel keeps (platform/win/controls/BasicControls.h); an edit reports
// what the user typed back to it.
#include <QApplication>
#include <QCheckBox>
#include <QPalette>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QKeySequence>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTextBlock>

#include "platform/qtui/GdiInternal.h"
#include "platform/qtui/Presenter.h"
#include "platform/qtui/QtText.h"
#include "platform/shell/ShellInfo.h"
#include "platform/win/controls/BasicControls.h"

namespace kel::qtui {
namespace {

using namespace kel::win::controls;

// Each presenter holds one Qt widget and copies the kernel's control state into it. Constructors
// choose the widget from the creation style and then call Changed, which fetches the current state
// itself rather than reading it from its arguments, so the same path serves the start and later
// updates. Edits also work the other way: widget signals report typed text and selections to the
// kernel, and signals are blocked while kernel state is written so that it does not echo back.
// Static initialisers at the end register the factories by window class.
QString WindowText(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  // One more than the length, for the terminating null that GetWindowTextW writes.
  std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
  int got = GetWindowTextW(hwnd, buf.data(), n + 1);
  // Cut to what was really copied, which drops the null and leaves an empty string on failure.
  buf.resize(static_cast<size_t>(std::max(0, got)));
  return ToQ(buf);
}

// "&File" shows F underlined, "&&" one ampersand, as the platform's labels do; a
// QLabel underlines nothing without a buddy, so such a label is shown as rich text.
// A label with SS_NOPREFIX shows its text as it stands.
QString LabelText(HWND hwnd, bool noPrefix) {
  const QString t = WindowText(hwnd);
  if (noPrefix) return t;
  QString html;
  for (int i = 0; i < t.size(); ++i) {
    // "R&&D &x" becomes "R&amp;D <u>x</u>". An ampersand at the very end has nothing to underline
    // and falls through to the last branch, which shows it as a plain character.
    if (t[i] == QLatin1Char('&') && i + 1 < t.size()) {
      ++i;
      if (t[i] == QLatin1Char('&')) {
        html += QStringLiteral("&amp;");
      } else {
        html += QStringLiteral("<u>") + QString(t[i]).toHtmlEscaped() + QStringLiteral("</u>");
      }
    } else if (t[i] == QLatin1Char('\n')) {
      html += QStringLiteral("<br>");
    } else if (t[i] != QLatin1Char('\r')) {
      // Carriage returns are dropped so that "\r\n" makes one line break. Escaping keeps a "<" in
      // the label from being read as markup.
      html += QString(t[i]).toHtmlEscaped();
    }
  }
  return html;
}

template <typename W>
class WidgetPresenter : public Presenter {
 public:
  WidgetPresenter(HWND hwnd, W* widget) : Presenter(hwnd), m_w(widget) {}
  // Deleting the widget also takes it off its Qt parent's child list, so the parent does not
  // delete it a second time.
  ~WidgetPresenter() override { delete m_w; }
  QWidget* Widget() const override { return m_w; }

 protected:
  W* m_w;
};

// ---------------------------------------------------------------------------

// A label shows its text; an SS_ICON or SS_BITMAP static shows the image it holds
// (its window text only names a resource): at the image's own size from the top-left
// corner, centred with SS_CENTERIMAGE, stretched over the control with
// SS_REALSIZECONTROL; nothing without an image.
class StaticPresenter : public WidgetPresenter<QLabel> {
 public:
  StaticPresenter(HWND hwnd, const CREATESTRUCTW& cs, QWidget* parent)
      : WidgetPresenter(hwnd, new QLabel(parent)), m_style(cs.style) {
    const LONG type = m_style & SS_TYPEMASK;
    // Fixed at creation: from here on the control follows either its image or its text, and
    // Changed ignores the other kind of news.
    m_image = type == SS_ICON || type == SS_BITMAP;
    if (m_image) {
      m_w->setAlignment((m_style & SS_CENTERIMAGE) ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
      if (m_style & SS_REALSIZECONTROL) m_w->setScaledContents(true);
      Changed(kChangeState, 0, 0);
      return;
    }
    m_w->setAlignment((type == SS_CENTER ? Qt::AlignHCenter : type == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft) |
                      ((m_style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop));
    // The types up to SS_RIGHT (left, centre, right) are those that wrap; SS_LEFTNOWORDWRAP has a
    // higher value and stays on one line.
    m_w->setWordWrap(type <= SS_RIGHT);
    // Must agree with LabelText, which returns HTML unless SS_NOPREFIX is set. With the two out of
    // step, tags would show as text or plain text would be read as markup.
    m_w->setTextFormat((m_style & SS_NOPREFIX) ? Qt::PlainText : Qt::RichText);
    Changed(kel::win::kChangeText, 0, 0);
  }
  void Changed(UINT what, WPARAM, LPARAM) override {
    if (!m_image) {
      if (what == kel::win::kChangeText) m_w->setText(LabelText(Hwnd(), (m_style & SS_NOPREFIX) != 0));
      return;
    }
    if (what != kChangeState) return;
    // A missing handle, or one that yields no picture, comes back as a null image and clears the
    // label, so an old picture does not linger.
    const QImage image = ImageOf(GetStaticImage(Hwnd()));
    if (image.isNull())
      m_w->clear();
    else
      m_w->setPixmap(QPixmap::fromImage(image));
  }

 private:
  QImage ImageOf(HANDLE handle) const {
    if (!handle) return QImage();
    if ((m_style & SS_TYPEMASK) == SS_BITMAP) {
      kel::gdi::Bitmap* bitmap = kel::gdi::AsBitmap(handle);
      if (!bitmap) return QImage();
      kel::gdi::LoadDibBits(bitmap);
      return bitmap->image ? *bitmap->image : QImage();
    }
    auto icon = static_cast<HICON>(handle);
    kel::shell::IconSource source;
    if (!kel::shell::GetIconSource(icon, &source)) return QImage();
    // A source that gives no size is drawn at 32 in that direction; a 48 by 48 source keeps its
    // size.
    return kel::gdi::IconImage(icon, source.width > 0 ? source.width : 32, source.height > 0 ? source.height : 32);
  }

  // The style as it was at creation; later style changes are not seen here.
  LONG m_style;
  bool m_image = false;
};

// The hooks through which statics load a template's image and learn a bitmap's size.
HANDLE LoadStaticImage(HINSTANCE module, LPCWSTR name, bool icon) {
  // For an icon, LR_DEFAULTSIZE turns the zero sizes into the system's icon size. A bitmap without
  // the flag loads at its own size.
  return LoadImageW(module, name, icon ? IMAGE_ICON : IMAGE_BITMAP, 0, 0, icon ? LR_DEFAULTSIZE : 0);
}
// The flag must be the one the image was loaded with, since icons and bitmaps are destroyed by
// different calls.
void FreeStaticImage(HANDLE image, bool icon) {
  if (icon)
    DestroyIcon(static_cast<HICON>(image));
  else
    DeleteObject(image);
}
SIZE StaticBitmapSize(HANDLE bitmap) {
  BITMAP bm{};
  // GetObjectW answers 0 for a handle that is no bitmap, and the size is then 0 by 0.
  if (!GetObjectW(bitmap, sizeof bm, &bm)) return SIZE{0, 0};
  return SIZE{bm.bmWidth, bm.bmHeight};
}

// ---------------------------------------------------------------------------

class ButtonPresenter : public Presenter {
 public:
  ButtonPresenter(HWND hwnd, const CREATESTRUCTW& cs, QWidget* parent) : Presenter(hwnd) {
    const LONG kind = cs.style & BS_TYPEMASK;
    // Each branch sets m_w and just one typed pointer, and Changed later tells the kind of button
    // by which typed pointer is set. Styles not listed become push buttons.
    switch (kind) {
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE: {
        auto* c = new QCheckBox(parent);
        c->setTristate(kind == BS_3STATE || kind == BS_AUTO3STATE);
        m_check = c;
        m_w = c;
        break;
      }
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON: {
        auto* r = new QRadioButton(parent);
        r->setAutoExclusive(false);  // the kernel decides the group
        m_radio = r;
        m_w = r;
        break;
      }
      case BS_GROUPBOX:
        m_group = new QGroupBox(parent);
        m_w = m_group;
        break;
      default:
        m_push = new QPushButton(parent);
        m_w = m_push;
        break;
    }
    Changed(kel::win::kChangeText, 0, 0);
    Changed(kChangeState, 0, 0);
  }
  ~ButtonPresenter() override { delete m_w; }
  QWidget* Widget() const override { return m_w; }

  void Changed(UINT what, WPARAM, LPARAM) override {
    if (what == kel::win::kChangeText) {
      QString text = WindowText(Hwnd());
      if (m_group) m_group->setTitle(text);
      // A group box is no QAbstractButton, so the cast gives null for it and only its title is
      // set.
      if (auto* b = qobject_cast<QAbstractButton*>(m_w)) {
        b->setText(text);
        // The toolkit would take Alt and the underlined letter for itself and click
        // only its own widget: the key goes on to the dialog manager, whose mnemonic
        // reaches the control as the platform's does.
        b->setShortcut(QKeySequence());
      }
    }
    // Text changes come through here as well, so any notification ends with the widget showing the
    // kernel's current state.
    ButtonState s = GetButtonState(Hwnd());
    if (m_push) {
      // Read from the kernel's present kind, not the creation style, so a button that becomes or
      // stops being the default one is followed.
      m_push->setDefault(s.kind == BS_DEFPUSHBUTTON);
      m_push->setDown(s.pushed);
    }
    if (m_check) {
      // BM_SETSTYLE may turn a three-state box into a two-state one and back.
      m_check->setTristate(s.kind == BS_3STATE || s.kind == BS_AUTO3STATE);
      m_check->setCheckState(s.check == BST_CHECKED ? Qt::Checked
                             : s.check == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                            : Qt::Unchecked);
      m_check->setDown(s.pushed);
    }
    if (m_radio) {
      // Works for false only because auto-exclusion is off: Qt refuses to uncheck the checked
      // button of an exclusive group.
      m_radio->setChecked(s.check == BST_CHECKED);
      m_radio->setDown(s.pushed);
    }
  }

  void Replay(QEvent* event, QWidget* receiver, const MSG& msg) override {
    Presenter::Replay(event, receiver, msg);
    Changed(kChangeState, 0, 0);  // the widget toggles itself; the kernel's state wins
  }

 private:
  // The same object as one of the typed pointers below, which own nothing; the destructor deletes
  // it through this one alone.
  QWidget* m_w = nullptr;
  QPushButton* m_push = nullptr;
  QCheckBox* m_check = nullptr;
  QRadioButton* m_radio = nullptr;
  QGroupBox* m_group = nullptr;
};

// ---------------------------------------------------------------------------
// Edits. The text the kernel keeps separates lines with "\r\n"; the widgets with '\n'.

QString ToWidgetText(const std::u16string& s) {
  QString t = ToQ(s);
  // Each line end shrinks from two characters to one, so positions must be converted with the two
  // functions below whenever they cross between the texts.
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return t;
}

// A position in the kernel's text from one in the widget's text.
int ToKernelPos(const QString& widgetText, int pos) {
  // Adds one for each line end before the position: in "ab\ncd" position 4, after the c, becomes 5
  // in "ab\r\ncd".
  int lines = 0;
  for (int i = 0; i < pos && i < widgetText.size(); ++i)
    if (widgetText.at(i) == QLatin1Char('\n')) ++lines;
  return pos + lines;
}

// The way back drops one for each '\r' before the position: 5 in "ab\r\ncd" becomes 4. A position
// between '\r' and '\n' (3) becomes 2, the end of the line.
int ToWidgetPos(const std::u16string& kernelText, int pos) {
  int crs = 0;
  for (int i = 0; i < pos && i < static_cast<int>(kernelText.size()); ++i)
    if (kernelText[static_cast<size_t>(i)] == u'\r') ++crs;
  return pos - crs;
}

class LineEditPresenter : public WidgetPresenter<QLineEdit> {
 public:
  LineEditPresenter(HWND hwnd, QWidget* parent) : WidgetPresenter(hwnd, new QLineEdit(parent)) {
    // textEdited fires for the user's edits but not for setText, so text set by the program is not
    // reported as typed.
    QObject::connect(m_w, &QLineEdit::textEdited, m_w, [this](const QString& text) {
      int a, b;
      Selection(&a, &b);
      EditUserChanged(Hwnd(), FromQ(text), a, b);
    });
    // Shared by the two signals below: the caret can move without a selection, and a selection can
    // change by itself.
    auto selected = [this] {
      int a, b;
      Selection(&a, &b);
      EditUserSelected(Hwnd(), a, b);
    };
    QObject::connect(m_w, &QLineEdit::cursorPositionChanged, m_w, selected);
    QObject::connect(m_w, &QLineEdit::selectionChanged, m_w, selected);
    Changed(kChangeState, 0, 0);
  }

  void Changed(UINT, WPARAM, LPARAM) override {
    EditState s = GetEditState(Hwnd());
    // Without this, setting the text or the caret would emit the signals connected above and send
    // a half-updated selection to the kernel.
    QSignalBlocker block(m_w);
    QString text = ToQ(s.text);
    // Set only when it differs, because setText moves the caret and clears the undo history, and
    // this runs on each notification.
    if (m_w->text() != text) m_w->setText(text);
    // Caps the kernel's limit at the line edit's own default: 100000 becomes 32767, while 50 stays
    // 50.
    m_w->setMaxLength(std::min(s.limit, 32767));
    m_w->setReadOnly(s.readOnly);
    m_w->setEchoMode(s.password ? QLineEdit::Password : QLineEdit::Normal);
    // setSelection takes a length, not an end: 2 to 5 is passed as start 2, length 3. Equal ends
    // mean a bare caret.
    if (s.selStart == s.selEnd)
      m_w->setCursorPosition(s.selEnd);
    else
      m_w->setSelection(s.selStart, s.selEnd - s.selStart);
  }

 private:
  void Selection(int* a, int* b) const {
    // Start and end come out in ascending order, whichever way the user dragged; without a
    // selection both are the caret.
    if (m_w->hasSelectedText()) {
      *a = m_w->selectionStart();
      *b = *a + static_cast<int>(m_w->selectedText().size());
    } else {
      *a = *b = m_w->cursorPosition();
    }
  }
};

class TextEditPresenter : public WidgetPresenter<QPlainTextEdit> {
 public:
  TextEditPresenter(HWND hwnd, QWidget* parent) : WidgetPresenter(hwnd, new QPlainTextEdit(parent)) {
    // A text edit gets its mouse input on the viewport, a child widget, so that has to lead to the
    // control's window too.
    RouteInput(m_w->viewport(), hwnd);
    // Unlike textEdited, this signal also fires when the program sets the text, so here the
    // blocker in Changed is what stops the echo.
    QObject::connect(m_w, &QPlainTextEdit::textChanged, m_w, [this] {
      QString text = m_w->toPlainText();
      int a, b;
      // Takes the text before its line ends are doubled, since the cursor counts in the widget's
      // '\n' form.
      Selection(text, &a, &b);
      QString kernel = text;
      kernel.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
      EditUserChanged(Hwnd(), FromQ(kernel), a, b);
    });
    QObject::connect(m_w, &QPlainTextEdit::cursorPositionChanged, m_w, [this] {
      int a, b;
      Selection(m_w->toPlainText(), &a, &b);
      EditUserSelected(Hwnd(), a, b);
    });
    Changed(kChangeState, 0, 0);
  }

  void Changed(UINT, WPARAM, LPARAM) override {
    EditState s = GetEditState(Hwnd());
    QSignalBlocker block(m_w);
    QString text = ToWidgetText(s.text);
    // Setting equal text again would throw away the undo history and the scroll position.
    if (m_w->toPlainText() != text) m_w->setPlainText(text);
    m_w->setReadOnly(s.readOnly);
    QTextCursor c = m_w->textCursor();
    // The first call puts anchor and caret at the start, the second moves only the caret to the
    // end. The positions count in the kernel's text, so they are converted with s.text, not with
    // the widget's copy.
    c.setPosition(ToWidgetPos(s.text, s.selStart));
    c.setPosition(ToWidgetPos(s.text, s.selEnd), QTextCursor::KeepAnchor);
    m_w->setTextCursor(c);
  }

 private:
  void Selection(const QString& text, int* a, int* b) const {
    QTextCursor c = m_w->textCursor();
    *a = ToKernelPos(text, c.selectionStart());
    *b = ToKernelPos(text, c.selectionEnd());
  }
};

// ---------------------------------------------------------------------------

class ProgressPresenter : public WidgetPresenter<QProgressBar> {
 public:
  ProgressPresenter(HWND hwnd, const CREATESTRUCTW& cs, QWidget* parent)
      : WidgetPresenter(hwnd, new QProgressBar(parent)) {
    m_w->setTextVisible(false);
    m_w->setOrientation((cs.style & PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
    Changed(kChangeState, 0, 0);
  }
  void Changed(UINT, WPARAM, LPARAM) override {
    ProgressState s = GetProgressState(Hwnd());
    // Qt wants the smaller bound first, so a range given as 100 to 0 is shown as 0 to 100.
    m_w->setRange(std::min(s.low, s.high), std::max(s.low, s.high));
    // Must follow setRange, because QProgressBar ignores a value outside its current range.
    m_w->setValue(s.pos);
    QPalette pal = m_w->palette();
    // The colour holds red in its lowest byte: 0x00FF8000 gives red 0, green 128, blue 255. The
    // value 0xFF000000 selects the application's highlight instead, which also undoes a colour set
    // earlier.
    if (s.bar != 0xFF000000u)
      pal.setColor(QPalette::Highlight, QColor(s.bar & 0xFF, (s.bar >> 8) & 0xFF, (s.bar >> 16) & 0xFF));
    else
      pal.setColor(QPalette::Highlight, QApplication::palette().color(QPalette::Highlight));
    m_w->setPalette(pal);
  }
};

Presenter* MakeStatic(HWND hwnd, const CREATESTRUCTW& cs, QWidget* parent) {
  return new StaticPresenter(hwnd, cs, parent);
}
Presenter* MakeButton(HWND hwnd, const CREATESTRUCTW& cs, QWidget* parent) {
  return new ButtonPresenter(hwnd, cs, parent);
}
Presenter* MakeEdit(HWND hwnd, const CREATESTRUCTW& cs, QWidget* parent) {
  // Chosen once, at creation: the two presenters use different widgets and count positions
  // differently, so a later style change does not switch between them.
  if (cs.style & ES_MULTILINE) return new TextEditPresenter(hwnd, parent);
  return new LineEditPresenter(hwnd, parent);
}
Presenter* MakeProgress(HWND hwnd, const CREATESTRUCTW& cs, QWidget* parent) {
  return new ProgressPresenter(hwnd, cs, parent);
}

// The variable exists only to run this code during static initialisation, before main in a normal
// program; its value is not used.
[[maybe_unused]] const bool g_imageHooks = [] {
  StaticImageHooks hooks;
  hooks.load = &LoadStaticImage;
  hooks.free = &FreeStaticImage;
  hooks.bitmapSize = &StaticBitmapSize;
  SetStaticImageHooks(hooks);
  return true;
}();

// The chain stops at the first registration that returns false, and the classes after it then get
// no presenter from here.
[[maybe_unused]] const bool g_controlsRegistered =
    RegisterPresenter(WC_STATICW, &MakeStatic) && RegisterPresenter(WC_BUTTONW, &MakeButton) &&
    RegisterPresenter(WC_EDITW, &MakeEdit) && RegisterPresenter(PROGRESS_CLASSW, &MakeProgress);

}  // namespace
}  // namespace kel::qtui
