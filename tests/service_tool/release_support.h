#pragma once
// Publishing into a test's data folder, as `kr7314-service release` does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ObjectStore.h"
#include "ReleasePublish.h"
#include "ReleaseStore.h"

namespace kr7314::testsupport {

// Publishes `folder` and activates it: gives the release's number, 0 on failure.
inline long long PublishAndActivate(const std::filesystem::path& data, const std::filesystem::path& folder,
                                    const std::vector<std::string>& patterns = {}) {
  std::string error;
  auto rows = kr7314svc::OpenReleaseRows(data, error);
  EXPECT_TRUE(rows) << error;
  if (!rows) return 0;
  const auto published =
      kr7314svc::PublishRelease(folder, "test", patterns, kr7314svc::ObjectStore(data / "objects"), *rows, error);
  EXPECT_TRUE(published) << error;
  if (!published) return 0;
  EXPECT_TRUE(rows->ActivateRelease(published->number, error)) << error;
  return published->number;
}

inline void Activate(const std::filesystem::path& data, long long number) {
  std::string error;
  auto rows = kr7314svc::OpenReleaseRows(data, error);
  ASSERT_TRUE(rows) << error;
  EXPECT_TRUE(rows->ActivateRelease(number, error)) << error;
}

inline void PublishClient(const std::filesystem::path& data, const std::string& platform,
                          const std::filesystem::path& file, int version) {
  std::string error;
  auto rows = kr7314svc::OpenReleaseRows(data, error);
  ASSERT_TRUE(rows) << error;
  EXPECT_TRUE(kr7314svc::PublishClient(platform, file, version, kr7314svc::ObjectStore(data / "objects"), *rows, error))
      << error;
}

inline void PublishManual(const std::filesystem::path& data, const std::filesystem::path& file,
                          const std::string& serial) {
  std::string error;
  auto rows = kr7314svc::OpenReleaseRows(data, error);
  ASSERT_TRUE(rows) << error;
  EXPECT_TRUE(kr7314svc::PublishManual(file, serial, kr7314svc::ObjectStore(data / "objects"), *rows, error)) << error;
}

}  // namespace kr7314::testsupport
