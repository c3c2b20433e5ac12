#pragma once
// The release records in the service's store (Store.h): the tables of
// kReleaseTables, added to the store's list of migrations.
#include <memory>

#include "Database.h"
#include "ReleaseRows.h"

namespace kr7314svc {

// The migration that adds the release tables, in the subset of SQL both
// databases take.
extern const char* const kReleaseTables;

// The release records kept in `database`, which must outlive them.
std::unique_ptr<ReleaseRows> MakeReleaseRows(Database& database);

}  // namespace kr7314svc
