#pragma once
// What the client and the update service say to each other: the endpoints,
// the request bodies, and what the answers mean. Every conversation of the
// program (update, files, logs, manual, registration, client update) takes
// its addresses and bodies from here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kr7314 {

namespace protocol {

enum class Endpoint {
  Update,     // login and verdict
  File,       // one file of the list by index, or the closing request
  LogFolder,  // announces the folder of the following log uploads
  LogUpload,  // one log file as a multipart form
  Manual,     // where the unit's manual is
  Register,   // the registration form
};

// The endpoint's full URL below the service base URL.
std::wstring Url(Endpoint endpoint);

// Request bodies, exactly as the service reads them (nothing is escaped).
std::wstring UpdateRequestBody(const std::wstring& serial, const std::wstring& password, bool notify, bool batch);
std::wstring ManualRequestBody(const std::wstring& serial, const std::wstring& password);
std::wstring FileRequestBody(int index);
// Tells the service that the file list is done with.
std::wstring ClosingRequestBody();
std::wstring LogFolderBody(std::wstring_view folder);
// The multipart field names of a log upload.
inline constexpr const char* kLogFileField = "file";
inline constexpr const char* kLogNameField = "name";

// What the update answer says.
enum class Verdict {
  ClientUpdate,          // a newer client must be fetched first ('C' with its address)
  WrongCredentials,      // 'I'
  FileList,              // 'L'
  ConfirmationPending,   // 'P': registered, e-mail not confirmed yet
  RegistrationRequired,  // 'U'
  Malformed,             // too short, or nothing the client knows
};
Verdict ParseVerdict(std::string_view answer);

// The address of a new client in a 'C' answer (may be empty).
std::string_view ClientUpdateAddress(std::string_view answer);
// The longest address a 'C' answer may name.
inline constexpr std::size_t kMaxClientUrlBytes = 499;

// The longest answers kept in memory; anything longer fails its transfer.
// Short answers (registration, logs, the manual's address, the closing
// request) keep the session's default limit.
// An update answer: a file list of the most entries the count can say, and room
// for the other verdicts.
inline constexpr std::size_t kMaxUpdateAnswerBytes = 4 + 65535 * 284 + 4096;
inline constexpr std::size_t kMaxClientBytes = std::size_t{256} << 20;
inline constexpr std::size_t kMaxManualBytes = std::size_t{512} << 20;

// The manual answer: "PDF AT: " and the PDF's http address.
bool IsManualAnswer(std::string_view answer);
std::string_view ManualAddress(std::string_view answer);

// The file answer: "BF" and the file's bytes.
inline constexpr std::string_view kFileAnswerMark = "BF";

}  // namespace protocol

}  // namespace kr7314
