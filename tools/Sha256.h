// SHA-256 from the platform's own library, never one of our own, as the
// digests go into manifests that other tools check: OpenSSL's libcrypto
// natively (Sha256Posix.cpp), CNG's bcrypt.dll on Windows
// (Sha256Windows.cpp).
#ifndef LOBFETCH_SHA256_H
#define LOBFETCH_SHA256_H

#include <cstddef>
#include <string>

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256 &) = delete;
  Sha256 &operator=(const Sha256 &) = delete;

  // Adds `size` bytes. False when the library failed (then Hex is empty).
  bool Update(const void *data, size_t size);
  // The digest of everything added, its 32 bytes into `digest`, and a
  // fresh start. False when the library failed.
  bool Digest(unsigned char *digest);
  // The same in lower-case hex; empty when the library failed.
  std::string Hex();

  // The digest of one text.
  static std::string Of(const std::string &text);

 private:
  struct State;  // the library's own, per platform
  State *state_;
};

// The 32 bytes of a digest in lower-case hex.
std::string HexDigest(const unsigned char *digest);

#endif  // LOBFETCH_SHA256_H
