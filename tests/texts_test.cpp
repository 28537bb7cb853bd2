// The one catalogue of texts: both languages for every entry, German as
// the program has always spoken it, the choice of the language at start-up,
// and an update that speaks English but says and sends the same.
#include "app/texts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/updatesequence.h"
#include "platform/platformtexts.h"
#include "platform/portinfo.h"
#include "sim/device.h"
#include "sim/samplepackage.h"
#include "sim/virtuallink.h"
#include "recordingview.h"
#include "tempdir.h"

namespace ve2 {

// Expands texts.def with each entry reduced to its stringified id, in the order the file lists
// them; indexing by static_cast<int>(id) holds only while Tx follows that same order, which the
// catalogue loop over 0..Count relies on.
const char* const kNames[] = {
#define VE2_TEXT(id, de, en) #id,
#include "app/texts.def"
#undef VE2_TEXT
};

// Failures name the entry, not its number.
void PrintTo(Tx id, std::ostream* out) {
  *out << (id < Tx::Count ? kNames[static_cast<int>(id)] : "no catalogue text");
}

namespace {

using ::testing::HasSubstr;

// Sets the run's language for one test and puts German back after it.
class LangScope {
 public:
  // SetLang sets the language for the whole run, not for this object; the one-argument T and the
  // platform texts follow it, as the tests below show.
  explicit LangScope(Lang lang) { SetLang(lang); }
  // Restores German rather than the language found on entry, so every test may take German as its
  // starting point, as ThePlatformLayerSpeaksTheRunsLanguage does.
  ~LangScope() { SetLang(Lang::De); }
};

// The placeholders of a text with how often each stands in it; a brace
// that opens no placeholder counts as "{?".
std::map<std::string, int> Placeholders(const std::string& text) {
  // A std::map keeps its keys sorted, which the gap check in the catalogue test depends on.
  std::map<std::string, int> found;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') continue;
    // Only a brace, one digit 1..9 and a closing brace make a placeholder; i + 2 < size keeps both
    // reads in range. "{12}", "{0}", "{x}" and a brace at the very end all count as "{?".
    const bool placeholder =
        i + 2 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9' && text[i + 2] == '}';
    // operator[] starts an unseen key at 0, so its first sighting counts 1.
    ++found[placeholder ? text.substr(i, 3) : "{?"];
  }
  return found;
}

TEST(Catalogue, EveryTextHasBothLanguagesWithTheSamePlaceholders) {
  // Walks every id below Count, so a newly added catalogue entry is checked without touching this
  // test.
  for (int i = 0; i < static_cast<int>(Tx::Count); ++i) {
    const Tx id = static_cast<Tx>(i);
    // Asks for each language explicitly, so the check does not depend on the run's language.
    const std::string& de = T(id, Lang::De);
    const std::string& en = T(id, Lang::En);
    EXPECT_FALSE(de.empty()) << kNames[i];
    EXPECT_FALSE(en.empty()) << kNames[i];
    const auto placeholders = Placeholders(de);
    // Equal maps mean the same placeholders, each the same number of times: "{1} von {1}" against
    // "{1} of" fails.
    EXPECT_EQ(placeholders, Placeholders(en)) << kNames[i] << ": " << de << " | " << en;
    // Checking German alone suffices: after the equality above, a stray brace in either language
    // either already failed there or shows up here.
    EXPECT_EQ(placeholders.count("{?"), 0u) << kNames[i];
    // {1} … {n} without a gap: a text that skips one drops what is filled in.
    int n = 0;
    // Sorted keys arrive as {1}, {2}, …; with {1} and {3} present, the second key is compared with
    // "{2}" and fails. Ten or more values cannot be written, since only one digit makes a
    // placeholder.
    for (const auto& [p, count] : placeholders) EXPECT_EQ(p, "{" + std::to_string(++n) + "}") << kNames[i];
  }
}

