#!/bin/sh
# Validates every launcher entry template (*.desktop.in) in the given folder
# with desktop-file-validate, its command filled in as an installation
# does; exit 77 (skipped) when the tool is not installed.
dir=$1
if ! command -v desktop-file-validate >/dev/null 2>&1; then
    echo "desktop-file-validate not installed: launcher entries not checked"
    exit 77
fi
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
found=0
status=0
for file in "$dir"/*.desktop.in; do
    [ -e "$file" ] || continue
    found=1
    entry=$tmp/$(basename "$file" .in)
    sed 's|@VL_DESKTOP_EXEC@|"/opt/velkor/bin/velkor"|' "$file" >"$entry"
    # The tool prints hints too; only errors and warnings fail.
    out=$(desktop-file-validate "$entry" 2>&1)
    echo "$file${out:+: $out}"
    if printf '%s\n' "$out" | grep -Eq 'error:|warning:'; then
        status=1
    fi
done
if [ "$found" = 0 ]; then
    echo "no launcher entry in $dir"
    exit 1
fi
exit $status
