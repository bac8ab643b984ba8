// Shared chunks of the data store's tests: fresh databases from the built-in
// template, and matchers for the data manager's errors.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/MDatabase.h"
#include "kelmirshare/datamanager/MManager.h"
#include "platform/dao/Dao.h"

namespace kel::test {

// A new database file built from the embedded template script (version 8, not
// upgraded) in a fresh folder; returns its path.
std::string NewTemplateFile(const std::string& hint = "db");

// An MDatabase opened on a new template file.
struct OpenDb {
  std::string path;
  std::unique_ptr<QelDataMan::MDatabase> db;
  kel::dao::Database& Dao() const { return *db->GetDatabase(); }
};
OpenDb OpenTemplate();

// A new database file at the current schema version (a copy of one the data manager created
// and upgraded once per test program); returns its path.
std::string NewDatabaseFile(const std::string& hint = "dm");

// A data manager with a new current-version database open; with facade, the full facade
// (an MManagerEx) the programs make.
struct Manager {
  std::string path;
  std::unique_ptr<QelDataMan::MManager> man;
  QelDataMan::MManager* operator->() const { return man.get(); }
  QelDataMan::MManager* get() const { return man.get(); }
  kel::dao::Database& Dao() const { return *man->GetDatabase()->GetDatabase(); }
};
Manager OpenManager(bool facade = false);

// Adds a theme row through SQL and returns its id.
long AddThemeRow(kel::dao::Database& db, const CString& name, const CString& dataDir = u".\\");
// Removes the themes' rows and their articles: a test that adds themes to the default
// database, which the next tests of the process share, takes them out again.
void RemoveThemeRows(kel::dao::Database& db, const std::vector<long>& themes);

// Runs f and returns the code of the QelErrDataMan it raised (0 for none); the
// text goes to *text when given.
template <typename F>
long DataManErrorOf(F&& f, CString* text = nullptr) {
  try {
    f();
  } catch (const KelmirShare::QelErrDataMan& e) {
    if (text) *text = e.GetText();
    return e.GetCode();
  }
  return 0;
}

// One value of a query on the database, for checks.
kel::dao::Value QueryValue(kel::dao::Database& db, const CString& sql);

}  // namespace kel::test
