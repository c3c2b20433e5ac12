#include "VerifiedLogins.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace kr7314svc {

std::unique_ptr<VerifiedLogins> VerifiedLogins::Make(std::size_t capacity) {
  std::string key(32, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1) return nullptr;
  return std::unique_ptr<VerifiedLogins>(new VerifiedLogins(std::move(key), capacity));
}

VerifiedLogins::VerifiedLogins(std::string key, std::size_t capacity) : key_(std::move(key)), capacity_(capacity) {}

std::string VerifiedLogins::Tag(const std::string& serial, std::string_view record, std::string_view password) const {
  // Lengths first: no two (serial, record, password) give the same input.
  std::string input;
  for (std::string_view part : {std::string_view(serial), record, password}) {
    input += std::to_string(part.size()) + ":";
    input.append(part);
  }
  unsigned char tag[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool made = HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
                         reinterpret_cast<const unsigned char*>(input.data()), input.size(), tag, &length) != nullptr;
  OPENSSL_cleanse(input.data(), input.size());
  return made ? std::string(reinterpret_cast<const char*>(tag), length) : std::string();
}

bool VerifiedLogins::Knows(const std::string& serial, std::string_view record, std::string_view password) {
  const std::string tag = Tag(serial, record, password);
  if (tag.empty()) return false;
  std::lock_guard lock(mutex_);
  const auto found = tags_.find(serial);
  return found != tags_.end() && found->second.size() == tag.size() &&
         CRYPTO_memcmp(found->second.data(), tag.data(), tag.size()) == 0;
}

void VerifiedLogins::Remember(const std::string& serial, std::string_view record, std::string_view password) {
  std::string tag = Tag(serial, record, password);
  if (tag.empty() || capacity_ == 0) return;
  std::lock_guard lock(mutex_);
  if (tags_.size() >= capacity_ && !tags_.contains(serial)) tags_.erase(tags_.begin());
  tags_[serial] = std::move(tag);
}

std::size_t VerifiedLogins::Size() {
  std::lock_guard lock(mutex_);
  return tags_.size();
}

}  // namespace kr7314svc
