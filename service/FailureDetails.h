#pragma once
// What failed behind a message box, from what the run has at hand: the
// session of a transfer, an answer that was of no use, a card write. Every
// cause is written in both languages of the user interface: the box shows
// the user's.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/CardNames.h"
#include "base/UserMessage.h"
#include "platform/CardFiles.h"
#include "platform/SystemErrors.h"

namespace kr7314 {

class CHttpSession;

// The session's last transfer failed: its address, what went wrong in plain
// words (libcurl's own for the rarer failures), the proxy; the next step
// tells a service that went silent after it took the connection, and a
// proxy that wants a password, from a network that let nothing through.
FailureDetail TransferFailure(const CHttpSession& session);
// The session's last answer arrived but is of no use, for `cause`; an answer
// of a proxy that wants a password (HTTP 407) is told as such.
FailureDetail AnswerFailure(const CHttpSession& session, LocalText cause);
// The last answer, or the proxy's answer to the tunnel's request, was HTTP 407.
bool ProxyWantsPassword(const CHttpSession& session);
// The proxy of `session` wants a user name and password.
FailureDetail ProxyPasswordFailure(const CHttpSession& session);

// Causes, in plain words: the answer's length, its first bytes (with the HTTP
// status in front when that is not a success).
LocalText AnswerLengthCause(std::size_t bytes);
LocalText AnswerStartCause(const CHttpSession& session, std::string_view answer);
// An update answer without a valid signature by the service's built-in key.
LocalText UnsignedAnswerCause();
// Said after a refused certificate when only the maker's CA is trusted.
LocalText MakerCaOnlyCause();

// libcurl's verdict `code` in plain words; `connected`: a connection was
// made before it; `verifyResult`: the certificate check's (see TlsCause),
// which names the certificate's problem. Codes without words of their own
// keep libcurl's `text` in English and give their number in Japanese.
LocalText TransferCause(std::int32_t code, std::string_view text, bool connected, long verifyResult = 0);
// The system's words for `error`: its own where they are in the user's
// language, else the usual errors of card writes in both languages.
LocalText SystemErrorCause(std::error_code error);

// The downloaded file is not the listed one: it brought `received` bytes of
// the listed `listed`, or its MD5 could not be computed (`digestComputed`
// false) or differs from the list's.
LocalText FileCheckCause(std::uint64_t received, std::uint64_t listed, bool digestComputed);
// An answer that announced (`announced`) or brought more bytes than the list's `listed`.
LocalText WrongSizeCause(std::uint64_t listed, std::optional<std::uint64_t> announced);
// Why the card cannot take a listed path.
LocalText PathRefusalCause(CardPathRefusal refusal);

// A card write that failed: the path as the user finds it (absolute, from
// the card root) and the system's text.
FailureDetail CardFailure(const CardWriteError& error);
// A file or folder outside the card writers (the manual's chosen path).
FailureDetail FileFailure(FailureKind kind, const std::filesystem::path& path, std::error_code error);

// `bytes` as a short text: printable ASCII kept, everything else as \xHH.
std::wstring VisibleBytes(std::string_view bytes);

}  // namespace kr7314
