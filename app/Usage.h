#pragma once
// What `kr7314 --help` and `kr7314 --version` print.
#include <string>
#include <string_view>

#include "app/CommandLine.h"
#include "base/MessageCatalogue.h"
#include "net/ServiceTrust.h"

namespace kr7314 {

// Every switch and option, the exit statuses and the environment, in the
// language of `texts`; ends with a line break.
std::wstring UsageText(const Catalogue& texts);

// "kr7314 306" and the build settings that matter: the service address in
// effect (and whether KR7314_SERVICE_URL overrides the built-in one), the
// channel to it, and whether a publisher key is built in. Ends with a line break.
std::wstring VersionText(const Catalogue& texts);

// How the update answers reach this client from `serviceBase` (the address in
// effect): over TLS for https (trusting `roots`), else plain HTTP, and
// whether the answers are signed with a built-in service key. One line,
// without its line end.
std::wstring ChannelLine(const Catalogue& texts, std::string_view serviceBase, TrustedRoots roots, bool signedList);

// The one line for a command-line error (without its line end).
std::wstring UsageErrorLine(const Catalogue& texts, const UsageError& error);

}  // namespace kr7314
