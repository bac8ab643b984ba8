/*
 * Adds the message columns to a query list and works out what their cells show. InsertColumn
 * stores the index of each column it creates in m_cols, where -1 means not shown. ReadRowData
 * reads values for shown columns only and wraps each with its column index, and FillColumn later
 * writes those wrapped values into the cells. Names and values that are not message columns go on
 * to CQueryListWnd.
 */
#include "client/views/VoxViews.h"

#include "client/ArtSendEmail.h"
#include "client/ClientLog.h"
#include "kelmirshare/controls/lists/ListColumns.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/DefItemEvents.h"

using namespace QelDataMan;

namespace {

constexpr int kColumnTitles = 2158;
constexpr int kRecipientTitle = 2102;
constexpr int kDateTitle = 2101;
constexpr int kMessageStateTexts = 2109;
constexpr int kAttachImage = 44;
constexpr int kNotSentImage = 51, kSentImage = 52, kReceivedImage = 53;
// A message counts as sent once its sync date is after 1970-01-02.
constexpr double kSyncedAfter = 25570.0;
// The layout of a message list until the user makes another.
constexpr const char16_t* kDefaultLayout =
    u"Img=20,fixed;Attach=20,fixed;VoxState=20,fixed;Title=240;Recipient=180;Received=120,desc;Sharing=20,fixed";

// Carries its target column with it, so FillColumn can place the value without asking m_cols; the
// three types differ so that dynamic_cast can tell them apart.
struct CVoxText : MColumn {
  CVoxText(int column, const CString& text) : m_column(column), m_text(text) {}
  int m_column;
  CString m_text;
};
struct CVoxImage : MColumn {
  CVoxImage(int column, const CMLImage& image) : m_column(column), m_image(image) {}
  int m_column;
  CMLImage m_image;
};
struct CVoxDate : MColumn {
  CVoxDate(int column, double date) : m_column(column), m_date(date) {}
  int m_column;
  double m_date;
};

}  // namespace

// The indices must be -1 before the first column is inserted, because 0 is a valid index and
// ReadRowData tests for >= 0.
CVoxListWnd::CVoxListWnd(MManagerEx* man) : CQueryListWnd(man, queryVOX) { std::fill(std::begin(m_cols), std::end(m_cols), -1); }

int CVoxListWnd::InsertColumn(const CString& name) {
  if (name == u"Attach") return m_cols[kAttach] = AddNamedColumn(name, CString(), CT_IMAGES);
  if (name == u"VoxState") return m_cols[kState] = AddNamedColumn(name, CString(), CT_IMAGES);
  if (name == u"Recipient") return m_cols[kRecipient] = AddNamedColumn(name, GetColumnTitle(name), CT_TEXT | CT_IMAGES);
  if (name == u"Received") return m_cols[kReceived] = AddNamedColumn(name, GetColumnTitle(name), CT_TEXT);
  return CQueryListWnd::InsertColumn(name);
}

CString CVoxListWnd::GetColumnTitle(const CString& name) {
  if (name == u"Attach") return CStringResArray(kColumnTitles)[3];
  if (name == u"VoxState") return CStringResArray(kColumnTitles)[4];
  if (name == u"Recipient") return CStringResource(kRecipientTitle);
  if (name == u"Received") return CStringResource(kDateTitle);
  return CQueryListWnd::GetColumnTitle(name);
}

// Forgets the indices along with the columns; a stale one would make ReadRowData read values for a
// column that is gone and FillColumn write them into whatever column now has that index.
void CVoxListWnd::DeleteAllColumns() {
  CQueryListWnd::DeleteAllColumns();
  std::fill(std::begin(m_cols), std::end(m_cols), -1);
}

// One message column is enough to keep a loaded layout: Title with Received stays as it is, while
// Img with Title alone is replaced by kDefaultLayout.
void CVoxListWnd::InitColumnsGetData(bool resetToDefault, CListColumns& columns) const {
  CQueryListWnd::InitColumnsGetData(resetToDefault, columns);
  // The lists' shared default knows none of the message columns: a layout without any
  // of them is the message lists' own default.
  for (const CListColumn& c : columns)
    if (c.m_name == u"Attach" || c.m_name == u"VoxState" || c.m_name == u"Recipient" || c.m_name == u"Received")
      return;
  columns.Load(CString(kDefaultLayout));
}

