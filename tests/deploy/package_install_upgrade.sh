#!/usr/bin/env bash
# The Debian package from the built program folder: built twice (two versions, no
# second build of the programs), installed into a throwaway root, upgraded from the
# first version to the second and removed, while files of the user placed in that root
# survive. A manager of the installed program folder runs meanwhile (a session of this
# test's own): the upgrade closes it and starts the new one, the removal closes it.
# Checks the installed programs load their libraries from the program folder, the
# desktop's calendar server is recommended and not required, the desktop entries
# validate (the file managers' entries among them), the theme files' type registers,
# every command has its manual page, and lintian finds no warning.
#
#   package_install_upgrade.sh <source folder> <build folder>
set -euo pipefail
src="$1"
build="$2"
work="$(mktemp -d)"
managers=()
cleanup() {
  # A manager this test started that is still there (only the test's own).
  for pid in "${managers[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
peer="$build/bin/WindowMessagePeer"
[ -x "$peer" ] || fail "no $peer to look for the manager's window"

# Two versions of the same program folder; the store level only makes them quicker.
export KELMIR_DEB_LEVEL=0
v1=5.0.0~test1
v2=5.0.0~test2
deb1="$(bash "$src/scripts/package.sh" --prebuilt --build-dir "$build" --out "$work/out" --version "$v1")"
deb2="$(bash "$src/scripts/package.sh" --prebuilt --build-dir "$build" --out "$work/out" --version "$v2")"
[ "$deb1" = "$work/out/kelmir_${v1}_amd64.deb" ] || fail "first package at $deb1"
[ -f "$deb2" ] || fail "no second package"

# A root of its own with an empty package database. Without root rights dpkg cannot
# give the files their owner: fakeroot lets it believe it can.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
as_root=()
if [ "$(id -u)" != 0 ]; then as_root=(fakeroot); fi
dpkg_root() {
  "${as_root[@]}" dpkg --root="$root" --log="$root/dpkg.log" --force-script-chrootless --force-depends \
    --force-not-root "$@" >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out" >&2; fail "dpkg $*"; }
}
installed_version() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status} ${Version}' kelmir; }

dpkg_root -i "$deb1"
[ "$(installed_version)" = "install ok installed $v1" ] || fail "after the install: $(installed_version)"
for program in Kelmir Quandel KelmirUpdate; do
  [ -x "$root/usr/lib/kelmir/$program" ] || fail "$program is not installed"
done
[ -f "$root/usr/lib/kelmir/QelSetup.so" ] || fail "the setup library is not installed"
[ "$(readlink "$root/usr/bin/kelmir-local-user")" = ../lib/kelmir/KelmirLocalUser ] ||
  fail "the local set-up command is not on the PATH"

# The local set-up command on a fresh data folder: the first start counts as done,
# so the manager starts without the wizard.
fresh="$work/fresh"
mkdir -p "$fresh"
KELMIR_ROOT="$fresh" "$root/usr/lib/kelmir/KelmirLocalUser" ann@local.invalid >"$work/local.out" 2>&1 ||
  { cat "$work/local.out" >&2; fail "the local set-up command"; }
hive="$fresh/config/Kelmir Ltd/Kelmir/registry/HKEY_CURRENT_USER.reg"
grep -qx '"FirstStart"=dword:00000000' "$hive" || fail "the local set-up left the first start to do"
grep -qx '"UserID"="ann@local.invalid"' "$hive" || fail "the local set-up stored no user id"
[ -f "$root/usr/lib/kelmir/setupinit.xml" ] || fail "the package's setup rules are not installed"
[ -f "$root/usr/lib/kelmir/Templates.mdb" ] || fail "the package holds no folder templates for the theme wizard"

# A manager of the installed program folder in a session of this test (the local
# user just set up, no display but Qt's offscreen one), as a user's would run.
session=(env KELMIR_ROOT="$fresh" QT_QPA_PLATFORM=offscreen)
# The process of the manager's frame; "" while there is none.
manager_window() { "${session[@]}" "$peer" find QEL_ThemeFrame 2>/dev/null || true; }
# Waits (up to 60 s) until the command's output is not "$2"; prints it.
wait_change() {
  local out
  for _ in $(seq 600); do
    out="$($1)"
    if [ "$out" != "$2" ]; then
      echo "$out"
      return
    fi
    sleep 0.1
  done
  echo "$2"
}
# Whether a process has ended (a child of this shell not yet collected counts as ended).
ended() { [ ! -e "/proc/$1" ] || grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
setsid "${session[@]}" "$root/usr/lib/kelmir/Quandel" </dev/null >/dev/null 2>&1 &
managers+=("$!")
old_manager="$(wait_change manager_window "")"
[ "$old_manager" = "${managers[0]}" ] || fail "the installed manager did not show its frame (${old_manager:-none})"

# Files of the user: a database in the home folder, a report template of the user's own
# in the program folder's report folder.
home="$root/home/ann/My Kelmir"
mkdir -p "$home"
printf 'the user'"'"'s themes\n' > "$home/Kelmir.mdb"
printf '<report>mine</report>\n' > "$root/usr/lib/kelmir/Data/Reports/mine.xml"

dpkg_root -i "$deb2"
[ "$(installed_version)" = "install ok installed $v2" ] || fail "after the upgrade: $(installed_version)"
# The upgrade closed the running manager before it replaced its files, and started the
# new one in the same session afterwards.
ended "$old_manager" || fail "the upgrade left the old manager running"
new_manager="$(manager_window)"
[ -n "$new_manager" ] || fail "no manager runs after the upgrade"
[ "$new_manager" != "$old_manager" ] || fail "the old manager's frame is still there"
managers+=("$new_manager")
[ "$(readlink "/proc/$new_manager/exe")" = "$root/usr/lib/kelmir/Quandel" ] ||
  fail "the manager after the upgrade is not the installed one"
[ ! -e "$root/run/kelmir-upgrade" ] || fail "the upgrade left its record of closed managers"
[ "$(cat "$home/Kelmir.mdb")" = "the user's themes" ] || fail "the user's database changed in the upgrade"
[ "$(cat "$root/usr/lib/kelmir/Data/Reports/mine.xml")" = "<report>mine</report>" ] ||
  fail "the user's report template changed in the upgrade"
[ -x "$root/usr/lib/kelmir/Quandel" ] || fail "the manager went in the upgrade"

# The installed programs find their libraries in the program folder, not in the build.
for file in Kelmir Quandel VyxShell KelmirUpdate KelmirLocalUser sendmail libKelmirShare.so QelSetup.so; do
  if ldd "$root/usr/lib/kelmir/$file" | grep -q 'not found'; then fail "$file misses a library"; fi
  if ldd "$root/usr/lib/kelmir/$file" | grep -qF "$build"; then fail "$file loads from the build folder"; fi
done
out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/lib/kelmir/Quandel" 2>&1)" && fail "the manager ran without a display"
case "$out" in *"needs a display"*) ;; *) fail "the installed manager did not start: $out" ;; esac

