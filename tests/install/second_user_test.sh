#!/bin/sh
# SPDX-License-Identifier: MIT
# An install with sudo into a user's build folder, then that user's own work in it: a build folder
# that the user nobody configures and builds; root installs from it (as `sudo cmake --install
# build` does) into one prefix, with another program's files in it; then, as the user, the install
# check of the suite passes, an install into a prefix of the user's own passes, and the uninstall
# target removes that install alone, leaving root's with a note; a second one says there is
# nothing of the user's to remove. Root's uninstall then removes root's, the user builds again in
# the folder, and each prefix is as it was before its install. Needs root, to be both.
set -eu
source=$(cd "$1" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "not root: there is no second user to be"; exit 77; }
command -v setpriv >/dev/null || { echo "setpriv is not installed"; exit 77; }
id nobody >/dev/null 2>&1 || { echo "there is no user nobody"; exit 77; }
build=
. "$source/tests/install/scratch.sh"
chmod 755 "$scratch"
user="$scratch/user"
mkdir -p "$user/home"
chown -R nobody:"$(id -gn nobody)" "$user"
folder="$user/build"
system="$scratch/system"
own="$user/home/.local"

as_user() {
    setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups env HOME="$user/home" "$@"
}

# A copy of the sources that the user can read, wherever the clone is (root's home is closed to
# others), without its build folders.
mkdir "$user/source"
tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$user/source" -xf -
chown -R nobody:"$(id -gn nobody)" "$user/source"
tree="$user/source"

as_user cmake -S "$tree" -B "$folder" -G Ninja -DTOVIK_TESTS=OFF >"$scratch/configure.log" 2>&1 ||
    fail "the user's configure failed: $(cat "$scratch/configure.log")"
as_user cmake --build "$folder" -j 8 >"$scratch/build.log" 2>&1 ||
    fail "the user's build failed: $(cat "$scratch/build.log")"

mkdir -p "$system/bin" "$system/share/doc/other"
echo 'another program' >"$system/share/doc/other/README"
snapshot "$system" >"$scratch/system-before"
cmake --install "$folder" --prefix "$system" >"$scratch/install.log" 2>&1 ||
    fail "root's install failed: $(cat "$scratch/install.log")"
[ -x "$system/bin/tovik" ] || fail "root's install put no program in $system/bin"

# The check of the suite that an install with sudo used to break, run by the user.
as_user sh "$tree/tests/install/install_test.sh" "$folder" "$tree" >"$scratch/check.log" 2>&1 ||
    fail "the install check, run by the user after root's install, failed: $(cat "$scratch/check.log")"

as_user mkdir -p "$own"
snapshot "$own" >"$scratch/own-before"
as_user cmake --install "$folder" --prefix "$own" >"$scratch/install.log" 2>&1 ||
    fail "the user's install into $own failed: $(cat "$scratch/install.log")"
[ -x "$own/bin/tovik" ] || fail "the user's install put no program in $own/bin"

as_user cmake --build "$folder" --target uninstall >"$scratch/uninstall.log" 2>&1 ||
    fail "the user's uninstall failed: $(cat "$scratch/uninstall.log")"
snapshot "$own" >"$scratch/own-after"
diff "$scratch/own-before" "$scratch/own-after" >"$scratch/difference" ||
    fail "after the user's uninstall $own is not as it was: $(cat "$scratch/difference")"
[ -x "$system/bin/tovik" ] || fail "the user's uninstall removed root's install"
said "Left in place, the install into $system of another user" "$scratch/uninstall.log" ||
    fail "the user's uninstall did not say that root's install stays: $(cat "$scratch/uninstall.log")"
status=0
as_user cmake --build "$folder" --target uninstall >"$scratch/uninstall.log" 2>&1 || status=$?
[ "$status" -ne 0 ] && said "Nothing to uninstall for this user: the install into $system was made by another user" \
    "$scratch/uninstall.log" ||
    fail "a second uninstall by the user (status $status) did not say that nothing is the user's: $(cat "$scratch/uninstall.log")"

cmake --build "$folder" --target uninstall >"$scratch/uninstall.log" 2>&1 ||
    fail "root's uninstall failed: $(cat "$scratch/uninstall.log")"
snapshot "$system" >"$scratch/system-after"
diff "$scratch/system-before" "$scratch/system-after" >"$scratch/difference" ||
    fail "after root's uninstall $system is not as it was: $(cat "$scratch/difference")"
status=0
cmake --build "$folder" --target uninstall >"$scratch/uninstall.log" 2>&1 || status=$?
[ "$status" -ne 0 ] && said "Nothing to uninstall: no install is recorded" "$scratch/uninstall.log" ||
    fail "a second uninstall by root (status $status) did not say there is nothing to uninstall: $(cat "$scratch/uninstall.log")"

# Root's work left the folder to its user: the user builds in it again and installs once more.
{ as_user cmake "$folder" && as_user cmake --build "$folder" -j 8; } >"$scratch/build.log" 2>&1 ||
    fail "the user's configure and build after root's install and uninstall failed: $(cat "$scratch/build.log")"
as_user cmake --install "$folder" --prefix "$own" >"$scratch/install.log" 2>&1 ||
    fail "the user's install after root's uninstall failed: $(cat "$scratch/install.log")"
