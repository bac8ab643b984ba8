/*
 * Shows articles as rows of a list window and keeps the rows in step with changes made elsewhere.
 * The rows come from an XML query built for the shown folder or, failing that, for the article
 * kinds. FillItem sets the title, icon and sharing cells; ReadRowData gathers the other values as
 * MColumn objects, which FillColumn puts into the row. Property values are read ahead in blocks,
 * which a new fill throws away and a changed article drops for itself. Refresh turns a hint into
 * removed, inserted or reread rows, or into a whole new fill. Column indexes here are -1 while a
 * column is absent.
 */
#include "client/ArticleListWnd.h"

#include <algorithm>
#include <set>

#include "client/ArticleCmd.h"
#include "client/ArticleCommands.h"
#include "client/ClientLog.h"
#include "client/ClientProgram.h"
#include "client/MainView.h"
#include "client/ShareCmd.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/graphics/ArticleIcon.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/progress/ProgressBar.h"
#include "kelmirshare/controls/trees/ShapeImageList.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/services/ArticlesToolTip.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEnumByID.h"
#include "kelmirshare/datamanager/ArticleZD.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/datamanager/ArtPropValues.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/services/ListServices.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/PermTool.h"
#include "kelmirshare/services/ShareTool.h"
#include "kelmirshare/services/SharedStaff.h"

using namespace QelDataMan;

namespace {
// The context menus of the folder contents and of the folders list.
constexpr long kGenericMenu = 213;
constexpr long kFoldersMenu = 281;
// The flag of an image value drawn as the sync-needed overlay.
constexpr long kOverlaySyncNeed = 0x2000000;
// A hot link: its image and tip, and the two properties that may hold its text.
constexpr int kHotLinkImage = 48;
constexpr int kHotLinkTip = 2075;
constexpr long kPropHotLink = 0x10001;
constexpr long kPropHotLinkOther = 0x1001A;
// At most this many related articles show in a row.
constexpr size_t kSeeAlsoImages = 5;
// The status bar's texts of the row count: rows; selected rows of rows.
constexpr int kRowCountTexts = 2175;
}  // namespace

CArticleListWnd::CArticleListWnd(long kinds, MManagerEx* man) : MBaseListWndXMLQuery(kinds, 0, man) {}

CArticleListWnd::CArticleListWnd(long kinds, long menuId, MManagerEx* man) : MBaseListWndXMLQuery(kinds, menuId, man) {}

// ---------------------------------------------------------------- the query

CString CArticleListWnd::GetXMLQuery() const {
  // A query handed over in the page's parameters wins: the base class deals with it, and no folder
  // or kind condition is added here.
  if (!GetParams().GetValue(u"FindXML").IsEmpty()) return MBaseListWndXMLQuery::GetXMLQuery();
  CXMLQueryBuild builder(u"Articles");
  if (!AddFolderQuery(builder)) AddArtTypeXMLQuery(builder);
  // Comes last, so that sorting by a column ranks behind the folders-first key of a plain folder.
  AddSortQuery(builder);
  return builder;
}

// Returns false when no folder is shown, there is no manager or the folder cannot be read;
// GetXMLQuery then asks by article kind instead.
bool CArticleListWnd::AddFolderQuery(CXMLQueryBuild& builder) const {
  const long folderId = GetShownFolder();
  if (folderId <= 0 || !m_man) return false;
  MArticleEx folder(m_man);
  if (!m_man->GetArticles(queryFolders)->Read(folderId, folder)) return false;
  CQueryPtr stored = CFolder(&folder).GetQuery();
  // A search folder's stored query takes the place of the link condition, and no folders-first key
  // is added. If it is empty or cannot be restored, the folder is listed like a plain one.
  if (stored.get() && !stored->GetXMLQuery().IsEmpty() && RestoreXMLQuery(builder, stored->GetXMLQuery())) return true;
  builder.WriteElement(u"LinkFolderID", static_cast<LONG>(folderId));
  builder.AddSorting(u"ArtFirstFolders", true);
  return true;
}

// Lets the query do the sorting where the column has a key. Sorted by Modified, newest first, the
// builder gets ArtModified with false for ascending. For a column outside the table, such as
// Categories, nothing is added and the list is not marked as sorted by its query.
void CArticleListWnd::AddSortQueryImpl(CXMLQueryBuild& builder) const {
  if (!GetSort().IsSort() || !GetSort().IsSet()) return;
  const CHeaderItem* column = GetColumn(GetSort().m_column);
  if (!column) return;
  static const struct {
    const char16_t* column;
    const char16_t* key;
  } kKeys[] = {{u"Img", u"ArtType"},           {u"Title", u"ArtTitle"},       {u"Sharing", u"ArtShareType"},
               {u"Modifier", u"ArtModifier"}, {u"Modified", u"ArtModified"}, {u"Creator", u"ArtCreator"},
               {u"Created", u"ArtCreated"}};
  for (const auto& k : kKeys)
    if (column->m_name == k.column) {
      builder.AddSorting(k.key, GetSort() == SortAsc);
      // The mark is state of the list, while building the query is const, hence the cast.
      const_cast<CArticleListWnd*>(this)->SetSortedQuery(true);
      return;
    }
}

