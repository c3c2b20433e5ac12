#include "tests/support/Environment.h"

#include <cstdlib>

namespace kr7314 {

void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  // An empty value would remove the variable there; tests that set one mean it.
  ::_putenv_s(name, value.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

void UnsetEnvironment(const char* name) {
#ifdef _WIN32
  ::_putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : m_name(name) {
  if (const char* old = std::getenv(name)) m_old = old;
  if (value)
    SetEnvironment(name, value);
  else
    UnsetEnvironment(name);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (m_old)
    SetEnvironment(m_name.c_str(), *m_old);
  else
    UnsetEnvironment(m_name.c_str());
}

}  // namespace kr7314
