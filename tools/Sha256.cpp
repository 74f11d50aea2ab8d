// What Sha256 does the same way on every platform.
#include "Sha256.h"

#include "Text.h"

std::string HexDigest(const unsigned char *digest) {
  std::string hex;
  for (size_t i = 0; i < 32; ++i) {
    // The high half comes first, so the byte 0x0A gives "0a" and a digest is 64 characters.
    hex += HexDigit(digest[i] >> 4, HexCase::Lower);
    hex += HexDigit(digest[i] & 15, HexCase::Lower);
  }
  return hex;
}

std::string Sha256::Hex() {
  unsigned char digest[32];
  // Digest also starts afresh, so a second Hex in a row covers no bytes.
  return Digest(digest) ? HexDigest(digest) : std::string();
}

std::string Sha256::Of(const std::string &text) {
  Sha256 hash;
  hash.Update(text.data(), text.size());
  return hash.Hex();
}