// ---------------------------------------------------------------- general columns

int CArticleListWnd::InsertColumn(const CString& name) {
  // Each index is remembered as the column is added, since the row code finds its cells by these
  // members and not by name. Names not known here go to the base class.
  if (name == u"Modified") return m_colModified = AddNamedColumn(name, GetColumnTitle(name), CT_TEXT);
  if (name == u"Created") return m_colCreated = AddNamedColumn(name, GetColumnTitle(name), CT_TEXT);
  if (name == u"Modifier") return m_colModifier = AddNamedColumn(name, GetColumnTitle(name), CT_TEXT | CT_IMAGES);
  if (name == u"Creator") return m_colCreator = AddNamedColumn(name, GetColumnTitle(name), CT_TEXT | CT_IMAGES);
  if (name == u"SeeAlso") return m_colSeeAlso = AddNamedColumn(name, GetColumnTitle(name), CT_TEXT | CT_IMAGES);
  if (name == u"HotLink") return m_colHotLink = AddNamedColumn(name, GetColumnTitle(name), CT_IMAGES);
  if (name == u"Categories") return m_colCategories = AddNamedColumn(name, GetColumnTitle(name), CT_TEXT | CT_IMAGES);
  return MBaseListWndXMLQuery::InsertColumn(name);
}

// Takes the same names as InsertColumn, which asks here for the title of each column it adds. A
// new column needs an entry in both, and an index reset in DeleteAllColumns.
CString CArticleListWnd::GetColumnTitle(const CString& name) {
  if (name == u"Modified") return CStringResource(2002);
  if (name == u"Modifier") return CStringResource(2012);
  if (name == u"Created") return CStringResArray(2158)[6];
  if (name == u"Creator") return CStringResArray(2158)[5];
  if (name == u"SeeAlso") return CStringResource(2004);
  if (name == u"HotLink") return CStringResArray(2158)[2];
  if (name == u"Categories") return CStringResArray(34237)[1];
  return MBaseListWndXMLQuery::GetColumnTitle(name);
}

void CArticleListWnd::DeleteAllColumns() {
  MBaseListWndXMLQuery::DeleteAllColumns();
  // Without the reset, row code would go on reading values for columns that are gone and put them
  // into whichever column now has that index.
  m_colModified = m_colCreated = m_colModifier = m_colCreator = -1;
  m_colSeeAlso = m_colHotLink = m_colCategories = -1;
}

MListRecord CArticleListWnd::GetCurrent(IEnumerator& items) {
  // The cast relies on the collection giving articles. With no current article the record has id
  // 0.
  auto* article = static_cast<MArticleEx*>(items.GetCurrentPure());
  return MListRecord(article ? article->GetID() : 0, article);
}

// The article's id is kept as the row's data: FindItemByData gets from an id to its row, and
// GetItemData back again.
int CArticleListWnd::InsertItem(const MListRecord& record) {
  // The row's own text is its second line: it stays empty until the row's values
  // bring the article's text; the title belongs to the title cell.
  return CMultiLinesListBoxImpl::AddItem(CString(), record.Item<MArticleEx>().GetID());
}

namespace {

// The picture file a row shows under its title.
struct CThumbnail : MColumn {
  explicit CThumbnail(const CString& path) : m_path(path) {}
  CString m_path;
};

// The row's marks: unread (bold) and flagged for follow-up (image 76 in the title cell).
struct CRowMarks : MColumn {
  CRowMarks(bool unread, bool flagged) : m_unread(unread), m_flagged(flagged) {}
  bool m_unread;
  bool m_flagged;
};
// Serves both as the image number and as the image's data, by which FillColumn finds the flag
// again to remove it.
constexpr long kFlagImage = 76;
constexpr long kPropFollowUp = 0x20006;

// A date of the change record for its column: none before 1970-01-02.
MColumn* DateValue(int column, double date) {
  // The number is passed on even when the text is empty. A value of 25570.5, noon on 1970-01-02,
  // gets a text; 25570 itself does not.
  return new CArticleListWnd::CCellValue(column, date, date > 25570 ? CDateTime(date).FormatDate() : CString());
}

}  // namespace

