#pragma once
// The lists the service hands out: at each login the store is asked which
// release is active, and that release's list, built once from its records,
// is kept in memory. A session holds on to the list it got, so the files it
// asks for come from its own release whatever is activated meanwhile.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "FileList.h"
#include "ObjectStore.h"
#include "ReleaseRows.h"

namespace kr7314svc {

class ReleaseLists {
 public:
  ReleaseLists(ReleaseRows& rows, ObjectStore objects);

  // The active release's list (an empty list with release 0 when none is
  // active); null, `error` set, when the store cannot tell.
  std::shared_ptr<const FileList> Active(std::string& error);

 private:
  std::shared_ptr<const FileList> Load(long long number, std::string& error) const;

  ReleaseRows& rows_;
  const ObjectStore objects_;
  std::mutex mutex_;
  // Releases never change, so a list once built stays right; only the few
  // most recent are kept (sessions keep theirs alive themselves).
  std::map<long long, std::shared_ptr<const FileList>> cache_;
};

}  // namespace kr7314svc
