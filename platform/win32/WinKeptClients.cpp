#include "platform/KeptClients.h"

#include <utility>

namespace kr7314 {

// The Windows client lives in the card's root and is exchanged there: it
// keeps nothing apart and starts nothing kept.
bool KeepsNewClientsApart() { return false; }

std::optional<std::filesystem::path> KeptClientsFolder() { return std::nullopt; }

void RemoveKeptClientLeftovers(const std::filesystem::path&) {}

std::optional<std::filesystem::path> KeepClient(const std::filesystem::path&, std::uint32_t, std::string_view,
                                                std::error_code& error) {
  error = std::make_error_code(std::errc::operation_not_supported);
  return std::nullopt;
}

KeptClient::KeptClient(std::filesystem::path file, std::uint32_t version, int descriptor)
    : m_file(std::move(file)), m_version(version), m_descriptor(descriptor) {}
KeptClient::KeptClient(KeptClient&& other) noexcept = default;
KeptClient& KeptClient::operator=(KeptClient&& other) noexcept = default;
KeptClient::~KeptClient() = default;

std::error_code KeptClient::Start(const std::vector<std::string>&, ClientStart) const {
  return std::make_error_code(std::errc::operation_not_supported);
}

std::optional<KeptClient> NewestKeptClient(const std::filesystem::path&, std::uint32_t, const PublisherKey&) {
  return std::nullopt;
}

}  // namespace kr7314
