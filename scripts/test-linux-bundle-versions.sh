#!/usr/bin/env bash
# Checks the symbol versions the Linux folder asks of the system: over every ELF file in the
# tarball, the newest GLIBC_ and GLIBCXX_ versions any of them needs (objdump -T), each with the
# file that needs it, against the oldest desktops the folder is for (Debian 11 and Ubuntu 20.04:
# glibc 2.31, GCC 10's C++ runtime, GLIBCXX_3.4.28); and README.txt names that glibc.
# Usage: scripts/test-linux-bundle-versions.sh [kaleidor-VERSION-linux-x64.tar.gz]
#   Without a tarball it makes one with scripts/make-linux-bundle.sh.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
bounds=(GLIBC=2.31 GLIBCXX=3.4.28)

case "${1:-}" in -*) echo "Usage: scripts/test-linux-bundle-versions.sh [TARBALL]" >&2; exit 2 ;; esac
tarball="${1:-}"
[ -n "$tarball" ] || tarball="$("$repo/scripts/make-linux-bundle.sh" | tail -n 1)"
[ -f "$tarball" ] || { echo "test-linux-bundle-versions: no tarball at $tarball" >&2; exit 2; }
command -v objdump >/dev/null || { echo "test-linux-bundle-versions: no objdump: install binutils" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/kaleidor-bundle-versions.XXXXXX")"
trap 'rm -rf "$work"' EXIT
tar -C "$work" -xzf "$tarball"

# Every file that starts with ELF's magic number, whatever its name.
elfFiles=()
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] && elfFiles+=("$file")
done < <(find "$work" -type f -print0)
[ ${#elfFiles[@]} -gt 0 ] || { echo "test-linux-bundle-versions: no ELF file in $tarball" >&2; exit 1; }

# newest PREFIX: the newest PREFIX_ version any file needs, and that file, on one line.
newest() {
    local file
    for file in "${elfFiles[@]}"; do
        objdump -T "$file" | grep -o "(${1}_[0-9.]*[0-9])" | tr -d '()' | sed "s|\$| ${file#"$work"/}|"
    done | sort -V -k1,1 | tail -n 1
}
failed=0
for bound in "${bounds[@]}"; do
    prefix="${bound%=*}" limit="${bound#*=}"
    read -r version file <<<"$(newest "$prefix")"
    version="${version#"${prefix}_"}"
    if [ -z "$version" ]; then
        echo "  ${prefix}_: none needed (at most $limit)" >&2
        continue
    fi
    verdict="at most $limit"
    if [ "$(printf '%s\n%s\n' "$version" "$limit" | sort -V | tail -n 1)" != "$limit" ]; then
        verdict="NEWER than $limit"
        failed=1
    fi
    echo "  ${prefix}_$version, by $file: $verdict" >&2
    if [ "$prefix" = GLIBC ]; then
        glibc=$version
    fi
done
readme="$(find "$work" -maxdepth 2 -name README.txt | head -n 1)"
if [ -n "${glibc:-}" ] && ! grep -qF "glibc $glibc or later" "$readme"; then
    echo "test-linux-bundle-versions: README.txt does not name glibc $glibc" >&2
    failed=1
fi
if [ "$failed" -ne 0 ]; then
    echo "test-linux-bundle-versions: $(basename "$tarball") asks too much of the oldest desktops" >&2
    exit 1
fi
echo "test-linux-bundle-versions: the ${#elfFiles[@]} ELF files of $(basename "$tarball") run on glibc ${bounds[0]#*=} and GLIBCXX_${bounds[1]#*=}"
