#pragma once
// SHA-256 digests (lower-case hexadecimal), over OpenSSL's libcrypto.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velto::support {

std::array<uint8_t, 32> sha256(std::string_view data);
std::string sha256_hex(std::string_view data);

// A digest fed in pieces, for inputs that would otherwise have to be joined first.
class Sha256 {
 public:
  Sha256();  // throws std::bad_alloc when OpenSSL cannot allocate its context
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view data);
  // The digest of everything fed so far, as 64 lower-case hexadecimal digits; ends the digest.
  std::string hex_digest();

 private:
  void* ctx_;  // EVP_MD_CTX
};

}  // namespace velto::support
