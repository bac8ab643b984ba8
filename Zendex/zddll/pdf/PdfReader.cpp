/*
 * Walks a document from its trailer through the catalog and the page tree to the content streams
 * and collects their text in the caller's buffer. All steps share one PdfDocument, whose tokenizer
 * has a single read position: loading an object moves it, so a stream's data is taken right behind
 * its dictionary and copied into memory before decoding starts. Fonts are loaded on demand, when a
 * content stream selects one, and kept for the rest of the document. Failures are exceptions that
 * unwind the whole walk and end in the first ExtractPdfText, while text already appended stays.
 */
#include "Zendex/zddll/pdf/PdfReader.h"

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "Zendex/zddll/pdf/PdfDecoders.h"
#include "Zendex/zddll/pdf/PdfError.h"
#include "Zendex/zddll/pdf/PdfObjects.h"
#include "Zendex/zddll/pdf/PdfText.h"
#include "Zendex/zddll/pdf/PdfXref.h"

namespace zendex::pdf {
namespace {

// The document's byte source, spending from the read budget for every byte.
class BudgetedSource : public ByteSource {
 public:
  BudgetedSource(ByteSource& in, ReadBudget& budget) : m_in(in), m_budget(budget) {}
  bool GetByte(unsigned char& byte) override {
    if (!m_in.GetByte(byte)) return false;
    // Charged after the read succeeded, so meeting the end of the data costs nothing. Seeks are
    // free, but bytes read again after one are charged again.
    m_budget.Spend(1);
    return true;
  }
  void UngetByte(unsigned char byte) override {
    m_in.UngetByte(byte);
    // Undoes the charge of the matching GetByte, so a byte looked at ahead of time is not counted
    // twice.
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
  // The member order matters: in refers to budget and tokens to in, and members are built in the
  // order they are declared. These references also tie the object to its place, so it must not be
  // copied or moved. A negative readLimit keeps the budget's own default.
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
  std::map<int32_t, std::shared_ptr<const PdfFont>> fonts;  // by object number
};

// Fonts a document may load; further ones leave their codes as they are.
constexpr size_t kMaxFonts = 2000;

// Loads the indirect object with the given number (its generation is not looked
// at), leaving the tokenizer right behind it.
std::unique_ptr<Object> LoadObject(PdfDocument& doc, int32_t number) {
  const int32_t offset = doc.xref.Offset(number);
  // Tokens given back belong to the old position and would otherwise be returned ahead of the
  // object at the new offset. A caller that has to go on reading where it was must save that
  // position first, as OpenStream does for an indirect Length.
  doc.tokens.ClearStack();
  if (!doc.in.SeekSet(offset)) Fail("error reading pdf file");
  return ParseObject(doc.tokens);
}

struct ParseObjects {
  static std::unique_ptr<Object> GetDictionary(PdfDocument& doc, const Object& reference) {
    std::unique_ptr<Object> obj = LoadObject(doc, reference.integer);
    if (!obj) Fail("ParseObjects: GetDictionary: could not load object");
    if (!obj->Is(ObjectKind::Dictionary)) Fail("ParseObjects: GetDictionary: not a dictionary");
    return obj;
  }
};

// A value, or the object a reference names (loaded into holder).
const Object* Resolve(PdfDocument& doc, const Object* value, std::unique_ptr<Object>& holder) {
  // Follows one reference, not a chain: if the loaded object is a reference itself, that is what
  // comes back. The result points into the caller's object or into holder and is valid as long as
  // its owner. Null passes through, so Lookup and Resolve can be nested without checks.
  if (!value || !value->Is(ObjectKind::Reference)) return value;
  holder = LoadObject(doc, value->integer);
  return holder.get();
}

// The decoded data of a stream object: its dictionary was just read, the tokenizer
// stands right behind it.
struct StreamData {
  // Held by pointer so that the string keeps its address when a StreamData is moved. Declared
  // ahead of chain, it is also destroyed after it.
  std::unique_ptr<std::string> data;  // the raw data the chain reads
  std::unique_ptr<FilterInterface> chain;
};

struct Page {
  static void Parse(PdfDocument& doc, const Object& page, const Object* resources) {
    const Object* contents = Lookup(&page, "Contents");
    if (!contents) return;
    std::unique_ptr<Object> loaded;
    if (contents->Is(ObjectKind::Reference)) {
      // From here on contents points into loaded, which therefore lives until the method ends. If
      // the object is a stream, the tokenizer now stands where ParseStream2 needs it.
      loaded = LoadObject(doc, contents->integer);
      contents = loaded.get();
    }
    if (contents->Is(ObjectKind::Array)) {
      // Each stream is decoded and scanned by itself.
      for (const Object& element : contents->items) {
        if (!element.Is(ObjectKind::Reference)) Fail("Page: Parse: direct stream not supported");
        std::unique_ptr<Object> stream = ParseObjects::GetDictionary(doc, element);
        ParseStream2(doc, *stream, resources);
      }
      return;
    }
    if (!contents->Is(ObjectKind::Dictionary)) Fail("Page: Parse: expected stream dictionary");
    ParseStream2(doc, *contents, resources);
  }

