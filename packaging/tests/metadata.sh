#!/usr/bin/env bash
# What the package says of itself: the changelog parses without a complaint
# and its newest entry is the project's version (a new version without an
# entry would ship an old changelog), and the desktop entry is valid and
# starts the installed program with the installed icon.
#
#   metadata.sh PACKAGING_DIR PROJECT_VERSION
set -uo pipefail
dir=$1
version=$2

failures=0
checks=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

checks=$((checks + 1))
complaints=$(dpkg-parsechangelog -l "$dir/changelog" -S Version 2>&1 >/dev/null)
[[ -z $complaints ]] || fail "changelog: $complaints"
checks=$((checks + 1))
newest=$(dpkg-parsechangelog -l "$dir/changelog" -S Version 2>/dev/null)
[[ $newest == "$version" ]] ||
    fail "the newest changelog entry is $newest, the project is $version: add an entry to packaging/changelog"

checks=$((checks + 1))
if ! command -v desktop-file-validate >/dev/null; then
    fail "desktop-file-validate is missing (Debian package desktop-file-utils)"
else
    complaints=$(desktop-file-validate "$dir/korvan.desktop" 2>&1)
    [[ -z $complaints ]] || fail "korvan.desktop: $complaints"
fi
for line in 'Exec=korvan %f' 'Icon=korvan' 'Type=Application'; do
    checks=$((checks + 1))
    grep -qxF "$line" "$dir/korvan.desktop" || fail "korvan.desktop lacks '$line'"
done
checks=$((checks + 1))
[[ -f $dir/korvan.svg ]] || fail "the icon korvan.svg that Icon=korvan names is missing"

if ((failures)); then
    echo "metadata: $failures of $checks checks failed" >&2
    exit 1
fi
echo "metadata: $checks checks passed"
