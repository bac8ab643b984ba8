/*
 * Prints a list of themes through CVyxReport: HasTemplate looks the template up and remembers its
 * name, and Show uses that name or, without one, looks it up itself.
 */
#include "kelmirshare/interchange/ThemesReport.h"

#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/interchange/Report.h"

namespace VyxReport {
namespace {

class CThemesReport final : public IThemesReport {
 public:
  bool HasTemplate() override {
    m_name = GetReport(u"themes");
    return !m_name.IsEmpty();
  }
  void Show(const std::vector<long>& themeIds, QelDataMan::MManagerEx& man) override {
    CVyxReport report(m_name.IsEmpty() ? GetReport(u"themes") : m_name);
    // Raised before the themes are handed over, so a report that did not open is not shown.
    if (!report.IsReportOpened()) throw mySTL::Error(12000, report.GetLastError());
    std::vector<long> ids = themeIds;
    report.SetThemeEnum(ids);
    report.SetType(rpctMultipleThemes);
    report.Show(man);
  }

 private:
  CString m_name;
};

}  // namespace

IThemesReport& ThemesReport() {
  static CThemesReport report;
  return report;
}

}  // namespace VyxReport
