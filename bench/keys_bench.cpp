// Key agreement and key derivation. The agreement benchmark does one side's work of a log-in
// (new key pair, PEM export, parsing the peer's PEM, shared secret), so it bounds log-ins per
// second per core; the bare EVP loop does the same OpenSSL calls without TECDH, in the same run.
// Both also run on 8 threads: OpenSSL's PEM decoder takes a lock, which TECDH avoids.

#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/storage/crypto/ecdh.h"
#include "core/storage/crypto/key_derivation.h"

namespace {

const std::string& PeerPem() {
  static const std::string pem = [] {
    kx::TECDH peer;
    peer.Initialize();
    return peer.GetPublicKey();
  }();
  return pem;
}

void BM_TECDH_KeyPairPemAndSecret(benchmark::State& state) {
  const std::string& peer_pem = PeerPem();
  for (auto _ : state) {
    kx::TECDH side;
    side.Initialize();
    std::string pem = side.GetPublicKey();
    side.SetPeerKey(peer_pem);
    kx::SecureString secret = side.GetCommonSecret();
    benchmark::DoNotOptimize(pem);
    benchmark::DoNotOptimize(secret);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TECDH_KeyPairPemAndSecret)->Threads(1)->Threads(8)->UseRealTime();

// The same operations straight on EVP, checked only enough to stop on failure.
void BM_EVP_Bare_KeyPairPemAndSecret(benchmark::State& state) {
  const std::string& peer_pem = PeerPem();
  auto need = [&](bool ok) {
    if (!ok) std::abort();
  };
  for (auto _ : state) {
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
    need(pctx && EVP_PKEY_paramgen_init(pctx) == 1 &&
         EVP_PKEY_CTX_set_ec_paramgen_curve_nid(pctx, kx::kDefaultECDHNID) == 1);
    EVP_PKEY* params = nullptr;
    need(EVP_PKEY_paramgen(pctx, &params) == 1);
    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new(params, nullptr);
    EVP_PKEY* key = nullptr;
    need(kctx && EVP_PKEY_keygen_init(kctx) == 1 && EVP_PKEY_keygen(kctx, &key) == 1);

    BIO* out = BIO_new(BIO_s_mem());
    need(PEM_write_bio_PUBKEY(out, key) == 1);
    char* pem_data = nullptr;
    const long pem_len = BIO_get_mem_data(out, &pem_data);
    benchmark::DoNotOptimize(pem_data);
    benchmark::DoNotOptimize(pem_len);

    BIO* in = BIO_new_mem_buf(peer_pem.data(), static_cast<int>(peer_pem.size()));
    EVP_PKEY* peer = PEM_read_bio_PUBKEY(in, nullptr, nullptr, nullptr);
    EVP_PKEY_CTX* dctx = EVP_PKEY_CTX_new(key, nullptr);
    std::size_t len = 0;
    need(peer && dctx && EVP_PKEY_derive_init(dctx) == 1 && EVP_PKEY_derive_set_peer(dctx, peer) == 1 &&
         EVP_PKEY_derive(dctx, nullptr, &len) == 1);
    std::vector<unsigned char> secret(len);
    need(EVP_PKEY_derive(dctx, secret.data(), &len) == 1);
    benchmark::DoNotOptimize(secret.data());

    EVP_PKEY_CTX_free(dctx);
    EVP_PKEY_free(peer);
    BIO_free_all(in);
    BIO_free_all(out);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(kctx);
    EVP_PKEY_free(params);
    EVP_PKEY_CTX_free(pctx);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EVP_Bare_KeyPairPemAndSecret)->Threads(1)->Threads(8)->UseRealTime();

void BM_LegacyHash_42Bytes(benchmark::State& state) {
  // The size of a transport secret on the default curve.
  const std::string secret(42, 'A');
  kx::TKey256 key{};
  for (auto _ : state) {
    kx::LegacyHash(key.data(), key.size(), secret.data(), secret.size());
    benchmark::DoNotOptimize(key);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(secret.size()));
}
BENCHMARK(BM_LegacyHash_42Bytes);

void BM_DeriveKeyPBKDF2_4096x32(benchmark::State& state) {
  kx::TKey256 key{};
  for (auto _ : state) {
    kx::DeriveKeyPBKDF2(key.data(), key.size(), "correct horse battery staple",
                        "0E5C7A4B-7F1D-4F0B-9E1A-2C3D4E5F6A7B", 4096);
    benchmark::DoNotOptimize(key);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeriveKeyPBKDF2_4096x32);

}  // namespace