// The German texts as the program has always shown them, blanks and
// quirks included; a change here changes what users and their scripts see.
TEST(Catalogue, GermanIsTheTextOfEarlierVersions) {
  const struct {
    Tx id;
    const char* de;
  } today[] = {
      {Tx::GroupFlashDataLoad, "Flash Data load:"},
      {Tx::GroupFlashWrite, "Flash write:"},
      {Tx::GroupEnterBootLoader, "Enter Boot Loader:"},
      {Tx::GroupExitBootLoader, "Exit Boot Loader:"},
      {Tx::GroupPrepareBootLoader, "Prepare Boot Loader:"},
      {Tx::GroupSerialNo, "SerienNo.:"},
      {Tx::GroupLoadData, "Load Data:"},
      {Tx::GroupSpuBootMode, "SPU im Bootloader Modus:"},
      {Tx::GroupOpenComPort, "Open ComPort:"},
      {Tx::GroupReadSerialNumber, "Read Serial Number:"},
      {Tx::GroupReadSo, "Read SO:"},
      {Tx::GroupWriteSo, "Write SO:"},
      {Tx::GroupOpenZru, "Öffnen *.ZRU File:"},
      {Tx::GroupUpdateKpu, "Update KPU:"},
      {Tx::GroupUpdateSpu, "Update SPU:"},
      {Tx::GroupUpdateFlash, "Update Datenflash:"},
      {Tx::DetailUpdateFileWrong, "Updatefile falsch"},
      {Tx::DetailBlockError, "Blockfehler"},
      {Tx::DetailPortNotOpened, "Port kann nicht geöffnet werden"},
      {Tx::DetailNotPutOut, "LocoNet-Message kann nicht über ComPort ausgegeben werden"},
      {Tx::DetailNoAnswer, "keine Antwort von der Zentrale"},
      {Tx::DetailNotSent, "LocoNet-Message konnte nicht gesendet werden"},
      {Tx::DetailComPort1Or2, "Sie können das LocoNet-Interface nur mit Comport 1 oder Comport 2 benutzen"},
      {Tx::DetailBootLoaderNotStarted, "Boot Loader kann nicht gestartet werden"},
      {Tx::DetailNotAcknowledged, "LocoNet Message wurde nicht quitiert"},
      {Tx::DetailLackFail, "Lack Fail"},
      {Tx::DetailSoWrittenWrong, "SO falsch geschrieben"},
      {Tx::DetailFileNotOpened, "Fehler beim öffnen der Datei"},
      {Tx::DetailSpuNotStarting, "SPU startet nicht"},
      {Tx::DetailKpuNotStarting, "KPU startet nicht"},
      {Tx::DetailUpdateImpossible, "Update nicht möglich!!"},
      {Tx::DetailNoSpuFile, "Keine SPU-Datei für diese Seriennummer"},
      {Tx::DetailActivityNotEnded, "Aktivität konnte nicht beendet werden!"},
      {Tx::StepTestSpu, "Teste auf 'SPU im Bootloadermodus'"},
      {Tx::StepEnter, "Gerät in Updatemodus versetzen"},
      {Tx::StepSerial, "Seriennummer lesen"},
      {Tx::StepSpu, "Update SPU"},
      {Tx::StepKpu, "Update KPU"},
      {Tx::StepFlash, "Lade Daten Flash {1}"},
      {Tx::StepSpuRestart, "Warte auf SPU Neustart"},
      {Tx::StepSerialSo, "Schreibe S0's"},
      {Tx::StepKpuRestart, "Warte auf KPU Neustart"},
      {Tx::StepSo, "Schreibe SO {1}"},
      {Tx::Done, " *** Fertig ***  {1}min"},
      {Tx::UpdateFailed, " Fehler beim Update "},
      {Tx::UpdateFailedCode, " Fehler beim Update ({1})"},
      {Tx::ErrorBoxTitle, "Fehler beim Update"},
      {Tx::PortLost, "Verbindung zum ComPort verloren: {1}"},
      {Tx::AdvicePortWindow, "Bitte das Kabel und den Port unter Datei › Optionen prüfen."},
      {Tx::AdvicePortCli, "Bitte das Kabel und den Port (--port) prüfen."},
      {Tx::AdviceFileWindow, "Bitte mit Datei › Datei laden eine Update-Datei (*.ZRU) wählen."},
      {Tx::AdviceFileCli, "Bitte eine Update-Datei (*.ZRU) in den Ordner legen oder mit --file angeben."},
      {Tx::AdvicePackage,
       "Das Update-Paket ist unvollständig oder beschädigt: bitte neu kopieren. {1} zeigt, was fehlt."},
      {Tx::AdvicePackageCheckWindow, "Datei › Paket prüfen"},
      {Tx::AdviceReplugInBootLoaders,
       "Bitte das LocoNet-Interface wieder anschließen und das Update erneut starten; bis dahin bleibt die "
       "Zentrale in ihren Bootloadern."},
      {Tx::AdviceReplugNothingChanged,
       "Bitte das LocoNet-Interface wieder anschließen und das Update erneut starten; an der Zentrale wurde "
       "nichts geändert."},
      {Tx::AdviceNoEcho,
       "Vom LocoNet-Interface kam nichts zurück, nicht einmal das Echo: Es hängt nicht an diesem Port, ist nicht "
       "eingeschaltet, oder seine Baudrate oder Schnittstelle stimmt nicht."},
      {Tx::AdviceCheckSettingsWindow, "Bitte den Port, das Kabel und die Einstellungen unter Datei › Optionen prüfen."},
      {Tx::AdviceCheckSettingsCli, "Bitte den Port, das Kabel und die Einstellungen (--port, --baud) prüfen."},
      {Tx::AdviceEchoOnly,
       "Das LocoNet-Interface arbeitet, aber die Zentrale antwortet nicht: Ist sie eingeschaltet und mit der "
       "LocoNet-Buchse des Interfaces verbunden?"},
      {Tx::AdviceNothingWritten,
       "Die Zentrale hat geantwortet, aber ein Schritt schlug fehl, bevor das Update etwas schrieb; an ihr wurde "
       "nichts geändert. Bitte das Update erneut starten."},
      {Tx::AdviceStaysInBootLoaders,
       "Die Zentrale bleibt in ihren Bootloadern: bitte das Update erneut starten, dann wird es abgeschlossen."},
      {Tx::ProbeTitle, "Verbindung prüfen"},
      {Tx::ProbePort, "Port: {1}, {2} Baud{3}"},
      {Tx::ProbeOpenedNo, "Port geöffnet: nein{1}"},
      {Tx::ProbeOpenedYes, "Port geöffnet: ja"},
      {Tx::ProbeEcho, "Echo vom LocoNet-Interface: {1}"},
      {Tx::ProbeAnswer, "Antwort der Zentrale: {1}"},
      {Tx::ProbeSoValues, " (SO 214 = {1}, SO 215 = {2})"},
      {Tx::ProbeSpuWaits, "SPU wartet in ihrem Bootloader: {1}"},
      {Tx::Yes, "ja"},
      {Tx::No, "nein"},
      {Tx::ProbeUnfinished, "Ein Update wurde nicht abgeschlossen: Das nächste Update schließt ab, was fehlt."},
      {Tx::ProbeReady, "Die Verbindung zur Zentrale steht: Das Update kann beginnen."},
      {Tx::UnfinishedHead, "Das letzte Update"},
      {Tx::UnfinishedWhen, " vom {1}"},
      {Tx::UnfinishedFile, " mit {1}"},
      {Tx::UnfinishedTail, " wurde nicht abgeschlossen. Bitte das Update erneut starten; es schließt ab, was fehlt."},
      {Tx::LogStep, "Schritt: {1}"},
      {Tx::LogTransfer, "{1} fertig: {2} {3}, {4} Messages, {5} s"},
      {Tx::LogBlocks, "Blöcke"},
      {Tx::LogPages, "Seiten"},
      {Tx::LogLastMessages, "Die letzten {1} Messages davor:"},
      {Tx::LogEnd, "Ende: {1}"},
      {Tx::LogCutOff, "Abgebrochen"},
      {Tx::LogFailed, "Fehler {1}: {2}"},
      {Tx::LogAdvice, "Rat: {1}"},
      {Tx::LogFull, "... (die weiteren Zeilen dieses Laufs fehlen: kein Platz)"},
      {Tx::LogSerial, "ZR-Seriennr.: {1}"},
      {Tx::LogFile, "Update-File: {1}"},
      {Tx::LogPort, "ComPort: {1}"},
      {Tx::LogBaud, "Baudrate: {1}{2}"},
      {Tx::WindowTitle, " VE2 Update - Ver.: {1}"},
      {Tx::ErrorCode, "Fehlercode: {1}"},
      {Tx::PackageFaulty, " (fehlerhaft)"},
      {Tx::UpdateFileUnreadable, "Update-Datei nicht lesbar"},
      {Tx::PackageFaultyStatus, "Paket fehlerhaft ({1}): {2}"},
      {Tx::CheckTitle, "Paket prüfen"},
      {Tx::CheckNoFile, "Keine Update-Datei (*.ZRU) in {1}\nBitte mit Datei › Datei laden eine wählen."},
      {Tx::QuitTitle, "Update läuft"},
      {Tx::QuitText,
       "Das Update läuft noch.\n\nWird es jetzt abgebrochen, bleibt die Zentrale in ihren Bootloadern; das nächste "
       "„Start Update“ schließt das Update dann ab."},
      {Tx::QuitStop, "Update abbrechen und beenden"},
      {Tx::QuitGoOn, "Weiter aktualisieren"},
      {Tx::SessionEndRefusal,
       "Ein Update der Zentrale läuft. Wird jetzt beendet, bleibt die Zentrale in ihren Bootloadern."},
      {Tx::ErrorBoxLog,
       "Der Verlauf dieses Updates steht in der Datei\n{1}\nBitte legen Sie diese Datei bei, wenn Sie Hilfe suchen."},
      {Tx::TimePassed, "{1} vergangen"},
      {Tx::TimeLeft, ", noch ca. {1}"},
      {Tx::StepOf, "Schritt {1} von {2}"},
      {Tx::StepCutOff, "abgebrochen"},
      {Tx::CliUsage, "Aufruf:"},
      {Tx::CliMoreHelp, "Mehr mit: ve2upd-cli --help\n"},
      {Tx::CliNeedsValue, "{1} braucht einen Wert"},
      {Tx::CliNeedsValueNotOption, "{1} braucht einen Wert, nicht die Option {2}"},
      {Tx::CliUnexpected, "unerwartetes Argument: {1}"},
      {Tx::CliTakesNoValue, "{1} nimmt keinen Wert"},
      {Tx::CliTwice, "{1} ist doppelt angegeben"},
      {Tx::CliBadBaud, "--baud braucht eine Baudrate wie 57600: {1}"},
      {Tx::CliUnknownOption, "unbekannte Option: {1}"},
      {Tx::CliRtsctsNeedsBaud, "--rtscts nur zusammen mit --baud"},
      {Tx::CliCheckAndProbe, "--check und --probe nicht zusammen"},
      {Tx::CliCutOff, "Update abgebrochen. Ein neuer Start des Updates schließt es ab."},
      {Tx::PortNotFound, "Port {1} gibt es nicht"},
      {Tx::PortBusy, "Port {1} wird bereits von einem anderen Programm benutzt"},
      {Tx::PortSettings, "Port {1} nimmt Baudrate oder Handshake nicht an"},
      {Tx::PortNoAccess, "Kein Zugriff auf Port {1}; benutzt ihn ein anderes Programm?"},
      {Tx::PortNoPermission, "Keine Berechtigung für Port {1}"},
      {Tx::PortRootGroup,
       ". Keine Gruppe gibt Zugriff auf diesen Port (er gehört der Gruppe root). Eine udev-Regel gibt ihn der Gruppe "
       "dialout, z. B. die Zeile KERNEL==\"{1}\", GROUP=\"dialout\", MODE=\"0660\" in "
       "/etc/udev/rules.d/50-loconet.rules, danach sudo udevadm trigger und, falls nötig, sudo usermod -aG dialout "
       "$USER mit ab- und wieder anmelden."},
      {Tx::PortGroup, ". Zugriff hat die Gruppe \"{1}\": sudo usermod -aG {1} $USER, danach ab- und wieder anmelden."},
      {Tx::PortNotOpened, "Port {1} kann nicht geöffnet werden"},
      {Tx::NoPorts, "Keine seriellen Ports gefunden."},
      {Tx::HeadPort, "Port"},
      {Tx::HeadDescription, "Beschreibung"},
      {Tx::HeadManufacturer, "Hersteller"},
      {Tx::LineRate, "{1} Baud{2}"},
      {Tx::TcpBadAddress, "Ungültige Adresse {1} (tcp:HOST[:PORT])"},
      {Tx::TcpCancelled, "Verbindungsaufbau abgebrochen"},
      {Tx::TcpNameTimeout, "Name {1} nicht aufgelöst in {2} s"},
      {Tx::TcpConnectTimeout, "Keine Verbindung zu {1} in {2} s"},
      {Tx::IsFolder, "ist ein Ordner"},
      {Tx::SystemError, "Fehler {1}"},
      {Tx::CliNoFolder, "kein Ordner: {1}"},
      {Tx::NoUpdateFileIn, "Keine Update-Datei (*.ZRU) in {1}"},
      {Tx::CliFile, "Update-Datei: {1}"},
      {Tx::CliVersion, "Version: {1}"},
      {Tx::CliDate, "Datum: {1}"},
      {Tx::CliPort, "ComPort Nr.: {1}"},
      {Tx::PkBadHeader, "falscher Kopf oder negative Anzahl"},
      {Tx::PkNotOpened, "nicht zu öffnen"},
      {Tx::PkNotFound, "nicht gefunden"},
      {Tx::PkEndsInData, "endet in einem Datensatz"},
      {Tx::PkTooManyData, "mehr Datensätze, als der Kopf angibt"},
      {Tx::PkEndsInFill, "endet in einem Füllsatz"},
      {Tx::PkTooManyFill, "mehr Füllsätze, als der Kopf angibt"},
      {Tx::PkEndsInFinal, "endet im letzten Satz"},
      {Tx::PkRowName, "{1}-Zeile {2} (Zeile {3} der Datei)"},
      {Tx::PkImageProblem, "{1}, Image {2}: {3}"},
      {Tx::PkUncovered,
       "Seriennummern {1} in keiner SPU-Zeile: ein solches Gerät stoppt mit 32502, wenn beide Prozessoren schon im "
       "Bootloader sind"},
      {Tx::PkNoSpuRow, "keine SPU-Zeile {1}"},
      {Tx::PkOverlap, "SPU-Zeilen {1} und {2} überlappen in {3}: Zeile {1} gilt"},
      {Tx::PkKpuProblem, "KPU-Image {1}: {2}"},
      {Tx::PkGapCoversBlock, "KPUGAP {1} ({2}) deckt Block {3}: dort wird keine Seriennummer geschrieben"},
      {Tx::PkFlashProblem, "{1}, Daten-Flash {2}: {3}"},
      {Tx::PkShorter, "kürzer als {1} Seiten"},
      {Tx::PkSoProblem, "{1}, SO {2} = {3}: {4}"},
      {Tx::PkSoValue, "Wert ist keine ganze Zahl in 0..255"},
      {Tx::PkSoNumber, "Nummer nicht in 0..1023"},
      {Tx::PkNothing, "Update-Datei nennt nichts zu schreiben: kein KPU-Image, keine SPU-, FLH- oder SO-Zeile"},
      {Tx::PkFound, "    gefunden: {1}"},
      {Tx::PkMissing, "    fehlt, gesucht:"},
      {Tx::PkHeader, "    Kopf: \"{1}\" \"{2}\", {3} Daten- und {4} Füllsätze angegeben"},
      {Tx::PkRead, "    gelesen: {1} Datensätze, {2} Füllsätze"},
      {Tx::PkBlocks, ", Blöcke {1}..{2}"},
      {Tx::PkSkipped, ", {1} in Lücken übersprungen"},
      {Tx::PkLastBlock, ", letzter Block {1}"},
      {Tx::PkFile, "Update-Datei: {1}"},
      {Tx::PkError, "FEHLER {1}: {2}"},
      {Tx::PkFaulty, "Paket fehlerhaft"},
      {Tx::PkSound, "Paket in Ordnung"},
      {Tx::PkVersion, "Version: {1}"},
      {Tx::PkDate, "Datum: {1}"},
      {Tx::PkKpuImage, "KPU-Image: {1}"},
      {Tx::PkKpuNone, "KPU-Image: keines"},
      {Tx::PkSpuRow, "{1}: Seriennummern {2}, Image {3}"},
      {Tx::PkFlhRow, "{1}: {2}, Seiten {3}..{4}"},
      {Tx::PkBytes, ", {1} Bytes"},
      {Tx::PkFlhMissing, ", fehlt"},
      {Tx::PkOutside, ", außerhalb 1..8192: wird übersprungen"},
      {Tx::PkSoRow, "{1}: SO {2} = {3}"},
      {Tx::PkNotWritable, " (nicht schreibbar)"},
      {Tx::PkWarning, "WARNUNG: {1}"},
      {Tx::PkTime,
       "Zeit auf LocoNet: etwa {1} s ({2} Messages mit Antwort, {3} s feste Pausen; ohne Handshakes, Neustarts und "
       "Anzeige)"},
      {Tx::GuiDescription, "VE2 Update: neue Firmware und Daten in die Zentrale schreiben."},
      {Tx::GuiDirHelp,
       "Ordner mit den Update-Dateien (*.ZRU), ihren Images und VE2_Upd.INF; dort entsteht auch VE2_Upd.log "
       "(Standard: der Ordner des Programms)."},
      {Tx::GuiFileArg, "DATEI.ZRU"},
      {Tx::GuiFileHelp, "Diese Update-Datei statt der neuesten im Ordner."},
      {Tx::GuiOneFile, "nur eine Update-Datei, nicht {1}"},
      {Tx::GuiMoreHelp, "Mehr mit: ve2upd --help\n"},
      {Tx::MenuFile, "&Datei"},
      {Tx::MenuLoad, "Datei &laden"},
      {Tx::MenuCheck, "&Paket prüfen"},
      {Tx::MenuProbe, "&Verbindung prüfen"},
      {Tx::MenuOptions, "&Optionen"},
      {Tx::MenuQuit, "&Beenden"},
      {Tx::KeyCtrl, "Strg"},
      {Tx::LabelFile, "Datei:"},
      {Tx::LabelVersion, "Version:"},
      {Tx::LabelDate, "Datum:"},
      {Tx::LabelSerial, "ZR-Seriennr.:"},
      {Tx::LabelPort, "ComPort Nr.:"},
      {Tx::LabelBaud, "Baudrate:"},
      {Tx::BaudUnknown, "Baudrate"},
      {Tx::StartUpdate, "Start Update"},
      {Tx::FileDialogTitle, "Update-File"},
      {Tx::FileFilter, "ZRB Dateien (*.ZRU)"},
      {Tx::OptionsTitle, "Optionen"},
      {Tx::OptPort, "ComPort:"},
      {Tx::OptNumber, "&Nummer:"},
      {Tx::OptPorts, "Vorhandene Ports"},
      {Tx::OptBaud, "Baurate:"},
      {Tx::OptMode, "Schnittstelle"},
      {Tx::ModeFixed, "115200 Baud fest, ohne Handshake"},
      {Tx::ModeRate, "Baudrate wie gewählt, ohne Handshake"},
      {Tx::ModeRtsCts, "Baudrate wie gewählt, mit RTS/CTS"},
      {Tx::OptOk, "O.K."},
  };
  // Only entries in the table are compared; CliHelp is checked below, by what remains once the
  // --lang lines are cut out.
  for (const auto& t : today) EXPECT_EQ(T(t.id, Lang::De), t.de) << kNames[static_cast<int>(t.id)];

  // The help gained the line of --lang and nothing else.
  const std::string help = T(Tx::CliHelp, Lang::De);
  // The two lines must appear verbatim, German wording and column alignment included; find fails
  // on any difference in spaces.
  const std::string langLines =
      "  --lang de|en     Sprache der Texte: de Deutsch, en Englisch (Vorgabe: die\n"
      "                   Sprache des Systems, sonst Deutsch)\n";
  const size_t at = help.find(langLines);
  ASSERT_NE(at, std::string::npos);
  // Cutting exactly those bytes out must leave the earlier help text unchanged, so any other edit
  // to the help fails here too.
  EXPECT_EQ(help.substr(0, at) + help.substr(at + langLines.size()),
            "Schreibt das Update in das Gerät, ohne Fenster.\n"
            "\n"
            "  --dir DIR        Programmordner: Update-Dateien, Images und VE2_Upd.INF\n"
            "                   (Vorgabe: der Ordner des Programms)\n"
            "  --port PORT      ComPort für diesen Lauf statt des gespeicherten: eine Nummer N\n"
            "                   (COMN, unter Linux /dev/ttyS<N-1>) oder ein Name wie /dev/ttyUSB0\n"
            "  --baud N         Baudrate N für diesen Lauf, ohne Handshake (Vorgabe: aus\n"
            "                   VE2_Upd.INF, sonst fest 115200)\n"
            "  --rtscts         mit --baud: RTS/CTS-Handshake\n"
            "  --file FILE.ZRU  diese Update-Datei statt der neuesten im Programmordner\n"
            "  --trace          jede gesendete (>) und empfangene (<) LocoNet-Message mit\n"
            "                   Millisekunden seit dem Start auf die Fehlerausgabe\n"
            "  --log FILE       den Verlauf wie VE2_Upd.log des Fensters an FILE anhängen\n"
            "  --list-ports     die seriellen Ports des Systems auflisten\n"
            "  --check          nur das Paket prüfen, ohne Port: Update-Datei, Images,\n"
            "                   Daten-Flash und SO-Werte mit dem Fehlercode, bei dem das\n"
            "                   Update stehen bliebe, und die Zeit auf LocoNet\n"
            "  --probe          nur die Verbindung prüfen, ohne etwas zu ändern: Port,\n"
            "                   Echo des Interfaces, Antwort der Zentrale (SO 214/215) und\n"
            "                   ob die SPU in ihrem Bootloader wartet\n"
            "  -h, --help       diese Hilfe\n"
            "  --version        die Version\n"
            "\n"
            "VE2_Upd.INF wird nur gelesen, nie geschrieben.\n"
            "Ctrl-C oder SIGTERM bricht das Update ab; ein neuer Start schließt es ab.\n"
            "\n"
            "Exit-Status: 0 fertig, 1 Fehler beim Update, 2 falscher Aufruf, 130 abgebrochen.\n"
            "Mit --check: 0 Paket in Ordnung, 1 Paket fehlerhaft.\n"
            "Mit --probe: 0 die Zentrale antwortet, 1 sie antwortet nicht oder der Port\n"
            "öffnet nicht.\n");
}

