#pragma once
// The client's own file names in the card root. They differ by platform (an
// executable carries ".exe" on Windows), so portable code takes them from here.
#include <string>
#include <string_view>

namespace kr7314 {

enum class ClientFile {
  Current,  // the installed client
  New,      // a downloaded client waiting to take over
  Old,      // the installed client while the new one takes its name
};

// The file's name relative to the card root.
std::string ClientFileName(ClientFile file);

// What StartProgram/RunProgram take to start the new client from the card
// root (a path, so that no search path is consulted).
std::string NewClientCommand();

// The last component of a program path, after the platform's separator(s);
// the whole path when it has none.
std::wstring ProgramBaseName(std::wstring_view programPath);

}  // namespace kr7314
