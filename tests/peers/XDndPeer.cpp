// Another program on the desktop for the drag and drop tests of the client: a small window that
// either starts a drag of the data it is given when the mouse is pressed in it, or
// takes a drop and prints what it got. It ends after the drag or the drop, or after 30
// seconds whatever happens.
//
//   XDndPeer source X Y TYPE DATA [TYPE DATA...]   prints the drag's action: copy,
//                                                  move, link or none
//   XDndPeer files X Y PATH [PATH...]              drags the files as a file manager
//                                                  does (their addresses as
//                                                  text/uri-list and as text);
//                                                  prints the action as source does
//   XDndPeer target X Y                            prints "type: text" lines for
//                                                  text/plain, text/uri-list, the
//                                                  formats offered, then "action: ..."
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <cstring>

namespace {

const char* ActionName(Qt::DropAction action) {
  switch (action) {
    case Qt::CopyAction: return "copy";
    case Qt::MoveAction: return "move";
    case Qt::LinkAction: return "link";
    default: return "none";
  }
}

class Peer : public QWidget {
 public:
  Peer(bool source, QMimeData* data) : m_source(source), m_data(data) {
    setWindowTitle(QStringLiteral("XDnd peer"));
    setAcceptDrops(!source);
    resize(200, 120);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override {
    if (!m_source || !m_data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(m_data);
    m_data = nullptr;
    const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    std::printf("%s\n", ActionName(done));
    std::fflush(stdout);
    QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
  }
  void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
  void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
  void dropEvent(QDropEvent* event) override {
    const QMimeData* mime = event->mimeData();
    if (mime->hasText()) std::printf("text/plain: %s\n", mime->text().toUtf8().constData());
    for (const QUrl& url : mime->urls()) std::printf("text/uri-list: %s\n", url.toString().toUtf8().constData());
    for (const QString& type : mime->formats()) std::printf("format: %s\n", type.toUtf8().constData());
    event->acceptProposedAction();
    std::printf("action: %s\n", ActionName(event->dropAction()));
    std::fflush(stdout);
    QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
  }

 private:
  bool m_source;
  QMimeData* m_data;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool files = argc >= 4 && std::strcmp(argv[1], "files") == 0;
  const bool source = files || (argc >= 4 && std::strcmp(argv[1], "source") == 0);
  if (argc < 4 || (!source && std::strcmp(argv[1], "target") != 0)) {
    std::fprintf(stderr, "usage: XDndPeer source|files|target X Y [TYPE DATA...|PATH...]\n");
    return 2;
  }
  QMimeData* data = nullptr;
  if (files) {
    data = new QMimeData;
    QList<QUrl> urls;
    QString text;
    for (int i = 4; i < argc; ++i) {
      urls.append(QUrl::fromLocalFile(QString::fromUtf8(argv[i])));
      text += urls.back().toString(QUrl::FullyEncoded) + QLatin1Char('\n');
    }
    data->setUrls(urls);
    data->setText(text);
  } else if (source) {
    data = new QMimeData;
    for (int i = 4; i + 1 < argc; i += 2) data->setData(QString::fromUtf8(argv[i]), QByteArray(argv[i + 1]));
  }
  Peer peer(source, data);
  peer.move(std::atoi(argv[2]), std::atoi(argv[3]));
  peer.show();
  QTimer::singleShot(30000, &app, [] { QApplication::exit(1); });
  return app.exec();
}
