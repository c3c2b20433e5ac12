#pragma once
// What `kr7314 --help` and `kr7314 --version` print.
#include <string>

#include "app/CommandLine.h"
#include "base/MessageCatalogue.h"

namespace kr7314 {

// Every switch and option, the exit statuses and the environment, in the
// language of `texts`; ends with a line break.
std::wstring UsageText(const Catalogue& texts);

// "kr7314 306" and the build settings that matter: the service address in
// effect (and whether KR7314_SERVICE_URL overrides the built-in one), and
// whether a publisher key is built in. Ends with a line break.
std::wstring VersionText(const Catalogue& texts);

// The one line for a command-line error (without its line end).
std::wstring UsageErrorLine(const Catalogue& texts, const UsageError& error);

}  // namespace kr7314