# The desktop's calendar server is recommended, never required: the programs start and
# work without it, the Outlook commands then greyed.
if [ -f "$build/bin/KelDesktopStore.so" ]; then
  [ -f "$root/usr/lib/kelmir/KelDesktopStore.so" ] || fail "the desktop store module is not installed"
  if ldd "$root/usr/lib/kelmir/KelDesktopStore.so" | grep -q 'not found'; then fail "the desktop store misses a library"; fi
  recommends="$(dpkg-deb -f "$deb2" Recommends)"
  depends="$(dpkg-deb -f "$deb2" Depends)"
  case ", $recommends," in *", evolution-data-server,"*) ;; *) fail "the calendar server is not recommended: $recommends" ;; esac
  case "$recommends" in *libecal-2.0*) ;; *) fail "the store's libraries are not recommended: $recommends" ;; esac
  case "$depends" in *libecal* | *libebook* | *evolution-data-server*) fail "the calendar server is required: $depends" ;; esac
fi

# Desktop entries and the theme files' type.
desktop-file-validate "$root/usr/share/applications/kelmir.desktop" "$root/usr/share/applications/kelmir-manager.desktop" ||
  fail "desktop entries"
grep -q '^Exec=/usr/lib/kelmir/Kelmir %f$' "$root/usr/share/applications/kelmir.desktop" || fail "the client's command"
grep -q '^MimeType=application/x-kelmir-theme;$' "$root/usr/share/applications/kelmir.desktop" || fail "the client's type"
mime="$work/mime"
mkdir -p "$mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$root/usr/share/mime/packages/kelmir.xml" "$mime/packages/"
update-mime-database "$mime" >"$work/mime.out" 2>&1 || { cat "$work/mime.out" >&2; fail "the MIME type"; }
grep -q '^application/x-kelmir-theme application/vnd.sqlite3$' "$mime/subclasses" || fail "the type is no SQLite database"
grep -q ':application/x-kelmir-theme:\*\.mdb$' "$mime/globs2" || fail "the type's file names"

# The file managers' entries, for every user, start the installed VyxShell.
share="$root/usr/share"
desktop-file-validate "$share/applications/kelmir-vyxshell.desktop" || fail "the file managers' desktop entry"
grep -q '^Exec=/usr/lib/kelmir/VyxShell --store %F$' "$share/applications/kelmir-vyxshell.desktop" ||
  fail "the desktop entry's store command"
grep -q '^Exec=/usr/lib/kelmir/VyxShell --show %f$' "$share/kio/servicemenus/kelmir-vyxshell-show.desktop" ||
  fail "the Dolphin menu's show command"
grep -q "^Exec='/usr/lib/kelmir/VyxShell' --store %F$" "$share/nemo/actions/kelmir-vyxshell-store.nemo_action" ||
  fail "the Nemo action's store command"
grep -q "^PROGRAM = '/usr/lib/kelmir/VyxShell'$" "$share/nautilus-python/extensions/kelmir_vyxshell.py" ||
  fail "the Nautilus extension's program"
[ ! -x "$share/kio/servicemenus/kelmir-vyxshell-store.desktop" ] || fail "a system service menu is executable"

# Every command on the PATH has its manual page.
for command in "$root"/usr/bin/*; do
  [ -f "$root/usr/share/man/man1/$(basename "$command").1.gz" ] || fail "$(basename "$command") has no manual page"
done
lintian --fail-on warning "$deb2" >"$work/lintian.out" 2>&1 || {
  cat "$work/lintian.out" >&2
  fail "lintian"
}

# Removal closes the running manager and takes the programs, and leaves the user's files.
dpkg_root -r kelmir
ended "$new_manager" || fail "the removal left the manager running"
[ -z "$(manager_window)" ] || fail "a manager runs after the removal"
[ ! -e "$root/usr/lib/kelmir/Quandel" ] || fail "the manager stayed after the removal"
[ ! -e "$root/usr/share/nemo/actions/kelmir-vyxshell-store.nemo_action" ] || fail "a Nemo action stayed after the removal"
[ "$(cat "$home/Kelmir.mdb")" = "the user's themes" ] || fail "the user's database went with the removal"
[ -f "$root/usr/lib/kelmir/Data/Reports/mine.xml" ] || fail "the user's report template went with the removal"
echo "package: installed $v1, upgraded to $v2, removed; the user's files kept"
