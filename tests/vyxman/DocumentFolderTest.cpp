// The document and folder views of articles, and the rectangle of a filed article.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/vyxman/ObjectModelFixture.h"

namespace {

using kel::test::DataManHr;
using kel::test::Dsp;
using kel::test::ForeignArticle;
using kel::test::ObjectModel;
using kel::test::View;
using kel::test::StoredText;

TEST_F(ObjectModel, TypedViewsCheckTheArticleType) {
  NewTheme();
  Dsp task = NewArticle(u"A task");
  HRESULT hr = S_OK;
  Dsp folder = View<IVyxFolder>(task, IID_IVyxFolder, &hr);
  EXPECT_EQ(hr, DataManHr(12049));
  EXPECT_FALSE(folder);
  Dsp document = View<IVyxDocument>(task, IID_IVyxDocument, &hr);
  EXPECT_EQ(hr, S_OK) << "every article has a document side";
  EXPECT_EQ(document.Long(u"ID"), task.Long(u"ID"));
  Dsp top = manager.Obj(u"DefaultThemeTop");
  ASSERT_TRUE(top);
  EXPECT_TRUE(View<IVyxDocument>(top, IID_IVyxDocument)) << "a folder too";
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  document.get()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
  task.get()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
  EXPECT_EQ(a, b);
  a->Release();
  b->Release();
}

TEST_F(ObjectModel, DocumentDeleteRemovesTheFileOnlyForTrue) {
  NewTheme();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vyxdoc";
  std::filesystem::create_directories(dir);
  Dsp documents = manager.Obj(u"Articles", {_variant_t(long{queryDocuments})});
  for (VARIANT_BOOL flag : {static_cast<VARIANT_BOOL>(1), VARIANT_TRUE}) {
    const std::filesystem::path file = dir / (flag == VARIANT_TRUE ? "true.txt" : "one.txt");
    std::ofstream(file) << "text";
    Dsp article = documents.Obj(u"New");
    article.Put(u"Title", u"Document");
    article.Put(u"Link", kel::Utf8ToUtf16(file.string()).c_str());
    ASSERT_EQ(article.Hr(u"Update"), S_OK);
    const long id = article.Long(u"ID");
    IVyxDocument* document = nullptr;
    ASSERT_EQ(article.get()->QueryInterface(IID_IVyxDocument, reinterpret_cast<void**>(&document)), S_OK);
    EXPECT_EQ(document->put_Ordered(static_cast<VARIANT_BOOL>(1)), S_OK);
    VARIANT_BOOL ordered = VARIANT_FALSE;
    EXPECT_EQ(document->get_Ordered(&ordered), S_OK);
    EXPECT_EQ(ordered, VARIANT_TRUE) << "any non-zero value orders";
    EXPECT_EQ(document->Delete(flag), S_OK);
    document->Release();
    EXPECT_EQ(std::filesystem::exists(file), flag != VARIANT_TRUE) << "the file goes only for -1";
    EXPECT_FALSE(Dsp(documents.Get(u"Read", {_variant_t(id)}))) << "the article is gone";
  }
  std::filesystem::remove_all(dir);
}

TEST_F(ObjectModel, FoldersFileCloneAndPlaceTheirArticles) {
  NewTheme();
  Dsp top = manager.Obj(u"DefaultThemeTop");
  ASSERT_TRUE(top);
  Dsp topArticle = View<IVyxArticle>(top, IID_IVyxArticle);
  ASSERT_TRUE(topArticle) << "the folder view leads to its article";
  IVyxFolder* early = nullptr;
  ASSERT_EQ(top.get()->QueryInterface(IID_IVyxFolder, reinterpret_cast<void**>(&early)), S_OK);
  EXPECT_EQ(early->put_Monitoring(static_cast<VARIANT_BOOL>(1)), S_OK);
  VARIANT_BOOL monitoring = VARIANT_FALSE;
  EXPECT_EQ(early->get_Monitoring(&monitoring), S_OK);
  EXPECT_EQ(monitoring, VARIANT_TRUE);

  // Arguments that are no objects of this server are refused.
  ForeignArticle foreign;
  IVyxArticle* copy = nullptr;
  EXPECT_EQ(early->Clone(reinterpret_cast<IVyxFolder*>(&foreign), &copy), E_POINTER);
  Dsp themes = manager.Obj(u"Themes").Obj(u"GetEnumerator");
  IEnumerator* notPermissions = nullptr;
  themes.get()->QueryInterface(IID_IEnumerator, reinterpret_cast<void**>(&notPermissions));
  EXPECT_EQ(early->CopyPermissionsDiff(static_cast<VyxFolderCopyPermType>(1), notPermissions), E_POINTER);
  notPermissions->Release();
  Dsp permissions = topArticle.Obj(u"Permissions").Obj(u"GetEnumerator");
  IEnumerator* own = nullptr;
  permissions.get()->QueryInterface(IID_IEnumerator, reinterpret_cast<void**>(&own));
  EXPECT_EQ(early->CopyPermissionsDiff(static_cast<VyxFolderCopyPermType>(1), own), S_OK);
  own->Release();
  early->Release();

  Dsp clone = top.Obj(u"Clone", {_variant_t(static_cast<IDispatch*>(nullptr))});
  ASSERT_TRUE(clone);
  HRESULT hr = S_OK;
  Dsp cloneFolder = View<IVyxFolder>(clone, IID_IVyxFolder, &hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(cloneFolder.Long(u"ParentID"), 0) << "a null parent: the top level";
  EXPECT_EQ(cloneFolder.Long(u"IsRoot"), VARIANT_TRUE);

  Dsp article = NewArticle(u"Placed");
  Dsp filed = top.Obj(u"Articles", {_variant_t(long{queryAll})});
  EXPECT_EQ(filed.Hr(u"Add", {_variant_t(article.get())}), S_OK);
  Dsp rect = top.Obj(u"Position", {_variant_t(article.Long(u"ID"))});
  ASSERT_TRUE(rect);
  const char* relData = "SELECT RelData FROM Relation WHERE ArtID2 = ?";
  const std::string before = StoredText(manager, relData, article.Long(u"ID"));
  rect.Get(u"SetPosition", {_variant_t(rect.Long(u"Left")), _variant_t(rect.Long(u"Top")),
                            _variant_t(rect.Long(u"Right")), _variant_t(rect.Long(u"Bottom"))});
  EXPECT_EQ(rect.Hr(u"Update"), S_OK);
  EXPECT_EQ(StoredText(manager, relData, article.Long(u"ID")), before) << "nothing changed, nothing written";
  rect.Get(u"SetPosition", {_variant_t(1L), _variant_t(2L), _variant_t(30L), _variant_t(40L)});
  rect.Put(u"Value", u"7");
  EXPECT_EQ(rect.Long(u"ValueL"), 7);
  EXPECT_EQ(rect.Hr(u"Update"), S_OK);
  EXPECT_EQ(StoredText(manager, relData, article.Long(u"ID")), "1,2,30,40;7");
  rect.Put(u"ValueL", 12L);
  EXPECT_EQ(rect.Text(u"Value"), u"12");
}

}  // namespace
