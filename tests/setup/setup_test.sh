#!/bin/sh
# tools/setup against stand-ins for the package managers, sudo and id: which
# manager it picks, what it asks to install and how (root or sudo, with or
# without a password prompt), and that it does nothing when nothing is
# missing. The stand-ins log each call; nothing is installed.
#   tests/setup/setup_test.sh [path of tools/setup]
set -u
EXTRA_TOOLS=''
here=$(cd "$(dirname "$0")" && pwd)
setup=${1:-$here/../../tools/setup}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0 passed=0

# A folder that is the whole PATH: the stand-ins, and the few real tools the
# script uses besides them.
fake=$scratch/bin
mkdir -p "$fake"
for tool in cat env sed; do ln -s "$(command -v $tool)" "$fake/$tool"; done
stand_in() {  # NAME BODY
  printf '#!/bin/sh\n%s\n' "$2" >"$fake/$1"
  chmod +x "$fake/$1"
}
log=$scratch/calls
# Installed packages are the words of $INSTALLED; every call is logged.
query='for p in $INSTALLED; do [ "$p" = "$NAME" ] && exit 0; done; exit 1'
stand_in id 'echo "$FAKE_UID"'
stand_in sudo 'echo "sudo $*" >>"$LOG"; [ "$1" != -n ] || shift; exec "$@"'
stand_in dpkg-query 'echo "dpkg-query $*" >>"$LOG"; for NAME; do :; done
for p in $INSTALLED; do [ "$p" = "$NAME" ] && { echo installed; exit 0; }; done; exit 1'
for manager in apt-get dnf; do
  stand_in "$manager" 'echo "'"$manager"' $*" >>"$LOG"; exit ${FAIL_INSTALL:-0}'
done
stand_in rpm 'for NAME; do :; done; '"$query"
# pacman both queries (-Q) and installs (-S).
stand_in pacman 'if [ "$1" = -Q ]; then NAME=$2; '"$query"'; fi; echo "pacman $*" >>"$LOG"'
stand_in brew 'if [ "$1" = list ]; then for NAME; do :; done; '"$query"'; fi; echo "brew $*" >>"$LOG"'

apt_base="g++ cmake ninja-build libcli11-dev libstb-dev libgtest-dev libgdal-dev libbenchmark-dev dpkg-dev python3"

# check NAME MANAGERS UID INSTALLED EXPECTED_STATUS EXPECTED_CALLS [ARGS...]
# MANAGERS are the stand-ins left on the PATH; EXPECTED_CALLS is the log of
# install calls, one per line, without the queries.
check() {
  name=$1 managers=$2 uid=$3 installed=$4 want_status=$5 want_calls=$6
  shift 6
  rm -rf "$scratch/path"
  mkdir "$scratch/path"
  for tool in cat env sed id sudo $managers $EXTRA_TOOLS; do ln -s "$fake/$tool" "$scratch/path/$tool"; done
  [ "$managers" != apt-get ] || ln -s "$fake/dpkg-query" "$scratch/path/dpkg-query"
  [ "$managers" != dnf ] || ln -s "$fake/rpm" "$scratch/path/rpm"
  : >"$log"
  PATH=$scratch/path LOG=$log FAKE_UID=$uid CMAKE_VERSION_CASE=${CMAKE_VERSION_CASE:-} INSTALLED=$installed MSYSTEM=${MSYSTEM_CASE:-} \
    FAIL_INSTALL=${FAIL_CASE:-0} "$setup" "$@" </dev/null >"$scratch/out" 2>&1
  status=$?
  calls=$(grep -v '^dpkg-query' "$log")
  if [ "$status" = "$want_status" ] && [ "$calls" = "$want_calls" ]; then
    passed=$((passed + 1))
  else
    failures=$((failures + 1))
    echo "FAILED: $name (status $status, wanted $want_status)"
    echo "  calls:  $(echo "$calls" | tr '\n' '|')"
    echo "  wanted: $(echo "$want_calls" | tr '\n' '|')"
    sed 's/^/  output: /' "$scratch/out"
  fi
}

