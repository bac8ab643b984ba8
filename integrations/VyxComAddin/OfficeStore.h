// Storing the active document of an office program into a theme, when the user clicks
// the add-in's button. Three cases are told apart by looking the document's file up
// among the document articles of all themes:
//  - a read-only file a theme keeps: the stored article is shown (nothing changed), or
//    the master location is taken and the changes are written into the theme's file;
//  - a file that belongs to a theme and may be written: a comment is asked for and
//    every writable stored copy is updated and published again;
//  - a document new to the system: the new-item dialog, an unsaved document saved
//    into the theme's data folder first, and a document article for the file.
//
// The flow is written against three seams: the host program (IOfficeHost), the data
// store (IOfficeStoreData) and what the user sees (IOfficeStoreUi). A read-only theme
// file whose stored copies the user may not write is never written: storing it as a
// new document is offered instead. A temporary copy lives in a private folder (0700)
// that goes with the copy.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "integrations/VyxComAddin/OfficeHost.h"
#include "platform/text/CString.h"

namespace OfficeAddin {

// Information ids and strings of the flow.
enum OfficeStoreText : int {
  kInfoCannotTakeMaster = 1056,  // title, holder
  kInfoTempSaveFailed = 1534,    // temporary name, system error text
  kStrWaitUpdate = 2220,         // line 3: while the stored copies are updated
  kStrWaitMaster = 2228,         // title
  kStrWaitStore = 2292,
  kInfoCopyBackFailed = 12043,   // temporary name, path
  kInfoNotStored = 34002,
};

// Shared states of a stored document.
enum StoredDocState : long { kStatePublished = 1, kStateOnHold = -2 };

// One document article found by its file's path.
struct StoredDoc {
  long theme = 0;
  long id = 0;
  long sharedState = 0;       // kStatePublished, kStateOnHold or another state
  bool writable = false;      // the user may write the article
  bool localMaster = false;   // the local user holds the master location
  bool differsFromRelease = false;  // the local file differs from the released version
  CString title;
  CString holder;             // who holds the master location
};

// Kinds of IOfficeStoreData::ThemeOf.
enum StoredDocKind : long {
  kSharedWritable = 3,  // published or on hold, and writable for the user
  kPrivate = 4,         // not shared
};

// What the new-item dialog answered.
struct NewItemChoice {
  long themeId = 0;
  CString title;
  CString dataFolder;               // the theme's data folder
  std::shared_ptr<void> context;    // the dialog's own result, for AddFileArticle
};

class IOfficeStoreData {
 public:
  virtual ~IOfficeStoreData() = default;
  // The document articles of all themes whose file is the path, in the themes'
  // order and, within a theme, in the order found.
  virtual std::vector<StoredDoc> FindDocuments(const CString& path) = 0;
  // The theme of the first document article of that kind for the path; 0 for none.
  virtual long ThemeOf(const CString& path, StoredDocKind kind) = 0;
  // Asks the theme's server for the master location of the document and reads it
  // again; throws mySTL::Error.
  virtual StoredDoc FetchMasterLocation(const StoredDoc& doc) = 0;
  // Puts the document on hold (unless it is), sets the comment as its text and the
  // keep-comments property, stores it, publishes it again and asks for its indexing.
  virtual void UpdateDocument(const StoredDoc& doc, const CString& comment, bool keepComments) = 0;
  // A document article for the file with the dialog's choices applied; its id (0 for
  // none).
  virtual long AddFileArticle(const NewItemChoice& choice, const CString& path) = 0;
};

class IOfficeStoreUi {
 public:
  virtual ~IOfficeStoreUi() = default;
  // The new-item dialog (theme, folder, title, categories, sharing) with the proposed
  // title; nothing when cancelled.
  virtual std::optional<NewItemChoice> NewItem(const CString& proposedTitle) = 0;
  // The same dialog for items that bring their own titles (no title, no document
  // options).
  virtual std::optional<NewItemChoice> NewItemForItems() { return NewItem(CString()); }
  // The comment dialog on the stored copy; false when cancelled.
  virtual bool AskComment(const StoredDoc& doc, CString& comment, bool& keepComments) = 0;
  // Opens the theme in a client window and, for an article above 0, tells the window
  // to show it (flag: 1 for a new article, 0 for a changed one).
  virtual void ShowStoredArticle(long theme, long article, long flag) = 0;
  // Tells the client window already showing the theme that the article changed.
  virtual void RefreshClient(long theme, long article) = 0;
  // An information box: the id's text formatted with the arguments.
  virtual void Info(int id, const CString& a = CString(), const CString& b = CString()) = 0;
  // A data-store error.
  virtual void ShowError(const CString& text) = 0;
  // The wait dialog with the text, and its end.
  virtual void BeginWait(const CString& text) = 0;
  virtual void EndWait() = 0;
};

// Answers of CheckInReadOnlyDocument.
enum ReadOnlyCheck : int { kGoOn = 0, kHandled = 1, kStoreAsNew = 2 };

class COfficeStore {
 public:
  COfficeStore(IOfficeHost& host, IOfficeStoreData& data, IOfficeStoreUi& ui) : m_host(host), m_data(data), m_ui(ui) {}

  // The click: an update of a stored document, else the store as a new one. Errors
  // of the data store are shown.
  void OnClick();

  // True when the click was handled; false sends it on to StoreNewDocument.
  bool UpdateStoredDocument();
  void StoreNewDocument();
  int CheckInReadOnlyDocument(const CString& path);
  // 1 shown, 2 not found.
  int ShowStoredDocument(const CString& path);
  // True when the local user holds the master location afterwards.
  bool TakeMasterLocation(const StoredDoc& doc);

 private:
  IOfficeHost& m_host;
  IOfficeStoreData& m_data;
  IOfficeStoreUi& m_ui;
  // The document's own file is a theme's read-only file the user may not write: a
  // new document is stored from a copy in a new place.
  bool m_saveAsNewFile = false;
};

}  // namespace OfficeAddin
