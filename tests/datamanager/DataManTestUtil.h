// Shared pieces of the data store's tests: fresh databases from the built-in
// template, and matchers for the data manager's errors.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/MDatabase.h"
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
