// The typed property values of an article (table ArtPropertyValue): one value per
// article and property id with a text, a long and a date column, of which the
// property's type says which one counts. CVyxArtPropValues is the set of one
// article's values: loaded in one query, changed in memory, written back in one pass
// that reports which synchronisation groups changed, and written and read as the
// XML element "Properties".
//
// Synchronisation groups by property id: below 0x10000 global (mdGlobalProps),
// 0x2xxxx mobility (mdMobilProps), 0x10012 the master-copy transfer mark
// (mdOrigTransfer); every other 0x1xxxx id is local to this database and never
// travels.
#pragma once

#include <map>
#include <vector>

#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/PManHandler.h"
#include "platform/text/CString.h"

namespace XMLWrite {
class CXMLWrite;
}
namespace XMLParse {
struct XMLNode;
}

namespace QelDataMan {

// Property ids the value set treats in its own way.
enum ArtPropID : long {
  propContactVCard = 75,
  propOrigTransfer = 0x10012,  // hand the master copy to the server
  propUnread = 0x20007,
  propReminder = 0x20009,
  propReminderPeriod = 0x2000A,
};

// The synchronisation group of a property id as its ModDirty bit: mdGlobalProps,
// mdMobilProps, mdOrigTransfer, or mdEmpty for a value that never travels.
long GetPropSyncGroup(long propId);

// The type asked for by MArtPropValueBinder::IsValid.
enum ArtPropType { aptText = 0, aptLong = 1, aptDate = 2 };

// What else CVyxArtPropValues::Update reports.
enum apUpdateChanges { apucNone = 0, apucUnread = 1 };

// The form of the "Properties" element: as synchronised, or for the full-text index
// (a contact's vCard as its plain text).
enum apGetXMLArtPropValuesType { apxSync = 0, apxFullText = 1 };

// The values of one MArtPropValueBinder as the database holds them, when known; only the
// binder reads or writes them.
class MArtPropStoredValues {
  friend class MArtPropValueBinder;
  CString s;
  LONG l = 0;
  double d = 0.0;
  bool known = false;
};

// One value with its change marks. Standard-layout (every data member public), so that
// its bind map may give the columns' places by offsetof.
class MArtPropValueBinder : public MBoundRow {
 public:
  MRowLife m_rowLife;  // first: see MBoundRow

 public:
  static const char16_t* GetTableName() { return u"ArtPropertyValue"; }
  static const VYXBIND* GetBindMap();
  MBoundRow* GetBindData() { return this; }
  const MBoundRow* GetBindData() const { return this; }

  long GetArtID() const { return ArtID; }
  long GetPropID() const { return PropID; }
  const CString& GetValueS() const { return PropValueS; }
  long GetValueL() const { return PropValueL; }
  double GetValueD() const { return PropValueD; }
  // Only a long value of exactly 1 is true.
  bool GetValueB() const { return PropValueL == 1; }

  bool IsChanged() const { return m_changed; }
  void SetChanged() { m_changed = true; }
  void ClearChanged() { m_changed = false; }
  bool IsNew() const { return m_new; }
  void SetNotNew() { m_new = false; }

  // Sets the property id and marks the value changed.
  void InitItem(long propId) {
    PropID = static_cast<LONG>(propId);
    m_changed = true;
  }
  // Stores a different value (or any value into a new one) and marks it changed.
  // The same value again marks it changed only while the value belongs to no article
  // (and, for long and date, is not 0).
  void SetValue(long value);
  void SetValue(int value) { SetValue(static_cast<long>(value)); }
  void SetValue(double value);
  void SetValue(const CString& text);
  // The three SetValue rules with the other's text, long and date, in this order.
  void Import(const MArtPropValueBinder& other);
  // Text: not empty. Long: above 0 (or 0 when zero is allowed). Date: not -1 and a
  // valid date (or below 1e-8 when zero is allowed).
  bool IsValid(ArtPropType type, bool zeroAllowed) const;

  // Remembers the three values as the database holds them now (just read or stored).
  void KeepAsStored();
  void ForgetAsStored() { m_stored.known = false; }
  // Before this value is written over the row stored now: the columns this value
  // left as they were read take the stored ones (another writer's newer values);
  // false when another writer changed a column this value changed too.
  bool MergeStored(const MArtPropValueBinder& stored);

