/*
 * Routes dialog requests to one process-wide service, and holds the helpers that file dialogs
 * share: filter parsing, name matching and the choice of a start folder. The installed service is
 * an atomic pointer, with a headless service standing in while it is null. The recording service
 * notes each request, then takes the oldest queued answer of that kind, so answers must be queued
 * before the dialog is asked for. Its lists share one mutex, while the last chosen folder has a
 * lock of its own.
 */
#include "platform/ui/CommonDialogs.h"

#include <sys/stat.h>

#include <atomic>

#include "platform/paths/Folders.h"
#include "platform/shell/ShellFolder.h"
#include "platform/text/Codec.h"

namespace kel::ui {
namespace {

HeadlessCommonDialogService g_headless;

// Guards g_chosenFolder, which is read and written by free functions that may run on different
// threads.
std::mutex g_chosenLock;
std::u16string g_chosenFolder;  // of the last file chosen

// Relative paths are refused before stat, which would resolve them against the working folder. A
// link to a folder counts as one, because stat follows links.
bool IsFolder(const std::u16string& path) {
  struct stat st;
  return !path.empty() && path[0] == u'/' && ::stat(kel::Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder part of a path ("" for a bare name; "/" for a file at the root).
std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  if (slash == std::u16string::npos) return std::u16string();
  return slash == 0 ? std::u16string(u"/") : path.substr(0, slash);
}
// Not owned; null means that g_headless answers.
std::atomic<CommonDialogService*> g_service{nullptr};

// Folds ASCII letters only, so accented letters still compare with case.
char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Wildcard match without case: '*' any run, '?' one character.
bool Matches(std::u16string_view pattern, std::u16string_view name) {
  size_t p = 0, n = 0, star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = n;
    } else if (star != std::u16string_view::npos) {
      // On a mismatch the last '*' takes one more character and matching resumes behind it. For
      // "*.txt" and "a.b.txt", the first dot matches but 'b' does not, so the scan restarts at 'b'
      // and succeeds from the second dot. Only the latest '*' needs to be remembered.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

std::u16string Trim(std::u16string_view s) {
  // A text of blanks alone finds no first character and gives an empty string.
  size_t b = s.find_first_not_of(u" \t"), e = s.find_last_not_of(u" \t");
  return b == std::u16string_view::npos ? std::u16string() : std::u16string(s.substr(b, e - b + 1));
}

// Removes the oldest entry and moves it to out; an empty queue leaves out untouched. It takes no
// lock, so the callers hold m_lock.
template <typename T>
bool TakeFirst(std::vector<T>& queue, T* out) {
  if (queue.empty()) return false;
  *out = std::move(queue.front());
  queue.erase(queue.begin());
  return true;
}

}  // namespace

// Works in two passes: split into parts, then pair them as name and patterns. With '|' as
// separator, "Text|*.txt;*.log||" gives the parts "Text" and "*.txt;*.log", and the empty third
// part ends the list, leaving one filter with two patterns.
std::vector<FileFilter> ParseFileFilters(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string> parts;
  size_t pos = 0;
  // The test includes the end position, so a text ending in a separator still yields its last,
  // empty part.
  while (pos <= text.size()) {
    size_t end = text.find(separator, pos);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view part = text.substr(pos, end - pos);
    // An even count means that a name is due. An empty pattern part is kept, or the names and
    // patterns after it would swap places.
    if (part.empty() && parts.size() % 2 == 0) break;  // an empty name ends the list
    parts.emplace_back(part);
    pos = end + 1;
  }
  std::vector<FileFilter> filters;
  // A last name with no part after it is dropped here.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    FileFilter f{parts[i], {}};
    std::u16string_view list = parts[i + 1];
    size_t from = 0;
    while (from <= list.size()) {
      size_t semi = list.find(u';', from);
      if (semi == std::u16string_view::npos) semi = list.size();
      std::u16string pattern = Trim(list.substr(from, semi - from));
      if (!pattern.empty()) f.patterns.push_back(std::move(pattern));
      from = semi + 1;
    }
    // Dropping an entry moves the later ones up, so indices into the result count only the entries
    // kept.
    if (!f.patterns.empty()) filters.push_back(std::move(f));
  }
  return filters;
}

// "*.*" is tested apart because the wildcard match would demand a dot and refuse a name such as
// "README". A filter without patterns matches nothing.
bool FilterMatches(const FileFilter& filter, std::u16string_view fileName) {
  for (const std::u16string& pattern : filter.patterns)
    if (pattern == u"*.*" || Matches(pattern, fileName)) return true;
  return false;
}

std::u16string FileDialogStartFolder(const FileDialogRequest& request) {
  std::u16string chosen;
  {
    // The folder is copied in a short scope so that the lock is not held during the disk checks
    // below.
    std::lock_guard<std::mutex> hold(g_chosenLock);
    chosen = g_chosenFolder;
  }
  // The order is the precedence. Candidates may be empty or relative, as for a proposed bare name,
  // and IsFolder then passes over them.
  const std::u16string candidates[] = {
      FolderOf(request.fileName),
      request.folder,
      chosen,
      kel::Utf8ToUtf16(kel::shell::SpecialFolderPath(CSIDL_PERSONAL)),
      kel::Utf8ToUtf16(kel::UserDataFolder()),
  };
  for (const std::u16string& folder : candidates)
    if (IsFolder(folder)) return folder;
  return u"/";
}

// Choosing "/tmp/a.txt" remembers "/tmp". A bare name or a relative path leaves the earlier folder
// in place.
void RememberChosenFile(const std::u16string& path) {
  const std::u16string folder = FolderOf(path);
  if (folder.empty() || folder[0] != u'/') return;
  std::lock_guard<std::mutex> hold(g_chosenLock);
  g_chosenFolder = folder;
}

// ---- Recording

FileDialogAnswer RecordingCommonDialogService::ChooseFile(const FileDialogRequest& request) {
  std::lock_guard<std::mutex> hold(m_lock);
  // The request is recorded before an answer is looked for, so cancelled dialogs show up in
  // FileRequests too.
  m_fileRequests.push_back(request);
  FileDialogAnswer answer;
  if (!TakeFirst(m_files, &answer) || !answer.ok || answer.paths.empty()) return {};
  for (std::u16string& path : answer.paths) {
    const bool bareName = path.find(u'/') == std::u16string::npos;
    // The filter is checked for open dialogs only, and only when the answer's index lies within
    // the request's list. One name that fails cancels the whole answer, which has already left the
    // queue.
    if (!request.save && answer.filterIndex >= 0 && answer.filterIndex < static_cast<int>(request.filters.size()) &&
        !FilterMatches(request.filters[answer.filterIndex], bareName ? path : path.substr(path.rfind(u'/') + 1)))
      return {};
    // The slash is added only if the folder lacks one: "/tmp" and "a.txt" give "/tmp/a.txt".
    // Without a request folder the name stays bare.
    if (bareName && !request.folder.empty())
      path = request.folder + (request.folder.back() == u'/' ? u"" : u"/") + path;
  }
  return answer;
}

FolderDialogAnswer RecordingCommonDialogService::ChooseFolder(const FolderDialogRequest& request) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_folderRequests.push_back(request);
  FolderDialogAnswer answer;
  return TakeFirst(m_folders, &answer) ? answer : FolderDialogAnswer{};
}

FontDialogAnswer RecordingCommonDialogService::ChooseFont(const FontDialogRequest& request) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_fontRequests.push_back(request);
  FontDialogAnswer answer;
  return TakeFirst(m_fonts, &answer) ? answer : FontDialogAnswer{};
}