int CVoxListWnd::StateImage(MArticleEx& message, int* textLine) {
  MModInfoEx info(message.GetPMan());
  const bool hasInfo = message.GetModifyInfo(info);
  // The comparison is strict: a sync date of exactly 25570.0 is still unsynced, 25570.5 is synced.
  // Without modify info the message counts as unsynced too.
  const bool synced = hasInfo && info.GetDateSync() > kSyncedAfter;
  long current = 0;
  if (MThemeExPtr theme = message.GetThemeEx(); theme.get()) current = theme->GetCurrentRoleID();
  int line = 2, image = kReceivedImage;
  // Tested before the creator, so the user's own message shows as not sent until it is
  // synchronised and off hold.
  if (message.GetSharedState() == shrOnHold || !synced) {
    line = 0;
    image = kNotSentImage;
  } else if (hasInfo && info.GetCreator() == current) {
    line = 1;
    image = kSentImage;
  }
  if (textLine) *textLine = line;
  return image;
}

// One try block covers all four cells, read in the order attachment, recipient, date, state. If
// reading the participants throws, the attachment image already added stays and the other three
// are skipped; the base class still reads its own values afterwards.
void CVoxListWnd::ReadRowData(MRowData* data, const MListRecord& record) {
  MArticleEx& message = record.Item<MArticleEx>();
  try {
    if (m_cols[kAttach] >= 0) {
      const MArticleCol related(message.GetPMan(), message.GetRelations(queryAll).get());
      // A single MoveNext tells whether there is any related article; the number is not needed.
      if (related.GetEnumerator()->MoveNext())
        data->Add(new CVoxImage(m_cols[kAttach], CMLImage(kAttachImage, message.GetID())));
    }
    if (m_cols[kRecipient] >= 0)
      data->Add(new CVoxText(m_cols[kRecipient], CArtSendEmailMessage::ParticipantsLine(message)));
    if (m_cols[kReceived] >= 0) {
      MModInfoEx info(message.GetPMan());
      if (message.GetModifyInfo(info)) data->Add(new CVoxDate(m_cols[kReceived], info.GetDateUpdate()));
    }
    if (m_cols[kState] >= 0) {
      // StateImage sets this to 0, 1 or 2, the index of the matching text in string list 2109.
      int line = 0;
      const int image = StateImage(message, &line);
      data->Add(new CVoxImage(m_cols[kState], CMLImage(image, message.GetID(), CStringResArray(kMessageStateTexts)[line])));
    }
  } catch (const mySTL::Error&) {
    // A message whose values cannot be read keeps these cells empty.
    LogCaughtError("message list: reading a row");
  }
  CQueryListWnd::ReadRowData(data, record);
}

// Dates are passed both as the raw number and as text without seconds.
void CVoxListWnd::FillColumn(long row, const MColumn* value) {
  const int r = static_cast<int>(row);
  if (const auto* text = dynamic_cast<const CVoxText*>(value))
    SetItemValue(r, text->m_column, text->m_text);
  else if (const auto* image = dynamic_cast<const CVoxImage*>(value))
    SetItemValue(r, image->m_column, image->m_image);
  else if (const auto* date = dynamic_cast<const CVoxDate*>(value))
    SetItemValue(r, date->m_column, date->m_date, CDateTime(date->m_date).FormatWithoutSec());
  else
    CQueryListWnd::FillColumn(row, value);
}

// With no row or several rows selected the id becomes 0 and the command does nothing. The message
// map sends only forward and reply here, so anything but forward is a reply.
LRESULT CVoxListWnd::OnAnswer(WORD, WORD id, HWND, BOOL&) {
  const long selected = GetSelCount() == 1 ? GetSingleSelItemData() : 0;
  if (selected <= 0 || !m_man) return 0;
  if (id == kCmdForward)
    VoxDefEvent::VoxOnForward(selected, *m_man);
  else
    VoxDefEvent::VoxOnReplyAgain(selected, false, *m_man);
  return 0;
}

std::unique_ptr<IViewContainerItem> MakeVoxViewItem(UINT viewId, MManagerEx* man) {
  if (viewId == 33209) return std::make_unique<CVoxListWnd>(man);
  // The same list class serves both ids; only the look and the preview mode differ.
  if (viewId == 33309) {
    auto view = std::make_unique<CVoxListWnd>(man);
    InitQueryListLook(*view);
    view->SetPreviewMode(true);
    return view;
  }
  return nullptr;
}
