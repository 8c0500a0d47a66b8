#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine (run as root).
# Returns at once when everything is already there.
set -euo pipefail

need=()
command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-i686 mingw-w64)
command -v i686-w64-mingw32-windres >/dev/null 2>&1 || need+=(binutils-mingw-w64-i686)
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64)
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v make >/dev/null 2>&1 || need+=(make)
command -v Xvfb >/dev/null 2>&1 || need+=(xvfb xauth)
command -v xwd >/dev/null 2>&1 || need+=(x11-apps)
command -v convert >/dev/null 2>&1 && convert -version 2>/dev/null | grep -q ImageMagick || need+=(imagemagick)
[ -d /usr/src/googletest/googletest ] || need+=(googletest)
dpkg -s wine32:i386 >/dev/null 2>&1 || need+=(wine wine32:i386)
command -v wine >/dev/null 2>&1 || need+=(wine)
# Machines whose kernel runs no 32-bit code test the 64-bit build with wine64.
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
command -v file >/dev/null 2>&1 || need+=(file)
command -v python3 >/dev/null 2>&1 || need+=(python3)
# xmllint reads the exported Triple-S and TSXE files in the export tests.
command -v xmllint >/dev/null 2>&1 || need+=(libxml2-utils)
# pspp runs the exported SPSS syntax in the export tests.
command -v pspp >/dev/null 2>&1 || need+=(pspp)
# scipy's normal quantiles check the engine's significance tests.
dpkg -s python3-scipy >/dev/null 2>&1 || need+=(python3-scipy)
# Real X key events for the keying tests, sent from python through libX11 and XTEST.
for lib in libX11.so.6:libx11-6 libXtst.so.6:libxtst6; do
  python3 -c "import ctypes; ctypes.CDLL('${lib%%:*}')" 2>/dev/null || need+=("${lib#*:}")
done
# A window manager for the keying scenarios that key as on a desktop.
command -v openbox >/dev/null 2>&1 || need+=(openbox)
# Ghostscript reads back the PostScript that the printing tests print.
command -v gs >/dev/null 2>&1 || need+=(ghostscript)
# ODBC for the preprocessor's database commands: the driver manager and the SQLite and MDB drivers,
# i386 for the 32-bit program's Wine and native for the 64-bit build; sqlite3 makes the test
# worksheets and a multilib C compiler builds the test driver for both.
native="$(dpkg --print-architecture)"
for pkg in unixodbc:$native libodbc2:$native libodbc2:i386 libsqliteodbc:$native libsqliteodbc:i386 \
  odbc-mdbtools:$native odbc-mdbtools:i386 sqlite3:$native gcc-multilib:$native; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done

# The preprocessor's database commands under Wine: the worksheet and database driver names
# registered with the system's ODBC (/etc/odbcinst.ini) for a small driver of ours that gives the
# Windows path of DBQ= to the SQLite ODBC driver as its Unix path, for 32- and 64-bit programs.
odbc_names=("Microsoft Excel Driver (*.xls, *.xlsx, *.xlsm, *.xlsb)" "Microsoft Access Driver (*.mdb)")
odbc_src="$(cd "$(dirname "$0")/.." && pwd)/tests/cl_compile/odbc/forward_driver.c"
odbc_register() {
  local arch bits out ini
  for arch in i386-linux-gnu x86_64-linux-gnu; do
    [ -f "/usr/lib/$arch/odbc/libsqlite3odbc.so" ] || continue
    bits=64; [ "$arch" = i386-linux-gnu ] && bits=32
    out="/usr/lib/$arch/odbc/libzarpoodbc.so"
    if [ ! -f "$out" ] || [ "$odbc_src" -nt "$out" ]; then
      $SUDO cc -m$bits -shared -fPIC -O1 -DREAL_DRIVER="\"/usr/lib/$arch/odbc/libsqlite3odbc.so\"" \
        -o "$out" "$odbc_src" -Wl,--no-as-needed "/usr/lib/$arch/odbc/libsqlite3odbc.so" \
        -Wl,-rpath,"/usr/lib/$arch/odbc" -ldl
    fi
  done
  # The driver manager loads the library of the program's own architecture ($LIB).
  ini="$(mktemp)"
  for name in "${odbc_names[@]}"; do
    printf '[%s]\nDescription=SQLite files through ZARPO\nDriver=/usr/$LIB/odbc/libzarpoodbc.so\n\n' "$name" >>"$ini"
  done
  $SUDO odbcinst -i -d -r <"$ini" >/dev/null
  rm -f "$ini"
}
odbc_ready() {
  local name
  for name in "${odbc_names[@]}"; do
    odbcinst -q -d -n "$name" 2>/dev/null | grep -q 'libzarpoodbc' || return 1
  done
  for arch in i386-linux-gnu x86_64-linux-gnu; do
    [ -f "/usr/lib/$arch/odbc/libsqlite3odbc.so" ] || continue
    [ -f "/usr/lib/$arch/odbc/libzarpoodbc.so" ] && [ ! "$odbc_src" -nt "/usr/lib/$arch/odbc/libzarpoodbc.so" ] || return 1
  done
}

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
if [ ${#need[@]} -eq 0 ]; then
  odbc_ready || odbc_register
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
echo "setup: installed ${need[*]}"
odbc_ready || odbc_register
