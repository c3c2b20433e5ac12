#pragma once
// The end of an update that changed the card: pass.ini and ver.dat record
// what it now holds.
#include <vector>

#include "service/Manifest.h"
#include "service/RunContext.h"

namespace kr7314 {

// Saves the job's credentials in pass.ini and `entries` in ver.dat, after
// the card has taken every file before them. When the card takes neither or
// one of them, the run has failed: "Update failed" names what it could not
// take and why, a failed pass.ini in a "File cannot be saved" box of its own
// when ver.dat failed too. Gives whether both were written.
bool RecordUpdate(const std::vector<FileEntry>& entries, RunContext& run);

}  // namespace kr7314
