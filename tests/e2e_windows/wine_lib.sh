# Shared by the Windows end-to-end scripts; sourced after ../e2e/lib.sh.
# Runs Windows programs under wine with the project's prefix.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/windows-env"
# The Windows form of an absolute path of this machine: wine's drive Z: is /.
windows_path() { local unix="$1"; echo "Z:${unix//\//\\}"; }
