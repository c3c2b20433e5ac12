#pragma once
// Opens a PDF document with the desktop's viewer, without waiting for it.
// Only a file named as a PDF is handed over: the desktop picks the program
// that opens a file by its name, so any other name could start a program.
#include <string>
#include <string_view>

namespace kr7314 {

// Whether `path` ends in ".pdf", in any case.
bool HasPdfExtension(std::wstring_view path);

// Gives whether the viewer could be started; false, starting nothing, for a
// path that does not end in ".pdf". The viewer always receives the path made
// absolute (against the working folder), and on Windows is the one the PDF
// type names. The environment variable KR7314_OPEN_COMMAND may name another
// viewer program; it gets that path as its one argument, never through a shell.
bool OpenPdfDocument(const std::wstring& path);

}  // namespace kr7314
