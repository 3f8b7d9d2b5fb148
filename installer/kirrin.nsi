; The per-user Windows installer, made by scripts/installer with makensis. It
; needs no administrator rights: everything goes under the user's own folders
; and HKCU. The defines come from scripts/installer:
;   VERSION   the text of the version file     DIST      the installation tree (dist/kirrin)
;   HELPER    setup_helper.exe                 ICON      the programs' icon
;   OUTFILE   the setup program to write       MAPPINGS_KB  mappings.json's size, in KiB
;   FILES     the File lines for DIST          UNFILES   the Delete lines for DIST
;   VI_VERSION  VERSION as four numbers        VERSION_MAJOR, VERSION_MINOR  its first two
;   URL_INFO_ABOUT, HELP_LINK  the product's pages, for the Uninstall entry
;   SIGN      (optional) a command that signs the file named after it with Authenticode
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
; The pet's own key: its remembered place, and DeclinedUpdate, the version of
; an update the user cancelled.
!define PET_KEY "Software\Kirrin"
!define DECLINED_VALUE "DeclinedUpdate"
; What the settings window needs (the pet needs neither), and where to get it.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
!define VC_RUNTIME_KEY "Microsoft\VisualStudio\14.0\VC\Runtimes\x64"
!define VC_RUNTIME_URL "https://aka.ms/vs/17/release/vc_redist.x64.exe"

!ifdef SIGN
  ; The uninstaller is signed as it is made, before it is packed into this setup program.
  !uninstfinalize '${SIGN} "%1"'
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Kirrin"
; An upgrade goes where the last installation went, unless /D= says otherwise.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

Var PetWasRunning
Var FirstInstall
Var FinishText
Var WelcomeTitle
Var WelcomeText
Var WelcomeClosing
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

; Started by upgrade.exe for an update, the first page says which one (UpdateInit).
!define MUI_WELCOMEPAGE_TITLE "$WelcomeTitle"
!define MUI_WELCOMEPAGE_TEXT "$WelcomeText"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW WelcomeShow
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; Says what the settings window still needs, when something is missing (CheckRuntimes).
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_RUN "$INSTDIR\kirrin.exe"
!define MUI_FINISHPAGE_RUN_TEXT "运行 ${PRODUCT}"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishShow
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; What upgrade.exe says of its update, and the first page that says it (.onInit).
Function UpdateInit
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
  StrCpy $WelcomeClosing "如果 Kirrin 桌宠或它的设置程序正在运行，安装程序会先关闭它们；桌宠原来在运行的，安装完成后会重新启动。"
  StrCpy $WelcomeText "这个向导将指引你完成「${PRODUCT} ${VERSION}」的安装。$\r$\n$\r$\n$WelcomeClosing$\r$\n$\r$\n$(^ClickNext)"
  ${If} $UpdateTo != ""
    ${If} $UpdateFrom != ""
      StrCpy $WelcomeTitle "将 ${PRODUCT}从 $UpdateFrom 更新到 $UpdateTo"
    ${Else}
      StrCpy $WelcomeTitle "将 ${PRODUCT}更新到 $UpdateTo"
    ${EndIf}
    StrCpy $WelcomeText "$WelcomeClosing$\r$\n$\r$\n$(^ClickNext)"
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
  ; Emptied as well as hidden: the page's words are the labels below.
  ShowWindow $mui.WelcomePage.Text ${SW_HIDE}
  SendMessage $mui.WelcomePage.Text ${WM_SETTEXT} 0 "STR:"
  ${NSD_CreateLabel} 120u 45u 195u 10u "更新说明："
  Pop $0
  SetCtlColors $0 "${MUI_TEXTCOLOR}" "${MUI_BGCOLOR}"
  ; Read-only, its lines wrapped at the box's width.
  nsDialogs::CreateControl EDIT ${DEFAULT_STYLES}|${WS_TABSTOP}|${ES_MULTILINE}|${ES_READONLY}|${ES_AUTOVSCROLL}|${WS_VSCROLL} \
    ${WS_EX_CLIENTEDGE} 120u 57u 195u 72u "$UpdateNotes"
  Pop $0
  ${NSD_CreateLabel} 120u 134u 195u 34u "$WelcomeClosing"
  Pop $0
  SetCtlColors $0 "${MUI_TEXTCOLOR}" "${MUI_BGCOLOR}"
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
    WriteRegStr HKCU "${PET_KEY}" "${DECLINED_VALUE}" "$UpdateTo"
  ${EndIf}
  Call RestartStoppedPet
