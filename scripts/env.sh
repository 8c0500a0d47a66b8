# Sourced by the run and test scripts: builds, Wine prefix and helpers.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The product is a 32-bit Windows program (build32). Where this machine's kernel runs no 32-bit
# code, Wine cannot start it, and the same sources are also built for 64-bit Windows (build64)
# to run the program and its tests.
BUILD32="${ZARPO_BUILD32:-$ROOT/build32}"
BUILD64="${ZARPO_BUILD64:-$ROOT/build64}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="

zarpo_can_run32() {
  [ -z "${ZARPO_FORCE64:-}" ] && /lib/ld-linux.so.2 --version >/dev/null 2>&1
}

if zarpo_can_run32; then
  RUNBUILD="$BUILD32"
  export WINEARCH=win32
  export WINEPREFIX="${WINEPREFIX:-$BUILD32/wineprefix}"
else
  RUNBUILD="$BUILD64"
  export WINEARCH=win64
  export WINEPREFIX="${WINEPREFIX:-$BUILD64/wineprefix}"
  export WINELOADER=/usr/lib/wine/wine64
  # wineboot and friends call "wine": point it at wine64.
  mkdir -p "$BUILD64/winebin"
  ln -sf "$ROOT/scripts/wine-run" "$BUILD64/winebin/wine"
  export PATH="$BUILD64/winebin:$PATH"
fi

# The shipped programs.
ZARPO_PROGRAMS="vovev zarcati brevant zarvask corvane fonra clrun"

# zarpo_build DIR TOOLCHAIN [targets...]
zarpo_build() {
  local dir=$1 tc=$2
  shift 2
  mkdir -p "$dir"
  cmake -S "$ROOT" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/$tc" -DCMAKE_BUILD_TYPE=Release \
    ${ZARPO_CONFIGURE_ARGS:-} >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  local args=()
  for t in "$@"; do args+=(--target "$t"); done
  if ! cmake --build "$dir" -j"${ZARPO_JOBS:-$(nproc)}" "${args[@]}" >"$dir.build.log" 2>&1; then
    grep -E -B2 -A12 'error|Error' "$dir.build.log" | head -150
    return 1
  fi
  grep -E 'warning:' "$dir.build.log" | sort -u | head -40 || true
}

# The 32-bit product alone: the programs without the tests, which run elsewhere.
zarpo_build_product32() {
  ZARPO_CONFIGURE_ARGS="-DZARPO_TESTS=OFF" zarpo_build "$BUILD32" toolchain-mingw32.cmake $ZARPO_PROGRAMS
}

# Lists the 32-bit programs; fails unless each is there, a 32-bit Windows program and linked statically
# (it imports no MinGW library).
zarpo_check_product32() {
  local p exe bad=0
  for p in $ZARPO_PROGRAMS; do
    exe="$BUILD32/$p.exe"
    if [ ! -f "$exe" ]; then
      echo "missing: $exe" >&2
      bad=1
      continue
    fi
    file "$exe"
    if ! file "$exe" | grep -q 'PE32 executable'; then
      echo "not a 32-bit Windows program: $exe" >&2
      bad=1
    fi
    if i686-w64-mingw32-objdump -p "$exe" | grep -iE 'DLL Name: *(libstdc|libgcc|libwinpthread)'; then
      echo "not linked statically: $exe" >&2
      bad=1
    fi
  done
  return $bad
}

