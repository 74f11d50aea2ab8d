// Sha256 on Windows, over CNG (bcrypt.dll).
#include <windows.h>
#include <bcrypt.h>

#include "Sha256.h"

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;  // no call of the library has failed since the start

  void Start() {
    // A finished hash takes no more data, so each start destroys the old one and creates another
    // from the same algorithm handle.
    if (hash) BCryptDestroyHash(hash);
    hash = nullptr;
    ok = algorithm && BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
    if (!ok) hash = nullptr;
  }
};

Sha256::Sha256() : state_(new State) {
  if (BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
    state_->algorithm = nullptr;
  state_->Start();
}

Sha256::~Sha256() {
  if (state_->hash) BCryptDestroyHash(state_->hash);
  if (state_->algorithm) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
  delete state_;
}

bool Sha256::Update(const void *data, size_t size) {
  const unsigned char *at = static_cast<const unsigned char *>(data);
  // A failure ends the loop, and ok then stays false until Digest starts afresh. Without one,
  // 0x90000000 bytes go in three calls, the last of 0x10000000.
  while (state_->ok && size) {
    // BCryptHashData takes a 32-bit count.
    const ULONG n = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    state_->ok = BCryptHashData(state_->hash, const_cast<PUCHAR>(at), n, 0) == 0;
    at += n;
    size -= n;
  }
  return state_->ok;
}

bool Sha256::Digest(unsigned char *digest) {
  const bool done = state_->ok && BCryptFinishHash(state_->hash, digest, 32, 0) == 0;
  // Done after a failure too, so that one bad digest does not spoil the next.
  state_->Start();
  return done;
}
