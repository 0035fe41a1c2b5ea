#!/usr/bin/env bash
# Installs what building and testing quorvast needs on Debian or Ubuntu, and the
# locales the tests use. Run as root (or through sudo).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
  locales strace clang-14 libclang-rt-14-dev
# The CP1251 and Russian UTF-8 locales the encoding tests run under.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.cp1251$'; then
  $SUDO localedef -i ru_RU -f CP1251 ru_RU.CP1251
fi
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf8$'; then
  $SUDO localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
fi
