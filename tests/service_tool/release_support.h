/*
 * Puts releases, clients and manuals straight into a test's data folder through the publishing
 * functions, without a command line. Each helper opens the store for its own call through
 * TestReleases and closes it on return, so nothing stays open between calls. A failure is recorded
 * as a GoogleTest failure of the calling test.
 */
#pragma once
// Publishing into a test's store, as `kr7314-service release` does.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ObjectStore.h"
#include "ReleasePublish.h"
#include "ReleaseStore.h"
#include "Store.h"
#include "TestStore.h"

namespace kr7314::testsupport {

// The store of the data folder (SQLite, or the test's PostgreSQL) with its
// release records.
struct TestReleases {
  std::unique_ptr<kr7314svc::Store> store;
  std::unique_ptr<kr7314svc::ReleaseRows> rows;
  kr7314svc::ObjectStore objects;

  // A store that does not open leaves rows null, which the helpers check before using it.
  explicit TestReleases(const std::filesystem::path& data) : objects(data / "objects") {
    std::string error;
    store = kr7314svc::Store::Open(data, kr7314svc::testing::TestDatabaseUrl(), true, error);
    EXPECT_TRUE(store) << error;
    if (store) rows = kr7314svc::MakeReleaseRows(store->Db());
  }
  // The rows were made from the store's database, so they are released while it is still open.
  ~TestReleases() { rows.reset(); }
};

// Publishes `folder` and activates it: gives the release's number, 0 on failure.
inline long long PublishAndActivate(const std::filesystem::path& data, const std::filesystem::path& folder,
                                    const std::vector<std::string>& patterns = {}) {
  TestReleases releases(data);
  if (!releases.rows) return 0;
  std::string error;
  const auto published = kr7314svc::PublishRelease(folder, "test", patterns, releases.objects, *releases.rows, error);
  EXPECT_TRUE(published) << error;
  if (!published) return 0;
  EXPECT_TRUE(releases.rows->ActivateRelease(published->number, error)) << error;
  return published->number;
}

// Returns void because the ASSERT macros leave the function with a plain return. The number must
// belong to a release published before.
inline void Activate(const std::filesystem::path& data, long long number) {
  TestReleases releases(data);
  ASSERT_TRUE(releases.rows);
  std::string error;
  EXPECT_TRUE(releases.rows->ActivateRelease(number, error)) << error;
}

inline void PublishClient(const std::filesystem::path& data, const std::string& platform,
                          const std::filesystem::path& file, int version) {
  TestReleases releases(data);
  ASSERT_TRUE(releases.rows);
  std::string error;
  EXPECT_TRUE(kr7314svc::PublishClient(platform, file, version, releases.objects, *releases.rows, error)) << error;
}

// An empty serial publishes the default manual, any other the manual of that account.
inline void PublishManual(const std::filesystem::path& data, const std::filesystem::path& file,
                          const std::string& serial) {
  TestReleases releases(data);
  ASSERT_TRUE(releases.rows);
  std::string error;
  EXPECT_TRUE(kr7314svc::PublishManual(file, serial, releases.objects, *releases.rows, error)) << error;
}

}  // namespace kr7314::testsupport
