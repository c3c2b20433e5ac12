#pragma once
// Catalogue numbers of the texts the program shows, by what they say.
#include <cstdint>

namespace kr7314 {

namespace msg {

// Window and dialog captions.
inline constexpr std::int32_t kWindowTitle = 1;
inline constexpr std::int32_t kSerialNumberLabel = 5;
inline constexpr std::int32_t kPasswordLabel = 6;

// Message boxes and status lines.
inline constexpr std::int32_t kNeedCredentials = 39;
inline constexpr std::int32_t kConnecting = 40;
inline constexpr std::int32_t kCannotConnect = 41;
inline constexpr std::int32_t kInvalidResponse = 42;
inline constexpr std::int32_t kConfirmationPending = 43;
inline constexpr std::int32_t kRegistrationNotSent = 44;
inline constexpr std::int32_t kRegistrationIncomplete = 45;
inline constexpr std::int32_t kCheckConfirmationEmail = 46;
inline constexpr std::int32_t kRegistrationRequired = 47;
inline constexpr std::int32_t kWrongCredentials = 49;
inline constexpr std::int32_t kUpToDate = 50;
inline constexpr std::int32_t kDownloadingClient = 52;
inline constexpr std::int32_t kDownloadError = 53;
inline constexpr std::int32_t kTransferFailed = 55;
inline constexpr std::int32_t kAnswerTooShort = 56;
inline constexpr std::int32_t kNotAFile = 57;
inline constexpr std::int32_t kCannotCreateFile = 58;
inline constexpr std::int32_t kFileBytesOk = 59;
inline constexpr std::int32_t kUpdateFailed = 60;
inline constexpr std::int32_t kUpdateComplete = 62;
inline constexpr std::int32_t kDownloadingFile = 63;
inline constexpr std::int32_t kDownloadingManual = 65;
inline constexpr std::int32_t kCannotSaveFile = 66;
inline constexpr std::int32_t kFillAllFields = 67;
inline constexpr std::int32_t kClientUpdateFirst = 68;
inline constexpr std::int32_t kStoredPasswordUnreadable = 72;

// The number a failed folder carries in kCannotCreateFile is the entry's
// number plus this; a file carries its entry's number plus one.
inline constexpr std::int32_t kFolderNumberBase = 1001;

}  // namespace msg

}  // namespace kr7314
