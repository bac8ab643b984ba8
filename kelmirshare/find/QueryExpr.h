// Expressions that combine saved queries by name: names in angle brackets joined by
// AND (also UND) and OR (also ODER), any letter case, with round brackets. AND and OR
// have the same priority and group from the left: <a> OR <b> AND <c> is
// (<a> OR <b>) AND <c>. Words are recognised by their start ("ORDER" reads as "OR"
// followed by "DER"); a name runs from "<" to the next ">".
//
// Syntax errors throw ExprParse::IError with a text from the resource array 5039.
#pragma once

#include <memory>

#include "kelmirshare/foundation/IError.h"
#include "platform/text/CString.h"

namespace ExprParse {

// The kinds of tokens.
enum LexemDefTypes { ldtEnd = 1, ldtLBracket = 2, ldtRBracket = 3, ldtAND = 4, ldtOR = 5, ldtName = 6 };

class IError : public error::IError {
 public:
  // Line of the message array 5039, formatted with up to two texts.
  IError(int line, const CString& first = CString(), const CString& second = CString());
};

// A node of the compiled tree: an operator with both operands, or a name.
struct CExprTreeItem {
  LexemDefTypes kind;
  CString text;  // the token as written
  std::unique_ptr<CExprTreeItem> left, right;
};

}  // namespace ExprParse

namespace ExprQelFind {

// Compiles the text into its tree (IError on a syntax error).
std::unique_ptr<ExprParse::CExprTreeItem> CompileQueryExpr(const CString& text);
// Returns when the syntax is valid; throws IError otherwise.
void CheckQueryExpr(const CString& text);

}  // namespace ExprQelFind
