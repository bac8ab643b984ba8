#include "Zendex/zddll/pdf/PdfReader.h"

#include <memory>
#include <new>
#include <set>
#include <vector>

#include "Zendex/zddll/pdf/PdfDecoders.h"
#include "Zendex/zddll/pdf/PdfError.h"
#include "Zendex/zddll/pdf/PdfObjects.h"
#include "Zendex/zddll/pdf/PdfXref.h"

namespace zendex::pdf {
namespace {

// The document's byte source, spending from the read budget for every byte.
class BudgetedSource : public ByteSource {
 public:
  BudgetedSource(ByteSource& in, ReadBudget& budget) : m_in(in), m_budget(budget) {}
  bool GetByte(unsigned char& byte) override {
    if (!m_in.GetByte(byte)) return false;
    m_budget.Spend(1);
    return true;
  }
  void UngetByte(unsigned char byte) override {
    m_in.UngetByte(byte);
    m_budget.left += 1;
  }
  bool SeekSet(int32_t offset) override { return m_in.SeekSet(offset); }
  bool SeekFromEnd(int32_t n) override { return m_in.SeekFromEnd(n); }
  int32_t Tell() override { return m_in.Tell(); }

 private:
  ByteSource& m_in;
  ReadBudget& m_budget;
};

// The context of one extraction.
struct PdfDocument {
  PdfDocument(ByteSource& source, TextBuffer& out, int64_t readLimit)
      : in(source, budget), tokens(in), text(out) {
    if (readLimit >= 0) budget.left = readLimit;
  }
  ReadBudget budget;
  BudgetedSource in;
  Tokenizer tokens;
  XrefTable xref;
  TextBuffer& text;
  std::set<int32_t> pageNodes;  // object numbers of the page-tree nodes read so far
};

// Loads the indirect object with the given number (its generation is not looked
// at), leaving the tokenizer right behind it.
std::unique_ptr<Object> LoadObject(PdfDocument& doc, int32_t number) {
  const int32_t offset = doc.xref.Offset(number);
  doc.tokens.ClearStack();
  if (!doc.in.SeekSet(offset)) Fail("error reading pdf file");
  return ParseObject(doc.tokens);
}

// The content bytes of a decoder chain for the literal string reader; -1 at the end.
class ChainChars : public CharReader {
 public:
  explicit ChainChars(FilterInterface& chain) : m_chain(chain) {}
  int Get() override { return m_chain.GetChar(); }
  void Unget(int c) override { m_chain.UnGetChar(c); }

 private:
  FilterInterface& m_chain;
};

struct ParseObjects {
  static std::unique_ptr<Object> GetDictionary(PdfDocument& doc, const Object& reference) {
    std::unique_ptr<Object> obj = LoadObject(doc, reference.integer);
    if (!obj) Fail("ParseObjects: GetDictionary: could not load object");
    if (!obj->Is(ObjectKind::Dictionary)) Fail("ParseObjects: GetDictionary: not a dictionary");
    return obj;
  }
};

struct Page {
  static void Parse(PdfDocument& doc, const Object& page) {
    const Object* contents = Lookup(&page, "Contents");
    if (!contents) return;
    std::unique_ptr<Object> loaded;
    if (contents->Is(ObjectKind::Reference)) {
      loaded = LoadObject(doc, contents->integer);
      contents = loaded.get();
    }
    if (contents->Is(ObjectKind::Array)) {
      // Each stream is decoded and scanned by itself.
      for (const Object& element : contents->items) {
        if (!element.Is(ObjectKind::Reference)) Fail("Page: Parse: direct stream not supported");
        std::unique_ptr<Object> stream = ParseObjects::GetDictionary(doc, element);
        ParseStream2(doc, *stream);
      }
      return;
    }
    if (!contents->Is(ObjectKind::Dictionary)) Fail("Page: Parse: expected stream dictionary");
    ParseStream2(doc, *contents);
  }

