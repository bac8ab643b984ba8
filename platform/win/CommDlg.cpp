/*
 * Translates the Win32 file, font and color dialog structures into requests for the common dialog
 * service and writes the answers back. Each call clears the thread's error code, checks the
 * structure, fills a request and waits for the service's answer. A cancelled dialog returns FALSE
 * with the code still 0, while a rejected structure or a short buffer leaves a nonzero code for
 * CommDlgExtendedError. Open and save share one path and differ only in multiple selection and the
 * default extension.
 */
#include "platform/win/CommDlg.h"

#include <algorithm>
#include <string>

#include "platform/ui/CommonDialogs.h"

namespace {

// Per thread, so dialogs on different threads do not overwrite each other's result.
thread_local DWORD t_error = 0;

std::u16string Text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// The filter text: name\0patterns\0 ... ending with an empty name.
std::u16string_view FilterText(LPCWSTR filter) {
  if (!filter) return {};
  size_t n = 0;
  while (filter[n] || filter[n + 1]) ++n;
  // Keeps the NUL after the last pattern and leaves out the final one: "Text\0*.txt\0\0" gives 11
  // characters.
  return std::u16string_view(filter, n + 1);
}

// Index of the first character after the last slash, 0 without one: "/docs/a.txt" gives 6.
size_t NameOffset(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? 0 : slash + 1;
}

// A typed name without extension gets the default one; a default made of wildcards
// ("*.*" of a filter) adds nothing.
std::u16string WithDefaultExtension(const std::u16string& path, std::u16string ext) {
  if (!ext.empty() && ext.front() == u'.') ext.erase(0, 1);
  if (ext.empty() || ext.find_first_of(u"*?") != std::u16string::npos) return path;
  // The search starts at the name, so a dot in a folder does not count: "/tmp.d/note" with "txt"
  // becomes "/tmp.d/note.txt".
  if (path.find(u'.', NameOffset(path)) != std::u16string::npos) return path;
  return path + u"." + ext;
}

BOOL RunFileDialog(LPOPENFILENAMEW ofn, bool save) {
  t_error = 0;
  if (!ofn || ofn->lStructSize < sizeof(OPENFILENAMEW) || !ofn->lpstrFile || ofn->nMaxFile == 0) {
    t_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  kel::ui::FileDialogRequest request;
  request.owner = ofn->hwndOwner;
  request.save = save;
  request.multiple = !save && (ofn->Flags & OFN_ALLOWMULTISELECT);
  request.fileMustExist = (ofn->Flags & OFN_FILEMUSTEXIST) != 0;
  request.overwritePrompt = (ofn->Flags & OFN_OVERWRITEPROMPT) != 0;
  request.title = Text(ofn->lpstrTitle);
  request.folder = Text(ofn->lpstrInitialDir);
  // The search stops at nMaxFile, so a buffer without a terminator is not read past its end.
  request.fileName = std::u16string(ofn->lpstrFile, std::find(ofn->lpstrFile, ofn->lpstrFile + ofn->nMaxFile, u'\0'));
  request.defaultExt = Text(ofn->lpstrDefExt);
  request.filters = kel::ui::ParseFileFilters(FilterText(ofn->lpstrFilter), u'\0');
  // nFilterIndex counts from 1 and the request from 0; a value of 0 or beyond the list leaves the
  // request's default.
  if (ofn->nFilterIndex > 0 && ofn->nFilterIndex <= request.filters.size())
    request.filterIndex = static_cast<int>(ofn->nFilterIndex) - 1;
  kel::ui::FileDialogAnswer answer = kel::ui::GetCommonDialogService().ChooseFile(request);
  if (!answer.ok || answer.paths.empty()) return FALSE;
  if (save) answer.paths.front() = WithDefaultExtension(answer.paths.front(), request.defaultExt);
  kel::ui::RememberChosenFile(answer.paths.front());

  // One path: the path and a NUL (two with several allowed); several: the folder,
  // then each name, each ending with a NUL, and a final NUL.
  std::u16string out;
  // Where the first file name starts in the buffer. "/docs/a.txt" and "/docs/b.txt" give
  // "/docs\0a.txt\0b.txt\0\0" and offset 6.
  size_t nameOffset;
  if (answer.paths.size() == 1) {
    out = answer.paths.front();
    nameOffset = NameOffset(out);
  } else {
    const std::u16string& first = answer.paths.front();
    // Drops the slash after the folder, except for the root, where "/" itself must remain. The
    // folder comes from the first path only, so the result is right only if all paths share it.
    out = first.substr(0, NameOffset(first) > 1 ? NameOffset(first) - 1 : NameOffset(first));
    nameOffset = out.size() + 1;
    for (const std::u16string& p : answer.paths) {
      out += u'\0';
      out += p.substr(NameOffset(p));
    }
  }
  out += u'\0';
  if (request.multiple) out += u'\0';
  // Checked with the terminators included and before copying, so a short buffer leaves the
  // caller's structure untouched.
  if (out.size() > ofn->nMaxFile) {
    t_error = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::copy(out.begin(), out.end(), ofn->lpstrFile);
  const std::u16string& first = answer.paths.front();
  ofn->nFileOffset = static_cast<WORD>(nameOffset);
  const size_t dot = answer.paths.size() == 1 ? first.rfind(u'.') : std::u16string::npos;
  // Points just past the dot, 8 for "/docs/a.txt". It is 0 when the name has no dot, when the last
  // dot belongs to a folder, or when several files were chosen.
  ofn->nFileExtension = static_cast<WORD>(dot != std::u16string::npos && dot >= nameOffset ? dot + 1 : 0);
  ofn->nFilterIndex = static_cast<DWORD>(answer.filterIndex + 1);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    const std::u16string title = first.substr(NameOffset(first));
    // The title is cut to fit rather than failing, with one place kept for the terminator.
    const size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
    std::copy_n(title.begin(), n, ofn->lpstrFileTitle);
    ofn->lpstrFileTitle[n] = u'\0';
  }
  return TRUE;
}

}  // namespace

namespace kel::win {
// Lets code outside this file set the value that CommDlgExtendedError reports on the calling
// thread; the next dialog call here resets it.
void SetCommDlgError(DWORD error) { t_error = error; }
}  // namespace kel::win

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) { return RunFileDialog(ofn, false); }

BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) { return RunFileDialog(ofn, true); }

DWORD CommDlgExtendedError() { return t_error; }

BOOL ChooseFontW(LPCHOOSEFONTW cf) {
  t_error = 0;
  if (!cf || cf->lStructSize < sizeof(CHOOSEFONTW) || !cf->lpLogFont) {
    t_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  kel::ui::FontDialogRequest request;
  request.owner = cf->hwndOwner;
  // Without this flag the caller's font is not used as the starting choice, though lpLogFont must
  // still be valid because the answer is written there.
  if (cf->Flags & CF_INITTOLOGFONTSTRUCT) request.font = *cf->lpLogFont;
  request.effects = (cf->Flags & CF_EFFECTS) != 0;
  request.color = cf->rgbColors;
  const kel::ui::FontDialogAnswer answer = kel::ui::GetCommonDialogService().ChooseFont(request);
  if (!answer.ok) return FALSE;
  *cf->lpLogFont = answer.font;
  cf->iPointSize = answer.pointSize;
  // The color is written back only if the caller asked for effects; otherwise rgbColors keeps its
  // value.
  if (request.effects) cf->rgbColors = answer.color;
  return TRUE;
}

BOOL ChooseColorW(LPCHOOSECOLORW cc) {
  t_error = 0;
  if (!cc || cc->lStructSize < sizeof(CHOOSECOLORW) || !cc->lpCustColors) {
    t_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  kel::ui::ColorDialogRequest request;
  request.owner = cc->hwndOwner;
  request.color = (cc->Flags & CC_RGBINIT) ? cc->rgbResult : 0;
  // lpCustColors must point to 16 colors, as all of them are read here.
  request.custom.assign(cc->lpCustColors, cc->lpCustColors + 16);
  const kel::ui::ColorDialogAnswer answer = kel::ui::GetCommonDialogService().ChooseColor(request);
  if (!answer.ok) return FALSE;
  cc->rgbResult = answer.color;
  // A shorter list from the service replaces only the first colors, and a longer one is cut at 16
  // to stay within the caller's array. On cancel the array is unchanged.
  std::copy_n(answer.custom.begin(), std::min<size_t>(answer.custom.size(), 16), cc->lpCustColors);
  return TRUE;
}
