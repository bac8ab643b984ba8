// The fixture of the object model's tests: a manager made through the server's class,
// a theme of its own per case, and the check that nothing is left alive afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string>

#include "platform/text/Codec.h"
#include "tests/vyxman/LateBound.h"
#include "vyxman/VyxClasses.h"

extern "C" HRESULT DllCanUnloadNow();

namespace kel::test {

inline Dsp NewManager() {
  IDispatch* d = nullptr;
  EXPECT_EQ(VyxMan::CreateManager(IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
  return Dsp(d);
}

inline std::u16string UniqueName(const char16_t* stem) {
  static std::atomic<int> n{0};
  std::u16string name(stem);
  for (char c : std::to_string(++n)) name.push_back(static_cast<char16_t>(c));
  return name;
}

// Every case leaves no object alive: the server could be unloaded after it.
class ObjectModel : public ::testing::Test {
 protected:
  void SetUp() override { manager = NewManager(); }
  void TearDown() override {
    manager.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK) << "an object of the case is still alive";
  }

  // A new theme stored through the theme collection, and the manager logged into it.
  long NewTheme(const char16_t* stem = u"Theme") {
    Dsp theme = manager.Obj(u"Themes").Obj(u"New");
    theme.Put(u"Name", UniqueName(stem).c_str());
    EXPECT_EQ(theme.Hr(u"Update"), S_OK);
    const long id = theme.Long(u"ID");
    EXPECT_EQ(manager.Hr(u"Login", {_variant_t(id), _variant_t(false)}), S_OK);
    return id;
  }
  // A stored article of the current theme.
  Dsp NewArticle(const char16_t* title, long kinds = queryTasks) {
    Dsp article = manager.Obj(u"Articles", {_variant_t(kinds)}).Obj(u"New");
    article.Put(u"Title", title);
    EXPECT_EQ(article.Hr(u"Update"), S_OK);
    return article;
  }

  Dsp manager;
};

// An object of another server answering the article interface.
class ForeignArticle final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IVyxArticle) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  ULONG refs = 1;
};

// The typed view I of an object, as a late-bound reference (null when refused).
template <class I>
Dsp View(const Dsp& object, REFIID iid, HRESULT* hr = nullptr) {
  I* view = nullptr;
  const HRESULT got = object.get()->QueryInterface(iid, reinterpret_cast<void**>(&view));
  if (hr) *hr = got;
  return Dsp(static_cast<IDispatch*>(view));
}

// The manager's database file.
inline std::string DatabaseFile(const Dsp& manager) {
  std::string file = kel::Utf16ToUtf8(manager.Text(u"DataDir"));
  for (char& c : file)
    if (c == '\\') c = '/';
  if (!file.empty() && file.back() != '/') file += '/';
  return file + "Kelmir.mdb";
}

// One text column as the database file holds it, read with SQLite alone (not through
// the data layer): the first row of the statement with the number bound to its "?".
inline std::string StoredText(const Dsp& manager, const char* sql, long number) {
  const std::string file = DatabaseFile(manager);
  std::string value = "<no row>";
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_int(st, 1, static_cast<int>(number));
      if (sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(st, 0);
        value = text ? reinterpret_cast<const char*>(text) : "";
      }
      sqlite3_finalize(st);
    }
  }
  sqlite3_close(db);
  return value;
}

// Writes the database file with SQLite alone, for rows only a synchronisation writes
// (an account id on a role, for one): the statement with the number bound to its "?".
inline bool StoreDirectly(const Dsp& manager, const char* sql, long number) {
  const std::string file = DatabaseFile(manager);
  sqlite3* db = nullptr;
  bool done = false;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_int(st, 1, static_cast<int>(number));
      done = sqlite3_step(st) == SQLITE_DONE && sqlite3_changes(db) > 0;
      sqlite3_finalize(st);
    }
  }
  sqlite3_close(db);
  return done;
}

}  // namespace kel::test
