// The shell's auto-completion of an edit control (SHAutoComplete): while the person
// types at the end of the text, the first known address that begins with it is
// appended, the added part selected, so that typing on replaces it and Delete drops it.
// The addresses are the typed-URL list of the user (newest first, at most 25): the
// web addresses opened through the shell and those left in a completing edit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win/WinTypes.h"

#define SHACF_DEFAULT 0x00000000u
#define SHACF_FILESYSTEM 0x00000001u
#define SHACF_URLHISTORY 0x00000002u
#define SHACF_URLMRU 0x00000004u
#define SHACF_URLALL (SHACF_URLHISTORY | SHACF_URLMRU)
#define SHACF_FILESYS_ONLY 0x00000010u

// Completes the edit's typing from the addresses (flags with SHACF_URLHISTORY or
// SHACF_URLMRU; SHACF_DEFAULT counts as both). E_INVALIDARG for a window that is no
// edit control or flags that name no address source; S_OK also when called again.
HRESULT SHAutoComplete(HWND edit, DWORD flags);

namespace kel::shell {

// The typed-URL list, newest first.
std::vector<std::u16string> TypedUrls();
// Puts a web address (kel::IsWebLink) at the top of the list (once); others change
// nothing.
void NoteTypedUrl(std::u16string_view url);
// The completion of text from the addresses: the first that begins with it (compared
// without case; also after its "http://", "https://" or "www."), longer than it; empty
// when none.
std::u16string CompleteAddress(std::u16string_view text, const std::vector<std::u16string>& addresses);

}  // namespace kel::shell
