/*
 * Parses names joined by AND and OR into a binary tree, by recursive descent with one token of
 * lookahead. Next scans a token into m_kind and m_token, Level consumes it and recurses for
 * operands and bracket contents, and Compile starts the scan and insists that nothing is left
 * over. They share m_pos, which only moves forward. A syntax error leaves by exception, and the
 * unique_ptrs free the partial tree.
 */
#include "kelmirshare/find/QueryExpr.h"

#include <cwctype>

#include "kelmirshare/foundation/StringRes.h"

namespace ExprParse {

IError::IError(int line, const CString& first, const CString& second) {
  static const CStringResArray texts(5039);
  CString message;
  message.Format(texts[static_cast<size_t>(line)].GetString(), first.GetString(), second.GetString());
  m_message = message.GetString();
}

}  // namespace ExprParse

namespace ExprQelFind {

using namespace ExprParse;

namespace {

class Compiler {
 public:
  explicit Compiler(const CString& text) : m_text(text) {}

  std::unique_ptr<CExprTreeItem> Compile() {
    Next();
    if (m_kind == ldtEnd) throw IError(6);
    auto root = Level(0);
    if (m_kind != ldtEnd) throw IError(4, m_token, Rest());
    return root;
  }

 private:
  // The number is the depth at which Level handles the token: operators at 1, names and brackets
  // at 2. A separate rank for AND would need one more depth in Level.
  static int Priority(LexemDefTypes kind) { return kind == ldtEnd ? 0 : (kind == ldtAND || kind == ldtOR) ? 1 : 2; }

  CString Rest() const { return m_text.Mid(m_pos); }

  // Reads the next token into m_kind and m_token.
  void Next() {
    const int length = m_text.GetLength();
    while (m_pos < length && std::iswspace(static_cast<wint_t>(m_text[m_pos]))) ++m_pos;
    const int start = m_pos;
    if (m_pos >= length) {
      m_kind = ldtEnd;
    } else if (m_text[m_pos] == u'(') {
      m_kind = ldtLBracket;
      ++m_pos;
    } else if (m_text[m_pos] == u')') {
      m_kind = ldtRBracket;
      ++m_pos;
    } else if (m_text[m_pos] == u'<') {
      const int close = m_text.Find(u">", m_pos);
      if (close < 0) throw IError(3, Rest());
      m_kind = ldtName;
      // The token keeps its angle brackets, so the text of a name node includes them.
      m_pos = close + 1;
    } else {
      static const struct {
        const char16_t* word;
        LexemDefTypes kind;
      } kWords[] = {{u"AND", ldtAND}, {u"UND", ldtAND}, {u"OR", ldtOR}, {u"ODER", ldtOR}};
      bool found = false;
      for (const auto& w : kWords) {
        const CString word(w.word);
        if (m_text.Mid(m_pos, word.GetLength()).CompareNoCase(w.word) == 0) {
          m_kind = w.kind;
          m_pos += word.GetLength();
          found = true;
          break;
        }
      }
      if (!found) throw IError(3, Rest());
    }
    m_token = m_text.Mid(start, m_pos - start);
  }

  // On entry the lookahead is the first unread token, on return the first one this level cannot
  // use; null means that no operand was found. For a OR b AND c, level 1 gets a from level 2,
  // builds OR(a, b) and makes that the left side of AND.
  std::unique_ptr<CExprTreeItem> Level(int level) {
    if (level > 2) return nullptr;
    std::unique_ptr<CExprTreeItem> left = level < 2 ? Level(level + 1) : nullptr;
    for (;;) {
      if (Priority(m_kind) != level || m_kind == ldtEnd) return left;
      if (m_kind == ldtName) {
        auto leaf = std::make_unique<CExprTreeItem>();
        leaf->kind = ldtName;
        leaf->text = m_token;
        Next();
        return leaf;
      }
      if (m_kind == ldtLBracket) {
        Next();
        auto inner = Level(0);
        if (m_kind != ldtRBracket) throw IError(5, m_token, Rest());
        Next();
        return inner;
      }
      if (m_kind == ldtRBracket) throw IError(4, m_token, Rest());
      auto node = std::make_unique<CExprTreeItem>();
      node->kind = m_kind;
      node->text = m_token;
      Next();
      // The next level yields a single operand, so a following operator stays with this loop and
      // groups to the left.
      node->right = Level(level + 1);
      if (!node->right) throw IError(4, m_token, Rest());
      node->left = std::move(left);
      left = std::move(node);
    }
  }

  CString m_text;
  int m_pos = 0;
  LexemDefTypes m_kind = ldtEnd;
  CString m_token;
};

}  // namespace

std::unique_ptr<CExprTreeItem> CompileQueryExpr(const CString& text) { return Compiler(text).Compile(); }

void CheckQueryExpr(const CString& text) { CompileQueryExpr(text); }

}  // namespace ExprQelFind
