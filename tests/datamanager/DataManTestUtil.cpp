#include "tests/datamanager/DataManTestUtil.h"

#include "kelmirshare/datamanager/EmbeddedTexts.h"
#include "tests/support/TestSupport.h"

namespace kel::test {

std::string NewTemplateFile(const std::string& hint) {
  std::string path = NewTempDir(hint) + "/Kelmir.mdb";
  dao::DBEngine engine;
  auto ws = engine.CreateWorkspace(u"", u"", u"");
  auto db = ws->CreateDatabase(CString::FromUtf8(path));
  db->ExecuteScript(CString::FromUtf8(QelDataMan::embedded::kTemplateSql));
  db->Close();
  return path;
}

OpenDb OpenTemplate() {
  OpenDb o;
  o.path = NewTemplateFile();
  o.db = std::make_unique<QelDataMan::MDatabase>();
  o.db->Login(CString::FromUtf8(o.path));
  return o;
}

dao::Value QueryValue(dao::Database& db, const CString& sql) {
  auto rs = db.OpenRecordset(sql);
  if (rs->IsEOF()) return dao::Value();
  return rs->GetValue(0);
}

}  // namespace kel::test
