#pragma once
// What failed behind a message box, from what the run has at hand: the
// session of a transfer, an answer that was of no use, a card write.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/UserMessage.h"
#include "platform/CardFiles.h"
#include "platform/SystemErrors.h"

namespace kr7314 {

class CHttpSession;

// The session's last transfer failed: its address, libcurl's words, the proxy.
FailureDetail TransferFailure(const CHttpSession& session);
// The session's last answer arrived but is of no use, for `cause`.
FailureDetail AnswerFailure(const CHttpSession& session, std::wstring cause);

// Causes, in plain words: the answer's length, its first bytes (with the HTTP
// status in front when that is not a success).
std::wstring AnswerLengthCause(std::size_t bytes);
std::wstring AnswerStartCause(const CHttpSession& session, std::string_view answer);

// A card write that failed: the path as the user finds it (absolute, from
// the card root) and the system's text.
FailureDetail CardFailure(const CardWriteError& error);
// A file or folder outside the card writers (the manual's chosen path).
FailureDetail FileFailure(FailureKind kind, const std::filesystem::path& path, std::error_code error);

// `bytes` as a short text: printable ASCII kept, everything else as \xHH.
std::wstring VisibleBytes(std::string_view bytes);

}  // namespace kr7314
