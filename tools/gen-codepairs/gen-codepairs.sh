#!/usr/bin/env bash
# Rebuilds src/textconv/CodePairs.inc from the ICU installed on this machine
# (Debian: libicu-dev). The build uses the committed file; run this only to
# remake the tables.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

c++ -std=c++20 -O1 -Wall -Wextra -o "$work/gen_codepairs" "$here/gen_codepairs.cpp" \
  $(pkg-config --cflags --libs icu-i18n icu-uc)
packages=$(dpkg-query -W -f='${Package} ${Version}, ' libicu-dev 'libicu[0-9]*' 2>/dev/null | sed 's/, $//' || true)
"$work/gen_codepairs" "$work/CodePairs.inc" "${packages:-unknown}"
mv "$work/CodePairs.inc" "$root/src/textconv/CodePairs.inc"
echo "wrote $root/src/textconv/CodePairs.inc"
