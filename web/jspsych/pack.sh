#!/usr/bin/env bash
# The jsPsych plugin's npm package from the page's built folder:
#   pack.sh SITE OUTDIR [LICENCE]
# SITE is build-web/web/site (or the web zip's folder); OUTDIR receives
# jspsych-plugin-tangram-selection-<version>.tgz. LICENCE is the licence text the web
# zip carries; by default the one the same build made (SITE/../../packaging/LICENCE.txt).
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: pack.sh SITE OUTDIR [LICENCE]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
site=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
licence=${3:-$site/../../packaging/LICENCE.txt}
for file in "$site/screen.js" "$site/pictures.js" "$site/fixed_controls.js" "$site/Unit1.js" "$site/tangram-core.js" "$site/tangram-core.wasm" "$licence"; do
  [ -f "$file" ] || { echo "pack.sh: no $file" >&2; exit 1; }
done
[ -f "$here/node_modules/esbuild/package.json" ] || {
  echo "pack.sh: no esbuild in $here/node_modules: run npm ci there (scripts/setup.sh --web does)" >&2; exit 1; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
node "$here/build.mjs" "$site" "$stage/package" "$licence"
# npm keeps its cache and logs out of the user's home for this one call.
name=$(cd "$stage/package" && npm pack --silent --pack-destination "$out" --cache "$stage/npm-cache" | tail -n 1)
[ -f "$out/$name" ] || { echo "pack.sh: npm pack made no $name" >&2; exit 1; }
echo "$out/$name"