// Reads only what the present columns and the preview need, and puts it into data instead of the
// cells. FillColumn later tells the values apart by their type.
void CArticleListWnd::ReadRowData(MRowData* data, const MListRecord& record) {
  MArticleEx& article = record.Item<MArticleEx>();
  data->SetArtID(article.GetID());
  data->Add(new CRowMarks(article.GetValueB(propUnread), article.GetValueB(kPropFollowUp)));
  // A document shows its file's icon, drawn disabled while the file is not here.
  if (m_colImg >= 0 && article.GetType() == artDocument) {
    // The icon source is made at the first document, and its image list is added to the window
    // only once.
    if (!m_fileIcons) m_fileIcons = std::make_unique<CArticleIconsEntitiesWnd>(m_shellList);
    if (m_shellList < 0) m_shellList = AddImageList(m_fileIcons->GetShellIml());
    const CMLImage icon = m_fileIcons->GetArtImage(article);
    // An icon from another list is not taken; the cell then keeps the image FillItem gave it.
    if (icon.m_imageList == m_shellList) data->Add(new CImagesValue(m_colImg, CMLImages(0, icon), CString()));
  }
  // One read of the change record serves all four columns. If it fails, their cells are left as
  // they are.
  if (m_colModified >= 0 || m_colCreated >= 0 || m_colModifier >= 0 || m_colCreator >= 0) {
    MModInfoEx info(m_man);
    if (article.GetModifyInfo(info)) {
      if (m_colModified >= 0) data->Add(DateValue(m_colModified, info.GetDateUpdate()));
      if (m_colCreated >= 0) data->Add(DateValue(m_colCreated, info.GetDateCreate()));
      if (m_colModifier >= 0) {
        // An article on hold is the user's own change, not yet sent.
        MRoleExPtr own;
        if (article.GetSharedState() == shrOnHold)
          if (MThemeExPtr theme = m_man->GetCurrentTheme(); theme.get()) own = theme->GetCurrentRole();
        // Without an open theme or a current role, the recorded modifier is shown even for an
        // article on hold.
        data->Add(RoleValue(m_colModifier, own.get() ? RoleCache::GetRole(*own) : RoleCache::GetModifier(info)));
      }
      if (m_colCreator >= 0) data->Add(RoleValue(m_colCreator, RoleCache::GetCreator(info)));
    }
  }
  if (m_colSeeAlso >= 0) ReadSeeAlso(data, article);
  if (m_colHotLink >= 0) {
    // A hot link stands in one of the two properties of the link's text.
    const bool hot = !article.GetValue(kPropHotLink).IsEmpty() || !article.GetValue(kPropHotLinkOther).IsEmpty();
    CMLImages images;
    if (hot) images.push_back(CMLImage(kHotLinkImage, CString(CStringResource(kHotLinkTip)), 0, true));
    // Added without a link too, so that a row read again after its link was removed gets an empty
    // cell.
    data->Add(new CImagesValue(m_colHotLink, images, CString()));
  }
  if (m_colCategories >= 0) {
    // A category with a shape and a colour becomes a picture, any other its name in the text. With
    // A drawn as a shape and B and C plain, the cell holds one picture and "B, C".
    CMLImages shapes;
    CComaSepStr names(CString(u", "), false);
    MCategoryColPtr categories = article.GetCategories(ctyAll);
    MCategoryEnumPtr all = categories.get() ? categories->GetEnum() : MCategoryEnumPtr();
    while (all.get() && all->MoveNext()) {
      const MCategoryEx& category = *all->GetCurrent();
      if (category.GetShape() != shpEmpty && category.GetColor() != 0) {
        if (m_shapesList < 0) m_shapesList = AddImageList(Category::GetVariegatedShapeIml());
        const int image = Category::GetVariegatedShapeIml().GetIconNum(category.GetShape(), category.GetColor());
        if (image >= 0) {
          shapes.push_back(CMLImage(image, category.GetName(), m_shapesList, true));
          // Skips the name only when a picture was found; a shape without an image falls through
          // to the names.
          continue;
        }
      }
      names.Add(category.GetName());
    }
    data->Add(new CImagesValue(m_colCategories, shapes, static_cast<const CString&>(names)));
  }
  if (IsPreviewMode()) {
    CString text;
    // CLR_INVALID stands for no colour of its own: FillColumn then leaves the row's preview colour
    // alone.
    COLORREF colour = CLR_INVALID;
    ReadPreviewText(article, text, colour);
    data->Add(new CPreviewValue(text, colour));
    // A picture document shows its picture under its title.
    if (article.GetType() == artDocument) {
      CFile file(article.GetDocLink());
      const CString ext = file.GetFileExt();
      static const char16_t* kPictures[] = {u".gif", u".jpg", u".png", u".tif", u".bmp"};
      for (const char16_t* picture : kPictures)
        if (ext.CompareNoCase(picture) == 0 && file.IsFileExists()) {
          data->Add(new CThumbnail(article.GetDocLink()));
          break;
        }
    }
  }
}