FunctionEnd

Function .onInstFailed
  Call RestartStoppedPet
FunctionEnd

; Version information of the setup program itself, as the programs have.
VIProductVersion "${VI_VERSION}"
VIFileVersion "${VI_VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "Kirrin"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "Kirrin"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "OriginalFilename" "kirrin-${VERSION}-setup.exe"

; One setup program or uninstaller at a time in the user's session: two would
; copy over and delete each other's files. The mutex lives as long as the process.
!macro OneAtATime
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "Local\Kirrin.Setup") p .r0 ?e'
  Pop $1
  ${If} $1 = 183 ; ERROR_ALREADY_EXISTS
    MessageBox MB_ICONEXCLAMATION|MB_OK "Kirrin 桌宠的安装程序或卸载程序已在运行，请先完成或关闭它。" /SD IDOK
    Abort
  ${EndIf}
!macroend

Function un.onInit
  !insertmacro OneAtATime
FunctionEnd

; Ends the folder's kirrin.exe and settings.exe (and no program of those names
; elsewhere) and waits for them, so that no file is in use. $0: the helper's
; status. A function, so that the helper, which is never installed, does not
; count in the space the wizard asks for.
!macro StopPrograms un
  Function ${un}StopPrograms
    InitPluginsDir
    File "/oname=$PLUGINSDIR\setup_helper.exe" "${HELPER}"
    DetailPrint "正在关闭 $INSTDIR 中运行的 Kirrin 程序…"
    nsExec::ExecToLog '"$PLUGINSDIR\setup_helper.exe" stop "$INSTDIR"'
    Pop $0
    ${If} $0 != 0
    ${AndIf} $0 != ${PET_WAS_RUNNING}
      MessageBox MB_ICONSTOP|MB_OK "无法结束正在运行的 Kirrin 程序（$INSTDIR），请先退出桌宠和设置程序后重试。" /SD IDOK
      Abort
    ${EndIf}
  FunctionEnd
!macroend
!insertmacro StopPrograms ""
!insertmacro StopPrograms "un."

; Whether the settings window will find its two runtimes, by the registry keys
; their installers document; a missing one is named, with where to get it, on
; the finish page and in the log. The pet itself needs neither.
Function CheckRuntimes
  StrCpy $2 ""
  ; WebView2: the runtime's version "pv", installed per machine or per user;
  ; empty or 0.0.0.0 means none.
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    StrCpy $2 "$2$\r$\nMicrosoft Edge WebView2 运行时：${WEBVIEW2_URL}"
  ${EndIf}
  ; The Visual C++ 2015-2022 runtime (x64) of libwebview.dll: Installed = 1, and
  ; at least 14.20, the first with VCRUNTIME140_1.dll.
  StrCpy $1 "missing"
  ReadRegDWORD $0 HKLM "SOFTWARE\${VC_RUNTIME_KEY}" "Installed"
  ${If} $0 = 1
    ReadRegDWORD $0 HKLM "SOFTWARE\${VC_RUNTIME_KEY}" "Major"
    ReadRegDWORD $3 HKLM "SOFTWARE\${VC_RUNTIME_KEY}" "Minor"
    ${If} $0 > 14
    ${OrIf} $3 >= 20
      StrCpy $1 "found"
    ${EndIf}
  ${EndIf}
  ${If} $1 == "missing"
    StrCpy $2 "$2$\r$\nMicrosoft Visual C++ 2015-2022 运行库（x64）：${VC_RUNTIME_URL}"
  ${EndIf}

  StrCpy $FinishText "${PRODUCT} 已安装完成。"
  ${If} $2 != ""
    StrCpy $FinishText "$FinishText$\r$\n$\r$\n设置程序（settings.exe）还需要以下组件才能打开设置窗口，请从下面的地址下载安装（桌宠本身不需要它们）：$\r$\n$2"
    DetailPrint "设置程序还需要：$2"
  ${EndIf}
  StrCpy $FinishText "$FinishText$\r$\n$\r$\n单击「完成」关闭此向导。"
