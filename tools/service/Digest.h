#pragma once
// MD5 digests and random tokens for the reference update service (OpenSSL).
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/Md5.h"

namespace kr7314svc {

using Md5Digest = kr7314::Md5Digest;

// No value when the file cannot be opened or read to its end.
std::optional<Md5Digest> Md5OfFile(const std::filesystem::path& file);
Md5Digest Md5OfBytes(std::string_view bytes);

// Lower-case hex of `byteCount` bytes from the OpenSSL generator; no value
// when the generator fails (then nothing guessable must be used instead).
std::optional<std::string> RandomHex(std::size_t byteCount);

// Comparison whose time does not depend on where the texts first differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

std::string ToHex(const std::uint8_t* bytes, std::size_t count);

}  // namespace kr7314svc
