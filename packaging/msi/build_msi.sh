#!/bin/bash
# Builds the Windows installer from qmgview.wxs with msitools' wixl:
#
#   build_msi.sh OUT.msi VERSION BIN_DIR BIN32_DIR DOC_DIR
#
# wixl 0.101 knows no SelfRegCost, so the SelfReg table (each codec
# registered by its own DllRegisterServer, unregistered by its
# DllUnregisterServer) and the two actions that use it are added with
# msibuild afterwards, at the sequence numbers that Windows Installer's
# documentation gives them.
set -euo pipefail

out=$1 version=$2 bin=$3 bin32=$4 doc=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/files/x86"
cp "$bin/qmgview.exe" "$bin/qmgtool.exe" "$bin/qmgwic.dll" "$doc/README.md" "$work/files"
cp "$bin32/qmgwic.dll" "$work/files/x86"
(cd "$work/files" && wixl -a x64 -D Version="$version" -o "$work/package.msi" "$here/qmgview.wxs")
printf 'File_\tCost\ns72\tI2\nSelfReg\tFile_\nqmgwic.dll\t1\nqmgwic32.dll\t1\n' >"$work/SelfReg.idt"
msibuild "$work/package.msi" -i "$work/SelfReg.idt"
msibuild "$work/package.msi" -q \
    "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('SelfUnregModules', 2200)"
msibuild "$work/package.msi" -q \
    "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('SelfRegModules', 6500)"
mv "$work/package.msi" "$out"
