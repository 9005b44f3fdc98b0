#pragma once
// SHA-256 digests (lower-case hexadecimal), over OpenSSL's libcrypto.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velto::support {

std::array<uint8_t, 32> sha256(std::string_view data);
std::string sha256_hex(std::string_view data);

}  // namespace velto::support
