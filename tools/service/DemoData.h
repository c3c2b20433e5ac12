#pragma once
// A small demo data folder, so a demonstration needs no downloaded files.
#include <filesystem>
#include <string>

namespace kr7314svc {

inline constexpr const char* kDemoSerial = "123456789";              // registered
inline constexpr const char* kDemoSerialUnregistered = "223456789";  // state "U"
inline constexpr const char* kDemoSerialPending = "323456789";       // state "P"

// Creates the store (<dataDir>/service.db, or the PostgreSQL database
// `databaseUrl` names) with the three demo accounts, all with `password`,
// <dataDir>/config.json (the manifest pattern "*.cfg"), and publishes a
// generated software tree as release 1 (active) and a manual for the
// registered account. Refuses a folder that already holds a config.json or
// a store. False, with `error` set, on failure.
bool CreateDemoData(const std::filesystem::path& dataDir, const std::string& password, std::string& error,
                    const std::string& databaseUrl = {});

}  // namespace kr7314svc