// A role without an icon, marked by a negative number, shows its name alone. The faces list is
// added to the window when first needed.
MColumn* CArticleListWnd::RoleValue(int column, const RoleCache::MRoleInfo& role) {
  CMLImages pictures;
  if (role.icon >= 0) {
    if (m_facesList < 0) m_facesList = AddImageList(KelmirGUIPrimitives::GetImlFacesSmall());
    pictures.push_back(CMLImage(static_cast<int>(role.icon), role.name, m_facesList, true));
  }
  return new CImagesValue(column, pictures, role.name);
}

// Leaves the colour as the caller set it.
void CArticleListWnd::ReadPreviewText(MArticleEx& article, CString& text, COLORREF&) {
  text = article.GetTextTransformed(tetListPreview);
}

void CArticleListWnd::ReadSeeAlso(MRowData* data, MArticleEx& article) {
  CMLImages images;
  bool more = false;
  MArticleEnumPtr related = article.GetRelations(queryAll)->GetEnumerator();
  while (related.get() && related->MoveNext()) {
    // Tested before an image is added, so the dots mean that there really is one more. Five
    // related articles give five images and no text; six give five images and "...".
    if (images.size() == kSeeAlsoImages) {
      more = true;
      break;
    }
    MArticleEx& other = *related->GetCurrent();
    // The related article's id goes along as the image's data, from which OnToolTip reads the
    // article.
    images.push_back(CMLImage(CArticleIcon::GetImage(other, true), other.GetID()));
  }
  data->Add(new CImagesValue(m_colSeeAlso, images, more ? CString(u"...") : CString()));
}

void CArticleListWnd::OnToolTip(GETTOOLTIP& tip) {
  // A related article's image tells what the article is.
  if (m_colSeeAlso >= 0 && tip.pos.m_column == m_colSeeAlso && !tip.pos.m_preview && tip.pos.m_imageData > 0 && m_man) {
    MArticleEx other(m_man);
    // If the article cannot be read, the tip text stays as it came; the base class is not asked
    // for this column's images.
    if (m_man->GetArticles(queryAll)->Read(tip.pos.m_imageData, other)) tip.text = ArticlesToolTip::GetGeneralTip(other, 1);
    return;
  }
  MBaseListWndXMLQuery::OnToolTip(tip);
}

// The row's values, one by one, as ShowRowData gives them: it paints the row again
// once they are all in.
void CArticleListWnd::FillColumn(long row, const MColumn* value) {
  // Each kind of value is known by its type and handled once; a type not tested for here changes
  // nothing.
  if (const auto* preview = dynamic_cast<const CPreviewValue*>(value)) {
    SetItemText(static_cast<int>(row), preview->m_text, CString());
    if (preview->m_colour != CLR_INVALID)
      if (CItem* item = GetItemP(static_cast<int>(row))) item->SetColorTextPreview(preview->m_colour);
    return;
  }
  if (const auto* marks = dynamic_cast<const CRowMarks*>(value)) {
    const int r = static_cast<int>(row);
    SetItemTextType(r, marks->m_unread, false);
    CItem* item = m_colTitle >= 0 ? GetItemP(r) : nullptr;
    if (!item) return;
    // A row can be filled again at each refresh. The flag is looked for first, or it would stand
    // in the title cell several times.
    if (marks->m_flagged && !item->FindImageByData(m_colTitle, kFlagImage))
      item->AddImage(m_colTitle, CMLImage(kFlagImage, kFlagImage));
    if (!marks->m_flagged) item->RemoveImageByData(m_colTitle, kFlagImage);
    return;
  }
  if (const auto* picture = dynamic_cast<const CThumbnail*>(value)) {
    SetItemThumbnailFile(static_cast<int>(row), picture->m_path);
    return;
  }
  if (const auto* images = dynamic_cast<const CImagesValue*>(value)) {
    // A value read for a column that was not there carries a negative index and is dropped.
    CItem* item = images->m_column >= 0 ? GetItemP(static_cast<int>(row)) : nullptr;
    if (item) item->SetItemValue(images->m_column, images->m_text, images->m_images);
    return;
  }
  if (const auto* cell = dynamic_cast<const CCellValue*>(value)) {
    if (cell->m_column < 0) return;
    if (cell->m_isNumber)
      SetItemValue(static_cast<int>(row), cell->m_column, cell->m_number, cell->m_text);
    else
      SetItemValue(static_cast<int>(row), cell->m_column, cell->m_text);
  }
}