  // One content stream; the tokenizer stands right behind its dictionary.
  static void ParseStream2(PdfDocument& doc, const Object& dict, const Object* resources) {
    // The raw data is in memory once this returns, so the font lookup below may load objects and
    // move the tokenizer while the stream is still being decoded.
    StreamData stream = OpenStream(doc, dict);
    std::string text;
    std::map<std::string, std::shared_ptr<const PdfFont>> pageFonts;
    ContentText content(text, [&](const std::string& name) {
      // The result is remembered by name for this stream, null included, so a font selected again
      // and again is resolved from the resources once.
      auto [it, added] = pageFonts.emplace(name, nullptr);
      if (added) it->second = FontOfResources(doc, resources, name);
      return it->second;
    });
    content.Run(*stream.chain);
    // The closing blank keeps the last word of this stream apart from the first of the next.
    // Append follows the complete run, so a stream that fails midway adds nothing.
    if (!text.empty() && text.back() != ' ') text.push_back(' ');
    doc.text.Append(text);
  }

  // Opens the decoder chain of a stream whose dictionary was just read.
  static StreamData OpenStream(PdfDocument& doc, const Object& dict) {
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
      // The length is an object elsewhere in the file. The position behind the dictionary is saved
      // and restored after the load, because the stream keyword is expected there.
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
    StreamData stream;
    stream.data = std::make_unique<std::string>(doc.tokens.GetStreamToken(length).bytes);
    if (doc.tokens.GetToken().kind != TokenKind::EndStream) Fail("Page: ParseStream2: expected endstream");

    std::unique_ptr<FilterInterface> chain = std::make_unique<StreamDataFilter>(*stream.data, &doc.budget);
    const Object* filter = Lookup(&dict, "Filter");
    if (!filter || filter->Is(ObjectKind::Null)) {
      // no filter
    } else if (filter->Is(ObjectKind::Name)) {
      chain = ChainFilter(std::move(chain), filter->bytes);
    } else if (filter->Is(ObjectKind::Array)) {
      // The first filter of the array is applied first.
      for (const Object& name : filter->items) {
        if (!name.Is(ObjectKind::Name)) Fail("Page: ParseStream2: corrupt filter array");
        // Each turn wraps the chain built so far. For [/ASCIIHexDecode /FlateDecode] the Flate
        // filter ends up outermost and pulls its input from the hex filter, which pulls from the
        // raw data.
        chain = ChainFilter(std::move(chain), name.bytes);
      }
    } else {
      Fail("Page: ParseStream2: filter entry not a name nor an array");
    }
    stream.chain = std::move(chain);
    return stream;
  }

  // The font of a resource name: from the document's cache, else loaded. Null when
  // the resources don't name it or the document has loaded too many fonts.
  static std::shared_ptr<const PdfFont> FontOfResources(PdfDocument& doc, const Object* resources,
                                                        const std::string& name) {
    std::unique_ptr<Object> fontsHolder, fontHolder;
    const Object* fonts = Resolve(doc, Lookup(resources, "Font"), fontsHolder);
    const Object* entry = Lookup(fonts, name.c_str());
    if (!entry) return nullptr;
    const int32_t number = entry->Is(ObjectKind::Reference) ? entry->integer : -1;
    if (number >= 0) {
      auto found = doc.fonts.find(number);
      if (found != doc.fonts.end()) return found->second;
    }
    if (doc.fonts.size() >= kMaxFonts) return nullptr;
    const Object* dict = Resolve(doc, entry, fontHolder);
    std::shared_ptr<const PdfFont> font = dict && dict->Is(ObjectKind::Dictionary) ? LoadFont(doc, *dict) : nullptr;
    // A direct font has no object number and gets a negative key made from the cache's size. The
    // size grows with each insertion, so keys do not collide: a direct font stored after three
    // others gets -4. It is not found again under that key but counts towards kMaxFonts. Null is
    // stored for an unusable font too, which saves loading a referenced one again.
    doc.fonts[number >= 0 ? number : -1 - static_cast<int32_t>(doc.fonts.size())] = font;
    return font;
  }

