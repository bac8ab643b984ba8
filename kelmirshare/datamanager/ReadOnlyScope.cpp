/*
 * Counts the live read-only scopes per thread, so nested scopes end only with the outermost.
 */
#include "kelmirshare/datamanager/ReadOnlyScope.h"

namespace QelDataMan {

namespace {
thread_local int t_readOnlyDepth = 0;
}  // namespace

CReadOnlyScope::CReadOnlyScope() { ++t_readOnlyDepth; }
CReadOnlyScope::~CReadOnlyScope() { --t_readOnlyDepth; }

bool InReadOnlyScope() { return t_readOnlyDepth > 0; }

}  // namespace QelDataMan