// The cells that can be set from the article at once. AddItemFull brings both new and refreshed
// rows up to date, so the cells are set anew and do not build on what they held.
void CArticleListWnd::FillItem(long row, const MListRecord& record) {
  MArticleEx& article = record.Item<MArticleEx>();
  const int r = static_cast<int>(row);
  if (m_colTitle >= 0) SetItemValue(r, m_colTitle, article.GetTitleUser());
  if (m_colImg >= 0) SetItemValue(r, m_colImg, CMLImage(CArticleIcon::GetImage(article, false), article.GetID()));
  if (m_colSharing >= 0) {
    long image = CArticleIcon::GetPublishImage(article);
    // An article whose change waits for the sync shows it over its sharing image.
    try {
      // The overlay is a high bit set on top of the image number: image 3 becomes 0x2000003, so
      // the sharing image can still be told from the low bits.
      if (m_man && SyncNeedItemsCahce::GetSyncNeedItems(*m_man)->IsSyncNeed(article.GetID())) image |= kOverlaySyncNeed;
    } catch (const mySTL::Error&) {
      // The failure costs only the overlay: the sharing image is set below all the same.
      LogCaughtError("article list: reading what waits for the sync");
    }
    SetItemValue(r, m_colSharing, CMLImage(static_cast<int>(image), article.GetID()));
  }
}

void CArticleListWnd::OnShowRowDataIter() {
  if (m_enum)
    if (auto* article = static_cast<MArticleEx*>(m_enum->GetCurrentPure())) TakeBlockValues(*article);
  MBaseListWndXMLQuery::OnShowRowDataIter();
}

// Gives the article its values from the block read ahead. On a miss it reads a new block starting
// at this article's row, sized by how well the last one was used.
void CArticleListWnd::TakeBlockValues(MArticleEx& article) {
  const long id = article.GetID();
  auto found = m_blockValues.find(id);
  if (found == m_blockValues.end()) {
    // A block left with values unused: the rows are not completed in the list's order,
    // so blocks shrink; one used up grows the next.
    m_blockRows = m_blockValues.empty() ? std::min(kMostBlockRows, m_blockRows * 2) : std::max<size_t>(1, m_blockRows / 4);
    m_blockValues.clear();
    const int row = FindItemByData(id);
    // At a size of 1 nothing is read ahead and the article reads for itself. The map is then
    // empty, so the next miss doubles the size to 2 and blocks start again.
    if (row < 0 || m_blockRows < 2 || !m_man) return;
    std::vector<long> ids;
    // Cut off at the end of the list: from row 95 of 100, a block of 16 takes the five rows 95 to
    // 99.
    const int end = std::min(GetItemCount(), row + static_cast<int>(m_blockRows));
    for (int r = row; r < end; ++r) ids.push_back(GetItemData(r));
    m_blockValues = CVyxArtPropValues::ReadMany(m_man, ids);
    found = m_blockValues.find(id);
    if (found == m_blockValues.end()) return;
  }
  article.TakeReadValues(std::move(found->second));
  // Values are handed out once. Erasing them also lets an empty map show that the whole block was
  // used.
  m_blockValues.erase(found);
}

void CArticleListWnd::RefreshItems(const long& id) {
  // Values and hits read ahead for the row are older than the change that brings it
  // here.
  m_blockValues.erase(id);
  // The enumeration may be of either kind, or neither; a failed cast just skips the step.
  if (auto* hits = dynamic_cast<MArticleEnumZD*>(m_enum.get())) hits->Forget(id);
  if (auto* found = dynamic_cast<MArticleEnumByID*>(m_enum.get())) found->Forget(id);
  const int row = FindItemByData(id);
  if (row < 0 || !m_man) return;
  MArticleEx article(m_man);
  // An article that can no longer be read leaves its row as it is; removing rows is left to the
  // Deleted and RemovedFrom hints.
  if (!m_man->GetArticles(-1)->Read(id, article)) return;
  AddItemFull(MListRecord(id, &article), row);
  InvalidateItem(row);
}

// Tells InsertItems whether a new article belongs at the top. Only the Created column, sorted
// descending, counts; other orders give false.
bool CArticleListWnd::IsSortedNewestFirst() const {
  if (!GetSort().IsSort() || !(GetSort() == SortDesc)) return false;
  const CHeaderItem* column = GetColumn(GetSort().m_column);
  return column && column->m_name == u"Created";
}

