#pragma once
// Hands the unit's log tree to the service over the logged-in session and
// clears it from the card.
#include <cstdint>
#include <string>

// The unit's log folder in the card root.
inline constexpr const wchar_t* kLogFolder = L"logs";

// Set at the first failed upload, deletion or folder removal; while set,
// nothing more is deleted or removed. The caller clears it before a walk.
extern std::int32_t g_logUploadFailed;

// Walks `folder` (relative to the card root) through g_uploadSession:
// announces every folder below the log folder, uploads and deletes each file,
// removes each emptied folder. `pattern` is "*.*": every entry. Symbolic
// links are neither followed, uploaded nor deleted. The working directory is
// never changed.
void UploadLogTree(const std::wstring& folder, const std::wstring& pattern);

// Uploads one file (a path relative to the card root); 0 when the transfer
// completed, -1 otherwise.
int UploadLogFile(const std::wstring& file);
