// Sha256 natively, over libcrypto's EVP interface.
#include <openssl/evp.h>

#include <algorithm>

#include "Sha256.h"

namespace {

// libcrypto's SHA-256, fetched once for the process: each fetch takes a lock
// that every thread shares, and the first fills the library's tables, so
// that workers starting at once would each wait on the others.
const EVP_MD *Method() {
  static EVP_MD *const method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return method;
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX *context = nullptr;
  bool ok = false;  // no call of the library has failed since the start

  void Start() {
    ok = context && Method() && EVP_DigestInit_ex2(context, Method(), nullptr) == 1;
  }
};

Sha256::Sha256() : state_(new State) {
  state_->context = EVP_MD_CTX_new();
  state_->Start();
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(state_->context);
  delete state_;
}

bool Sha256::Update(const void *data, size_t size) {
  // One failure sticks: no later bytes are hashed until Hex starts afresh.
  state_->ok = state_->ok && EVP_DigestUpdate(state_->context, data, size) == 1;
  return state_->ok;
}

bool Sha256::Digest(unsigned char *digest) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  const bool done = state_->ok && EVP_DigestFinal_ex(state_->context, out, &n) == 1 && n == 32;
  state_->Start();
  if (done) std::copy(out, out + 32, digest);
  return done;
}