TEST(Catalogue, FillPutsEachValueInItsPlace) {
  // Values are picked by number, not by order: {2} takes "b", and {1} may be used more than once.
  EXPECT_EQ(Fill("{2} vor {1}, {1} again", {"a", "b"}), "b vor a, a again");
  EXPECT_EQ(Fill("{1}{2}", {"x"}), "x") << "a value not given stays empty";
  EXPECT_EQ(Fill("{x} {10}", {"a"}), "{x} {10}") << "one digit names a value";
}

TEST(LanguageChoice, FlagThenTheFirstSetLocaleVariableThenGerman) {
  // unset is nullptr, which differs from an empty string; the table tests both.
  const char* unset = nullptr;
  // Reading the table: LC_ALL, then LC_MESSAGES, then LANG, the first non-empty one decides;
  // "C.UTF-8" in LC_ALL gives German even with LANG=en_GB, while an empty LC_ALL passes on to LANG
  // and gives English. Any other language, such as fr_FR or pl-PL, gives English. A --lang of de
  // or en wins; "fr" is passed over and the system's choice stands.
  const struct {
    const char* flag;  // nullptr: no --lang
    const char *lcAll, *lcMessages, *lang;
    Lang want;
  } cases[] = {
      {nullptr, unset, unset, unset, Lang::De},
      {nullptr, "", "", "", Lang::De},  // empty counts as unset
      {nullptr, unset, unset, "de_DE.UTF-8", Lang::De},
      {nullptr, unset, unset, "de_AT", Lang::De},
      {nullptr, unset, unset, "en_US.UTF-8", Lang::En},
      {nullptr, unset, unset, "fr_FR.UTF-8", Lang::En},
      {nullptr, unset, unset, "nl_NL", Lang::En},
      {nullptr, unset, unset, "C", Lang::De},
      {nullptr, unset, unset, "POSIX", Lang::De},
      {nullptr, "C.UTF-8", unset, "en_GB.UTF-8", Lang::De},  // LC_ALL first, and C is the default
      {nullptr, "", unset, "en_GB.UTF-8", Lang::En},
      {nullptr, unset, "fr_FR.UTF-8", "de_DE.UTF-8", Lang::En},  // LC_MESSAGES before LANG
      {nullptr, "de_CH.UTF-8", "en_US.UTF-8", "en_US.UTF-8", Lang::De},
      {nullptr, unset, "", "en_US.UTF-8", Lang::En},
      {"en", "de_DE.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", Lang::En},  // --lang wins
      {"de", unset, unset, "en_US.UTF-8", Lang::De},
      {"de", unset, unset, unset, Lang::De},
      {"fr", unset, unset, "en_US.UTF-8", Lang::En},  // no language of ours: the system's
      // Windows gives its interface language as a locale name.
      {nullptr, "de-DE", unset, unset, Lang::De},
      {nullptr, "en-US", unset, unset, Lang::En},
      {nullptr, "pl-PL", unset, unset, Lang::En},
  };
  // Each row is one direct call with the variables as values; the test sets no environment
  // variables.
  for (const auto& c : cases) {
    const std::optional<std::string> flag = c.flag ? std::optional<std::string>(c.flag) : std::nullopt;
    // Null entries print as "-", since inserting a null const char* into a stream is undefined
    // behaviour.
    EXPECT_EQ(ChooseLang(flag, c.lcAll, c.lcMessages, c.lang), c.want)
        << (c.flag ? c.flag : "-") << " " << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-")
        << " " << (c.lang ? c.lang : "-");
  }
}

