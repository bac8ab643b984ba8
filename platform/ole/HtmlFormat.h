// The platform's HTML clipboard format (registered as "HTML Format"): a header of
// "Key:value" lines giving byte offsets into the block, then an HTML document whose
// copied part (the fragment) lies between <!--StartFragment--> and <!--EndFragment-->,
// all in UTF-8:
//
//   Version:0.9
//   StartHTML:0000000105
//   EndHTML:0000000199
//   StartFragment:0000000141
//   EndFragment:0000000163
//   <html><body>
//   <!--StartFragment-->...<!--EndFragment-->
//   </body>
//   </html>
//
// Blocks come from other programs, whose offsets are not always right: they are read
// only inside the block.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kel::ole {

inline constexpr char16_t kHtmlFormatName[] = u"HTML Format";

// A block (ending in a zero) of HTML text: a whole document's body becomes the
// fragment, other text is wrapped in a document of its own.
std::string MakeHtmlFormat(std::string_view html);
// The fragment of a block: by its header's offsets when they lie inside the block and
// in order, else between the fragment comments; none when the block has neither.
std::optional<std::string> ReadHtmlFormat(std::string_view block);

}  // namespace kel::ole
