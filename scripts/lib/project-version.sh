# shellcheck shell=bash
# Sourced by the scripts that name what they make after the release (make-linux-bundle.sh,
# make-windows-zip.sh, make-web-zip.sh, make-release.sh): the version has one home, the
# project() line of CMakeLists.txt.

# projectVersion ROOT: the version the project() line of ROOT/CMakeLists.txt gives, as 1.2.0.
projectVersion() {
    local version
    version="$(sed -n 's/^project(Kaleidor VERSION \([0-9.]*\).*/\1/p' "$1/CMakeLists.txt")"
    if [ -z "$version" ]; then
        echo "${0##*/}: no \"project(Kaleidor VERSION ...)\" line in $1/CMakeLists.txt" >&2
        return 1
    fi
    echo "$version"
}
