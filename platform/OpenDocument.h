#pragma once
// Opens a document with the desktop's default viewer, without waiting for it.
#include <string>

// Gives whether the viewer could be started. The viewer command is
// "xdg-open", or the program named by the environment variable
// KR7314_OPEN_COMMAND; it gets the path as its one argument, never through a shell.
bool OpenDocument(const std::wstring& path);
