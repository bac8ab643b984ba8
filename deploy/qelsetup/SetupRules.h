// The setup rules: preset settings of the current user, written when the rule's
// condition holds on this computer. The rules file "setupinit.xml" is an XML document
// whose first element holds "rule" elements, each with an "if" (its first child the
// condition: "WindowsOrganization", "RegistryKeyExists" or "RegistryKey") and a
// "then" (settings, one element each: "DefaultDataLocation", "UseKelmirProxy",
// "KelmirProxy", "HTTPProxyType", "HTTPProxy", "Presence", "DefaultServer", "UseSSL",
// "SearchAssistant").
//
// Rules come only from where the system's own files come from: the file the package
// installed beside the setup library, else the maker's site over https with a detached
// signature by the maker's key. They are read to their end, up to a limit; a longer
// file is refused whole. The registry here keeps the roots HKEY_CURRENT_USER,
// HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT only: a condition naming another root is
// refused (false) and reported. Problems are reported as lines of text; nothing is
// shown.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kelmirshare/foundation/XMLParse.h"
#include "platform/registry/Registry.h"
#include "platform/text/CString.h"

// The largest rules file read.
inline constexpr size_t kMaxSetupRulesBytes = 65536;
// The rules file's name, beside the setup library and on the update site.
inline constexpr char kSetupRulesFile[] = "setupinit.xml";

// Text comparisons of a condition: 0 none (false), 1 equal, 2 contain.
enum SetupCompareKind { sckNone = 0, sckEqual = 1, sckContain = 2 };

// Cuts the path at its first "\" into the root's name (compared without regard to
// case) and the subkey, which path keeps. Null for a path without "\" or a root this
// registry does not keep; *rootName gets the name in either case.
HKEY SplitRegistryRoot(std::u16string& path, std::u16string* rootName = nullptr);
// The registered organization of the computer (HKEY_LOCAL_MACHINE, at most 259
// characters); empty when none is recorded.
std::u16string GetWindowsOrganization();

class CSetupRules {
 public:
  using Report = std::function<void(const CString& line)>;
  explicit CSetupRules(Report report = nullptr) : m_report(std::move(report)) {}

  // A child of the rules element: a "rule" whose condition holds has its settings
  // written. A rule without "if", "then" (when its condition holds), a condition's
  // needed "Compare", "Key" or "Name" throws XMLError, which ends the whole file.
  void ApplyRule(const XMLParse::XMLNode& node);
  bool TestCondition(const XMLParse::XMLNode& rule);
  bool TestWindowsOrganization(const XMLParse::XMLNode& node);
  bool TestRegistryKeyExists(const XMLParse::XMLNode& node);
  bool TestRegistryKey(const XMLParse::XMLNode& node);
  void ApplyThen(const XMLParse::XMLNode& rule);
  void ApplySetting(const XMLParse::XMLNode& node);
  static SetupCompareKind GetCompareKind(const XMLParse::XMLNode& node);
  // Case is folded for A to Z only; an empty wanted text is contained in every text.
  static bool CompareText(SetupCompareKind kind, const std::u16string& found, const std::u16string& wanted);

 private:
  // The root of a condition's key path, reporting a root this registry does not keep.
  HKEY Root(std::u16string& path);

  Report m_report;
};

// How a run of the rules went.
struct SetupRulesOutcome {
  enum Source { none, package, site } source = none;
  bool applied = false;                 // a rules file was read and its rules looked at
  std::vector<CString> problems;        // refusals and errors, one line each
};

// Applies the rules of the installed package (packageFolder/setupinit.xml) when that
// file exists, else, when the computer is online, the maker's site's rules
// (Deploy::DefaultUpdateSite() + "setupinit.xml") with their signature.
SetupRulesOutcome ApplySetupRules(const std::string& packageFolder);
// Applies the rules of a file's bytes (decoded as Windows-1252).
void ApplySetupRulesText(const std::string& bytes, SetupRulesOutcome& outcome);
