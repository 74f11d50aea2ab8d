// Sha256 natively, over libcrypto's EVP interface.
#include <openssl/evp.h>

#include <algorithm>

#include "Sha256.h"

struct Sha256::State {
  EVP_MD_CTX *context = nullptr;
  bool ok = false;  // no call of the library has failed since the start

  void Start() {
    ok = context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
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
