#!/usr/bin/env bash
# ironvale-launcher.exe as a file: a GUI program whose import table names only DLLs that every
# Windows 10 and 11 has, with its manifest, icon and version information built in.
# Usage: program.sh <objdump> <ironvale-launcher.exe>
set -euo pipefail
objdump=$1
exe=$2
fail() { echo "FALLO: $*" >&2; exit 1; }

headers=$("$objdump" -p "$exe")
grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" || fail "no es un programa de ventanas (subsistema GUI)"
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
echo "importa: $(tr '\n' ' ' <<<"$imports")"
[ -n "$imports" ] || fail "no se leyo la tabla de importaciones"
system="advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll dwmapi.dll gdi32.dll kernel32.dll msvcrt.dll
ntdll.dll ole32.dll oleaut32.dll shcore.dll shell32.dll shlwapi.dll user32.dll uxtheme.dll version.dll winhttp.dll ws2_32.dll"
for dll in $imports; do
  grep -qw -- "$dll" <<<"$system" || fail "importa $dll, que no es del sistema (libstdc++, winpthread o WebView2 no deben hacer falta)"
done
# The resources: manifest (per-monitor v2, common controls 6, UTF-8), version strings, icon.
for needle in PerMonitorV2 '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8' \
              'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'; do
  grep -aqF -- "$needle" "$exe" || fail "el manifiesto no lleva: $needle"
done
strings_bin=${objdump%objdump}strings
command -v "$strings_bin" >/dev/null || strings_bin=strings
wide_strings=$("$strings_bin" -a -el "$exe")
for text in ProductName FileDescription "Ironvale Launcher" ProductVersion 1.1.100; do
  grep -qxF -- "$text" <<<"$wide_strings" || fail "la informacion de version no lleva \"$text\""
done
"$objdump" -h "$exe" | grep -q '\.rsrc' || fail "no hay seccion de recursos"
echo "ok"
