/*
 * Supplies the IUnknown id, the throwing error helper and a task allocator on the C heap.
 */
#include "platform/storage/ComBase.h"

#include <cstdlib>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

void _com_issue_error(HRESULT hr) { throw _com_error(hr); }

// A request for zero bytes takes one, so null means only that the allocation failed.
void* CoTaskMemAlloc(size_t cb) { return std::malloc(cb ? cb : 1); }
void CoTaskMemFree(void* pv) { std::free(pv); }
