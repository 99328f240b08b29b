#!/usr/bin/env bash
# play.sh as a player runs it from a folder of their own, on a stand-in checkout whose
# build is current (a build.ninja with nothing to do and this build's program): the
# program runs in the player's folder at once, and its settings and sound land
# there, not in the checkout. A stale build goes the long way, through the setup script.
#   play_launcher_test.sh NETHOP_BINARY SCRATCH_FOLDER
set -euo pipefail
binary="$1"
scratch="$2"
rm -rf "$scratch"
checkout="$scratch/checkout"
player="$scratch/player folder"
mkdir -p "$checkout/build" "$checkout/scripts" "$player"
cp "$(dirname "$0")/../../play.sh" "$checkout/"
cp "$binary" "$checkout/build/nethop"
touch "$checkout/program.src"
cat >"$checkout/build/build.ninja" <<'EOF'
rule copy
  command = cp $in $out
  generator = 1
build nethop: copy ../program.src
EOF
touch -d '1 hour ago' "$checkout/program.src"
# The long way is taken only when the build is stale: it would install and build.
cat >"$checkout/scripts/setup.sh" <<'EOF'
#!/usr/bin/env bash
touch "$(dirname "$0")/../setup-ran"
exit 3
EOF
chmod +x "$checkout/scripts/setup.sh"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The options screen's S saves NETHOP.CFG; the script and the sound are relative names.
printf '@60 key Esc\n@100 key S\n@140 key Esc\n' >"$player/session.txt"
(cd "$player" && "$checkout/play.sh" --headless --script=session.txt --wav=sound.wav --until=200 \
   >out.txt 2>&1) || true
[ ! -e "$checkout/setup-ran" ] || fail "a current build went through the setup script"
for f in NETHOP.CFG sound.wav; do
  [ -s "$player/$f" ] || fail "$f is not in the folder play.sh was run from: $(ls "$player"; cat "$player/out.txt")"
done
grep -qx 'sound 0' "$player/NETHOP.CFG" || fail "NETHOP.CFG does not hold the change: $(cat "$player/NETHOP.CFG")"
left="$(cd "$checkout" && find . -name 'NETHOP.*' -o -name '*.wav')"
[ -z "$left" ] || fail "files left in the checkout: $left"

# A program older than its source: the build is not current.
touch "$checkout/program.src"
code=0
(cd "$player" && "$checkout/play.sh" --headless --version >/dev/null 2>&1) || code=$?
[ -e "$checkout/setup-ran" ] || fail "a stale build started without the setup script (exit $code)"
[ "$code" -eq 3 ] || fail "the setup script's failure did not stop play.sh (exit $code)"
rm -rf "$scratch"
echo "PASS: play.sh runs a current build at once in the caller's folder; a stale one goes through setup"
