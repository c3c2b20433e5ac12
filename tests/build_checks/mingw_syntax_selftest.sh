#!/usr/bin/env bash
# The mingw syntax check on a small tree: a name that <windows.h> defines as a
# macro fails, so does a warning; curl's and OpenSSL's headers compile for
# Windows; the POSIX and wx folders, the console host's POSIX files and app/main.cpp are not checked;
# the build's settings file gives the definitions the real build passes.
source "$(dirname "$0")/selftest_lib.sh"
run() {  # run STATUS: runs the check on the tree, which must end with STATUS
  local status=0
  output="$("$check" "$tree/work" "$tree/src" ${settings:+"$settings"})" || status=$?
  if [ "$status" = 77 ]; then echo "$output"; exit 77; fi
  if [ "$status" != "$1" ]; then
    echo "expected status $1, got $status:"; echo "$output"; failures=$((failures + 1))
  fi
}
has() { grep -qF -- "$1" <<<"$output" || { echo "missing '$1' in:"; echo "$output"; failures=$((failures + 1)); }; }
lacks() { ! grep -qF -- "$1" <<<"$output" || { echo "unexpected '$1' in:"; echo "$output"; failures=$((failures + 1)); }; }

put src/base/Good.h '#pragma once' '#include <string>' 'inline std::string Name() { return "x"; }'
put src/net/Good.cpp '#include <curl/curl.h>' '#include <openssl/evp.h>' '#include "base/Good.h"' \
  'long Size() { return static_cast<long>(sizeof(curl_off_t) + Name().size()); }'
put src/framework/Answer.h '#pragma once' 'enum class Answer { IDOK, IDCANCEL };'
put src/service/Unused.cpp 'int Twice(int x) { int unused = 0; return 2 * x; }'
put src/framework/console/Prompt.cpp 'int Columns() { return 80; }'  # the console host's portable part is checked
for excluded in platform/posix/Spawn.cpp framework/wx/Host.cpp framework/console/PosixTerminal.cpp app/main.cpp; do
  put "src/$excluded" '#include <sys/wait.h>'
done
run 1
has "FAIL framework/Answer.h"
has "FAIL service/Unused.cpp"
has "unused variable"
has "2 of 5 files fail"
lacks "Good"
lacks "sys/wait.h"

rm "$tree/src/framework/Answer.h" "$tree/src/service/Unused.cpp"
run 0
has "all 3 files pass"

put src/app/Version.cpp 'const char* Version() { return KR7314_TEST_VERSION; }'
run 1
has "FAIL app/Version.cpp"
settings="$tree/settings"
printf -- '-DKR7314_TEST_VERSION="1.2"\n-D\n\n' >"$settings"
run 0
has "all 4 files pass"

exit $((failures > 0))
