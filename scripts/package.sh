#!/usr/bin/env bash
# Builds the Debian package of the system, kelmir_<version>_amd64.deb: the program
# folder under /usr/lib/kelmir (programs and libraries stripped), the command
# kelmir-local-user with its manual page, the maintainer scripts that close the
# users' running programs before an upgrade or removal and start the closed managers
# again after an upgrade (deploy/package/prerm, postinst), the desktop entries of the
# client and the manager with their icons, the theme files' MIME type and the
# package's documents. Its dependencies are
# those of the programs' libraries (dpkg-shlibdeps) and the desktop's helpers they
# start or load; the desktop's calendar server (Evolution Data Server), which the
# Outlook commands use where it is installed, is recommended with the libraries of the
# module that reaches it.
#
#   bash scripts/package.sh [--version V] [--build-dir DIR] [--out DIR] [--prebuilt]
#
# It installs what it needs and builds first (scripts/deps.sh, scripts/build.sh), unless
# --prebuilt says that the build folder's program folder is current. The version is the
# project's (CMake) unless given; the package goes to the build folder unless --out
# names another. It prints the package's path. KELMIR_DEB_LEVEL sets the xz level
# (default 6; the tests use 0).
set -euo pipefail
cd "$(dirname "$0")/.."
src="$PWD"
version=""
build="build"
out=""
prebuilt=0
while [ $# -gt 0 ]; do
  case "$1" in
    --version) version="$2"; shift 2 ;;
    --build-dir) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --prebuilt) prebuilt=1; shift ;;
    *) echo "package: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ "$prebuilt" = 0 ]; then
  bash scripts/deps.sh >&2
  if [ "$build" = "build" ]; then
    bash scripts/build.sh >&2
  else
    cmake --build "$build" >&2
  fi
fi
build="$(cd "$build" && pwd)"
[ -n "$out" ] || out="$build"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
if [ -z "$version" ]; then
  version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
fi
if ! [[ "$version" =~ ^[0-9][A-Za-z0-9.+~]*$ ]]; then
  echo "package: \"$version\" is no Debian version" >&2
  exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
prefix=/usr/lib/kelmir
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" --strip >/dev/null
for program in Kelmir Quandel KelmirLocalUser KelmirSetup; do
  if [ ! -x "$stage$prefix/$program" ]; then
    echo "package: the build holds no $program" >&2
    exit 1
  fi
done
if [ ! -f "$stage$prefix/KelmirHelp/index.html" ] || [ ! -f "$stage$prefix/KelmirHelp/helpversion.txt" ]; then
  echo "package: the build holds no help of its own" >&2
  exit 1
fi
# The help's pages and pictures are data of every architecture: they live under
# /usr/share, and the program folder finds them by its "KelmirHelp" link.
mkdir -p "$stage/usr/share/kelmir"
mv "$stage$prefix/KelmirHelp" "$stage/usr/share/kelmir/KelmirHelp"
ln -s ../../share/kelmir/KelmirHelp "$stage$prefix/KelmirHelp"

