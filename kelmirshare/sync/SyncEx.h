// The server synchronisation as far as the data store reaches it: the server-side
// full-text search of the article collection. This build has no synchronisation
// with theme servers: every server request of SyncEx raises QelErrDataMan 12049
// (operation not supported) with a text that says so, and changes nothing.
#pragma once

#include "kelmirshare/datamanager/PManHandler.h"
#include "platform/text/CString.h"

namespace QelDataMan {

class MArticleEnum;

class SyncEx : public MPManHandler {
 public:
  explicit SyncEx(const MManager* man = nullptr) : MPManHandler(man) {}
  virtual ~SyncEx() = default;

  // Asks the theme server of the current theme for a full-text search and fills the
  // enumerator with the articles of the hits (findType 8, or 9 with hit contexts).
  // Raises 12049: no theme server can be reached from this build.
  void FindZD(const CString& text, MArticleEnum& result, long findType);
};

}  // namespace QelDataMan