  // One content stream; the tokenizer stands right behind its dictionary.
  static void ParseStream2(PdfDocument& doc, const Object& dict) {
    const Object* file = Lookup(&dict, "F");
    if (file && !file->Is(ObjectKind::Null)) Fail("Page: ParseStream2: external stream file not supported");
    const Object* parms = Lookup(&dict, "DecodeParms");
    if (parms && !parms->Is(ObjectKind::Null)) Fail("Page: ParseStreams2: decode params not supported");

    const Object* lengthEntry = Lookup(&dict, "Length");
    if (!lengthEntry) Fail("Page: ParseStream2: no length entry in dictionary");
    int32_t length = 0;
    if (lengthEntry->Is(ObjectKind::Integer)) {
      length = lengthEntry->integer;
    } else if (lengthEntry->Is(ObjectKind::Reference)) {
      const int32_t here = doc.in.Tell();
      std::unique_ptr<Object> resolved = LoadObject(doc, lengthEntry->integer);
      if (!resolved) Fail("Page: ParseStream2: cannot resolve length reference");
      if (!resolved->Is(ObjectKind::Integer)) Fail("Page: ParseStream2: resolves length entry is not an integer");
      length = resolved->integer;
      doc.tokens.ClearStack();
      if (!doc.in.SeekSet(here)) Fail("error reading pdf file");
    } else {
      Fail("Page: ParseStream2: length entry not of integer nor reference type");
    }

    if (doc.tokens.GetToken().kind != TokenKind::Stream) Fail("Page: ParseStream2: expected stream");
    const Token data = doc.tokens.GetStreamToken(length);
    if (doc.tokens.GetToken().kind != TokenKind::EndStream) Fail("Page: ParseStream2: expected endstream");

    std::unique_ptr<FilterInterface> chain = std::make_unique<StreamDataFilter>(data.bytes, &doc.budget);
    const Object* filter = Lookup(&dict, "Filter");
    if (!filter || filter->Is(ObjectKind::Null)) {
      // no filter
    } else if (filter->Is(ObjectKind::Name)) {
      chain = ChainFilter(std::move(chain), filter->bytes);
    } else if (filter->Is(ObjectKind::Array)) {
      // The first filter of the array is applied first.
      for (const Object& name : filter->items) {
        if (!name.Is(ObjectKind::Name)) Fail("Page: ParseStream2: corrupt filter array");
        chain = ChainFilter(std::move(chain), name.bytes);
      }
    } else {
      Fail("Page: ParseStream2: filter entry not a name nor an array");
    }
    Scan(doc, *chain);
  }

  // Collects every literal string of the decoded content, each followed by a
  // blank. Everything else is skipped, the data of inline images included.
  static void Scan(PdfDocument& doc, FilterInterface& in) {
    char word[2] = {};
    size_t wordLength = 0;  // length of the run of regular bytes being read
    bool name = false;      // that run follows a '/'
    bool imageDict = false;  // between the operators BI and ID
    for (;;) {
      const int c = in.GetChar();
      if (c >= 0 && !IsWhiteSpace(c) && !IsDelimiter(c)) {
        if (wordLength < 2) word[wordLength] = static_cast<char>(c);
        ++wordLength;
        continue;
      }
      const bool op = wordLength == 2 && !name;
      wordLength = 0;
      name = c == '/';
      if (op && word[0] == 'B' && word[1] == 'I') {
        imageDict = true;
      } else if (op && word[0] == 'I' && word[1] == 'D' && imageDict) {
        imageDict = false;
        SkipInlineImage(in, c);
        name = false;
        continue;
      }
      if (c < 0) return;
      if (c == '(') {
        std::string s = GetString(in);
        s.push_back(' ');
        doc.text.Append(s);
      }
    }
  }

  // Skips the data of an inline image up to its operator EI (white space, "EI",
  // then white space, a delimiter or the end). first is the byte after ID.
  static void SkipInlineImage(FilterInterface& in, int first) {
    if (first < 0) return;
    int previous = IsWhiteSpace(first) ? ' ' : first;
    int c = in.GetChar();
    while (c >= 0) {
      if (c == 'E' && IsWhiteSpace(previous)) {
        const int i = in.GetChar();
        if (i == 'I') {
          const int after = in.GetChar();
          if (after < 0 || IsWhiteSpace(after)) return;
          if (IsDelimiter(after)) {
            in.UnGetChar(after);
            return;
          }
          previous = 'I';
          c = after;
          continue;
        }
        previous = 'E';
        c = i;
        continue;
      }
      previous = c;
      c = in.GetChar();
    }
  }

