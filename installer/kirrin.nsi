; The per-user Windows installer, made by scripts/installer with makensis. It
; needs no administrator rights: everything goes under the user's own folders
; and HKCU. The defines come from scripts/installer:
;   VERSION   the text of the version file     DIST      the installation tree (dist/kirrin)
;   HELPER    setup_helper.exe                 ICON      the programs' icon
;   OUTFILE   the setup program to write       SIZE_KB   what DIST holds, in KiB
;   FILES     the File lines for DIST          UNFILES   the Delete lines for DIST
; The programs are x86-64 only, and so is the installer (a 64-bit Wine has no 32-bit side).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Kirrin 桌宠"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kirrin"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "Tovana"
!define START_MENU "$SMPROGRAMS\Kirrin"
; A double click on a character package opens the settings program, which installs it.
!define PACKAGE_EXTENSION ".kirrin"
!define PACKAGE_CLASS "Kirrin.Character"
; setup_helper's statuses for "stop".
!define PET_WAS_RUNNING 10

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Kirrin"
; An upgrade goes where the last installation went, unless /D= says otherwise.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Var PetWasRunning

; Ends the folder's kirrin.exe and settings.exe (and no program of those names
; elsewhere) and waits for them, so that no file is in use. $0: the helper's status.
!macro StopPrograms
  InitPluginsDir
  File "/oname=$PLUGINSDIR\setup_helper.exe" "${HELPER}"
  nsExec::ExecToLog '"$PLUGINSDIR\setup_helper.exe" stop "$INSTDIR"'
  Pop $0
  ${If} $0 != 0
  ${AndIf} $0 != ${PET_WAS_RUNNING}
    MessageBox MB_ICONSTOP|MB_OK "无法结束正在运行的 Kirrin 程序（$INSTDIR），请先退出桌宠和设置程序后重试。" /SD IDOK
    Abort
  ${EndIf}
!macroend

Section "Kirrin"
  SetShellVarContext current
  !insertmacro StopPrograms
  StrCpy $PetWasRunning $0

  SetOutPath "$INSTDIR"
  !include "${FILES}"

  ; The user's behaviour file survives: one that differs from the shipped
  ; default and from the default it was installed as is theirs and stays; the
  ; new default is always there beside it as mappings.default.json.
  File "/oname=$PLUGINSDIR\mappings.json" "${DIST}\mappings.json"
  StrCpy $1 "replace"
  ${If} ${FileExists} "$INSTDIR\mappings.json"
    nsExec::Exec '"$PLUGINSDIR\setup_helper.exe" same "$INSTDIR\mappings.json" "$PLUGINSDIR\mappings.json"'
    Pop $0
    ${If} $0 != 0
      nsExec::Exec '"$PLUGINSDIR\setup_helper.exe" same "$INSTDIR\mappings.json" "$INSTDIR\mappings.default.json"'
      Pop $0
      ${If} $0 != 0
        StrCpy $1 "keep"
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ${If} $1 == "replace"
    CopyFiles /SILENT "$PLUGINSDIR\mappings.json" "$INSTDIR\mappings.json"
  ${Else}
    DetailPrint "保留您修改过的 mappings.json；新的默认配置为 mappings.default.json"
  ${EndIf}
  CopyFiles /SILENT "$PLUGINSDIR\mappings.json" "$INSTDIR\mappings.default.json"

  ; The built-in characters (characters\*.kirrin) into the user's library, so
  ; that every user can switch on the first day; one already there at the same
  ; version is left alone.
  nsExec::ExecToLog '"$INSTDIR\settings.exe" --install-shipped'
  Pop $0
  ${If} $0 != 0
    DetailPrint "未能把内置角色装入角色库；可以在设置程序的“角色”页面中安装 $INSTDIR\characters 里的角色包。"
  ${EndIf}

  ; .kirrin files open with the settings program, for this user only.
  WriteRegStr HKCU "Software\Classes\${PACKAGE_EXTENSION}" "" "${PACKAGE_CLASS}"
  WriteRegStr HKCU "Software\Classes\${PACKAGE_CLASS}" "" "Kirrin 角色包"
  WriteRegStr HKCU "Software\Classes\${PACKAGE_CLASS}\DefaultIcon" "" "$INSTDIR\settings.exe,0"
  WriteRegStr HKCU "Software\Classes\${PACKAGE_CLASS}\shell\open\command" "" '"$INSTDIR\settings.exe" "%1"'
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'  ; SHCNE_ASSOCCHANGED

  WriteUninstaller "$INSTDIR\Uninstall.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Kirrin"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\settings.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  CreateDirectory "${START_MENU}"
  CreateShortcut "${START_MENU}\Kirrin 桌宠.lnk" "$INSTDIR\kirrin.exe"
  CreateShortcut "${START_MENU}\Kirrin 桌宠设置.lnk" "$INSTDIR\settings.exe"

  ; The upgrade program stops the pet before it starts this installer, and says so.
  ReadEnvStr $0 "KIRRIN_RESTART_PET"
  ${If} $PetWasRunning == ${PET_WAS_RUNNING}
  ${OrIf} $0 == "1"
    Exec '"$INSTDIR\kirrin.exe"'
  ${EndIf}
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  !insertmacro StopPrograms

  !include "${UNFILES}"
  Delete "$INSTDIR\Uninstall.exe"

  ; mappings.json is the user's once it differs from the default it came as.
  nsExec::Exec '"$PLUGINSDIR\setup_helper.exe" same "$INSTDIR\mappings.json" "$INSTDIR\mappings.default.json"'
  Pop $0
  ${If} $0 == 0
    Delete "$INSTDIR\mappings.json"
  ${EndIf}
  Delete "$INSTDIR\mappings.default.json"
  RMDir "$INSTDIR\assets"
  RMDir "$INSTDIR\characters"
  ${If} ${FileExists} "$INSTDIR\mappings.json"
  ${OrIf} ${FileExists} "$INSTDIR\assets\*.*"
    MessageBox MB_ICONQUESTION|MB_YESNO|MB_DEFBUTTON2 "是否同时删除您修改过的 mappings.json 和您放在 assets 文件夹中的文件？" /SD IDNO IDNO keep_user_files
      Delete "$INSTDIR\mappings.json"
      RMDir /r "$INSTDIR\assets"
    keep_user_files:
  ${EndIf}
  RMDir "$INSTDIR"

  Delete "${START_MENU}\Kirrin 桌宠.lnk"
  Delete "${START_MENU}\Kirrin 桌宠设置.lnk"
  RMDir "${START_MENU}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ; The association goes if it is this installation's; the characters the
  ; user installed stay in their library (%APPDATA%\Kirrin\characters).
  ReadRegStr $0 HKCU "Software\Classes\${PACKAGE_CLASS}\shell\open\command" ""
  ${If} $0 == '"$INSTDIR\settings.exe" "%1"'
    DeleteRegKey HKCU "Software\Classes\${PACKAGE_CLASS}"
    ReadRegStr $0 HKCU "Software\Classes\${PACKAGE_EXTENSION}" ""
    ${If} $0 == "${PACKAGE_CLASS}"
      DeleteRegKey HKCU "Software\Classes\${PACKAGE_EXTENSION}"
    ${EndIf}
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  ${EndIf}

  ; Start at log-on only stops if it starts this installation's pet.
  ReadRegStr $0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${If} $0 == '"$INSTDIR\kirrin.exe"'
    DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${EndIf}
SectionEnd