// Does the least work the hint allows. No hint at all means that anything may have changed, so the
// rows are filled anew with the selection kept.
void CArticleListWnd::Refresh(MRefreshHint* hint) {
  if (!m_hWnd) return;
  if (!hint) {
    FillRowsKeepSelection();
    return;
  }
  if (hint->sourceWnd == m_hWnd) return;  // the list's own change is shown already
  // Hints for other entities are ignored, but one of undefined type may concern articles and is
  // followed.
  if (hint->entityType != entArticle && hint->entityType != entUndefined) return;
  const std::vector<long> ids(hint->ids.begin(), hint->ids.end());
  const long folder = GetShownFolder();
  switch (hint->action) {
    case MRefreshHint::Deleted:
      RemoveItems(ids);
      ShowChangedRows(false);
      return;
    case MRefreshHint::Changed:
      // When the shown folder itself changed, its stored query may have too, so rereading single
      // rows would not be enough.
      if (folder > 0 && std::find(ids.begin(), ids.end(), folder) != ids.end()) {
        FillRowsKeepSelection();
        return;
      }
      RefreshItems(ids);
      return;
    case MRefreshHint::Created:
      // Without ids it is not known what was created, so the query has to run in full.
      if (ids.empty()) {
        FillRowsKeepSelection();
      } else {
        InsertItems(ids);
        ShowChangedRows(true);
      }
      return;
    case MRefreshHint::AddedTo:
      // Filed into a folder: only the list of that folder gains rows.
      if (folder > 0 && hint->GetLParam() == folder) {
        InsertItems(ids);
        ShowChangedRows(true);
      }
      return;
    case MRefreshHint::RemovedFrom:
      // Taken out of a folder: its plain list loses the rows; a search folder shows
      // what its query finds, whatever is filed in it.
      if (folder > 0 && hint->GetLParam() == folder && m_man &&
          !KelmirSharedStaff::Folder_IsQueryFolder(folder, *m_man)) {
        RemoveItems(ids);
        ShowChangedRows(false);
      }
      return;
    case MRefreshHint::PageChanged:
    case MRefreshHint::Used:
      return;
    // An action not known here is answered with a full fill, so that no change is missed.
    default:
      FillRowsKeepSelection();
      return;
  }
}

