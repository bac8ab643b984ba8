// How a caller watches a sync: the notification record CSyncInfo, handed
// synchronously on the syncing thread to the caller's ISyncNotify, whose answer may
// ask the sync to stop.
#pragma once

#include "platform/text/CString.h"
#include "vyxman/VyxManagerEnums.h"

class CSyncInfo {
 public:
  CSyncInfo() = default;
  CSyncInfo(const CSyncInfo&) = default;
  CSyncInfo& operator=(const CSyncInfo&) = default;

  void Init(VyxSyncNotifyCode code, long themeId, long value, const CString& text) {
    m_code = code;
    m_themeId = themeId;
    m_value = value;
    m_text = text;
  }
  VyxSyncNotifyCode GetCode() const { return m_code; }
  const CString& GetText() const { return m_text; }
  long GetThemeID() const { return m_themeId; }
  long GetValue() const { return m_value; }

 private:
  VyxSyncNotifyCode m_code = syncShowText;
  CString m_text;
  long m_themeId = 0;
  long m_value = 0;
};

class ISyncNotify {
 public:
  // Any answer other than syncUserAbort counts as syncContinue.
  virtual VyxSyncNotifyReply ShowSyncInfo(const CSyncInfo& info) = 0;

 protected:
  ~ISyncNotify() = default;
};

// Declared for the exported interface; nothing in the system implements or calls it.
class ISyncLog {
 public:
  virtual void LogOpen(const CString& name) = 0;
  virtual void LogText(const CString& text) = 0;
  virtual void LogError(long code, const CString& text) = 0;
  virtual void LogClose() = 0;

 protected:
  ~ISyncLog() = default;
};