# Builds the 32-bit product and, where needed, the 64-bit build that runs here; ZARPO_BUILT32 says
# whether the whole product was built.
zarpo_build_all() {
  ZARPO_BUILT32=""
  if [ "$RUNBUILD" = "$BUILD32" ]; then
    if [ -n "${ZARPO_BUILD64:-}" ] && [ -z "${CI:-}" ]; then
      # A private build folder: the run build alone, with its tests.
      ZARPO_CONFIGURE_ARGS="-DZARPO_TESTS=ON" zarpo_build "$BUILD32" toolchain-mingw32.cmake "$@" || return 1
      [ $# -gt 0 ] || ZARPO_BUILT32=1
      return 0
    fi
    # Tests run on the product (with its tests, also where a product build left them out before); the
    # 64-bit programs are built beside it so that both layouts compile.
    ZARPO_CONFIGURE_ARGS="-DZARPO_TESTS=OFF" zarpo_build "$BUILD64" toolchain-mingw64.cmake $ZARPO_PROGRAMS &
    local pid=$!
    ZARPO_CONFIGURE_ARGS="-DZARPO_TESTS=ON" zarpo_build "$BUILD32" toolchain-mingw32.cmake "$@" || { wait $pid; return 1; }
    wait $pid || return 1
    [ $# -gt 0 ] || ZARPO_BUILT32=1
  elif [ -n "${ZARPO_BUILD64:-}" ] && [ -z "${ZARPO_WITH32:-}" ] && [ -z "${CI:-}" ]; then
    # A private build folder: the 64-bit run build alone (ZARPO_WITH32=1 adds the product).
    zarpo_build "$BUILD64" toolchain-mingw64.cmake "$@"
  else
    # Side by side: the 32-bit product and the 64-bit build with the tests.
    zarpo_build_product32 &
    local pid=$!
    zarpo_build "$BUILD64" toolchain-mingw64.cmake "$@" || { wait $pid; return 1; }
    wait $pid || return 1
    ZARPO_BUILT32=1
  fi
}

# Prepares the Wine prefix once (about 20 s the first time).
zarpo_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$ROOT/scripts/wine-run" wineboot -i >/dev/null 2>&1 </dev/null || true
    wineserver -w
    # Wine draws captions and frames itself, as Windows does, also under a bare X server.
    "$ROOT/scripts/wine-run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
    "$ROOT/scripts/wine-run" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1 || true
    "$ROOT/scripts/wine-run" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
    wineserver -w
  fi
}

# Whether a window manager runs on $DISPLAY (it names its check window on the root, as desktops' do).
zarpo_window_manager() {
  python3 - <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                 ctypes.c_int, ctypes.c_ulong] + [ctypes.c_void_p] * 5
dpy = x.XOpenDisplay(None)
if not dpy:
    sys.exit(1)
kind, fmt, items, after, data = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(),
                                 ctypes.c_void_p())
atom = x.XInternAtom(dpy, b"_NET_SUPPORTING_WM_CHECK", 0)
x.XGetWindowProperty(dpy, x.XDefaultRootWindow(dpy), atom, 0, 1, 0, 0, ctypes.byref(kind), ctypes.byref(fmt),
                     ctypes.byref(items), ctypes.byref(after), ctypes.byref(data))
sys.exit(0 if items.value else 1)
PY
}

# Wine's X11 driver set for the display the programs are about to run on. Under a window manager the
# windows are managed: it gives the keyboard back to a box's owner when the box closes (Wine's own
# focus changes under it lose the keyboard to the manager's window at every box). On a bare X server
# Wine moves the keyboard itself. Wine draws captions and frames either way (Decorated N).
zarpo_display_settings() {
  local managed=N key='HKCU\Software\Wine\X11 Driver'
  zarpo_window_manager && managed=Y
  grep -A4 -F '[Software\\Wine\\X11 Driver]' "$WINEPREFIX/user.reg" 2>/dev/null | grep -qx "\"Managed\"=\"$managed\"" ||
    "$ROOT/scripts/wine-run" reg add "$key" /v Managed /t REG_SZ /d $managed /f >/dev/null 2>&1 </dev/null || true
  grep -A4 -F '[Software\\Wine\\X11 Driver]' "$WINEPREFIX/user.reg" 2>/dev/null | grep -qx '"Decorated"="N"' ||
    "$ROOT/scripts/wine-run" reg add "$key" /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1 </dev/null || true
}

# Starts an Xvfb of our own on a free display; sets XVFB_PID and DISPLAY.
zarpo_xvfb() {
  local n
  for n in $(seq 91 140); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      XVFB_PID=$!
      export DISPLAY=":$n"
      for _ in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && return 0
        sleep 0.1
      done
    fi
  done
  echo "could not start Xvfb" >&2
  return 1
}
