#pragma once
// The process environment for tests, on either platform (POSIX setenv and
// Windows _putenv_s differ).
#include <optional>
#include <string>

namespace kr7314 {

void SetEnvironment(const char* name, const std::string& value);
void UnsetEnvironment(const char* name);

// Sets (or, with no value, removes) a variable for one scope and restores it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

}  // namespace kr7314