nl='
'
apt_env="env DEBIAN_FRONTEND=noninteractive apt-get"
check "nothing missing, as root: no call" apt-get 0 "$apt_base" 0 ""
check "nothing missing, not root: no sudo either" apt-get 1000 "$apt_base" 0 ""
check "two missing, as root: update, then install just those" apt-get 0 \
  "g++ cmake ninja-build libstb-dev libgtest-dev libbenchmark-dev dpkg-dev python3" 0 \
  "apt-get update -q${nl}apt-get install -y -q libcli11-dev libgdal-dev"
check "missing, not root, no terminal: sudo that never prompts" apt-get 1000 \
  "${apt_base% python3}" 0 \
  "sudo -n $apt_env update -q${nl}apt-get update -q${nl}sudo -n $apt_env install -y -q python3${nl}apt-get install -y -q python3"
check "--cross and --clang add their packages" apt-get 0 "$apt_base g++-aarch64-linux-gnu" 0 \
  "apt-get update -q${nl}apt-get install -y -q g++-mingw-w64-x86-64-posix wine wine64 qemu-user clang libclang-rt-dev" \
  --cross --clang
check "--peers and --examples add theirs" apt-get 0 "$apt_base r-base-core" 0 \
  "apt-get update -q${nl}apt-get install -y -q libembree-dev povray r-cran-terra r-cran-stars ferret-datasets python-matplotlib-data python3-numpy python3-gdal" \
  --peers --examples
FAIL_CASE=100 check "a failed install fails the script" apt-get 0 "" 100 \
  "apt-get update -q" # set -e stops at the failed update
check "--help only prints" apt-get 0 "" 0 "" --help
check "an unknown option is refused" apt-get 0 "" 2 "" --fast
check "dnf, with its names" dnf 0 "gcc-c++ cmake ninja-build cli11-devel stb-devel gdal-devel google-benchmark-devel python3" 0 \
  "dnf install -y gtest-devel"
check "pacman installs only what is missing" pacman 1000 "gcc cmake ninja cli11 stb gtest gdal python" 0 \
  "sudo -n pacman -S --needed --noconfirm benchmark${nl}pacman -S --needed --noconfirm benchmark"
check "Homebrew never through sudo" brew 1000 "cmake ninja googletest gdal google-benchmark python" 0 \
  "brew install cli11"
grep -q "Homebrew has no package of stb" "$scratch/out" || {
  failures=$((failures + 1))
  echo "FAILED: Homebrew's missing stb is not pointed out"
}
MSYSTEM_CASE=UCRT64 check "MSYS2's pacman, as the user" pacman 1000 "" 0 \
  "pacman -S --needed --noconfirm mingw-w64-x86_64-gcc mingw-w64-x86_64-cmake mingw-w64-x86_64-ninja mingw-w64-x86_64-cli11 mingw-w64-x86_64-stb mingw-w64-x86_64-gtest mingw-w64-x86_64-gdal mingw-w64-x86_64-benchmark mingw-w64-x86_64-python"
check "no manager known: says what to install" "" 0 "" 1 ""

# A CMake too old for the presets is pointed out.
stand_in cmake 'echo "cmake version ${CMAKE_VERSION_CASE}"; echo; echo "CMake suite maintained..."'
for version in 3.22.1 3.25.1 4.0.2; do
  CMAKE_VERSION_CASE=$version EXTRA_TOOLS=cmake check "CMake $version" apt-get 0 "$apt_base" 0 ""
  if grep -q "CMake $version is older than the 3.25" "$scratch/out"; then warned=yes; else warned=no; fi
  [ "$warned" = "$([ $version = 3.22.1 ] && echo yes || echo no)" ] || {
    failures=$((failures + 1))
    echo "FAILED: CMake $version: warned about its age: $warned"
  }
done

# Not root and no sudo: a line saying so, nothing run.
rm "$fake/sudo"
check "not root without sudo: refused with a reason" apt-get 1000 "${apt_base% python3}" 1 ""
grep -q "run this as root, or install sudo" "$scratch/out" || {
  failures=$((failures + 1))
  echo "FAILED: no reason given without sudo"
}

echo "tools/setup: $passed passed, $failures failed"
[ "$failures" = 0 ]
