#!/usr/bin/env bash
# Gathers outline files that nobody here wrote, for the import tests: the OPML feed lists of Debian's
# liferea-data, the OPML test files of the npm packages opmlparser and opml, workbooks written by the
# npm package xmind (installed in its own folder, never a dependency of the application) and READMEs
# from /usr/share/doc. The set-up (scripts/install-deps.sh) runs it, so that no test needs a package
# registry while it runs. Does nothing when the folder is already complete.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/samples}
[ -f "$out/.complete" ] && exit 0
rm -rf "$out"
mkdir -p "$out/opml" "$out/xmind" "$out/markdown"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && apt-get download liferea-data >/dev/null 2>&1)
dpkg-deb -x "$work"/liferea-data_*.deb "$work/liferea"
for f in "$work"/liferea/usr/share/liferea/opml/*.opml; do cp "$f" "$out/opml/liferea-$(basename "$f")"; done

(cd "$work" && npm pack --silent opmlparser opml >/dev/null)
for t in "$work"/*.tgz; do
  name=$(basename "$t" .tgz)
  mkdir -p "$work/$name" && tar xzf "$t" -C "$work/$name"
  find "$work/$name" -name '*.opml' | while read -r f; do cp "$f" "$out/opml/$name-$(basename "$f")"; done
done

mkdir -p "$out/xmind-writer"
(cd "$out/xmind-writer" && npm init -y >/dev/null && npm install --silent --no-audit --no-fund --no-package-lock xmind@2 >/dev/null)
NODE_PATH="$out/xmind-writer/node_modules" node tests/samples/write-xmind.cjs "$out/xmind"

for f in /usr/share/doc/*/README.md; do
  [ -f "$f" ] && cp "$f" "$out/markdown/$(basename "$(dirname "$f")").md"
done
touch "$out/.complete"
