; The Windows installer of ve2upd, for the user who runs it: no administrator,
; the programs in %LOCALAPPDATA%\Programs\ve2upd (a folder he can write, so
; the settings and the log stay beside the program), links in his Start
; menu, *.ZRU opened by the window program, an entry in his list of
; installed programs. /S installs and uninstalls without pages. German on a
; German Windows, English on any other: its pages, its links and the
; read-me they open.
;
; makensis -INPUTCHARSET UTF8 -DVERSION=1.3.1 -DFILES=DIR -DOUTFILE=SETUP.exe ve2upd.nsi
; DIR holds the stripped ve2upd.exe and ve2upd-cli.exe, LIESMICH.txt and
; README.txt;
; cmake/package-win.cmake makes it (target "setup").

!ifndef VERSION | FILES | OUTFILE
  !error "VERSION, FILES and OUTFILE must be given with -D"
!endif

Unicode true
; The 64-bit stub: the default x86 one would need 32-bit Wine for its test.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true
; A program file that cannot be replaced (the program still running) ends
; the installation instead of leaving the old file behind unnoticed.
AllowSkipFiles off

!define PRODUCT "VE2 Update"
!define PROGID "ve2upd.ZRU"
!define CLASSES "Software\Classes"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ve2upd"
!define UNINSTALLER "Deinstallieren.exe"
!define SMDIR "$SMPROGRAMS\${PRODUCT}"
; The read-me and the uninstaller's link in each language, without ".lnk".
!define DE_README "LIESMICH"
!define DE_UNINSTALL_LINK "${PRODUCT} deinstallieren"
!define EN_README "README"
!define EN_UNINSTALL_LINK "Uninstall ${PRODUCT}"
; SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST): Explorer rereads the
; associations and the icons of *.ZRU files.
!define ASSOC_CHANGED "shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\ve2upd"
BrandingText "ve2upd ${VERSION}"

!include MUI2.nsh
!include LogicLib.nsh

!define MUI_ICON "..\ve2upd.ico"
!define MUI_UNICON "..\ve2upd.ico"
!define MUI_ABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "$(WelcomeText)"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$(FinishText)"
!define MUI_FINISHPAGE_RUN "$INSTDIR\ve2upd.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\$(Readme).txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "$(ShowReadme)"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(UnConfirmText)"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; NSIS takes the language of the user's Windows interface; without a match
; the first: English.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"

LangString WelcomeText ${LANG_GERMAN} "Dieses Programm richtet ${PRODUCT} ${VERSION} für den angemeldeten Benutzer ein; \
  Administratorrechte sind nicht nötig.$\r$\n$\r$\n\
  Das Programm kommt in den Ordner$\r$\n$INSTDIR$\r$\n\
  Im Startmenü steht es unter „${PRODUCT}“, und ein Doppelklick auf eine *.ZRU-Datei öffnet es mit diesem \
  Update-Paket.$\r$\n$\r$\n\
  Die Einstellungen (VE2_Upd.INF) und den Verlauf der Updates (VE2_Upd.log) legt es in seinen Ordner. Eine ältere \
  Version wird ersetzt, ihre Einstellungen bleiben.$\r$\n$\r$\n\
  Entfernen: Windows-Einstellungen › Apps › „${PRODUCT}“ oder Startmenü › ${PRODUCT} › ${PRODUCT} deinstallieren."
LangString WelcomeText ${LANG_ENGLISH} "This program sets up ${PRODUCT} ${VERSION} for the user who is signed in; \
  no administrator rights are needed.$\r$\n$\r$\n\
  The program goes into the folder$\r$\n$INSTDIR$\r$\n\
  The Start menu lists it under “${PRODUCT}”, and a double-click on a *.ZRU file opens it with that update \
  package.$\r$\n$\r$\n\
  It keeps its settings (VE2_Upd.INF) and the history of the updates (VE2_Upd.log) in its folder. An older \
  version is replaced; its settings stay.$\r$\n$\r$\n\
  To remove it: Windows Settings › Apps › “${PRODUCT}”, or Start menu › ${PRODUCT} › ${EN_UNINSTALL_LINK}."
LangString FinishText ${LANG_GERMAN} "${PRODUCT} ist eingerichtet: im Startmenü unter „${PRODUCT}“, und *.ZRU-Dateien öffnen \
  sich mit einem Doppelklick darin.$\r$\n$\r$\n\
  Einstellungen und Verlauf liegen in$\r$\n$INSTDIR"
LangString FinishText ${LANG_ENGLISH} "${PRODUCT} is set up: in the Start menu under “${PRODUCT}”, and a double-click \
  opens *.ZRU files in it.$\r$\n$\r$\n\
  Settings and history are kept in$\r$\n$INSTDIR"
LangString Readme ${LANG_GERMAN} "${DE_README}"
LangString Readme ${LANG_ENGLISH} "${EN_README}"
LangString ShowReadme ${LANG_GERMAN} "${DE_README}.txt anzeigen"
LangString ShowReadme ${LANG_ENGLISH} "Show ${EN_README}.txt"
LangString UninstallLink ${LANG_GERMAN} "${DE_UNINSTALL_LINK}"
LangString UninstallLink ${LANG_ENGLISH} "${EN_UNINSTALL_LINK}"
LangString FileType ${LANG_GERMAN} "VE2-Update-Paket"
LangString FileType ${LANG_ENGLISH} "VE2 update package"
LangString UnConfirmText ${LANG_GERMAN} "Entfernt werden die Programme, die Verknüpfungen im Startmenü, die Zuordnung der \
  *.ZRU-Dateien und der Eintrag in der Liste der installierten Programme. Die Einstellungen (VE2_Upd.INF) und der \
  Verlauf (VE2_Upd.log) bleiben, mit ihnen der Ordner; wer sie nicht mehr braucht, löscht ihn danach selbst."
