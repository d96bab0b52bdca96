; The Windows installer of Flashwell, built by windows/package.sh with Debian's makensis:
;   makensis -DVERSION=2.0 -DFIRMWARE=1.0.01 -DSTAGE=DIR -DICON=FILE.ico -DOUTFILE=FILE.exe [-DSIGN=COMMAND] flashwell.nsi
; STAGE holds flashwell.exe, flashwell.com and LICENSE.txt. A 64-bit installer (Debian's wine64
; runs no 32-bit one) that installs for all users, under Program Files, with a Start-menu entry
; and an entry in the system's list of programs; `/S` installs silently, and the uninstaller's
; `/S` removes everything it put there. With SIGN, makensis runs `COMMAND FILE` on the
; uninstaller before it goes into the installer, which signs FILE in place
; (packaging/sign-windows.sh); the caller signs the installer itself afterwards.

Target amd64-unicode
SetCompressor /SOLID lzma
; The files keep the times they had in STAGE, which the packaging script fixes, so that one
; commit always gives the same installer.
SetDateSave on

!include MUI2.nsh
!include FileFunc.nsh

!ifdef SIGN
!uninstfinalize '"${SIGN}" "%1"' = 0
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Flashwell"

Name "Flashwell"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Flashwell"
RequestExecutionLevel admin
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "Flashwell ${VERSION}, Bramblet firmware ${FIRMWARE}"

; The installer's own file: the application's icon and the version information Explorer shows.
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
VIProductVersion "${VERSION}.0.0"
VIFileVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "Flashwell"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "Oxbay"
VIAddVersionKey /LANG=1033 "FileDescription" "Flashwell ${VERSION} installer (Bramblet firmware ${FIRMWARE})"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) 2026 Oxbay. GPL-3.0-or-later."

!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\flashwell.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Flashwell"
    SetRegView 64
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "${STAGE}\flashwell.exe"
    File "${STAGE}\flashwell.com"
    File "${STAGE}\LICENSE.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortCut "$SMPROGRAMS\Flashwell.lnk" "$INSTDIR\flashwell.exe" "" "$INSTDIR\flashwell.exe" 0 \
        SW_SHOWNORMAL "" "Update the firmware of the Bramblet pedal"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Flashwell"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Oxbay"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Comments" "Firmware updater for the Bramblet pedal; carries firmware ${FIRMWARE}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\flashwell.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
    SetRegView 64
    SetShellVarContext all
    Delete "$SMPROGRAMS\Flashwell.lnk"
    Delete "$INSTDIR\flashwell.exe"
    Delete "$INSTDIR\flashwell.com"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    ; Only an empty folder goes: anything a user put there stays.
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