pkg="$src/deploy/package"
# The command that sets up a user for local themes, on every user's PATH.
mkdir -p "$stage/usr/bin"
ln -s ../lib/kelmir/KelmirLocalUser "$stage/usr/bin/kelmir-local-user"
# Every command on the PATH has its manual page.
mkdir -p "$stage/usr/share/man/man1"
gzip -9n < "$pkg/kelmir-local-user.1" > "$stage/usr/share/man/man1/kelmir-local-user.1.gz"
chmod 644 "$stage/usr/share/man/man1/kelmir-local-user.1.gz"
for command in "$stage"/usr/bin/*; do
  if [ ! -f "$stage/usr/share/man/man1/$(basename "$command").1.gz" ]; then
    echo "package: $(basename "$command") has no manual page" >&2
    exit 1
  fi
done
install -D -m644 "$pkg/kelmir.desktop" "$stage/usr/share/applications/kelmir.desktop"
install -D -m644 "$pkg/kelmir-manager.desktop" "$stage/usr/share/applications/kelmir-manager.desktop"
install -D -m644 "$pkg/kelmir.svg" "$stage/usr/share/icons/hicolor/scalable/apps/kelmir.svg"
install -D -m644 "$pkg/kelmir-manager.svg" "$stage/usr/share/icons/hicolor/scalable/apps/kelmir-manager.svg"
install -D -m644 "$pkg/kelmir-mime.xml" "$stage/usr/share/mime/packages/kelmir.xml"
# The file managers' entries of the integration, for every user, written by the staged
# program itself for its installed path.
if [ -x "$stage$prefix/VyxShell" ]; then
  "$stage$prefix/VyxShell" --register --data-home "$stage/usr/share" --program "$prefix/VyxShell" >&2
fi
install -D -m644 "$pkg/copyright" "$stage/usr/share/doc/kelmir/copyright"
install -D -m644 "$pkg/lintian-overrides" "$stage/usr/share/lintian/overrides/kelmir"
# A native package's changelog, dated by the build (or SOURCE_DATE_EPOCH).
when="$(date -R -u ${SOURCE_DATE_EPOCH:+-d @$SOURCE_DATE_EPOCH})"
printf 'kelmir (%s) stable; urgency=medium\n\n  * Kelmir %s.\n\n -- Kelmir Ltd <support@kelmir.net>  %s\n' \
  "$version" "$version" "$when" | gzip -9n > "$stage/usr/share/doc/kelmir/changelog.gz"
chmod 644 "$stage/usr/share/doc/kelmir/changelog.gz"
find "$stage" -type d -exec chmod 755 {} +

# The libraries the programs load (the package's own, in the program folder, excepted).
# The desktop store module is loaded only where the desktop's calendar server is
# installed, and the programs work without it: its libraries, and the server itself,
# are recommended, not required.
store_module="$stage$prefix/KelDesktopStore.so"
elves=()
while IFS= read -r -d '' file; do
  if [ "$file" = "$store_module" ]; then continue; fi
  if [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ]; then elves+=("$file"); fi
done < <(find "$stage$prefix" -type f -print0 | sort -z)
recommended=()
if [ -f "$store_module" ]; then recommended=(-dRecommends "$store_module"); fi
mkdir -p "$work/shlibs/debian"
printf 'Source: kelmir\n\nPackage: kelmir\nArchitecture: amd64\n' > "$work/shlibs/debian/control"
shlibs="$(cd "$work/shlibs" && dpkg-shlibdeps -O -l"$stage$prefix" "${elves[@]}" "${recommended[@]}" 2>"$work/shlibdeps.err")" || {
  cat "$work/shlibdeps.err" >&2
  exit 1
}
depends="$(sed -n 's/^shlibs:Depends=//p' <<<"$shlibs")"
# Loaded or started at run time, so no library names them: Qt's platform plugins, the
# desktop's opener and its file types.
depends="$depends, qt6-qpa-plugins, xdg-utils, shared-mime-info"
# An update installs the new package through pkexec (the update program asks it).
recommends="pkexec"
if [ -f "$store_module" ]; then
  store_libraries="$(sed -n 's/^shlibs:Recommends=//p' <<<"$shlibs")"
  recommends="$recommends, evolution-data-server${store_libraries:+, $store_libraries}"
fi

mkdir -p "$stage/DEBIAN"
size="$(du -sk --apparent-size --exclude=DEBIAN "$stage" | cut -f1)"
sed -e "s/@VERSION@/$version/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" -e "s/@RECOMMENDS@/$recommends/" \
  "$pkg/control.in" \
  > "$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
# The maintainer scripts: the running programs close before an upgrade or a removal,
# and the managers closed for an upgrade start again after it.
install -m755 "$pkg/prerm" "$pkg/postinst" "$stage/DEBIAN/"

deb="$out/kelmir_${version}_amd64.deb"
dpkg-deb --root-owner-group -Zxz -z"${KELMIR_DEB_LEVEL:-6}" --build "$stage" "$deb" >/dev/null
echo "$deb"
