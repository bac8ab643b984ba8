#include "kelmirshare/interchange/QuotedPrintable.h"

#include "platform/text/Codec.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Columns after which a soft line break is written, and from which blanks are encoded
// (so that no blank ever ends a line).
const int kBreakColumn = 65;
const int kBlankColumn = 64;

}  // namespace

bool EncodeQuotedPrintable(const BYTE* in, int count, BYTE* out, int* outCount, int flags) {
  if (!in || !out || !outCount) return false;
  int written = 0, column = 0;
  auto softBreak = [&] {
    out[written++] = '=';
    out[written++] = '\r';
    out[written++] = '\n';
    column = 0;
  };
  for (int i = 0; i < count; ++i) {
    BYTE c = in[i];
    if (column == 0 && c == '.' && (flags & qpDoubleLeadingDot)) {
      out[written++] = '.';
      out[written++] = '.';
      column = 2;
    } else if ((c >= 33 && c <= 60) || (c >= 62 && c <= 126) ||
               ((c == ' ' || c == '\t') && column < kBlankColumn)) {
      out[written++] = c;
      ++column;
    } else {
      out[written++] = '=';
      out[written++] = static_cast<BYTE>(kHexDigits[c >> 4]);
      out[written++] = static_cast<BYTE>(kHexDigits[c & 0x0F]);
      column += 3;
    }
    if (!(flags & qpNoSoftBreaks) && column >= kBreakColumn) softBreak();
  }
  if (flags & qpFinalSoftBreak) softBreak();
  *outCount = written;
  return true;
}

bool DecodeQuotedPrintable(const BYTE* in, int count, BYTE* out, int* outCount, int flags) {
  if (!in || !out || !outCount) return false;
  int written = 0;
  bool lineStart = true;
  for (int i = 0; i < count; ++i) {
    BYTE c = in[i];
    if (c == '=') {
      int high = i + 1 < count ? kel::HexDigitValue(in[i + 1]) : -1;
      int low = i + 2 < count ? kel::HexDigitValue(in[i + 2]) : -1;
      if (high >= 0 && low >= 0) {
        out[written++] = static_cast<BYTE>(high << 4 | low);
        i += 2;
        lineStart = false;
        continue;
      }
      if (i + 1 < count && (in[i + 1] == '\r' || in[i + 1] == '\n')) {
        // Soft line break: "=" CR LF, or "=" with a lone LF or CR.
        i += in[i + 1] == '\r' && i + 2 < count && in[i + 2] == '\n' ? 2 : 1;
        lineStart = true;
        continue;
      }
      // A malformed "=" stands for itself.
      out[written++] = c;
      lineStart = false;
    } else if (c == '\r' || c == '\n') {
      lineStart = true;
    } else if (c == '.' && lineStart && (flags & qpDoubleLeadingDot)) {
      lineStart = false;
    } else {
      out[written++] = c;
      lineStart = false;
    }
  }
  out[written] = 0;
  *outCount = written;
  return true;
}

std::string EncodeQuotedPrintable(std::string_view in, int flags) {
  // Three bytes per input byte, three per soft break (at most one per 22 input bytes,
  // since a break needs 65 columns and a byte adds at most 3) and three for a final one.
  std::string out(in.size() * 3 + (in.size() / 21 + 2) * 3, '\0');
  int written = 0;
  EncodeQuotedPrintable(reinterpret_cast<const BYTE*>(in.data()), static_cast<int>(in.size()),
                        reinterpret_cast<BYTE*>(out.data()), &written, flags);
  out.resize(written);
  return out;
}

std::string DecodeQuotedPrintable(std::string_view in, int flags) {
  std::string out(in.size() + 1, '\0');
  int written = 0;
  DecodeQuotedPrintable(reinterpret_cast<const BYTE*>(in.data()), static_cast<int>(in.size()),
                        reinterpret_cast<BYTE*>(out.data()), &written, flags);
  out.resize(written);
  return out;
}
