// Articles paired with Outlook items. Outlook-side wrappers hold one item (an
// automation object bound by name) and write an article into it; article-side
// wrappers are the typed facades with a MAPI message store and read an item into the
// article. Every conversion leaves the item's entry id in the article's Outlook link
// (property 65537).
//
// Safe forms: task dates are any valid date both ways; only "no date" (0) and
// Outlook's empty date (949998) stand for each other, so due dates from 2038 on and
// before 1970 survive a round trip.
#pragma once

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/interchange/mail/MapiMsg.h"
#include "kelmirshare/interchange/outlook/Outlook.h"
#include "vyxman/VyxManagerEnums.h"

namespace QelDataMan {
class MManagerEx;
}

namespace OutlookWrap {

// The article property that links an article to its Outlook item.
constexpr long kPropOutlookLink = 0x10001;

enum OlTaskStatus : long {
  olTaskNotStarted = 0,
  olTaskInProgress = 1,
  olTaskComplete = 2,
  olTaskWaiting = 3,
  olTaskDeferred = 4
};
enum OlImportance : long { olImportanceLow = 0, olImportanceNormal = 1, olImportanceHigh = 2 };
enum OlBusyStatus : long { olFree = 0, olTentative = 1, olBusy = 2, olOutOfOffice = 3 };

class CTaskStatus {
 public:
  explicit CTaskStatus(VyxTaskStatus status) : m_value(status) {}
  explicit CTaskStatus(OlTaskStatus status);
  operator VyxTaskStatus() const { return m_value; }  // NOLINT(google-explicit-constructor)
  OlTaskStatus ToOutlook() const;
  // Equal, or both deferred / won't do.
  static bool IsEqual(VyxTaskStatus a, VyxTaskStatus b);

 private:
  VyxTaskStatus m_value;
};

class CTaskPriority {
 public:
  explicit CTaskPriority(VyxTaskPriority priority) : m_value(priority) {}
  explicit CTaskPriority(OlImportance importance);
  operator VyxTaskPriority() const { return m_value; }  // NOLINT(google-explicit-constructor)
  OlImportance ToOutlook() const;

 private:
  VyxTaskPriority m_value;
};

class CAppointmentBusyStatus {
 public:
  explicit CAppointmentBusyStatus(VyxEventBusyStatus status) : m_value(status) {}
  explicit CAppointmentBusyStatus(OlBusyStatus status);
  operator VyxEventBusyStatus() const { return m_value; }  // NOLINT(google-explicit-constructor)
  OlBusyStatus ToOutlook() const;

 private:
  VyxEventBusyStatus m_value;
};

// The subject's one-line form: line breaks as blanks, white space trimmed.
CString SubjectOneLine(const CString& subject);
// The entry id of an item (E_POINTER without one).
CString EntryIdOf(IDispatch* item);
// The article's text without its HTML markup, as an item's Body holds it.
CString PlainText(const QelDataMan::MArticleEx& article);
// The item's Class; -1 when it has none.
long ClassOf(IDispatch* item);

// What the readers take from an item beyond its properties. An item of a registered
// Outlook has a MAPI message under its entry id: its plain body, creator, sender and a
// contact's first e-mail address come from there. An item of the desktop's store has
// no message: its body and address are its own Body and Email1Address, and it names
// no creator or sender.
class CItemMessage {
 public:
  CItemMessage(IDispatch* item, wMapi::CMapiMsgStore* store);
  // Neither a message nor an item of the desktop's store: nothing can be read.
  bool IsNull() const { return !m_ownFields && !m_msg; }
  CString GetBody() const;
  CString GetCreatorName() const;
  CString GetFrom() const;
  CString GetContactEmail() const;

 private:
  IDispatch* m_item;
  std::unique_ptr<wMapi::GetMapiMsg> m_msg;
  bool m_ownFields = false;
};

// Whether an item belongs to the desktop's store (it names the store's application).
bool IsDesktopStoreItem(IDispatch* item);

// ---- Outlook side.
class COutlookItemBase {
 public:
  explicit COutlookItemBase(IDispatchPtr item) : m_item(std::move(item)) {}
  COutlookItemBase(IDispatchPtr item, QelDataMan::MManagerEx& man) : m_item(std::move(item)), m_man(&man) {}
  virtual ~COutlookItemBase() = default;
  IDispatch* Item() const { return m_item.GetInterfacePtr(); }
  bool IsEmpty() const { return !m_item; }
  double LastModificationTime() const;
  CString GetEntryID() const { return EntryIdOf(Item()); }
  void Display(const _variant_t& modal);

