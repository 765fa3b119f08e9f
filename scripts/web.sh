#!/usr/bin/env bash
# Installs what is missing, builds the show for a web browser into build-web/ and serves it on
# 127.0.0.1, printing the URL.
# Usage: scripts/web.sh [--build-only] [--port N]   (default port 8070)
#
# build-web/ holds site/ (exactly the files to upload: the page, and the module and the
# content pack gzip-compressed), druml.html (the show in one file, to send or open from disk)
# and, in sub-folders, what builds them: native/ (the content
# pack and the native programs the browser test compares against), libxmp/ (libxmp's Debian
# source, fetched through apt with a private sources list and state in a temporary folder, and
# built for WebAssembly) and wasm/ (the emscripten build).
set -euo pipefail
cd "$(dirname "$0")/.."
port=8070
build_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build-only) build_only=1 ;;
    --port)
      [ $# -ge 2 ] || { echo "web.sh: --port needs a number" >&2; exit 2; }
      port=$2
      shift ;;
    --help|-h)
      echo "usage: scripts/web.sh [--build-only] [--port N]"
      exit 0 ;;
    *) echo "web.sh: unexpected argument '$1'" >&2
       echo "usage: scripts/web.sh [--build-only] [--port N]" >&2
       exit 2 ;;
  esac
  shift
done
case "$port" in
  ''|*[!0-9]*) echo "web.sh: --port needs a number, not '$port'" >&2; exit 2 ;;
esac
# A port already taken is said before minutes of building, not by the server afterwards.
if [ "$build_only" = 0 ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "web.sh: port $port on 127.0.0.1 is already in use; choose another with --port N" >&2
  exit 1
fi

scripts/deps.sh play
scripts/deps.sh web
# Debian's emscripten finds its JavaScript modules (acorn, ...) where Debian's node keeps them.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
out=build-web
mkdir -p "$out"
jobs=$(nproc)

# The content pack and the native programs, built as the native show builds them.
cmake -S . -B "$out/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRUML_TESTS=OFF \
  -DDRUML_WERROR=OFF -DDRUML_SANITIZE=OFF -DDRUML_FUZZ=OFF \
  -DDRUML_BENCH=OFF >/dev/null
cmake --build "$out/native" --target druml druml-tool druml-content druml_pack

# libxmp for WebAssembly, from the Debian source of the libxmp this machine plays with.
xmp=$PWD/$out/libxmp
if [ ! -f "$xmp/prefix/lib/libxmp.a" ]; then
  rm -rf "$xmp/src" "$xmp/prefix"
  mkdir -p "$xmp/src"
  # apt's own folders for this one fetch, in a temporary folder: as root, apt downloads as its
  # sandbox user (_apt), which must be able to reach and write them (a checkout under /root, say,
  # it cannot), or it downloads as root with a warning.
  apt_dir=$(mktemp -d "${TMPDIR:-/tmp}/druml-apt.XXXXXX")
  trap 'rm -rf "$apt_dir"' EXIT
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" \
    "$apt_dir/src"
  if [ "$(id -u)" = 0 ] && id -u _apt >/dev/null 2>&1; then
    chmod 755 "$apt_dir"
    chown -R _apt:root "$apt_dir/lists" "$apt_dir/cache" "$apt_dir/src"
  fi
  # A deb-src line for each deb entry of the machine's own apt configuration.
  {
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk '
        function flush() {
          if (!disabled && types ~ /(^|[[:space:]])deb([[:space:]]|$)/ && uris != "" && suites != "") {
            n = split(uris, u, /[[:space:]]+/); m = split(suites, s, /[[:space:]]+/)
            opt = key != "" ? "[signed-by=" key "] " : ""
            for (i = 1; i <= n; i++) for (j = 1; j <= m; j++) if (u[i] != "" && s[j] != "")
              print "deb-src " opt u[i] " " s[j] " " comps
          }
          types = uris = suites = comps = key = ""; disabled = 0
        }
        /^[[:space:]]*#/ { next }
        /^[[:space:]]*$/ { flush(); next }
        /^[[:space:]]/ { next }
        { field = tolower($0); sub(/:.*/, "", field); val = $0; sub(/^[^:]*:[[:space:]]*/, "", val)
          if (field == "types") types = val; else if (field == "uris") uris = val
          else if (field == "suites") suites = val; else if (field == "components") comps = val
          else if (field == "signed-by") key = val
          else if (field == "enabled" && tolower(val) == "no") disabled = 1 }
        END { flush() }' "$f"
    done
  } > "$apt_dir/sources.list"
  apt_opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/parts"
            -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache")
  apt-get "${apt_opts[@]}" update -qq
  version=$(dpkg-query -W -f='${Version}' libxmp4 2>/dev/null || true)
  (cd "$apt_dir/src" &&
    { { [ -n "$version" ] && apt-get "${apt_opts[@]}" source -qq "libxmp=$version"; } ||
      apt-get "${apt_opts[@]}" source -qq libxmp; })
  fetched=$(find "$apt_dir/src" -mindepth 1 -maxdepth 1 -type d -name 'libxmp-*' | head -n 1)
  [ -n "$fetched" ] || { echo "web.sh: apt-get source gave no libxmp source" >&2; exit 1; }
  mv "$fetched" "$xmp/src/"
  srcdir=$xmp/src/$(basename "$fetched")
  rm -rf "$apt_dir"
  trap - EXIT
  (cd "$srcdir" &&
    emconfigure ./configure --host=wasm32-unknown-emscripten --disable-shared --enable-static \
      --disable-depackers --disable-prowizard --prefix="$xmp/prefix" CFLAGS=-O2 >/dev/null &&
    emmake make -j"$jobs" >/dev/null &&
    emmake make install >/dev/null)
fi

# The show for the browser.
emcmake cmake -S . -B "$out/wasm" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DDRUML_XMP_PREFIX="$xmp/prefix" >/dev/null
cmake --build "$out/wasm"

# The site: site/ holds exactly what is uploaded (the page, and the module and the pack
# compressed), druml.html the whole show in one file. Older builds wrote the page flat here.
for f in index.html druml-page.js druml.css druml.js druml.wasm druml.pack; do
  rm -f "$out/$f"
done
node web/site.mjs web "$out/wasm" "$out/native/pack" "$out/site" "$out/druml.html"
# The native figures for the bench page (?bench=1), beside the site rather than in it.
if [ ! -f "$out/bench-native.json" ] || [ "$out/native/druml-tool" -nt "$out/bench-native.json" ]; then
  "$out/native/druml-tool" bench --data "$out/native/pack" --json --seconds 2 > "$out/bench-native.json.part"
  mv "$out/bench-native.json.part" "$out/bench-native.json"
fi
echo "web.sh: built $out/site/ ($(du -cb "$out"/site/* | tail -n 1 | cut -f1) bytes to upload) and $out/druml.html"

[ "$build_only" = 1 ] && exit 0
exec node web/serve.mjs "$out/site" "$out" --port "$port"