  // A literal string whose '(' has been read; the end of the data ends it.
  static std::string GetString(FilterInterface& in) {
    ChainChars chars(in);
    std::string s;
    ReadLiteralString(chars, s);
    return s;
  }
};

struct PageNode {
  static bool IsPage(const Object& node) {
    const Object* type = Lookup(&node, "Type");
    if (!type) Fail("PageNode: IsPage: no type entry in dictionary");
    if (!type->Is(ObjectKind::Name)) Fail("PageNode: IsPage: type entry is not of type name");
    return type->bytes == "Page";
  }

  // Walks the tree below a node depth first, children in array order. Each node is
  // read once: a node met again (a loop, or a subtree hung in twice) ends the
  // extraction. The walk keeps its own stack, so deep trees need no deep recursion.
  static void Parse(PdfDocument& doc, const Object& reference) {
    struct Frame {
      std::unique_ptr<Object> node;
      const Object* kids;
      size_t next;
    };
    std::vector<Frame> stack;
    auto enter = [&](const Object& ref) {
      if (!doc.pageNodes.insert(ref.integer).second) Fail("PageNode: Parse: page tree node read twice");
      std::unique_ptr<Object> node = ParseObjects::GetDictionary(doc, ref);
      if (IsPage(*node)) {
        Page::Parse(doc, *node);
        return;
      }
      const Object* kids = Lookup(node.get(), "Kids");
      if (!kids) Fail("PageNode: Parse: no kids array entry in dictionary");
      if (!kids->Is(ObjectKind::Array)) Fail("PageNode: GetChildCount: kids entry is not an array");
      stack.push_back(Frame{std::move(node), kids, 0});
    };
    enter(reference);
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next >= top.kids->items.size()) {
        stack.pop_back();
        continue;
      }
      const Object& kid = top.kids->items[top.next++];
      if (!kid.Is(ObjectKind::Reference)) Fail("PageNode: Parse: kids array entry is not a reference");
      enter(kid);
    }
  }
};

struct Catalog {
  static void Parse(PdfDocument& doc, const Object& reference) {
    std::unique_ptr<Object> catalog = ParseObjects::GetDictionary(doc, reference);
    const Object* pages = Lookup(catalog.get(), "Pages");
    if (!pages) Fail("Catalog: Parse: no pages entry in dictionary");
    if (!pages->Is(ObjectKind::Reference)) Fail("Catalog: Parse: invalid pages entry (not a reference)");
    PageNode::Parse(doc, *pages);
  }
};

}  // namespace

bool ExtractPdfText(TextBuffer& text, ByteSource& in, std::string* failure, int64_t readLimit) {
  text.Free();
  struct MarkRead {
    TextBuffer& text;
    ~MarkRead() { text.SetRead(); }
  } markRead{text};
  try {
    PdfDocument doc(in, text, readLimit);
    std::unique_ptr<Object> trailer = ReadXrefAndTrailers(doc.in, doc.xref);
    Catalog::Parse(doc, FindRoot(*trailer));
    return true;
  } catch (const PdfError& e) {
    if (failure) *failure = e.message();
  } catch (const std::bad_alloc&) {
    if (failure) *failure = "out of memory";
  } catch (const std::exception& e) {
    if (failure) *failure = e.what();
  } catch (...) {
    if (failure) *failure = "unknown failure";
  }
  return false;
}

bool ExtractPdfText(TextBuffer& text, const std::string& path, std::string* failure) {
  text.Free();
  FileByteSource file;
  if (!file.Open(path)) {
    if (failure) *failure = "cannot open file";
    return false;
  }
  return ExtractPdfText(text, file, failure);
}

bool ExtractPdfText(TextBuffer& text, const void* data, size_t size, std::string* failure) {
  MemoryByteSource memory(data, size);
  return ExtractPdfText(text, memory, failure);
}

int NextPdfChar(TextBuffer& text, ByteSource& in) {
  if (!text.WasRead()) ExtractPdfText(text, in);
  const int c = text.Next();
  if (c < 0) return 0;
  if (c >= 1 && c <= 31) return '?';
  return c;
}

}  // namespace zendex::pdf
