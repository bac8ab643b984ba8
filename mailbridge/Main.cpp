// The mail bridge "sendmail" of the program folder. Started with a block name as its
// only argument, it opens the file mapping of that name, reads the mail block
// (kel::mail::ParseBridgeBlock), signals the event named in the block once it no
// longer needs the mapping, and sends the mail through the sendmail interface
// (wMapi::CMapiSendMail::Send without a dialog). Exit code 0 when the mail was handed
// to the sendmail command and that command succeeded; 2 for a bad call or block; 1 when
// sending failed (the block's error text then goes to standard error).
#include <cstdio>
#include <string>

#include "kelmirshare/interchange/mail/MapiSend.h"
#include "platform/kernel/Kernel.h"

int main(int argc, char** argv) {
  if (argc != 2 || !argv[1][0]) {
    std::fprintf(stderr, "usage: sendmail <block name>\n");
    return 2;
  }
  const CString name = CString::FromUtf8(argv[1]);
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name);
  if (!mapping) {
    std::fprintf(stderr, "sendmail: no mail block named %s\n", argv[1]);
    return 2;
  }
  std::string block;
  if (const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0))) {
    MEMORY_BASIC_INFORMATION info{};
    const size_t size = VirtualQuery(view, &info, sizeof info) ? info.RegionSize : 0;
    size_t n = 0;
    while (n < size && view[n]) ++n;
    block.assign(view, n);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);

  CMapiSendMailApp mail;
  CString eventName;
  const bool parsed = kel::mail::ParseBridgeBlock(block, mail, eventName);
  // Only the event that belongs to this block is signalled.
  if (parsed && eventName == name + u"Event") {
    if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName)) {
      SetEvent(event);
      CloseHandle(event);
    }
  } else {
    std::fprintf(stderr, "sendmail: the mail block is malformed\n");
    return 2;
  }
  if (mail.wMapi::CMapiSendMail::Send(true, nullptr)) return 0;
  if (!mail.GetError().IsEmpty()) std::fprintf(stderr, "%s\n", mail.GetError().ToUtf8().c_str());
  return 1;
}
