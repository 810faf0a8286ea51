#!/usr/bin/env bash
# Builds the browser build (scripts/build-web.sh) and writes build/webzip/kaleidor-VERSION-web.zip:
# one folder whose index.html plays opened straight from the file system, with no server and no
# browser flag. A page opened so may fetch nothing, so the wasm, the package of shaders and
# pictures and the soundtrack come as scripts of the page (kaleidor.wasm.js, ...), each handing
# its file in base64 to the page's carry(); the rest is the served site's own files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib/project-version.sh
source "$root/scripts/lib/project-version.sh"
# The build's own lines matter only when it fails.
if ! built="$("$root/scripts/build-web.sh" 2>&1)"; then
    echo "$built" >&2
    exit 1
fi

version="$(projectVersion "$root")"
name="kaleidor-$version-web"
site="$root/build/web"
out="$root/build/webzip"
mkdir -p "$out"

# Put together beside the zip and moved into place whole, so a failed run leaves no half zip.
stage="$(mktemp -d "$out/.stage-XXXXXX")"
trap 'rm -rf "$stage"' EXIT
folder="$stage/$name"
mkdir "$folder"
cp "$site/page.js" "$site/page.css" "$site/kaleidor.js" "$folder/"
carried=(kaleidor.wasm kaleidor.data velmorine.ogg)
tags=""
for file in "${carried[@]}"; do
    { printf "carry('%s', '" "$file"; base64 -w0 "$site/$file"; printf "');\n"; } >"$folder/$file.js"
    tags+="<script src=\"$file.js\" onerror=\"scriptMissing(this)\"></script>\n"
done
# The served page with the carried files' scripts before the demo's, which takes them.
awk -v tags="$tags" '
    /^<script src="kaleidor.js"/ { printf "%s", tags; found = 1 }
    { print }
    END { if (!found) { print "index.html has no kaleidor.js script" > "/dev/stderr"; exit 1 } }
' "$site/index.html" >"$folder/index.html"
sed "s/@VERSION@/$version/" "$root/packaging/web/README.txt" >"$folder/README.txt"

(cd "$stage" && zip -q -r -X "$stage/$name.zip" "$name")
mv "$stage/$name.zip" "$out/$name.zip"
echo "Wrote $out/$name.zip ($(du -k "$out/$name.zip" | cut -f1) KB)"