  static std::shared_ptr<const PdfFont> LoadFont(PdfDocument& doc, const Object& dict) {
    auto font = std::make_shared<PdfFont>();
    std::unique_ptr<Object> h1, h2, h3, h4;
    const Object* subtype = Lookup(&dict, "Subtype");
    if (subtype && subtype->Is(ObjectKind::Name) && subtype->bytes == "Type0") {
      font->codeBytes = 2;
      font->missingWidth = 1000;
      // Lookup answers null for a null dictionary, so a missing or malformed descendant font
      // leaves the defaults in place instead of failing.
      const Object* descendants = Resolve(doc, Lookup(&dict, "DescendantFonts"), h1);
      const Object* cid = descendants && descendants->Is(ObjectKind::Array) && !descendants->items.empty()
                              ? Resolve(doc, &descendants->items[0], h2)
                              : nullptr;
      if (const Object* dw = Lookup(cid, "DW"); dw && dw->Is(ObjectKind::Integer)) font->missingWidth = dw->integer;
      const Object* w = Resolve(doc, Lookup(cid, "W"), h3);
      if (w && w->Is(ObjectKind::Array)) ReadCidWidths(*w, *font);
      // PdfFont::Width searches the ranges by bisection and needs them ordered by first code. The
      // sort is stable so that of two ranges with the same start the one written later stays last,
      // which is the one the search picks.
      std::stable_sort(font->cidWidths.begin(), font->cidWidths.end(),
                       [](const auto& a, const auto& b) { return a.first.first < b.first.first; });
    } else {
      if (const Object* first = Lookup(&dict, "FirstChar"); first && first->Is(ObjectKind::Integer))
        font->firstChar = first->integer;
      const Object* widths = Resolve(doc, Lookup(&dict, "Widths"), h1);
      // The first width belongs to firstChar and the others follow code by code. An entry that is
      // no number counts as 0 rather than being left out, which would shift the rest.
      if (widths && widths->Is(ObjectKind::Array))
        for (const Object& w : widths->items) font->widths.push_back(NumberOf(w));
      const Object* encoding = Resolve(doc, Lookup(&dict, "Encoding"), h2);
      std::string base;
      const Object* differences = nullptr;
      if (encoding && encoding->Is(ObjectKind::Name)) {
        base = encoding->bytes;
      } else if (encoding && encoding->Is(ObjectKind::Dictionary)) {
        const Object* b = Lookup(encoding, "BaseEncoding");
        base = b && b->Is(ObjectKind::Name) ? b->bytes : std::string("StandardEncoding");
        differences = Resolve(doc, Lookup(encoding, "Differences"), h3);
      }
      if (encoding) {
        font->encoded = true;
        font->simple.resize(256);
        for (int c = 0; c < 256; ++c) font->simple[c] = BaseEncodingText(base, c);
        if (differences && differences->Is(ObjectKind::Array)) {
          int code = 0;
          for (const Object& item : differences->items) {
            if (item.Is(ObjectKind::Integer)) {
              // A number sets the code and each name after it takes the next one: [65 /A /B 97
              // /adieresis] fills 65, 66 and 97. Once the code leaves 0 to 255, names are ignored
              // until another number brings it back.
              code = item.integer;
            } else if (item.Is(ObjectKind::Name) && code >= 0 && code < 256) {
              const std::string text = GlyphNameText(item.bytes);
              font->simple[code++] = text.empty() ? std::string("?") : text;
            }
          }
        }
      }
    }
    const Object* toUnicode = Lookup(&dict, "ToUnicode");
    if (toUnicode && toUnicode->Is(ObjectKind::Reference)) {
      std::unique_ptr<Object> streamDict = LoadObject(doc, toUnicode->integer);
      if (streamDict && streamDict->Is(ObjectKind::Dictionary)) {
        StreamData stream = OpenStream(doc, *streamDict);
        std::string cmap;
        // The map is decoded whole because ReadToUnicode works on a string.
        for (int c = stream.chain->GetChar(); c >= 0; c = stream.chain->GetChar()) cmap.push_back(static_cast<char>(c));
        ReadToUnicode(cmap, *font);
      }
    }
    return font;
  }