LangString UnConfirmText ${LANG_ENGLISH} "This removes the programs, the links in the Start menu, the association of \
  *.ZRU files and the entry in the list of installed programs. The settings (VE2_Upd.INF) and the history \
  (VE2_Upd.log) stay, and with them the folder; delete it yourself afterwards if you no longer need them."
; $0: the program that still runs.
LangString UnStillRunning ${LANG_GERMAN} "$0 läuft noch. Bitte das Programm beenden und dann erneut deinstallieren."
LangString UnStillRunning ${LANG_ENGLISH} "$0 is still running. Please close the program and then uninstall again."

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileDescription" "${PRODUCT} ${VERSION} Installation"
VIAddVersionKey /LANG=${LANG_GERMAN} "LegalCopyright" "© ve2upd developers"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "© ve2upd developers"

; The links of every language: an update in another language replaces them,
; and the uninstaller, in whatever language it runs, takes away those the
; installation made.
!macro DeleteLinks
  Delete "${SMDIR}\${PRODUCT}.lnk"
  Delete "${SMDIR}\${DE_README}.lnk"
  Delete "${SMDIR}\${DE_UNINSTALL_LINK}.lnk"
  Delete "${SMDIR}\${EN_README}.lnk"
  Delete "${SMDIR}\${EN_UNINSTALL_LINK}.lnk"
!macroend

Function .onInit
  SetShellVarContext current
  ; Always this folder, even with /D=: the association, the links and an
  ; update over an older version all count on it.
  StrCpy $INSTDIR "$LOCALAPPDATA\Programs\ve2upd"
FunctionEnd

Section "-ve2upd" SecProgram
  SetOutPath "$INSTDIR"
  File "${FILES}/ve2upd.exe"
  File "${FILES}/ve2upd-cli.exe"
  File "${FILES}/${DE_README}.txt"
  File "${FILES}/${EN_README}.txt"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateDirectory "${SMDIR}"
  !insertmacro DeleteLinks
  CreateShortCut "${SMDIR}\${PRODUCT}.lnk" "$INSTDIR\ve2upd.exe" "" "$INSTDIR\ve2upd.exe" 0
  CreateShortCut "${SMDIR}\$(Readme).lnk" "$INSTDIR\$(Readme).txt"
  CreateShortCut "${SMDIR}\$(UninstallLink).lnk" "$INSTDIR\${UNINSTALLER}"

  ; Another program's claim on *.ZRU is kept for the uninstaller to give back.
  ReadRegStr $0 HKCU "${CLASSES}\.ZRU" ""
  ${If} $0 != ""
  ${AndIf} $0 != "${PROGID}"
    WriteRegStr HKCU "${UNINST_KEY}" "PreviousZruProgId" $0
  ${EndIf}
  WriteRegStr HKCU "${CLASSES}\.ZRU" "" "${PROGID}"
  WriteRegStr HKCU "${CLASSES}\.ZRU\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "$(FileType)"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" "$INSTDIR\ve2upd.exe,0"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\ve2upd.exe" "%1"'
  System::Call "${ASSOC_CHANGED}"

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\ve2upd.exe,0"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ; In KiB, as the list of programs shows it: the files above.
  SectionGetSize ${SecProgram} $0
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  ; A program still running keeps its file: then the uninstaller stops
  ; before it has taken anything else away, and a second run once the
  ; program has ended completes it.
  ; (Testing the error flag clears it: the name that failed is kept.)
  StrCpy $0 ""
  ClearErrors
  Delete "$INSTDIR\ve2upd.exe"
  ${If} ${Errors}
    StrCpy $0 ve2upd.exe
  ${Else}
    Delete "$INSTDIR\ve2upd-cli.exe"
    ${If} ${Errors}
      StrCpy $0 ve2upd-cli.exe
    ${EndIf}
  ${EndIf}
  ${If} $0 != ""
    MessageBox MB_OK|MB_ICONSTOP "$(UnStillRunning)" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  ; Just what the installer put there. The settings, the log and the record
  ; of an unfinished update are the user's: they stay, and with them the
  ; folder; RMDir without /r removes it only when nothing is left.
  Delete "$INSTDIR\${DE_README}.txt"
  Delete "$INSTDIR\${EN_README}.txt"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"

  !insertmacro DeleteLinks
  RMDir "${SMDIR}"

  ; The association only as far as it is still ours; another program's
  ; claim, pushed aside at the installation, comes back.
  DeleteRegKey HKCU "${CLASSES}\${PROGID}"
  DeleteRegValue HKCU "${CLASSES}\.ZRU\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\.ZRU\OpenWithProgids"
  ReadRegStr $0 HKCU "${CLASSES}\.ZRU" ""
  ${If} $0 == "${PROGID}"
    ReadRegStr $1 HKCU "${UNINST_KEY}" "PreviousZruProgId"
    ${If} $1 != ""
      WriteRegStr HKCU "${CLASSES}\.ZRU" "" $1
    ${Else}
      DeleteRegValue HKCU "${CLASSES}\.ZRU" ""
    ${EndIf}
  ${EndIf}
  DeleteRegKey /ifempty HKCU "${CLASSES}\.ZRU"
  System::Call "${ASSOC_CHANGED}"

  DeleteRegKey HKCU "${UNINST_KEY}"
SectionEnd
