#pragma once
// kr7314-service release ...: publishing, listing and activating releases,
// a platform's client release and the manuals.
namespace kr7314svc {

// argv[1] is "release"; gives the process's exit status.
int ReleaseCommand(int argc, char** argv);

}  // namespace kr7314svc
