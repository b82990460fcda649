#!/usr/bin/env bash
# Builds the Debian package from a configured build tree and checks what it
# installs: both programs work from it, stripped, the manual pages format
# without a warning, and a machine-readable copyright file comes with them.
# The README's install command, run into a scratch prefix, installs stripped
# programs too. With TAB_INSTALL_CHECK=1 (CI, as root) the package is also
# installed with dpkg, used from PATH and through man, and removed again.
set -euo pipefail
build_dir=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build_dir" && cpack -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/*.deb)
dpkg-deb -x "$deb" "$work/root"

check_stripped() {  # $1: directory of the programs
  for program in tabscan tabbuild; do
    if readelf -S --wide "$1/$program" | grep -Eq '\.(symtab|debug_info) '; then
      echo "$1/$program is not stripped"; exit 1
    fi
  done
}
check_stripped "$work/root/usr/bin"

copyright="$work/root/usr/share/doc/tabtools/copyright"
[ -f "$copyright" ] || { echo "no copyright file in the package"; exit 1; }
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  { echo "the copyright file is not in the machine-readable format"; exit 1; }
for field in Files Copyright License; do
  grep -q "^$field: ." "$copyright" || { echo "the copyright file has no $field field"; exit 1; }
done

# The README's install command, with the build tree and a scratch prefix.
readme_install=$(grep -o 'cmake --install build/release[^#]*' "$source_dir/README.md" | head -1)
[ -n "$readme_install" ] || { echo "README.md shows no install command"; exit 1; }
read -r -a install_options <<< "${readme_install#cmake --install build/release}"
cmake --install "$build_dir" --prefix "$work/prefix" "${install_options[@]}" >/dev/null
check_stripped "$work/prefix/bin"

for page in tabscan tabbuild; do
  file="$work/root/usr/share/man/man1/$page.1.gz"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "manual page $page has warnings:"; echo "$warnings"; exit 1
  fi
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$file" | grep -q "EXIT STATUS" || { echo "$page: no EXIT STATUS"; exit 1; }
done

check_programs() {  # $1: directory of the programs, or "" for PATH
  local dir=$1 sheet
  sheet=$(mktemp -d)
  (cd "$sheet" && "${dir}tabbuild")
  [ "$(stat -c %s "$sheet/TABSHEET.WKS")" = 664 ] || { echo "TABSHEET.WKS is not 664 bytes"; exit 1; }
  (cd "$sheet" && printf 'tabsheet.wks\n' | "${dir}tabscan" > out)
  grep -q "Number of Records Processed = 44" "$sheet/out" || { echo "tabscan gave no summary"; exit 1; }
  rm -rf "$sheet"
}
check_programs "$work/root/usr/bin/"

if [ "${TAB_INSTALL_CHECK:-0}" = 1 ]; then
  dpkg -i "$deb" >/dev/null
  trap 'dpkg -r tabtools >/dev/null || true; rm -rf "$work"' EXIT
  [ "$(command -v tabscan)" = /usr/bin/tabscan ] || { echo "tabscan not on PATH"; exit 1; }
  check_programs ""
  man -w tabscan >/dev/null && man -w tabbuild >/dev/null || { echo "man cannot find the pages"; exit 1; }
  MANPAGER=cat MANWIDTH=80 man tabscan | grep -q "Enter name of Lotus file to read" || { echo "man tabscan shows nothing"; exit 1; }
fi
echo "package ok: $(basename "$deb")"