  LONG ArtID = 0;
  LONG PropID = 0;
  CString PropValueS;
  LONG PropValueL = 0;
  double PropValueD = 0.0;
  bool m_changed = false;
  bool m_new = true;  // not read from the database
  // The values as read or last stored (see KeepAsStored).
  MArtPropStoredValues m_stored;
};

// The values of one article by property id.
class CVyxArtPropValues : public MPManHandler {
 public:
  using Values = std::map<long, MArtPropValueBinder>;

  explicit CVyxArtPropValues(const MManager* man = nullptr) : MPManHandler(man) {}
  // Bound to the article and, for an id other than 0, read at once.
  CVyxArtPropValues(const MManager* man, long articleId);
  CVyxArtPropValues(const CVyxArtPropValues&) = default;
  CVyxArtPropValues& operator=(const CVyxArtPropValues&) = default;
  virtual ~CVyxArtPropValues();

  long GetArticleID() const { return m_articleID; }
  // The values of many articles read together, a few statements in all, by article
  // id: every id has its set, bound to it (empty for an article without values).
  static std::map<long, CVyxArtPropValues> ReadMany(const MManager* man, const std::vector<long>& ids);
  // Binds the set to another article and, when asked, reads its values; nothing
  // for the bound id.
  void SetArticleID(long articleId, bool read);

  const Values& GetValues() const { return m_values; }
  bool IsEmpty() const { return m_values.empty(); }
  // Whether any value changed since it was read or stored (Update writes those).
  bool HasChanges() const;

  // The value, or the default when absent. GetValueB is true only for a long of 1.
  CString GetValueS(long propId) const;
  long GetValueL(long propId, long def) const;
  double GetValueD(long propId, double def) const;
  bool GetValueB(long propId, bool def) const;
  bool IsChanged(long propId) const;

  // A text is added only when not empty; a long or date is added when absent (and is
  // then changed, even for 0); a present value takes the SetValue rules.
  void PutValue(long propId, const CString& text);
  void PutValue(long propId, const char16_t* text) { PutValue(propId, CString(text ? text : u"")); }
  void PutValue(long propId, long value);
  void PutValue(long propId, int value) { PutValue(propId, static_cast<long>(value)); }
  void PutValue(long propId, double value);
  // The value agrees with the database as it is now (stored by other means).
  void NoteStored(long propId);

  // Writes every changed value as a value of the article (12019 when the set is
  // bound to another article) and returns the ModDirty bits of the groups written;
  // *changes tells whether the unread mark was written.
  long Update(long articleId, apUpdateChanges* changes = nullptr);
  // Binds the set to another data manager and article with every value changed,
  // so that the next Update copies the whole set.
  void ChangeOwner(const MManager* man, long articleId);
  // Takes over the other set's values of one group (property id >> 16; -1 for all),
  // except the reminders.
  void Import(const CVyxArtPropValues& other, long group);

  // The "Properties" element with the values of one group (property id >> 16; -1
  // for all), nothing at all for an empty set.
  void GetXMLArtPropValues(XMLWrite::CXMLWrite& writer, apGetXMLArtPropValuesType kind, long group) const;
  void GetXMLArtPropValues(XMLWrite::CXMLWrite& writer, long group) const {
    GetXMLArtPropValues(writer, apxSync, group);
  }
  XMLWrite::CXMLWrite& operator>>(XMLWrite::CXMLWrite& writer) const {
    GetXMLArtPropValues(writer, apxSync, -1);
    return writer;
  }
  // Applies a synchronised "Properties" element: only the values of the
  // synchronisation groups named by the ModDirty bits are taken; local values are
  // never taken from outside.
  void ReadXMLArtPropValues(const XMLParse::XMLNode& properties, long syncGroups);
  // The same for every synchronised group.
  CVyxArtPropValues& operator<<(const XMLParse::XMLNode& properties) {
    ReadXMLArtPropValues(properties, mdSyncAll);
    return *this;
  }

 protected:
  // Loads every value of the bound article (statement 47), none of them changed.
  void Read();
  // A fresh value for the id, new and changed.
  MArtPropValueBinder& AddItem(long propId);
  CString GetXMLArtPropValuesPropProcess(const CString& text, long propId, apGetXMLArtPropValuesType kind) const;

 private:
  const MArtPropValueBinder* Find(long propId) const;

  long m_articleID = 0;  // 0: bound to no article
  Values m_values;
};

}  // namespace QelDataMan
