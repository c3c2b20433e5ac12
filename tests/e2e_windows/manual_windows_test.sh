#!/usr/bin/env bash
# End to end under wine: a service that offers a batch file as the manual.
# "kr7314.exe --console --manual --save-to DIR" against kr7314-service whose
# account's manual is "manual.bat": with a batch body nothing is saved or
# started (53 and the detail, exit 1); with a PDF body the file is saved as
# "manual.bat.pdf" and the system's ShellExecuteExW hands it to the program
# registered for the PDF type (a recorder here), never to the batch's. The
# batch would write a marker file; it never does. A manual named like a
# device ("NUL.pdf", "COM1.pdf", "aux") is saved under the default name
# "manual.pdf", a disk file, and its port (COM1 led into a file of the test's
# for the time of the test) gets nothing.
# Usage: manual_windows_test.sh KR7314_EXE KR7314_SERVICE RECORDER_EXE
set -euo pipefail
client="$1"
service="$2"
recorder="$3"

source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/wine_lib.sh"
start_wineserver

# The PDF type's program: the recorder, as viewer.exe, for the time of the
# test (wine reads the type from the machine's classes, not the user's); the
# prefix's own choice comes back at exit.
mkdir -p "$work/viewer"
cp "$recorder" "$work/viewer/viewer.exe"
classes='HKLM\Software\Classes'
previous="$("$wine64_bin" reg query "$classes\\.pdf" /ve </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')"
restore() {
  if [ -n "$previous" ]; then
    "$wine64_bin" reg add "$classes\\.pdf" /ve /d "$previous" /f </dev/null >/dev/null 2>&1 || true
  else
    "$wine64_bin" reg delete "$classes\\.pdf" /ve /f </dev/null >/dev/null 2>&1 || true
  fi
  "$wine64_bin" reg delete "$classes\\kr7314e2e.pdf" /f </dev/null >/dev/null 2>&1 || true
  restore_port
  e2e_cleanup
}
# COM1 of the prefix, led into a file here while the test runs.
port_link="$WINEPREFIX/dosdevices/com1"
port_capture="$work/com1.capture"
previous_port="$(readlink "$port_link" 2>/dev/null || true)"
restore_port() {
  rm -f "$port_link"
  if [ -n "$previous_port" ]; then ln -s "$previous_port" "$port_link"; fi
}
trap restore EXIT
"$wine64_bin" reg add "$classes\\kr7314e2e.pdf\\shell\\open\\command" /ve \
  /d "\"$(windows_path "$work/viewer/viewer.exe")\" \"%1\"" /f </dev/null >/dev/null
"$wine64_bin" reg add "$classes\\.pdf" /ve /d kr7314e2e.pdf /f </dev/null >/dev/null

password="manual-$RANDOM"
demo_data "$service" "$work/data" "$password"
pdf="$work/manual_en.pdf"
cp "$(manual_object "$service" "$work/data" 123456789)" "$pdf"
# publish_manual NAME: the file $work/manuals/NAME becomes the account's manual.
publish_manual() {
  "$service" release manual "$work/manuals/$1" --account 123456789 --data "$work/data" >/dev/null
}
mkdir -p "$work/manuals"
marker="$work/marker.txt"
start_service "$service" "$work/data"

run_manual() {  # run_manual NAME: the console's manual download into $work/NAME
  local name="$1"
  mkdir -p "$work/$name"
  set +e
  printf '123456789\n%s\n' "$password" |
    timeout 120 "$wine64_bin" "$client" --console --manual --save-to "$(windows_path "$work/$name")" \
      >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.rc"
  set -e
  sed -i 's/\r$//' "$work/$name.out" "$work/$name.err"
}

# 1. A batch file as the manual's body.
printf '@echo off\r\necho ran > "%s"\r\n' "$(windows_path "$marker")" >"$work/manuals/manual.bat"
publish_manual manual.bat
run_manual script
check "a body that is no PDF: exit 1" test "$(cat "$work/script.rc")" = 1
check "a body that is no PDF: Error downloading data" grep -q '^Error downloading data$' "$work/script.err"
check "a body that is no PDF: the detail says so" grep -q 'no PDF document: answer starts with "@echo off' "$work/script.err"
check "a body that is no PDF: nothing saved" test -z "$(ls -A "$work/script")"

# 2. A PDF under the batch file's name.
cp "$pdf" "$work/manuals/manual.bat"
publish_manual manual.bat
run_manual pdf
check "a PDF named manual.bat: exit 0" test "$(cat "$work/pdf.rc")" = 0
check "a PDF named manual.bat: saved as manual.bat.pdf" cmp "$pdf" "$work/pdf/manual.bat.pdf"
check "a PDF named manual.bat: nothing else saved" test "$(ls -A "$work/pdf")" = "manual.bat.pdf"
for _ in $(seq 200); do [ -s "$work/viewer/viewer.args" ] && break; sleep 0.05; done  # at most 10 s
check "the PDF type's program was started" test -s "$work/viewer/viewer.args"
check "it was given the .pdf file" grep -q 'manual\.bat\.pdf$' "$work/viewer/viewer.args"
sleep 1
check "the batch never ran" test ! -e "$marker"

# 3. Manuals named like devices.
: >"$port_capture"
mkdir -p "$(dirname "$port_link")"
ln -sfn "$port_capture" "$port_link"
for device in NUL.pdf COM1.pdf aux; do
  cp "$pdf" "$work/manuals/$device"
  publish_manual "$device"
  run_manual "device-$device"
  check "a manual named $device: exit 0" test "$(cat "$work/device-$device.rc")" = 0
  check "a manual named $device: saved as manual.pdf, a disk file" test -f "$work/device-$device/manual.pdf"
  check "a manual named $device: the manual's bytes" cmp "$pdf" "$work/device-$device/manual.pdf"
  check "a manual named $device: nothing else saved" test "$(ls -A "$work/device-$device")" = "manual.pdf"
done
check "nothing was written to COM1" test ! -s "$port_capture"
echo "manual under wine: all checks passed"