TEST(LanguageChoice, TheFlagIsFoundBeforeTheArgumentsAreParsed) {
  using Args = std::vector<std::string>;
  // LangFlag reads the raw argument list: "--lang en" and "--lang=en" both count, a trailing
  // "--lang" with no value and "--language" do not, and nothing after "--" is taken as an option.
  const struct {
    Args args;
    std::optional<std::string> want;
  } cases[] = {
      {{"--lang", "en"}, "en"},
      {{"--dir", "x", "--lang=en"}, "en"},
      {{"--lang"}, std::nullopt},
      {{"--", "--lang", "en"}, std::nullopt},  // a file named so, not the option
      {{"--language", "en"}, std::nullopt},
      {{}, std::nullopt},
  };
  // The failure message shows only the first argument, or nothing for the empty list.
  for (const auto& c : cases) EXPECT_EQ(LangFlag(c.args), c.want) << (c.args.empty() ? "" : c.args[0]);

}

TEST(LanguageChoice, ThePlatformLayerSpeaksTheRunsLanguage) {
  // Checked before the scope, this call relies on German being the run's language on entry, which
  // LangScope's destructor restores after every test that changes it.
  EXPECT_EQ(PortFailureText(PortFailure::Busy, "COM3", "", std::nullopt),
            "Port COM3 wird bereits von einem anderen Programm benutzt");
  // From here to the end of the test the platform layer answers in English.
  const LangScope english(Lang::En);
  EXPECT_EQ(PortFailureText(PortFailure::Busy, "COM3", "", std::nullopt), "Port COM3 is already in use by another program");
  // An empty port list gives the English NoPorts text followed by a newline.
  EXPECT_EQ(PortTable({}), "No serial ports found.\n");
}

