#include "ReleaseLists.h"

namespace kr7314svc {

namespace {
constexpr std::size_t kCachedReleases = 4;
}

ReleaseLists::ReleaseLists(ReleaseRows& rows, ObjectStore objects) : rows_(rows), objects_(std::move(objects)) {}

std::shared_ptr<const FileList> ReleaseLists::Load(long long number, std::string& error) const {
  auto list = std::make_shared<FileList>();
  list->release = number;
  if (number == 0) return list;
  auto files = rows_.FilesOf(number, error);
  if (!files) {
    if (error.empty()) error = "release " + std::to_string(number) + " has no records";
    return nullptr;
  }
  list->files.reserve(files->size());
  for (ReleaseFile& file : *files) {
    const auto path = objects_.PathOf(file.sha256);
    if (!path) {
      error = "release " + std::to_string(number) + ": bad object name for " + file.listPath;
      return nullptr;
    }
    list->files.push_back(
        {std::move(file.listPath), *path, std::move(file.sha256), file.size, TagOf(file.md5), file.manifest, file.md5});
  }
  list->encoded = list->EncodeEntries();
  return list;
}

std::shared_ptr<const FileList> ReleaseLists::Active(std::string& error) {
  const auto number = rows_.ActiveRelease(error);
  if (!number) return nullptr;
  {
    std::lock_guard lock(mutex_);
    const auto found = cache_.find(*number);
    if (found != cache_.end()) return found->second;
  }
  // Built outside the lock: logins of the releases already cached go on.
  auto list = Load(*number, error);
  if (!list) return nullptr;
  std::lock_guard lock(mutex_);
  const auto [at, added] = cache_.emplace(*number, list);
  if (added && cache_.size() > kCachedReleases) {
    // The oldest number that is not the one just asked for.
    cache_.erase(cache_.begin()->first == *number ? std::next(cache_.begin()) : cache_.begin());
  }
  return at->second;
}

}  // namespace kr7314svc
