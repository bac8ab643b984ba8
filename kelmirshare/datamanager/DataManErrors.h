// How failures of the database layer reach the data store's callers: a DAO error
// becomes the COM error DAO reports (its HRESULT 0x800A0000 | number, with an error
// info holding its description and source), wrapped in QelErrDataMan with the data
// manager's message id.
#pragma once

#include "kelmirshare/foundation/QelErrDataMan.h"
#include "platform/dao/DaoError.h"
#include "platform/dao/DaoValue.h"

namespace QelDataMan {

using KelmirShare::QelErrDataMan;

// Message ids of the data store's own errors beyond the shared ones.
enum DataManMessage : LONG {
  msgNoSuchObject = 12009,      // shared: the requested object (or row) does not exist
  msgTextTooLong = 12051,       // "%s" column name, %d the most characters
  msgTextTooLongAny = 12052,    // a text too long, column unknown
  msgUnknownVersion = 12053,    // %d the stored schema version
  msgReadOnlyReport = 12054,    // "%s" the member a report may not use
  msgLinkOutside = 12055,       // "%s" a document link outside the data folder
};

// The COM error of a DAO error.
_com_error ComErrorOf(const kel::dao::DaoError& e);

// Raises QelErrDataMan `code` with the COM error of e; arg is the message's text
// argument. A text too long for its column becomes msgTextTooLongAny instead.
[[noreturn]] void ThrowDataMan(LONG code, const kel::dao::DaoError& e, const char16_t* arg = u"");
// Raises QelErrDataMan `code` without a COM error, formatted with no arguments but
// an empty text (for messages with a %s).
[[noreturn]] void ThrowDataMan(LONG code);

// Another writer changed what is being written since it was read: 12005 with the
// engine's error 3197, as DAO reports an edit over a changed row.
[[noreturn]] void ThrowDataChanged();

// A field value as a COM variant (the kind follows the field's Jet type).
_variant_t VariantOf(const kel::dao::Value& v);

}  // namespace QelDataMan
