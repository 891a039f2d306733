#!/usr/bin/env bash
# Makes (or completes) the talk-off corpus in FOLDER, installing the synthesizers and the
# instruments it needs first. bench/callerid_compare runs it when its corpus is missing.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 FOLDER" >&2
  exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../scripts/packages.sh
source "$here/../scripts/packages.sh"
quorvex_install_packages "${QUORVEX_BENCH_PACKAGES[@]}" >&2
exec python3 "$here/talkoff_corpus.py" "$1"
