#!/bin/sh
# Builds the Debian package from a built tree (CPack into a temporary
# folder) and checks what it holds: its name, control fields and
# dependencies, the files of an installation, and maintainer scripts that
# run setup quietly. Usage: check_deb.sh <build folder>
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_deb: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB --config CPackConfig.cmake -B "$work" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb="$work/vellora_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$work")"

dpkg-deb -I "$deb" >"$work/info"
for field in "Package: vellora" "Architecture: amd64" "Version: $version"; do
  grep -q "^ $field\$" "$work/info" || fail "control lacks '$field'"
done
depends=$(sed -n 's/^ Depends: //p' "$work/info")
for dep in ghostscript fonts-liberation xdg-utils cups-daemon cups-client libsqlite3-0 libqpdf libcairo2 libqt6widgets6; do
  echo "$depends" | grep -q "$dep" || fail "Depends lacks $dep: $depends"
done

dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
for path in ./opt/vellora/setup ./opt/vellora/mailhop ./opt/vellora/vellspool ./opt/vellora/velldrv \
  ./opt/vellora/vellview ./opt/vellora/vellpdf ./opt/vellora/vellpdf-render ./usr/lib/cups/backend/vellora \
  ./opt/vellora/libspoolqnt.so ./opt/vellora/libspoolq95.so ./opt/vellora/libmapi32.so \
  ./opt/vellora/VelloraHelp.htm ./opt/vellora/lic_vell.txt ./opt/vellora/vellview.ini ./opt/vellora/vellora.ppd \
  ./usr/lib/tmpfiles.d/vellora.conf ./usr/share/applications/vellora-help.desktop \
  ./usr/share/applications/vellora-options.desktop ./usr/share/doc/vellora/copyright; do
  grep -qx "$path" "$work/contents" || fail "package lacks $path"
done
# The program folder holds nothing from the build tree's own layout.
if grep -q '/bin/\|tests\|_test' "$work/contents"; then fail "package holds build or test files"; fi

dpkg-deb -x "$deb" "$work/root"
grep -qx 'quiet=1' "$work/root/opt/vellora/vellview.ini" || fail "packaged vellview.ini is not quiet"
grep -qx 'installDir=/opt/vellora' "$work/root/opt/vellora/vellview.ini" || fail "packaged vellview.ini: installDir"
for desktop in "$work"/root/usr/share/applications/*.desktop; do
  grep -q '^Exec=/opt/vellora/\|^Exec=xdg-open /opt/vellora/' "$desktop" || fail "$desktop runs nothing of ours"
done

dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "$script is not executable"
  sh -n "$work/control/$script" || fail "$script has a syntax error"
done
grep -q 'cd /opt/vellora' "$work/control/postinst" && grep -q '\./setup$\|\./setup;' "$work/control/postinst" ||
  fail "postinst does not run setup from /opt/vellora"
grep -q '\./setup -uninstall' "$work/control/prerm" || fail "prerm does not run setup -uninstall"
grep -q 'purge' "$work/control/postrm" && grep -q 'rm -rf /var/lib/vellora' "$work/control/postrm" ||
  fail "postrm does not remove the machine's state on purge"
echo "check_deb: $(basename "$deb") holds $(wc -l <"$work/contents") entries"
