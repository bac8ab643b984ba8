// The sync message codec: writes requests straight into the transport's request file
// and reads replies byte by byte from its read buffer, without a document tree. It
// knows the protocol's element names by number (one table of 145 entries) and keeps a
// stack of the elements it is inside. Values: UTF-8 text with the five XML escapes,
// decimal numbers, dates as UTC ISO text (only between 1970 and 2038), base64 binary
// in 76-character lines, 16-byte digests, and base64 of UTF-8 for the free texts of
// elements 50, 76, 81 and 140.
//
// Limits where input is read: at most 2000 open elements, texts of at most 4 MB; a
// reply beyond them is malformed (12502).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/sync/SyncTransport.h"
#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

namespace QelDataMan {

// Element numbers used by name in the code.
enum SyncElement : int {
  seEnd = 1,
  seSVMessage = 5, seSVMessageVersion = 6, seClientVersion = 7, seInit = 8, seChallenge = 10,
  seServerVersion = 11, seLogin = 12, seAuth = 13, seAuthInfo = 14, seRealName = 15, seMsgId = 16,
  seSessionKey = 17, seCmdID = 18, seSVGroup = 23, seRoleElement = 24, seTheme = 27, seData = 28,
  seEntityType = 30, seID = 31, seTerminate = 37, seStatus = 38, seCode = 39, seReason = 41, seErrNo = 42,
  seUnconnected = 48, seMessage = 50, seLanguage = 51, seInvitationLogin = 53, seNop = 54,
  seCompression = 55, seEncoding = 56, seCreateGroup = 64, seGroupRoleGUID = 65, seGroupName = 66,
  seGroupTitle = 67, seInvite = 69, seGetKey = 70, seGroupFlags = 71, seArtExtension = 76,
  seLocalExtension = 81, seRoleName = 86, seRoleDescription = 87, seRoleGUID = 89, seCatExtension = 140,
  seSyncSetup = 19, seQuickSetup = 20, seLastSync = 21, seNextSync = 22, seDBInstance = 25, seThemeInstance = 26,
  seLastMod = 35, seModifier = 36, seDelete = 46, seFullSync = 49, seSendHistory = 52, seEntityOrder = 57,
  seDocOrder = 108, seOnlyDocs = 109,
  seModify = 29, seGUID = 32, seCreationDate = 33, seCreator = 34, seGetData = 43, seTmpID = 44, seOldID = 45,
  seMap = 47, seModEntityID = 58, seModType = 59, seModEntityType = 60, seModDate = 61, seArtType = 72,
  seSendMaster = 80, seIsCatAdmin = 92, seIsPersonal = 93, seIsPublisher = 94, seIsRoleAdmin = 100,
  sePrivilege = 102, seFlowControl = 103, seInvitationOnly = 68,
  seDocSize = 104, seDocDate = 105, seDocPath = 106, seMD5 = 110, seNumChunks = 111, seMD5Digest = 112,
  seChunk = 113, seChunkNum = 114, seChunkSize = 115, seChunkData = 116, seChunkMD5 = 117, seChunkOrder = 118,
  seAvailable = 62, seAvail = 63, seGetMaster = 79,
  seBusyPlan = 119, seWorkFrom = 120, seWorkUntil = 121, seBusy = 122, seBusyFrom = 123, seBusyUntil = 124,
  seDeleteBusy = 125, seDeleteAllBusy = 126, seWorkDays = 127, seItemGUID = 132, seSearch = 141, seQuery = 142,
  seClientThemeID = 143, seSendGUIDs = 144, seRequestBusy = 128, seRequestFrom = 129, seRequestUntil = 130, seMemberID = 131,
  seAny = 255,
};

// Writing flags of WriteTag.
enum : int { wtEnd = 1, wtStart = 2, wtKeepOpen = 0x80 };

struct MSyncOpenElement {
  BYTE number = 0;
  std::string attributes;
};

class MSyncCodec : public MSyncProgressSink {
 public:
  static constexpr int kElementCount = 145;
  static constexpr size_t kMaxDepth = 2000;
  static constexpr size_t kMaxText = 4 * 1024 * 1024;

  // The name of element n ("" for the unused entries).
  static const char* ElementName(int n);

  MSyncCodec() = default;
  virtual ~MSyncCodec() = default;

  void SetTransport(MSyncTransport* transport) {
    m_transport = transport;
    ResetCodec();
  }
  MSyncTransport* GetTransport() const { return m_transport; }
  // Forgets the reader's and the writer's state (a new message).
  void ResetCodec();

  // ---- Writing ----
  void WriteTag(int n, int flags);
  void WriteText(const char* text);
  void WriteText(const std::string& text) { WriteText(text.c_str()); }
  void WriteLong(long number);
  void WriteDate(double date);
  void WriteElementText(int n, const std::string& text);
  void WriteElementLong(int n, long number);
  // A number as an element of a column's name.
  void WriteElementLongNamed(const char16_t* column, long number);
  void WriteElementDate(int n, double date);
  void WriteElementBinary16(int n, const BYTE* bytes);
  void WriteElementLetters(int n, const char* letters);
  void WriteElementLettersWide(int n, const CString& letters);
  void WriteElementWide(int n, const CString& text);
  void WriteTextUtf8(const CString& text);
  void WriteTextBase64(const CString& text);
  // Bytes as the text of a binary element: a line break, then base64 lines of 57
  // bytes (76 characters) each ending in a line break; written in one go.
  void WriteBase64Lines(const BYTE* data, size_t size);
  void WriteNamedTag(const char* name, int flags);
  void WriteNamedTagWide(const CString& name, int flags);
  // One column of a binder row (the binder's data) as an element named after the
  // column: numbers in decimal (nothing for 0 when the entry says empty means Null),
  // dates, texts escaped, memos as base64 of UTF-8; other types give nothing.
  void WriteColumn(const void* row, const VYXBIND& entry);

  // ---- Reading ----
  void SkipBlanks();
  // Reads "<", an optional "/" and the name.
  void ReadTagName(std::string& name, bool& end);
  // The record of the start tag read, or the end marker (number 1); see the class
  // comment of the protocol for 1 and 255.
  const MSyncOpenElement* ReadTag(int n);
  void SkipToEnd(int n);
  std::string ReadText(int n);
  CString ReadTextWide(int n);
  long ReadLong(int n);
  double ReadDate(int n);
  std::string ReadBase64();
  // The same into out (its room is kept for the next use).
  void ReadBase64Data(std::string& out);
  CString ReadBase64Wide();
  void ReadBinary16(BYTE* out);
  void ReadBase64Into(BYTE* buffer, size_t length);
  CString ReadLetters16();
  std::string ReadInnerXml(int n);
  // The text of the element whose start tag was just read with ReadTag(255), which it
  // then finishes.
  std::string ReadCurrentText();
  size_t Depth() const { return m_open.size(); }

 protected:
  int GetChar();
  void PushBack(int c) { m_pushBack = c; }
  void Put(const char* data, size_t length);
  void Put(const std::string& s) { Put(s.data(), s.size()); }
  // Reads one base64 group of four significant characters into three bytes; false
  // at the end (a "<", pushed back).
  bool ReadBase64Group(BYTE* out);

  MSyncTransport* m_transport = nullptr;
  bool m_pendingClose = false;
  std::deque<MSyncOpenElement> m_open;
  bool m_pendingEmpty = false;
  int m_pushBack = -1;
  // Where base64 texts are decoded: kept from one text to the next, so a document's
  // chunks are not zero-filled and copied again as their texts grow.
  std::vector<BYTE> m_decoded;
};

}  // namespace QelDataMan