// What an update showed and sent, in the language of the run.
struct RunSeen {
  // The update's result code; the failing run below must make it nonzero.
  int32_t code = 0;
  std::vector<std::pair<Tx, std::string>> steps;  // each status as its text and what was filled in
  std::vector<std::vector<uint8_t>> sent;  // every message, as the device got it
  // Virtual time at which each entry of sent reached the device, at the same index.
  std::vector<double> times;
  std::vector<std::string> display;  // the device's own display
  // The last error the view was given; empty if none was.
  std::string prompt;
};

// The catalogue text a status line was made from, and what filled its one
// placeholder.
std::pair<Tx, std::string> StepOf(const std::string& status) {
  // Candidates are matched in the run's language, because the one-argument T follows SetLang; the
  // caller must hold the same LangScope as the run whose statuses it parses.
  for (Tx id : {Tx::StepTestSpu, Tx::StepEnter, Tx::StepSerial, Tx::StepSpu, Tx::StepKpu, Tx::StepSpuRestart,
                Tx::StepSerialSo, Tx::StepKpuRestart, Tx::UpdateFailed, Tx::StepFlash, Tx::StepSo, Tx::Done}) {
    const std::string& text = T(id);
    // Only the first {1} splits the text; each listed text has at most one placeholder, which the
    // catalogue test keeps equal across languages.
    const size_t at = text.find("{1}");
    // A text without a placeholder must equal the status exactly.
    if (at == std::string::npos) {
      if (status == text) return {id, ""};
      continue;
    }
    // Example: German Done " *** Fertig ***  {1}min" splits into head " *** Fertig ***  " and tail
    // "min", so the status " *** Fertig ***  3min" yields Done with "3".
    const std::string head = text.substr(0, at), tail = text.substr(at + 3);
    // The size check keeps head and tail from overlapping in a status too short for both; without
    // it the length given to substr below would wrap around.
    if (status.size() >= head.size() + tail.size() && status.compare(0, head.size(), head) == 0 &&
        status.compare(status.size() - tail.size(), tail.size(), tail) == 0)
      return {id, status.substr(head.size(), status.size() - head.size() - tail.size())};
  }
  // Tx::Count marks a status no candidate explains; the whole status comes back so the failure
  // message can show it.
  return {Tx::Count, status};
}