FunctionEnd

Section "Kirrin" SEC_KIRRIN
  SetShellVarContext current
  Call StopPrograms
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
  CopyFiles /SILENT "$PLUGINSDIR\mappings.json" "$INSTDIR\mappings.default.json" ${MAPPINGS_KB}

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
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${URL_INFO_ABOUT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "HelpLink" "${HELP_LINK}"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "VersionMajor" ${VERSION_MAJOR}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "VersionMinor" ${VERSION_MINOR}
  ${GetTime} "" "L" $0 $1 $2 $3 $4 $5 $6
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallDate" "$2$1$0"
  ; What the folder holds now (with any clips of the user's), in KiB as "Apps" shows it.
  ${GetSize} "$INSTDIR" "/S=0B" $0 $1 $2
  System::Int64Op $0 + 1023
  Pop $0
  System::Int64Op $0 / 1024
  Pop $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  CreateDirectory "${START_MENU}"
  CreateShortcut "${START_MENU}\Kirrin 桌宠.lnk" "$INSTDIR\kirrin.exe"
  CreateShortcut "${START_MENU}\Kirrin 桌宠设置.lnk" "$INSTDIR\settings.exe"

  ; Whatever was declined before, the user has now installed a version.
  DeleteRegValue HKCU "${PET_KEY}" "${DECLINED_VALUE}"

  ; The upgrade program stops the pet before it starts this installer, and says so.
  ${If} $PetWasRunning == ${PET_WAS_RUNNING}
  ${OrIf} $RestartPet == "1"
    Exec '"$INSTDIR\kirrin.exe"'
  ${EndIf}
  Call CheckRuntimes
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.StopPrograms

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
  ; A declined update means nothing without the installation, and is not one
  ; of the user's own settings to ask about.
  DeleteRegValue HKCU "${PET_KEY}" "${DECLINED_VALUE}"
  ; The user's own: a changed mappings.json, their clips, and what the pet
  ; remembers under its key (its place, the chosen character and size;
  ; the characters of the library stay, see below).
  ClearErrors
  EnumRegValue $0 HKCU "${PET_KEY}" 0
  ${If} ${Errors}
    StrCpy $0 ""
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\mappings.json"
  ${OrIf} ${FileExists} "$INSTDIR\assets\*.*"
  ${OrIf} $0 != ""
    MessageBox MB_ICONQUESTION|MB_YESNO|MB_DEFBUTTON2 "是否同时删除您自己的文件和设置？$\r$\n$\r$\n包括您修改过的 mappings.json、您放在 assets 文件夹中的文件，以及桌宠记住的位置、角色和大小（角色库中的角色保留）。" /SD IDNO IDNO keep_user_files
      Delete "$INSTDIR\mappings.json"
      RMDir /r "$INSTDIR\assets"
      DeleteRegKey HKCU "${PET_KEY}"
    keep_user_files:
  ${EndIf}
  RMDir "$INSTDIR"

  Delete "${START_MENU}\Kirrin 桌宠.lnk"
  Delete "${START_MENU}\Kirrin 桌宠设置.lnk"
  RMDir "${START_MENU}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey /ifempty HKCU "${PET_KEY}"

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

Function .onInit
  !insertmacro OneAtATime
  Call UpdateInit
  ; The space the wizard asks for is what the folder will hold: the files, the
  ; second copy of mappings.json (its CopyFiles) and the uninstaller, whose
  ; size only the uninstaller itself knows.
  InitPluginsDir
  WriteUninstaller "$PLUGINSDIR\Uninstall.exe"
  FileOpen $0 "$PLUGINSDIR\Uninstall.exe" r
  FileSeek $0 0 END $1
  FileClose $0
  Delete "$PLUGINSDIR\Uninstall.exe"
  IntOp $1 $1 + 1023
  IntOp $1 $1 / 1024
  SectionGetSize ${SEC_KIRRIN} $0
  IntOp $0 $0 + $1
  SectionSetSize ${SEC_KIRRIN} $0
FunctionEnd
