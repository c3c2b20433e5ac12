#pragma once
// Making a store: `init` (an empty one) and `import-config` (the accounts
// and registrations a config.json of an earlier version holds, moved into
// the store so that no clear password is left in the file).
#include <filesystem>
#include <string>

#include "PasswordHash.h"

namespace kr7314svc {

struct ConfigImport {
  long long accounts = 0;       // added to the store
  long long registrations = 0;  // added to the store
  long long kept = 0;           // accounts the store had already, left as they were
};

// Moves config.json's accounts (with state and manual, passwords hashed at
// `cost`) and registrations into the store, then rewrites config.json
// without them. Run again it finds nothing more to move. The store comes
// first: a failure in between leaves the file as it was, and the next run
// skips what the store has.
bool ImportConfig(const std::filesystem::path& dataDir, const std::string& databaseUrl, const ScryptCost& cost,
                  ConfigImport& imported, std::string& error);

// init --data DIR [--database URL]
int InitCommand(int argc, char** argv);
// import-config --data DIR [--database URL] [--cost ln=L,r=R,p=P]
int ImportConfigCommand(int argc, char** argv);

}  // namespace kr7314svc