  static double NumberOf(const Object& o) {
    return o.Is(ObjectKind::Integer) ? o.integer : o.Is(ObjectKind::Real) ? o.real : 0;
  }

  // The W array of a CID font: "c [w1 w2 ...]" and "first last w".
  static void ReadCidWidths(const Object& w, PdfFont& font) {
    const auto& items = w.items;
    // For [10 [500 600] 20 25 700] the first round stores code 10 with 500 and code 11 with 600
    // and steps i to 2; the second stores the range 20 to 25 with 700 and steps i to 5. A
    // malformed entry ends the loop and keeps what was read.
    for (size_t i = 0; i + 1 < items.size() && font.cidWidths.size() < (1u << 16);) {
      if (!items[i].Is(ObjectKind::Integer)) break;
      const uint32_t first = static_cast<uint32_t>(items[i].integer);
      if (items[i + 1].Is(ObjectKind::Array)) {
        uint32_t code = first;
        for (const Object& v : items[i + 1].items) {
          font.cidWidths.push_back({{code, code}, NumberOf(v)});
          ++code;
        }
        i += 2;
      } else if (i + 2 < items.size()) {
        font.cidWidths.push_back({{first, static_cast<uint32_t>(NumberOf(items[i + 1]))}, NumberOf(items[i + 2])});
        i += 3;
      } else {
        break;
      }
    }
  }
};

struct PageNode {
  static bool IsPage(const Object& node) {
    const Object* type = Lookup(&node, "Type");
    if (!type) Fail("PageNode: IsPage: no type entry in dictionary");
    if (!type->Is(ObjectKind::Name)) Fail("PageNode: IsPage: type entry is not of type name");
    // Any other type name makes the node an inner one, for which Parse then demands a Kids array.
    return type->bytes == "Page";
  }

  // Walks the tree below a node depth first, children in array order. Each node is
  // read once: a node met again (a loop, or a subtree hung in twice) ends the
  // extraction. The walk keeps its own stack, so deep trees need no deep recursion.
  static void Parse(PdfDocument& doc, const Object& reference) {
    struct Frame {
      std::unique_ptr<Object> node;
      // Points into *node, which stays where it is on the heap when a growing stack moves its
      // frames.
      const Object* kids;
      size_t next;
    };
    std::vector<Frame> stack;
    auto enter = [&](const Object& ref) {
      // The number is entered before the node is loaded, so a node listing itself among its kids
      // is caught at its second visit.
      if (!doc.pageNodes.insert(ref.integer).second) Fail("PageNode: Parse: page tree node read twice");
      std::unique_ptr<Object> node = ParseObjects::GetDictionary(doc, ref);
      if (IsPage(*node)) {
        // the page's resources, else the nearest ancestor's
        const Object* resources = Lookup(node.get(), "Resources");
        // The stack holds exactly the ancestors of this page, the parent on top, so searching
        // downwards finds the nearest one with resources.
        for (size_t k = stack.size(); !resources && k-- > 0;) resources = Lookup(stack[k].node.get(), "Resources");
        std::unique_ptr<Object> holder;
        resources = Resolve(doc, resources, holder);
        Page::Parse(doc, *node, resources);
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
      // The index is advanced before enter runs, because enter may push a frame and leave top
      // dangling. The kid itself lives in the node's own array and stays valid.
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
  // The destructor sets the mark on every way out, failures included. Without it NextPdfChar would
  // extract a broken document again for each character.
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
    // bad_alloc derives from std::exception, so its handler has to stand ahead of the general one.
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
  // Unlike a later failure, a file that cannot be opened leaves the buffer not marked as read.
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
  // The result is ignored on purpose of serving partial text: after a failure the characters
  // gathered before it are still handed out. Once the buffer is marked as read, in is no longer
  // touched.
  if (!text.WasRead()) ExtractPdfText(text, in);
  const int c = text.Next();
  if (c < 0) return 0;
  if (c >= 1 && c <= 31) return '?';
  return c;
}

}  // namespace zendex::pdf