 protected:
  // The item (E_POINTER when empty).
  IDispatch* Need() const;
  // Subject and body of the article, then (by the caller) the kind's fields.
  void WriteSubjectAndBody(QelDataMan::MArticleEx& article, bool subject);
  // Save, then the entry id into the article's link, and the article stored.
  void SaveAndLink(QelDataMan::MArticleEx& article);
  QelDataMan::MManagerEx& Manager() const;

  IDispatchPtr m_item;
  QelDataMan::MManagerEx* m_man = nullptr;
};

class COutlookTask : public COutlookItemBase {
 public:
  using COutlookItemBase::COutlookItemBase;
  static constexpr double EmptyDate = 949998.0;
  COutlookTask& operator=(QelDataMan::MArticleEx& article);
  double DueDate() const;
  double StartDate() const;
  QelDataMan::MArticleExPtr AddToKelmir(wMapi::CMapiMsgStore* store);

  // Outlook's date of a task date and back (whole days).
  static double Convert(double outlookDate);
  static double ConvertBack(double date);
};

class COutlookAppointment : public COutlookItemBase {
 public:
  using COutlookItemBase::COutlookItemBase;
  COutlookAppointment& operator=(QelDataMan::MArticleEx& article);
  QelDataMan::MArticleExPtr AddToKelmir(wMapi::CMapiMsgStore* store);
};

class COutlookNote : public COutlookItemBase {
 public:
  using COutlookItemBase::COutlookItemBase;
  COutlookNote& operator=(QelDataMan::MArticleEx& article);
  QelDataMan::MArticleExPtr AddToKelmir(wMapi::CMapiMsgStore* store);
};

class COutlookContact : public COutlookItemBase {
 public:
  using COutlookItemBase::COutlookItemBase;
  COutlookContact& operator=(QelDataMan::MArticleEx& article);
  QelDataMan::MArticleExPtr AddToKelmir(wMapi::CMapiMsgStore* store);
};

class COutlookEmail : public COutlookItemBase {
 public:
  using COutlookItemBase::COutlookItemBase;
  QelDataMan::MArticleExPtr AddToKelmir(wMapi::CMapiMsgStore* store);
};

// ---- Article side.
class CTask : public QelDataMan::CTask {
 public:
  CTask(QelDataMan::MArticleEx* article, wMapi::CMapiMsgStore* store) : QelDataMan::CTask(article), m_store(store) {}
  CTask& operator=(IDispatchPtr item);

 private:
  wMapi::CMapiMsgStore* m_store;
};

class CAppointment : public QelDataMan::CEvent {
 public:
  CAppointment(QelDataMan::MArticleEx* article, wMapi::CMapiMsgStore* store)
      : QelDataMan::CEvent(article), m_store(store) {}
  CAppointment& operator=(IDispatchPtr item);

 private:
  wMapi::CMapiMsgStore* m_store;
};

class CComment : public QelDataMan::CComment {
 public:
  CComment(QelDataMan::MArticleEx* article, wMapi::CMapiMsgStore* store)
      : QelDataMan::CComment(article), m_store(store) {}
  CComment& operator=(IDispatchPtr item);

 private:
  wMapi::CMapiMsgStore* m_store;
};

class CContact : public QelDataMan::CContact {
 public:
  CContact(QelDataMan::MArticleEx* article, wMapi::CMapiMsgStore* store)
      : QelDataMan::CContact(article), m_store(store) {}
  CContact& operator=(IDispatchPtr item);

 private:
  wMapi::CMapiMsgStore* m_store;
};

class CEmail : public QelDataMan::CEmail {
 public:
  CEmail(QelDataMan::MArticleEx* article, wMapi::CMapiMsgStore* store) : QelDataMan::CEmail(article), m_store(store) {}
  CEmail& operator=(IDispatchPtr item);
  // Fills the e-mail from a message, stores it and imports its attachments.
  void Copy(const wMapi::CMapiMsg& msg);

  // How deep attached messages are followed.
  static constexpr int kMaxDepth = 16;

 protected:
  void CopyImpl(const wMapi::CMapiMsg& msg);
  void CopyAttachments(const wMapi::CMapiMsg& msg);

 private:
  void CopyAt(const wMapi::CMapiMsg& msg, int depth);
  void CopyAttachmentsAt(const wMapi::CMapiMsg& msg, int depth);
  wMapi::CMapiMsgStore* m_store;
};

}  // namespace OutlookWrap