// Runs the list's own query again and takes from it only the ids asked for. An article the query
// does not find gets no row, so callers may pass ids that do not belong in this list. Ids that
// already have a row are refreshed in place.
void CArticleListWnd::InsertItems(const std::vector<long>& ids) {
  if (ids.empty() || !m_man) return;
  // A fill in progress reads through its own enumeration: it starts again instead.
  if (IsFilling()) {
    FillRowsKeepSelection();
    return;
  }
  // Painting is held back while rows change. Each way out past this point has to switch it on
  // again, or the list stays frozen.
  m_list.SendMessage(WM_SETREDRAW, FALSE);
  try {
    std::unique_ptr<IEnumerator> found(GetCollection());
    // Without a collection there is nothing to pick rows from, and the ordinary fill decides what
    // is shown.
    if (!found) {
      m_list.SendMessage(WM_SETREDRAW, TRUE);
      FillRows();
      return;
    }
    const std::set<long> wanted(ids.begin(), ids.end());
    if (auto* byId = dynamic_cast<MArticleEnumByID*>(found.get())) {
      // Only the articles asked for are read.
      std::vector<long> kept;
      // Walks the query's ids and not the wanted ones, which keeps the query's order: from 5, 9,
      // 7, 12 with 7 and 5 wanted, 5 and 7 remain.
      for (long id : byId->GetIDs())
        if (wanted.count(id)) kept.push_back(id);
      byId->SetIDs(std::move(kept));
    }
    const bool top = IsSortedNewestFirst();
    while (found->MoveNext()) {
      const MListRecord record = GetCurrent(*found);
      const long id = record.GetEntID();
      // Still needed for enumerations that could not be narrowed down above.
      if (!wanted.count(id)) continue;
      int row = FindItemByData(id);
      // In newest-first order an empty row is made at the top for AddItemFull to fill. Otherwise
      // the row stays negative, and AddItemFull is left to place the article.
      if (row < 0 && top) row = CMultiLinesListBoxImpl::InsertItem(0, CString(), id, CString());
      AddItemFull(record, row);
    }
    // A new comment changes the related articles' cells of what it is about.
    if (m_colSeeAlso >= 0 && ids.size() == 1) {
      MArticleEx comment(m_man);
      if (m_man->GetArticles(queryAll)->Read(ids.front(), comment) && comment.GetType() == artComment) {
        MArticleColPtr parents = ArticleRellation::GetRelation(comment, qcdParents, queryAll);
        MArticleEnumPtr all = parents.get() ? parents->GetEnumerator() : MArticleEnumPtr();
        std::vector<long> about;
        while (all.get() && all->MoveNext()) about.push_back(all->GetCurrent()->GetID());
        // Ids without a row in this list are skipped by RefreshItems, so all parents can be
        // passed.
        RefreshItems(about);
      }
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("article list: adding new rows");
  }
  // Also reached after a caught error, so that the rows added until then are selected and painting
  // is switched on again.
  SelectItems(ids);
  m_list.SendMessage(WM_SETREDRAW, TRUE);
  Invalidate();
}

void CArticleListWnd::OnInnerFocus(bool gained) {
  // With SBInfoOnlyFocused set, the fills leave the status bar alone, and the count is shown when
  // the list gains the focus or its selection changes.
  if (gained && GetParams().GetValueL(u"SBInfoOnlyFocused") != 0) ShowRowCount();
}

void CArticleListWnd::StoreColumns() {
  // The layout belongs to the theme: stored only by a user who may write it.
  if (OpenedThemeGlobalCache::GetCache().IsReadOnlyThemeMode()) return;
  const long folder = GetShownFolder();
  try {
    if (folder > 0 && m_man && !PermTool::IsEditPossible(*m_man, folder)) return;
  } catch (const mySTL::Error&) {
    // If the permission cannot be determined, it counts as missing and nothing is stored.
    return;
  }
  MBaseListWnd::StoreColumns();
}

namespace {

// The folder keeping the list's layout, or 0.
long LayoutFolder(const MPageParms& page) {
  // 0 sends both reading and storing of the columns to the base class.
  return page.GetValueL(u"PersistColumnsSetting") != 0 ? page.GetValueL(u"PersistColumnsFolderID") : 0;
}
constexpr long kPropColumnLayout = 70;

}  // namespace

// A layout kept at the folder comes first; the base class steps in on a reset to default, without
// a layout folder, or when the folder's layout cannot be read or loaded.
void CArticleListWnd::InitColumnsGetData(bool resetToDefault, CListColumns& columns) const {
  const long folderId = LayoutFolder(GetParams());
  if (folderId > 0 && !resetToDefault && m_man) {
    try {
      MArticleEx folder(m_man);
      if (m_man->GetArticles(queryFolders)->Read(folderId, folder) && columns.Load(folder.GetValue(kPropColumnLayout)))
        return;
    } catch (const mySTL::Error&) {
      LogCaughtError("article list: reading the folder's columns");
    }
    // A load that failed midway may have left columns behind, which must not mix with those of the
    // base class.
    columns.clear();
  }
  MBaseListWndXMLQuery::InitColumnsGetData(resetToDefault, columns);
}

void CArticleListWnd::StoreColumns(CListColumns& columns) const {
  const long folderId = LayoutFolder(GetParams());
  if (folderId <= 0 || !m_man) {
    MBaseListWndXMLQuery::StoreColumns(columns);
    return;
  }
  try {
    MArticleEx folder(m_man);
    // A folder that cannot be read or written drops the layout without storing it elsewhere. Only
    // an error thrown on the way sends it to the base class.
    if (!m_man->GetArticles(queryFolders)->Read(folderId, folder)) return;
    if (!PermTool::CheckPerm(folder, prmWrite, 0)) return;
    folder.PutValue(kPropColumnLayout, columns.GetStoreData());
    folder.Update();
  } catch (const mySTL::Error&) {
    MBaseListWndXMLQuery::StoreColumns(columns);
  }
}

void CArticleListWnd::FillRows() {
  // Dropped before the base class fills: values read for the old rows may be out of date. The
  // block size starts over as well, since the new rows may be completed in another order.
  m_blockValues.clear();
  m_blockRows = kFirstBlockRows;
  MBaseListWndXMLQuery::FillRows();
  UpdateContextPane();
  if (GetParams().GetValueL(u"SBInfoOnlyFocused") == 0) ShowRowCount();
}

void CArticleListWnd::FillRowsKeepSelection() {
  MBaseListWndXMLQuery::FillRowsKeepSelection();
  if (GetParams().GetValueL(u"SBInfoOnlyFocused") == 0) ShowRowCount();
}

void CArticleListWnd::ShowChangedRows(bool added) {
  // A hidden list must not overwrite the status bar or the context pane, which then belong to what
  // is visible.
  if (!m_hWnd || !::IsWindowVisible(m_hWnd) || GetParams().GetValueL(u"SBInfoOnlyFocused") != 0) return;
  ShowRowCount();
  // The rows made elsewhere are selected: the context pane and the preview show the
  // one selected, not the row chosen before.
  if (added) {
    // With several rows selected there is no single article to show, and -1 empties the pane.
    const int row = GetSelCount() == 1 ? GetSingleSelItem() : -1;
    const long id = row >= 0 ? static_cast<long>(GetItemData(row)) : -1;
    ShowArticleContext(id > 0 ? id : -1);
  }
}

void CArticleListWnd::ShowRowCount() const {
  // Without a progress bar there is no place for the text.
  if (!SharedProgressBar::CProgress::IsInit()) return;
  const int rows = GetItemCount(), selected = GetSelCount();
  // Stays empty for a list without rows, which clears the count shown before.
  CString text;
  if (rows > 0) {
    const CStringResArray lines(kRowCountTexts);
    if (selected == 0)
      text.Format(lines[0].GetString(), rows);
    else
      text.Format(lines[1].GetString(), selected, rows);
  }
  SharedProgressBar::CProgress::ShowInfo(text);
}

void CArticleListWnd::OpenRow(int row) {
  if (row < 0 || !m_man) return;
  const long id = static_cast<long>(GetItemData(row));
  // Rows without an article, such as a group's header, have no positive id and do nothing.
  if (id > 0) ArticleCmd_OnSelectArticle(m_hWnd, id, *m_man, false);
}

std::vector<long> CArticleListWnd::SelectedIds() const {
  std::vector<long> ids;
  GetSelIetms(ids);
  return ids;
}

int CArticleListWnd::ShareMenuState() { return m_man ? ArticleCmd_ShareMenuStateOf(SelectedIds(), *m_man) : 0; }

// Acts on the selected rows. Commands that are not its own are handed back with handled set to
// FALSE, so that others can take them.
LRESULT CArticleListWnd::OnShareCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  const UINT id = LOWORD(wParam);
  if (!m_man) {
    handled = FALSE;
    return 0;
  }
  // The role items are a range of ids and not single commands, so they are tested before the
  // switch; the offset from kShareRoleItemBase says which role was chosen.
  if (IsShareRoleItem(wParam, lParam)) {
    ArticleCmd_ShareWithRole(static_cast<long>(wParam - kShareRoleItemBase), SelectedIds(), m_hWnd, *m_man);
    return 0;
  }
  // Only asks for the menu's state: the answer is the return value and no command runs.
  if (id == 34074) return ShareMenuState();
  switch (id) {
    case 34071:
    case 34072:
    case 34073:
    case 34111:
    case 34011:
      ArticleCmd_ExecShareCommand(SelectedIds(), id, m_hWnd, *m_man);
      return 0;
    default:
      handled = FALSE;
      return 0;
  }
}

