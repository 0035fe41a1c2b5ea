#!/usr/bin/env bash
# Installs what building and testing quorvast needs on Debian or Ubuntu, and the
# locales the tests use, and the tools CONTRIBUTING.md names. Run as root (or through sudo).
# Profiling needs more, which CI does not: valgrind or linux-perf.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
  locales
# Fault injection and crash points through the real program; the flattening fuzzer;
# setfattr and setfacl for the tests that the converted file keeps its extended
# attributes and access list.
$SUDO apt-get install -y --no-install-recommends strace clang-14 libclang-rt-14-dev attr acl
# Python 3 runs tools/web_text.py, which makes the web text in each code page that the tests
# convert (and the benchmarks time); GNU time gives tools/bench-program.sh the peak memory.
$SUDO apt-get install -y --no-install-recommends python3 time
# The repository's .clang-format is written for clang-format 14.
$SUDO apt-get install -y --no-install-recommends clang-format-14
# The Linux window: Qt 6 Widgets and Test; fontconfig with a face metric-compatible with
# "Courier New" for the buttons; Qt's own Russian texts for its file dialog and message
# boxes; Xvfb for tools/screenshot-linux.sh.
$SUDO apt-get install -y --no-install-recommends \
  qt6-base-dev qt6-translations-l10n fontconfig fonts-liberation2 xvfb xauth
# The packages and what they ship: dpkg-dev and file for the .deb's dependencies
# (dpkg-shlibdeps), lintian for the .deb, desktop-file-utils for the menu entry, groff-base
# for the manual pages, devscripts for hardening-check on the packaged program and module.
$SUDO apt-get install -y --no-install-recommends \
  dpkg-dev file lintian desktop-file-utils groff-base devscripts
# The Windows program: the cross compiler, GoogleTest's source, Wine to run the tests and
# Xvfb (above) for the window test; x11-apps and
# imagemagick take its screenshot, fonts-wine gives it Wine's title-bar symbols.
$SUDO apt-get install -y --no-install-recommends \
  g++-mingw-w64-x86-64-posix googletest wine wine64 \
  x11-apps imagemagick fonts-wine
# The locales the encoding and message tests run under: Russian in UTF-8, CP1251, KOI8-R and
# ISO-8859-5, Japanese in SHIFT_JIS and UTF-8, English in UTF-8 (Wine takes code pages 1252
# and 932 from the last two), and Belarusian in UTF-8 alone (a language whose CP1251 locale
# is missing). SHIFT_JIS is not ASCII-compatible by localedef's rules: -c makes the locale
# all the same.
for locale in ru_RU.UTF-8 ru_RU.CP1251 ru_RU.KOI8-R ru_RU.ISO-8859-5 ja_JP.SJIS:SHIFT_JIS \
  ja_JP.UTF-8 en_US.UTF-8 be_BY.UTF-8; do
  name=${locale%%:*}
  charmap=${name#*.}
  [ "$locale" != "$name" ] && charmap=${locale#*:}
  folded=$(echo "$name" | tr '[:upper:]' '[:lower:]' | tr -d -- '-')
  if ! locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | tr -d -- '-' | grep -qx "$folded"; then
    $SUDO localedef -c -i "${name%%.*}" -f "$charmap" "$name" || true
    locale -a | tr '[:upper:]' '[:lower:]' | tr -d -- '-' | grep -qx "$folded" ||
      { echo "install-deps.sh: localedef did not make $name" >&2; exit 1; }
  fi
done
