# Shared by the Windows end-to-end scripts; sourced after ../e2e/lib.sh.
# Runs Windows programs under wine with the project's prefix.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/windows-env"
# The Windows form of an absolute path of this machine: wine's drive Z: is /.
windows_path() { local unix="$1"; echo "Z:${unix//\//\\}"; }

# map_card_drive FOLDER: maps FOLDER to the first free drive letter from E: on
# in the prefix's dosdevices, for this test only (unmapped at exit); sets
# $drive ("E:") and $drive_letter ("e").
map_card_drive() {
  drive_letter=""
  local l
  # Made, not just looked for: a link is made only where none is, so tests
  # running side by side in one prefix never share a letter.
  for l in e f g h i j k l m n o p q r s t u v w x y; do
    if ln -sT "$1" "$WINEPREFIX/dosdevices/$l:" 2>/dev/null; then drive_letter=$l; break; fi
  done
  [ -n "$drive_letter" ] || fail "no free drive letter in $WINEPREFIX/dosdevices"
  drive="$(echo "$drive_letter" | tr a-z A-Z):"
  unmap_card_drive() { rm -f "$WINEPREFIX/dosdevices/$drive_letter:"; e2e_cleanup; }
  trap unmap_card_drive EXIT
}