LRESULT CArticleListWnd::OnReflectedNotify(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr && hdr->code == MLN_LDBLCLK) {
    const auto* n = reinterpret_cast<const NOTIFY*>(lParam);
    try {
      if (n->pos.m_row < 0) {
        // Below the rows: a new article of the view's kind.
        UnSelectItem(-1);
        NewItemOfView();
      } else {
        OnDoubleClickItem(n->pos);
      }
    } catch (const mySTL::Error&) {
      // Shown here, so that the exception does not leave the message handler.
      ShowCaughtError();
    }
    return 1;
  }
  if (hdr && hdr->code == MLN_LBUTTONDOWN) {
    // A click on the row already chosen changes no selection: the context pane and
    // the preview are shown its article again all the same.
    const int row = reinterpret_cast<const NOTIFY*>(lParam)->pos.m_row;
    if (row >= 0 && GetSelCount() == 1 && GetSingleSelItem() == row) {
      const long id = static_cast<long>(GetItemData(row));
      ShowArticleContext(id > 0 ? id : -1);
    }
    // The click is only looked at; its usual handling still follows.
    handled = FALSE;
    return 0;
  }
  if (hdr && (hdr->code == MLN_BEGINLABELEDIT || hdr->code == MLN_ENDLABELEDIT)) return OnLabelEdit(hdr);
  if (hdr && hdr->code == MLN_SELCHANGE) {
    // The preview shows the article of a single selected row, else nothing.
    const int row = GetSelCount() == 1 ? GetSingleSelItem() : -1;
    const long id = row >= 0 ? static_cast<long>(GetItemData(row)) : -1;
    ShowArticleContext(id > 0 ? id : -1);  // a group's header row holds no article
    ShowRowCount();
    // Left unhandled, so that others who wait for the change of selection hear of it too.
    handled = FALSE;
    return 0;
  }
  return MBaseListWndXMLQuery::OnReflectedNotify(msg, wParam, lParam, handled);
}

// ---------------------------------------------------------------- folders

CFoldersListWnd::CFoldersListWnd(MManagerEx* man) : CArticleListWnd(queryFolders, kFoldersMenu, man) {}

// Without a folder id all folders are listed, else those within the folder. Gives null if that
// folder cannot be read. The caller owns the enumeration returned.
IEnumerator* CFoldersListWnd::GetCollection() {
  if (!m_man) mySTL::ThrowNotInitialized();
  const long folderId = GetParams().GetValueL(u"FldId");
  if (folderId <= 0) return m_man->GetArticles(queryFolders)->GetEnumerator().release();
  // Held in a member and not in a local, because CFolder works on a pointer to it and the
  // enumeration is used after this method returns.
  m_folder = std::make_unique<MArticleEx>();
  if (!m_man->GetArticles(queryFolders)->Read(folderId, *m_folder)) return nullptr;
  return CFolder(m_folder.get()).GetArticles(queryFolders)->GetEnumerator().release();
}

void CArticleListWnd::AcceptDrops() {
  // The point is ignored: the whole list stands for its folder, asked for anew during each drag,
  // so a change of folder needs no new target. With no folder shown the id is 0 and drops are
  // refused.
  if (!m_drop) m_drop = std::make_unique<CArticleDropTarget>(GetVyxManager(), [this](POINTL) { return GetShownFolder(); });
  // The window must exist by now. A later call registers the same target for the present window
  // handle.
  m_drop->Register(m_hWnd);
}
