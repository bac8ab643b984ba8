// The peer of the client's article list in the benchmarks: a program written directly
// on SQLite and Qt. It reads what the list shows of a row in one query and puts the
// rows into a QTreeWidget at once.
#pragma once

#include <sqlite3.h>

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <cstdio>
#include <string>

namespace kel::bench {

// The columns a peer's query answers, in this order: ArtID, ArtType, ArtTitle, ArtText,
// ArtShareState and the unread mark (a property's value, or NULL). The list's own
// query for a row's unread mark joins this property.
constexpr const char* kPeerColumns = "a.ArtID, a.ArtType, a.ArtTitle, a.ArtText, a.ArtShareState, u.PropValueL";
constexpr const char* kPeerUnreadJoin = "LEFT JOIN ArtPropertyValue u ON u.ArtID = a.ArtID AND u.PropID = 131079";

// Makes a QTreeWidget with the list's columns (type, title, sharing, text) and every row
// the statement answers: the type and sharing as icons, the text's first line in its
// own column (the list wraps the text under the title), unread rows in bold. Answers
// nullptr when the statement fails; the statement is finalized either way.
inline QTreeWidget* PeerTreeOf(sqlite3* db, sqlite3_stmt* st, QWidget* parent = nullptr) {
  auto* tree = new QTreeWidget(parent);
  tree->setColumnCount(4);
  tree->setHeaderLabels({"", "Title", "", "Text"});
  tree->setRootIsDecorated(false);
  tree->setUniformRowHeights(true);
  QPixmap icon(16, 16);
  icon.fill(Qt::darkBlue);
  const QIcon typeIcon(icon), shareIcon(icon);
  QList<QTreeWidgetItem*> items;
  int step;
  while ((step = sqlite3_step(st)) == SQLITE_ROW) {
    auto* item = new QTreeWidgetItem;
    item->setData(0, Qt::UserRole, static_cast<qlonglong>(sqlite3_column_int64(st, 0)));
    item->setIcon(0, typeIcon);
    item->setText(1, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2))));
    if (sqlite3_column_int(st, 4) != 0) item->setIcon(2, shareIcon);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
    item->setText(3, text.section(QLatin1Char('\n'), 0, 0));
    if (sqlite3_column_int(st, 5) != 0) {
      QFont bold = item->font(1);
      bold.setBold(true);
      item->setFont(1, bold);
    }
    items.append(item);
  }
  sqlite3_finalize(st);
  if (step != SQLITE_DONE) {
    std::printf("peer: %s\n", sqlite3_errmsg(db));
    qDeleteAll(items);
    delete tree;
    return nullptr;
  }
  tree->addTopLevelItems(items);
  return tree;
}

// Prepares the peer's query; prints the database's complaint and answers nullptr when
// it fails.
inline sqlite3_stmt* PeerStatement(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::printf("peer: %s\n", sqlite3_errmsg(db));
    return nullptr;
  }
  return st;
}

}  // namespace kel::bench