// Builds a sample package, runs the whole update against a device with one injected fault, and
// collects what the view showed and the device received, all in the given language.
RunSeen FailingUpdate(Lang lang) {
  // Set first, so every text of the run and the StepOf parsing below use this language; it is
  // undone only when the function returns, after seen is filled.
  const LangScope scope(lang);
  // A fresh folder per run, so both runs get an identical sample package; it is removed on return.
  test::TempDir dir;
  std::string error;
  EXPECT_TRUE(sim::MakeSample(dir.path(), {}, error)) << error;
  sim::DeviceConfig config;
  // A fixed serial number, the same in both runs, so the device behaves the same apart from
  // language.
  config.serialRaw = 1234;
  sim::Device device(config);
  // The data flash's 3rd page gets no answer: after both images, with
  // the device's display written on the way.
  sim::Fault fault;
  fault.kind = sim::Kind::KpuWritePage;
  fault.nth = 3;
  device.AddFault(fault);
  // Link, view and session are built per run, so nothing received or shown in one language reaches
  // the other.
  sim::VirtualLink vlink(device);
  test::RecordingView view;
  Session s(vlink, vlink, view);
  s.AppPath = dir.path();
  s.UpdFileName = (dir.path() / sim::kSampleUpdateFile).string();
  // Runs the whole update through the button handler with the port name "sim" and keeps only its
  // code.
  const UpdateResult r = Update_But_Click(s, std::string("sim"));

  RunSeen seen;
  seen.code = r.code;
  // Statuses are reduced to catalogue id and filled value, so a German and an English run compare
  // equal when they show the same steps with the same numbers.
  for (const std::string& status : view.statuses) seen.steps.push_back(StepOf(status));
  // Only the program's own messages count, each with the virtual time it reached the device.
  for (const sim::Record& record : device.records()) {
    if (!record.fromProgram) continue;
    seen.sent.push_back(record.bytes);
    seen.times.push_back(record.time);
  }
  // Only the text events of the device's display are kept.
  for (const sim::DisplayEvent& e : device.display())
    if (e.type == sim::DisplayEvent::Text) seen.display.push_back(e.text);
  // The last error is the one the failure box showed.
  if (!view.errors.empty()) seen.prompt = view.errors.back();
  return seen;
}

