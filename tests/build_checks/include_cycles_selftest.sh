#!/usr/bin/env bash
# The include-cycle check on small trees: it finds a cycle between top folders
# and one through a host folder, names the include lines that make it, and
# passes a tree whose hosts include their parent.
source "$(dirname "$0")/selftest_lib.sh"
expect() {  # expect STATUS TEXT...: runs the check; its status and every text in its output
  local status=0 want="$1" output
  shift
  output="$("$check" "$tree")" || status=$?
  if [ "$status" != "$want" ]; then
    echo "expected status $want, got $status:"; echo "$output"; failures=$((failures + 1))
  fi
  for text in "$@"; do
    if ! grep -qxF -- "$text" <<<"$output"; then
      echo "missing line '$text' in:"; echo "$output"; failures=$((failures + 1))
    fi
  done
}

put base/Text.h '#pragma once'
put service/Update.h '#pragma once' '#include <string>' '#include "base/Text.h"' '#include "registration/Form.h"'
put registration/Form.cpp '#include "base/Text.h"' '  #  include "service/Update.h"'
put framework/wx/Host.h '#include "framework/Dialog.h"'
put framework/Dialog.h '#pragma once'
# Not product folders or not folders at all: no edges.
put tools/sign/Main.cpp '#include "kr7314_publisher_key.h"' '#include "tests/support/TestHost.h"'
expect 1 "include cycle: registration -> service -> registration" \
  '  registration/Form.cpp:2: #include "service/Update.h"' \
  '  service/Update.h:4: #include "registration/Form.h"' \
  "  framework/wx -> framework (1)"
if "$check" "$tree" | grep -q "tools"; then
  echo "tools has no edges to product folders"; failures=$((failures + 1))
fi

rm "$tree/registration/Form.cpp"
put framework/Dialog.h '#pragma once' '#include "framework/wx/Host.h"'
expect 1 "include cycle: framework -> framework/wx -> framework"

put framework/Dialog.h '#pragma once'
expect 0 "no include cycles" "  framework/wx -> framework (1)" "  service -> base (1)" "  service -> registration (1)"

exit $((failures > 0))
