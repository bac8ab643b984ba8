// The core reads documents through the document filter framework (filters/): the
// type map of the configuration folders chooses the filter, and an adapter turns the
// opened filter into the character source the word reader consumes.
#include "DocumentSource.h"

#include <mutex>

#include "ZDCommon.h"
#include "Zendex/zddll/filters/Filters.h"

namespace zendex {

size_t CharSource::Read(char* buffer, size_t max) {
  size_t n = 0;
  while (n < max) {
    int c = GetChar();
    if (c == 0) break;
    buffer[n++] = static_cast<char>(c);
  }
  return n;
}

namespace {

class FilterSource final : public CharSource {
 public:
  FilterSource(std::unique_ptr<DocFilter> filter, std::shared_ptr<const DocTypeMap> typeMap, bool mayStall)
      : m_typeMap(std::move(typeMap)), m_filter(std::move(filter)), m_mayStall(mayStall) {}

  int GetChar() override { return m_filter->GetChar(); }
  bool UngetChar(int c) override { return m_filter->UngetChar(static_cast<unsigned char>(c)); }
  bool MayStall() const override { return m_mayStall; }
  size_t Read(char* buffer, size_t max) override { return m_filter->Read(buffer, max); }

 private:
  // declared first, so the filter goes before the map it borrows
  std::shared_ptr<const DocTypeMap> m_typeMap;
  std::unique_ptr<DocFilter> m_filter;
  bool m_mayStall;
};

bool IsStringType(int docType) { return docType == DOCTYPE_TEXTSTRING || docType == DOCTYPE_HTMLSTRING; }

}  // namespace

CharSourcePtr MakeFilterSource(std::unique_ptr<DocFilter> filter, std::shared_ptr<const DocTypeMap> typeMap,
                               bool mayStall) {
  if (!filter) return nullptr;
  return std::make_shared<FilterSource>(std::move(filter), std::move(typeMap), mayStall);
}

CharSourcePtr OpenFileSource(const std::string& osPath, std::shared_ptr<const DocTypeMap> typeMap) {
  if (osPath.empty() || !typeMap) return nullptr;
  std::unique_ptr<DocFilter> filter = OpenFilterForFile(osPath, *typeMap);
  return MakeFilterSource(std::move(filter), std::move(typeMap), true);
}

FilterSet::FilterSet(const std::vector<std::string>& configFolders) {
  // temporary files left by a process of this library that ended while unpacking
  static std::once_flag staleTempsRemoved;
  std::call_once(staleTempsRemoved, RemoveStaleTempFiles);
  auto map = std::make_shared<DocTypeMap>();
  for (const std::string& folder : configFolders) LoadDocTypeConfig(OsPath(folder), *map);
  m_typeMap = std::move(map);
}

FilterSet::~FilterSet() = default;

CharSourcePtr FilterSet::OpenFile(const std::string& path) const {
  if (path.empty()) return nullptr;
  return OpenFileSource(OsPath(path), m_typeMap);
}

CharSourcePtr FilterSet::OpenData(int docType, const std::string& data) const {
  if (IsStringType(docType)) return MakeFilterSource(OpenFilter(docType, data, m_typeMap.get()), m_typeMap, false);
  if (data.empty()) return nullptr;
  return MakeFilterSource(OpenFilter(docType, OsPath(data), m_typeMap.get()), m_typeMap, true);
}

}  // namespace zendex
