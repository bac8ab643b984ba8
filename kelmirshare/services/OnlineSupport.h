// Online support: the outside remote-support and meeting programs (SupportModules.h),
// fetched on first use as zip archives from the download server into the per-user
// module folder, checked against the pinned signing key before every start, and
// started with the arguments they expect.
//
// The download dialog (template 358) is described to the UI service as a modeless
// dialog: its text control 1002 shows the progress while the download thread runs; a
// failure is shown as a warning box once the download has ended. The caller's
// thread answers its messages meanwhile; a WM_QUIT cancels the download.
#pragma once

#include <vector>

#include "kelmirshare/foundation/HttpRec.h"
#include "kelmirshare/foundation/Thread.h"
#include "kelmirshare/services/SupportModules.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class MManagerEx;
}

namespace OnlineSupport {

// What the download thread reports, in the codes of its notification message (1125).
class IDownloadNotify {
 public:
  enum Code { ntfFailed = 1, ntfUnpacked = 2, ntfProgress = 3, ntfUnpackFailed = 4 };
  virtual void OnDownload(int code, const CString& text, long total, long received) = 0;

 protected:
  ~IDownloadNotify() = default;
};

// Fetches one module's archive and unpacks it into the module folder.
class CDownloadThread : public MThreadBase {
 public:
  CDownloadThread(int module, IDownloadNotify* notify) : m_module(module), m_notify(notify) {}
  ~CDownloadThread() override { Stop(); }
  DWORD Thread() override;
  // The archive's address: the download server ("Options"/"SupportHttpPath", https by
  // default) with the module's archive path, %s the user-interface language.
  static CString GetArchiveUrl(int module);
  // Unpacks the archive into the module folder; false when it cannot be opened, has
  // no entry, or an entry cannot be read, lies outside the folder, or cannot be written.
  static bool Unpack(const CString& archive);

 private:
  int m_module;
  IDownloadNotify* m_notify;
  CHttpRec m_http;
};

// Makes sure the module's program is in the module folder, fetching it when it is not;
// true when it is there afterwards.
bool EnsureModule(int module, HWND owner = nullptr);
// Starts the module's program when its signature holds (else the user sees item 0 of
// the string list 2134); the process handle when process is given.
bool StartModule(int module, const std::vector<CString>& args, HWND owner, HANDLE* process = nullptr);

void ShowOnlineSupport();
void JoinOne2Meet(long meetingNumber);
void JoinOne2Meet(const char16_t* meetingNumber);
// Starts the meeting host and waits (up to 180 s after each change) for the meeting
// number it writes into the hand-over file; 0 when none comes.
long StartHostModule();
// Whether every id is a member article of someone else (boxes 1581, 1582).
bool CheckMeetingMembers(const std::vector<long>& memberIds, QelDataMan::MManagerEx& man);
// Starts a meeting with the members whose member articles have these ids and invites
// them with an internal message.
void InitOne2Meet(const std::vector<long>& memberIds, QelDataMan::MManagerEx& man);

}  // namespace OnlineSupport
