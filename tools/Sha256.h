// SHA-256 from the platform's own library: OpenSSL's libcrypto natively,
// CNG (bcrypt) on Windows.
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
  // The digest of everything added, in lower-case hex, and a fresh start.
  std::string Hex();

  // The digest of one text.
  static std::string Of(const std::string &text);

 private:
  void Start();
  void *state_ = nullptr;  // the library's context or hash handle
  void *extra_ = nullptr;  // Windows: the algorithm provider
  bool ok_ = false;
};

#endif  // LOBFETCH_SHA256_H