ColorDialogAnswer RecordingCommonDialogService::ChooseColor(const ColorDialogRequest& request) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_colorRequests.push_back(request);
  ColorDialogAnswer answer;
  return TakeFirst(m_colors, &answer) ? answer : ColorDialogAnswer{};
}

PrintDialogAnswer RecordingCommonDialogService::ChoosePrint(const PrintDialogRequest& request) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_printRequests.push_back(request);
  PrintDialogAnswer answer;
  return TakeFirst(m_prints, &answer) ? answer : PrintDialogAnswer{};
}

PageSetupAnswer RecordingCommonDialogService::ChoosePageSetup(const PageSetupRequest& request) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_pageSetupRequests.push_back(request);
  PageSetupAnswer answer;
  return TakeFirst(m_pageSetups, &answer) ? answer : PageSetupAnswer{};
}

ApplicationDialogAnswer RecordingCommonDialogService::ChooseApplication(const ApplicationDialogRequest& request) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_applicationRequests.push_back(request);
  ApplicationDialogAnswer answer;
  // With three names, indices 0 to 2 pass; any other is used up and becomes a cancel.
  if (!TakeFirst(m_applications, &answer) || !answer.ok || answer.index < 0 ||
      answer.index >= static_cast<int>(request.names.size()))
    return {};
  return answer;
}

void RecordingCommonDialogService::QueueApplication(ApplicationDialogAnswer answer) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_applications.push_back(answer);
}

// Returns a copy made under the lock, so a test can read it while other threads go on recording.
std::vector<ApplicationDialogRequest> RecordingCommonDialogService::ApplicationRequests() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_applicationRequests;
}

void RecordingCommonDialogService::QueuePrint(PrintDialogAnswer answer) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_prints.push_back(std::move(answer));
}

void RecordingCommonDialogService::QueuePageSetup(PageSetupAnswer answer) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_pageSetups.push_back(std::move(answer));
}

std::vector<PrintDialogRequest> RecordingCommonDialogService::PrintRequests() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_printRequests;
}

std::vector<PageSetupRequest> RecordingCommonDialogService::PageSetupRequests() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_pageSetupRequests;
}

// Adds to the end while TakeFirst removes from the front, so answers come out in the order queued.
void RecordingCommonDialogService::QueueFile(FileDialogAnswer answer) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_files.push_back(std::move(answer));
}
void RecordingCommonDialogService::QueueFolder(FolderDialogAnswer answer) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_folders.push_back(std::move(answer));
}
void RecordingCommonDialogService::QueueFont(FontDialogAnswer answer) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_fonts.push_back(answer);
}
void RecordingCommonDialogService::QueueColor(ColorDialogAnswer answer) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_colors.push_back(std::move(answer));
}

std::vector<FileDialogRequest> RecordingCommonDialogService::FileRequests() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_fileRequests;
}
std::vector<FolderDialogRequest> RecordingCommonDialogService::FolderRequests() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_folderRequests;
}
std::vector<FontDialogRequest> RecordingCommonDialogService::FontRequests() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_fontRequests;
}
std::vector<ColorDialogRequest> RecordingCommonDialogService::ColorRequests() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_colorRequests;
}

// The exchange swaps and returns the previous pointer in one step, which lets
// ScopedCommonDialogService put it back. Nested scopes must therefore end in reverse order.
CommonDialogService* SetCommonDialogService(CommonDialogService* service) { return g_service.exchange(service); }

// The pointer is loaded once, so the null test and the reference concern the same service even if
// another thread swaps it. The reference does not keep the service alive.
CommonDialogService& GetCommonDialogService() {
  CommonDialogService* s = g_service.load();
  return s ? *s : g_headless;
}

}  // namespace kel::ui
