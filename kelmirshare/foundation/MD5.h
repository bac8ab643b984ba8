// MD5 digests (RFC 1321) of buffers and files, and the system's letter form of
// digests: each byte as two letters, 'a' plus its high four bits then 'a' plus its
// low four bits (0x00 -> "aa", 0xFF -> "pp", 0x3C -> "dm").
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

// The context of the RFC 1321 interface.
struct MD5_CTX {
  uint32_t state[4];      // A, B, C, D
  uint32_t count[2];      // number of bits, low word first
  unsigned char buffer[64];
};

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const unsigned char* input, size_t length);
// Writes the 16-byte digest and clears the whole context.
void MD5Final(unsigned char digest[16], MD5_CTX* context);

// The digest of a buffer.
void md5(const void* data, size_t length, unsigned char digest[16]);

class CMD5 {
 public:
  CMD5();

  void Update(const void* data, size_t length);
  // Finalises the digest and returns its 16 bytes (followed by a zero byte). Use it
  // once per digest: finalising clears the context.
  operator const unsigned char*();  // NOLINT(google-explicit-constructor)

  // The identity (letter form of the digest) of a whole open file, read from its
  // start up to the size it has when the reading starts; empty when a read fails.
  static CString CalcMD5Identity(int fd);
  // The identity of a file by path: opened for reading and read-locked for the
  // time of the reading (a lock that fails does not stop it); empty when the file
  // does not open or a read fails.
  static CString CalcMD5Identity(const char16_t* path);
  // The identity of length bytes of an open file from offset on; empty when a read
  // fails or the file ends early.
  static CString CalcMD5Identity(int fd, int64_t offset, int64_t length);

  // Document files travel in chunks of this many bytes, each with its own identity.
  static constexpr int64_t kChunkSize = 262144;
  // The number of chunks of a file of that size (a partial last one counts).
  static int64_t ChunkCount(int64_t fileSize);
  // The identity of every chunk of an open file in order; a chunk that cannot be
  // read gets an empty text. An empty file has none.
  static std::vector<CString> CalcChunkIdentities(int fd);
  // The identity of a whole open file (as CalcMD5Identity) and of each of its chunks
  // (as CalcChunkIdentities) from one reading of it; when a read fails the identity
  // is empty, and so is the text of every chunk from the failing one on.
  static CString CalcIdentities(int fd, std::vector<CString>* chunks);
  // The same of bytes in memory. The whole digest is made on a second thread while
  // this one digests the chunks (two independent passes over the same bytes).
  static CString CalcIdentities(const void* data, size_t size, std::vector<CString>* chunks);
  // The identity of a chunk in memory and, in the same pass, the chunk added to a
  // running digest of the whole.
  static CString DigestChunkInto(const void* data, size_t size, MD5_CTX* whole);

 private:
  MD5_CTX m_context;
  unsigned char m_digest[17];  // the digest and a terminating zero
};

// The letter form of count bytes.
CString BinaryToString(const BYTE* data, int count);
// The bytes of a letter text: byte i is 16 times the value of letter 2i plus the
// value of letter 2i+1 (a letter's value is its distance from 'a'). Stops at the
// text's end, leaving the remaining bytes untouched.
void StringToBinary(const char* text, BYTE* out, int count);
// The stored form of an account password: the letter form of the MD5 digest of its
// ANSI (Windows-1252) text, one byte per character; always 32 letters.
CString PasswordToString(const char16_t* password);
