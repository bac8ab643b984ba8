// One exchange of the call channel's protocol on the process's channel objects
// (CallChannelRecord.h): the client side of every call, without starting the
// manager. The shared library's calls (QuandelClient.h) start the manager first; the
// update program, which carries its own build of the channel, starts it its own way.
#pragma once

#include <functional>

#include "kelmirshare/services/QuandelCall.h"

namespace Quandel {

using CallWriter = std::function<void(CQuandelCallData::CBufRet&, CallInitParam&)>;

// Takes the call lock (within kLockWait; a dead holder's lock is taken over), writes
// the request through write with a new tag, signals it and waits up to kAnswerWait
// for its answer. With answer, the answer's long (0 unless its tag and code are this
// call's). Errors of the block (missing, not mapped, string too long) end it with
// false. True when the request was answered.
bool Exchange(LONG code, const CallWriter& write, LONG* answer);

}  // namespace Quandel
