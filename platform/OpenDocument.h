#pragma once
// Opens a document with the desktop's default viewer, without waiting for it.
#include <string>

namespace kr7314 {

// Gives whether the viewer could be started. The viewer always receives the
// path made absolute (against the working folder). The environment variable
// KR7314_OPEN_COMMAND may name another viewer program; it gets that path as
// its one argument, never through a shell.
bool OpenDocument(const std::wstring& path);

}  // namespace kr7314
