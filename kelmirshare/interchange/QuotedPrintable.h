// Quoted-printable transfer encoding (RFC 2045) of byte texts, as vCard values use it.
// Both functions work on bytes; callers convert wide text to bytes (ANSI or UTF-8)
// before encoding and back after decoding.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/WinTypes.h"

// Encoding flags.
enum QuotedPrintableFlags {
  qpDoubleLeadingDot = 1,  // encode: a "." that starts a line is written twice
                           // decode: a "." that starts a line is dropped
  qpFinalSoftBreak = 2,    // encode: end the output with a soft line break
  qpNoSoftBreaks = 4,      // encode: never break lines (the value stays on one line)
};

// Encodes count bytes into out and stores the number of bytes written in *outCount
// (no terminator is written). out must hold three bytes per input byte plus three per
// soft line break (one every 65 output columns) and three for the final one. False
// when in, out or outCount is null.
//
// Bytes 33-60 and 62-126 are written as they are; blanks and tabs as they are while
// the line holds fewer than 64 characters; everything else (=, CR, LF, controls, 127
// and bytes from 128) as "=" and two upper-case hexadecimal digits. Unless
// qpNoSoftBreaks is set, a soft line break ("=" CR LF) follows once a line has reached
// 65 columns.
bool EncodeQuotedPrintable(const BYTE* in, int count, BYTE* out, int* outCount, int flags);

// Decodes count bytes into out and stores the number of decoded bytes in *outCount;
// a zero byte, not counted, follows them, so out must hold count + 1 bytes. False only
// when in, out or outCount is null.
//
// "=" and two hexadecimal digits give one byte; "=" followed by CR LF, LF or CR is a
// soft line break and gives nothing; bare CRs and LFs are dropped. An "=" that starts
// none of these (followed by another character, or the last byte) is kept as it is.
bool DecodeQuotedPrintable(const BYTE* in, int count, BYTE* out, int* outCount, int flags);

// The same over byte strings.
std::string EncodeQuotedPrintable(std::string_view in, int flags);
std::string DecodeQuotedPrintable(std::string_view in, int flags = 0);