// Runs the same failing update twice, German then English, each with its own device and folder,
// and compares all the device and the status line carry; only the error box may differ, and must,
// by language.
TEST(LanguageOfTheRun, AFailingUpdateInEnglishHasTheSameCodeStepsAndBytes) {
  const RunSeen de = FailingUpdate(Lang::De);
  const RunSeen en = FailingUpdate(Lang::En);
  // A zero code would mean the fault never fired, and the comparison would prove little.
  EXPECT_NE(de.code, 0);
  EXPECT_EQ(de.code, en.code);
  ASSERT_FALSE(de.steps.empty());
  // Every status must be a known step; a Tx::Count entry prints its raw text.
  for (const auto& [id, filled] : de.steps) EXPECT_NE(id, Tx::Count) << "not a step: " << filled;
  EXPECT_EQ(de.steps, en.steps);
  // The run must end on the plain failure status, not on the one carrying a code.
  EXPECT_EQ(de.steps.back().first, Tx::UpdateFailed);
  // More than 100 messages means both runs are compared over a long stretch of traffic, not just
  // the opening exchange.
  EXPECT_GT(de.sent.size(), 100u);
  EXPECT_EQ(de.sent, en.sent) << "the device gets the same bytes";
  EXPECT_EQ(de.times, en.times) << "at the same moments";
  EXPECT_FALSE(de.display.empty());
  EXPECT_EQ(de.display, en.display) << "the device's display does not change with the language";
  // The box says it in the run's language.
  EXPECT_THAT(de.prompt, HasSubstr("keine Antwort von der Zentrale"));
  EXPECT_THAT(en.prompt, HasSubstr("no answer from the command station"));
}

}  // namespace
}  // namespace ve2
