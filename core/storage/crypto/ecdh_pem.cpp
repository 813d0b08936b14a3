#include "core/storage/crypto/ecdh.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "core/base/base64.h"
#include "core/base/wipe.h"

namespace kx {

struct TECDHCurveForm {
  std::string group_name;   // OpenSSL's name of the curve
  std::vector<Byte> prefix;  // the DER before the point
  std::size_t point_size = 0;
};

namespace {

using CurveForm = TECDHCurveForm;

struct PemPkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PemPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PemPkeyCtxDeleter>;

struct PemBioDeleter {
  void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using PemBioPtr = std::unique_ptr<BIO, PemBioDeleter>;

// OpenSSL's PEM of key; empty when it cannot make one.
std::string OpenSSLPem(EVP_PKEY* key) {
  PemBioPtr bio(BIO_new(BIO_s_mem()));
  char* data = nullptr;
  if (bio == nullptr || PEM_write_bio_PUBKEY(bio.get(), key) != 1) {
    ERR_clear_error();
    return {};
  }
  const long size = BIO_get_mem_data(bio.get(), &data);
  if (size <= 0 || data == nullptr) return {};
  return std::string(data, static_cast<std::size_t>(size));
}

constexpr std::string_view kPemBegin = "-----BEGIN PUBLIC KEY-----\n";
constexpr std::string_view kPemEnd = "-----END PUBLIC KEY-----\n";
constexpr std::size_t kPemLine = 64;
constexpr Byte kUncompressedPoint = 0x04;

// OpenSSL's PEM layout: the Base64 of the DER in lines of 64 characters, each ended by "\n".
std::string PemOfDer(std::span<const Byte> der) {
  const std::string base64 = Base64Encode(der);
  std::string pem;
  pem.reserve(kPemBegin.size() + base64.size() + base64.size() / kPemLine + 1 + kPemEnd.size());
  pem += kPemBegin;
  for (std::size_t at = 0; at < base64.size(); at += kPemLine) {
    pem.append(base64, at, kPemLine);
    pem += '\n';
  }
  pem += kPemEnd;
  return pem;
}

// The encoded point of a key; empty when OpenSSL gives none.
std::vector<Byte> PublicPoint(EVP_PKEY* key) {
  std::array<Byte, 256> point{};
  std::size_t size = 0;
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &size) != 1) {
    ERR_clear_error();
    return {};
  }
  return std::vector<Byte>(point.begin(), point.begin() + static_cast<std::ptrdiff_t>(size));
}

// The form of key's curve, taken from OpenSSL's own PEM of key; nullptr when that PEM is not
// exactly prefix and point in the layout above.
std::shared_ptr<const CurveForm> LearnForm(EVP_PKEY* key) try {
  std::array<char, 80> group{};
  std::size_t group_size = 0;
  if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group.data(), group.size(), &group_size) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  const std::vector<Byte> point = PublicPoint(key);
  if (point.empty() || point[0] != kUncompressedPoint) return nullptr;
  const std::string pem = OpenSSLPem(key);
  if (!pem.starts_with(kPemBegin) || !pem.ends_with(kPemEnd)) return nullptr;
  std::string base64 = pem.substr(kPemBegin.size(), pem.size() - kPemBegin.size() - kPemEnd.size());
  std::erase(base64, '\n');
  SecureBytes der;
  try {
    der = Base64Decode(base64);
  } catch (const Exception&) {
    return nullptr;
  }
  if (der.size() <= point.size()) return nullptr;
  const auto point_at = der.end() - static_cast<std::ptrdiff_t>(point.size());
  if (!std::equal(point.begin(), point.end(), point_at)) return nullptr;
  if (PemOfDer(der) != pem) return nullptr;
  auto form = std::make_shared<CurveForm>();
  form->group_name.assign(group.data(), group_size);
  form->prefix.assign(der.begin(), point_at);
  form->point_size = point.size();
  return form;
} catch (const Exception&) {
  return nullptr;
}

}  // namespace

std::string PemFromCurvePoint(const TECDHCurveForm& form, EVP_PKEY* key) {
  const std::vector<Byte> point = PublicPoint(key);
  if (point.size() != form.point_size || point[0] != kUncompressedPoint) return OpenSSLPem(key);
  std::vector<Byte> der = form.prefix;
  der.insert(der.end(), point.begin(), point.end());
  return PemOfDer(der);
}

EvpPkeyPtr PeerKeyFromCurvePem(std::string_view pem, const TECDHCurveForm& form) {
  const std::size_t der_size = form.prefix.size() + form.point_size;
  const std::size_t base64_size = (der_size + 2) / 3 * 4;
  const std::size_t lines = (base64_size + kPemLine - 1) / kPemLine;
  if (pem.size() != kPemBegin.size() + base64_size + lines + kPemEnd.size() || !pem.starts_with(kPemBegin) ||
      !pem.ends_with(kPemEnd)) {
    return nullptr;
  }
  std::string base64(pem.substr(kPemBegin.size(), pem.size() - kPemBegin.size() - kPemEnd.size()));
  std::erase(base64, '\n');
  if (base64.size() != base64_size) return nullptr;
  SecureBytes der;
  try {
    der = Base64Decode(base64);
  } catch (const Exception&) {
    return nullptr;
  }
  // The whole prefix (algorithm, curve, bit-string length), then a point of the curve's length in
  // the uncompressed form; and the text exactly as OpenSSL writes that DER.
  if (der.size() != der_size || !std::equal(form.prefix.begin(), form.prefix.end(), der.begin()) ||
      der[form.prefix.size()] != kUncompressedPoint || PemOfDer(der) != pem) {
    return nullptr;
  }
  std::span<Byte> point(der.data() + form.prefix.size(), form.point_size);
  std::string group = form.group_name;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group.data(), 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
      OSSL_PARAM_construct_end()};
  PemPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  // The import refuses a point that is not on the curve.
  if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1) {
    EVP_PKEY_free(raw);
    ERR_clear_error();
    return nullptr;
  }
  return EvpPkeyPtr(raw);
}

namespace {

// Learnt forms by curve; a curve whose form could not be learnt keeps nullptr.
class CurveForms {
public:
  std::shared_ptr<const CurveForm> Find(int nid, bool& known) {
    const std::lock_guard lock(mutex_);
    const auto it = forms_.find(nid);
    known = it != forms_.end();
    return known ? it->second : nullptr;
  }
  void Add(int nid, std::shared_ptr<const CurveForm> form) {
    const std::lock_guard lock(mutex_);
    forms_.try_emplace(nid, std::move(form));
  }

private:
  std::mutex mutex_;
  std::map<int, std::shared_ptr<const CurveForm>> forms_;
};

CurveForms& Forms() {
  static CurveForms forms;
  return forms;
}

}  // namespace

std::shared_ptr<const TECDHCurveForm> LearnCurveForm(int nid, EVP_PKEY* key) {
  bool known = false;
  if (auto form = Forms().Find(nid, known); known) return form;
  Forms().Add(nid, LearnForm(key));
  return Forms().Find(nid, known);
}

std::shared_ptr<const TECDHCurveForm> FindCurveForm(int nid) {
  bool known = false;
  return Forms().Find(nid, known);
}

}  // namespace kx
