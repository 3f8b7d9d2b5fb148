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
; The pet's own values; DeclinedUpdate is the version of an update the user cancelled.
!define KIRRIN_KEY "Software\Kirrin"
!define DECLINED_VALUE "DeclinedUpdate"
; setup_helper's statuses for "stop".
!define PET_WAS_RUNNING 10

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Kirrin"
; An upgrade goes where the last installation went, unless /D= says otherwise.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

Var PetWasRunning
Var FirstInstall
Var WelcomeTitle
Var WelcomeText
; What upgrade.exe says of the update it started this for (upgrade/upgrade.h):
; the installed and the new version, the release notes, whether it stopped the
; pet, and (as the working directory) the installation it belongs to.
Var UpdateFrom
Var UpdateTo
Var UpdateNotes
Var RestartPet
Var UpdateFolder

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_CUSTOMFUNCTION_ABORT OnCancel

; Started by upgrade.exe for an update, the first page says which one (.onInit).
!define MUI_WELCOMEPAGE_TITLE "$WelcomeTitle"
!define MUI_WELCOMEPAGE_TEXT "$WelcomeText"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW WelcomeShow
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\kirrin.exe"
!define MUI_FINISHPAGE_RUN_TEXT "运行 ${PRODUCT}"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishShow
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"


Function .onInit
  ReadEnvStr $UpdateFrom "KIRRIN_UPDATE_FROM"
  ReadEnvStr $UpdateTo "KIRRIN_UPDATE_TO"
  ReadEnvStr $UpdateNotes "KIRRIN_UPDATE_NOTES"
  ReadEnvStr $RestartPet "KIRRIN_RESTART_PET"
  System::Call 'kernel32::GetCurrentDirectoryW(i ${NSIS_MAX_STRLEN}, w .r0) i .r1'
  ${If} $1 == 0
    StrCpy $0 ""
  ${EndIf}
  StrCpy $UpdateFolder $0
  StrCpy $WelcomeTitle "$(MUI_TEXT_WELCOME_INFO_TITLE)"
  StrCpy $WelcomeText "$(MUI_TEXT_WELCOME_INFO_TEXT)"
  ${If} $UpdateTo != ""
    ${If} $UpdateFrom != ""
      StrCpy $WelcomeTitle "将 ${PRODUCT}从 $UpdateFrom 更新到 $UpdateTo"
    ${Else}
      StrCpy $WelcomeTitle "将 ${PRODUCT}更新到 $UpdateTo"
    ${EndIf}
    StrCpy $WelcomeText "$(^ClickNext)"
    ; The update is for the installation that asked for it, wherever the last
    ; installation went.
    ${If} $UpdateFolder != ""
    ${AndIf} ${FileExists} "$UpdateFolder\kirrin.exe"
      StrCpy $INSTDIR $UpdateFolder
    ${EndIf}
  ${EndIf}
FunctionEnd

; The release notes, in a box of their own: they may be longer than the page.
Function WelcomeShow
  ${If} $UpdateTo == ""
  ${OrIf} $UpdateNotes == ""
    Return
  ${EndIf}
  ShowWindow $mui.WelcomePage.Text ${SW_HIDE}
  ${NSD_CreateLabel} 120u 45u 195u 10u "更新说明："
  Pop $0
  SetCtlColors $0 "${MUI_TEXTCOLOR}" "${MUI_BGCOLOR}"
  ; Read-only, its lines wrapped at the box's width.
  nsDialogs::CreateControl EDIT ${DEFAULT_STYLES}|${WS_TABSTOP}|${ES_MULTILINE}|${ES_READONLY}|${ES_AUTOVSCROLL}|${WS_VSCROLL} \
    ${WS_EX_CLIENTEDGE} 120u 57u 195u 108u "$UpdateNotes"
  Pop $0
  ${NSD_CreateLabel} 120u 172u 195u 12u "$(^ClickNext)"
  Pop $0
  SetCtlColors $0 "${MUI_TEXTCOLOR}" "${MUI_BGCOLOR}"
FunctionEnd

; Only a first install offers to run the pet: an upgrade starts it again when
; it was running, and leaves it alone when it was not.
Function FinishShow
  ${If} $FirstInstall != "1"
    SendMessage $mui.FinishPage.Run ${BM_SETCHECK} ${BST_UNCHECKED} 0
    ShowWindow $mui.FinishPage.Run ${SW_HIDE}
  ${EndIf}
FunctionEnd

; Nothing was installed: the old version is still there, and so is the pet
; that upgrade.exe stopped for the update.
Function RestartStoppedPet
  ${If} $RestartPet == "1"
  ${AndIf} $UpdateFolder != ""
  ${AndIf} ${FileExists} "$UpdateFolder\kirrin.exe"
    Exec '"$UpdateFolder\kirrin.exe"'
  ${EndIf}
FunctionEnd

; The user declined this update: the pet's own check does not start it again
; (kirrin/update.h), until a higher version comes.
Function OnCancel
  ${If} $UpdateTo != ""
    WriteRegStr HKCU "${KIRRIN_KEY}" "${DECLINED_VALUE}" "$UpdateTo"
  ${EndIf}
  Call RestartStoppedPet
FunctionEnd

Function .onInstFailed
  Call RestartStoppedPet
FunctionEnd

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

  ${IfNot} ${FileExists} "$INSTDIR\kirrin.exe"
    StrCpy $FirstInstall "1"
  ${EndIf}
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

  ; Whatever was declined before, the user has now installed a version.
  DeleteRegValue HKCU "${KIRRIN_KEY}" "${DECLINED_VALUE}"

  ; The upgrade program stops the pet before it starts this installer, and says so.
  ${If} $PetWasRunning == ${PET_WAS_RUNNING}
  ${OrIf} $RestartPet == "1"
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
  DeleteRegValue HKCU "${KIRRIN_KEY}" "${DECLINED_VALUE}"
  DeleteRegKey /ifempty HKCU "${KIRRIN_KEY}"

  ; Start at log-on only stops if it starts this installation's pet.
  ReadRegStr $0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${If} $0 == '"$INSTDIR\kirrin.exe"'
    DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${EndIf}
SectionEnd
