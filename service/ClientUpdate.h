#pragma once
// The client's self-update: fetching a newer signed client (verdict 'C'),
// starting it, and the new client taking the old one's file name.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <string_view>

#include "platform/Authenticode.h"
#include "platform/CodeSignature.h"
#include "service/RunContext.h"

namespace kr7314 {

// The number in "Cannot create file (%d)" when new_kr7314 cannot be written:
// the file list counts its entries from 1, so 0 names no entry of it.
inline constexpr int kNewClientFileNumber = 0;

using AuthenticodeCheck = std::function<AuthenticodeVerdict(const std::filesystem::path&)>;

// What a downloaded client is checked against.
struct ClientTrust {
  std::filesystem::path runningExecutable;             // the file whose signature the running client carries
  std::optional<PublisherKey> publisherKey;            // the key this build trusts; none: nothing is accepted
  AuthenticodeCheck authenticode = CheckAuthenticode;  // how the new client's Authenticode signature is judged
};
// The running program and the key built in.
ClientTrust BuiltInClientTrust();

// Whether a downloaded client may replace the running one.
enum class ClientCheck {
  Accepted,
  NoTrustedKey,       // the build names no publisher
  RunningUnsigned,    // the running client has no valid trailer of its own
  CandidateUnsigned,  // the new file has no valid trailer
  OtherPublisher,     // signed, but not by the running client's publisher
  OtherPlatform,      // built for another platform than the running client
  UntrustedKey,       // the running client's key is not the one built in
  NotNewer,           // an older or equal version: a signed old build replayed
  // This client carries an Authenticode signature, and the new one:
  CertificateMissing,        // carries none
  CertificateUntrusted,      // carries one the system does not trust
  OtherCertificateKey,       // carries one made with another certificate key
  RunningCertificateUnread,  // (this client's own signature names no signer to compare)
};
ClientCheck CheckNewClient(const std::optional<SignatureTrailer>& running,
                           const std::optional<SignatureTrailer>& candidate,
                           const std::optional<PublisherKey>& trusted);
// The publisher's certificate, in addition to the update signature: when the
// running client is Authenticode-signed, a new one must be too, trusted by
// the system and signed with the same certificate key. An unsigned running
// client (a development build) asks nothing of the new one.
ClientCheck CheckNewClientCertificate(const AuthenticodeVerdict& running, const AuthenticodeVerdict& candidate);

// `answer` is the whole 'C' answer. Downloads over the run's download
// session and writes new_kr7314 (an installed program, whose job names its
// kept clients' folder, keeps it there instead); true (the new client is to
// be started) only when the file passed CheckNewClient.
// A refused client is told in a box of its own (RefusedClientText) with the
// reason as its detail.
bool DownloadNewClient(std::string_view answer, RunContext& run);
bool DownloadNewClient(std::string_view answer, RunContext& run, const ClientTrust& trust);

// The box's text for a new client that was refused for `reason`: that the
// card was not updated and what to tell the maker, in the language of `texts`.
std::wstring RefusedClientText(const Catalogue& texts, const LocalText& reason);

// Starts new_kr7314 with "/e", and "/b" after it for a batch run, and does
// not wait for it; false when it could not start. (An installed program
// starts its kept client instead: InstalledClient.h.)
bool StartNewClient(bool batch);
// Starts new_kr7314 with the same switches in this terminal and waits; its
// exit status.
std::optional<int> RunNewClientInTerminal(bool batch);

// The new client, started with "/e", takes the name kr7314. `programPath` is
// the running program's full path. Whether the exchange was made.
bool SwapInNewClient();
bool SwapInNewClient(const std::wstring& programPath);

// Removes old_kr7314 left in the card root by an earlier swap. Windows keeps
// a running program's file: when the old client was still running (it waits
// for the new one in a terminal), the new one could rename it but not delete
// it, so a later start does.
void RemoveLeftoverOldClient();

}  // namespace kr7314
