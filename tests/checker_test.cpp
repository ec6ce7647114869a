// The checker end to end: the exact report for each small adventure, its exit statuses and
// messages on every failure, its memory, and the map read back as a graph and fed to dot.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"

namespace sprungel {
namespace {

using namespace std::string_literals;
using test::ChildResult;
using test::OutputKind;

// Runs the checker as a child process and hands back its result. The arguments go over as they
// stand. Tests pass the scratch directory as the working directory and name the source as plain
// q.txt, so expected reports begin with "q.txt:" and hold no path that changes from run to run.
ChildResult Check(const std::vector<std::string>& arguments, const std::string& directory = "") {
  return test::RunChild(
      {.arguments = arguments, .program = test::CheckerPath(), .directory = directory});
}

// One small adventure and what the checker must say of it. ExpectReports joins the text fields in
// the order report, endings line, summary, so a row is the whole of standard output cut into
// pieces. Rows are written without field names, so the order of the fields here is the order of
// the values in each table.
struct AdventureCase {
  std::string name;
  // The exact bytes of the source file. A literal is broken in two behind a hex escape when a hex
  // digit follows: "\xDF" and "e" written together would be read as one longer escape. Line ends
  // are spelt out as \r\n because they decide what a line is.
  std::string source;
  std::string report;  // everything before the summary line
  // The helper puts "q.txt: " before it and a line feed behind it. The row for Unix line ends uses
  // this to slip in a further line: its summary holds the note on the line ends, a line feed, a
  // second "q.txt: " and then the counts, since that note stands behind the endings.
  std::string summary;
  // 0 when the summary counts no errors, however many warnings it has, and 1 when it counts at
  // least one. The row with two labels lacking their # has 2 warnings and expects 0; the one with
  // a doubled section expects 1.
  int exit_status;
  // Used for plain lists of endings. Where sections are marked as victory or death, further lines
  // on the way to a victory follow the endings, and those rows write everything into the report
  // and leave this empty. So do rows in which no section is an ending.
  std::string endings = "";  // the sections the report lists as endings
};

// Writes each adventure to a scratch directory of its own, runs the checker there and compares the
// whole output as one string. The order of the findings is therefore tested as much as their
// words, and one finding too many fails the row as surely as one too few.
void ExpectReports(const std::vector<AdventureCase>& cases) {
  for (const AdventureCase& adventure : cases) {
    SCOPED_TRACE(adventure.name);
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("q.txt"), adventure.source);
    const ChildResult result = Check({"q.txt"}, dir.path);
    // "*2, *3" becomes the line "q.txt: Enden: *2, *3". An empty value adds nothing, not an empty
    // line, so a report that lists endings where the row names none fails the comparison.
    const std::string endings =
        adventure.endings.empty() ? "" : "q.txt: Enden: " + adventure.endings + "\n";
    EXPECT_EQ(result.standard_output,
              adventure.report + endings + "q.txt: " + adventure.summary + "\n");
    EXPECT_EQ(result.exit_status, adventure.exit_status);
    // Findings are the checker's result and belong on standard output, even errors; standard error
    // must stay empty in these runs, also where the exit status is 1.
    EXPECT_EQ(result.standard_error, "");
  }
}

// The German words of each finding, with its remedy; which findings a book has, and where,
// the findings' own tests say.
TEST(Checker, GermanWording) {
  const std::string lone_lf =
      "Zeilenenden: 1 x CR LF, 2 x LF allein; ein LF allein beendet fuer sprungel keine Zeile, es "
      "macht daraus 1 Zeile statt 3; die Zeilen hier sind gezaehlt wie im Editor; als "
      "Windows-Text (CR LF) speichern, oder nur LF in der ganzen Datei, dann lesen die "
      "Begleitwerkzeuge sie richtig\n";
  ExpectReports({
      {"clean", "*1\r\nGeh zu #2 oder #3.\r\n\r\n*2\r\nENDE\r\n*3\r\nZurueck zu (#1)!\r\n", "",
       "Abschnitte: 3, Spruenge: 3, Enden: 1, Fehler: 0, Warnungen: 0, Kodierung: ASCII", 0, "*2"},
      {"duplicate", "*1\r\n#2\r\n*2\r\nENDE\r\n*2\r\nauch ENDE\r\n*2\r\n",
       "q.txt:5:1: fehler: Abschnitt *2 doppelt, zuerst in Zeile 3\n"
       "q.txt:7:1: fehler: Abschnitt *2 doppelt, zuerst in Zeile 3\n",
       "Abschnitte: 4, Spruenge: 1, Enden: 1, Fehler: 2, Warnungen: 0, Kodierung: ASCII", 1, "*2"},
      {"a long label is shown shortened",
       "*1\r\n#" + std::string(70, 'x') + "\xC3\xA4" + std::string(100, 'y') + "\r\n",
       "q.txt:2:1: fehler: Sprung #" + std::string(64, 'x') +
           "... (172 Bytes) fuehrt ins Leere: kein Abschnitt *" + std::string(64, 'x') +
           "... (172 Bytes)\n",
       "Abschnitte: 1, Spruenge: 1, Enden: 0, Fehler: 1, Warnungen: 0, Kodierung: UTF-8", 1},
      {"a slip in a label",
       "*Anfang\r\nGeh #Rechter_Phad oder #Linker_Pfad.\r\n*Linker_Pfad\r\nEnde.\r\n"
       "*Rechter_Pfad\r\nEnde.\r\n*Rechter_Pfand\r\nEnde.\r\n*Rechter_Pfaf\r\n#Anfang\r\n",
       "q.txt:2:5: fehler: Sprung #Rechter_Phad fuehrt ins Leere: kein Abschnitt *Rechter_Phad; "
       "gemeint ist vielleicht *Rechter_Pfad (Zeile 5, unerreichbar), *Rechter_Pfand (Zeile 7, "
       "unerreichbar) oder *Rechter_Pfaf (Zeile 9, unerreichbar)\n"
       "q.txt:5:1: warnung: Abschnitt *Rechter_Pfad ist von Abschnitt *Anfang aus nicht "
       "erreichbar\n"
       "q.txt:7:1: warnung: Abschnitt *Rechter_Pfand ist von Abschnitt *Anfang aus nicht "
       "erreichbar\n"
       "q.txt:9:1: warnung: Abschnitt *Rechter_Pfaf ist von Abschnitt *Anfang aus nicht "
       "erreichbar\n",
       "Abschnitte: 5, Spruenge: 3, Enden: 3, Fehler: 1, Warnungen: 3, Kodierung: ASCII", 1,
       "*Linker_Pfad, *Rechter_Pfad, *Rechter_Pfand"},
      {"labels without their #",
       "*Anfang\r\nAm Tor: #Tor oder Dickicht_unter_den_Eichen.\r\n*Tor\r\nDas Tor.\r\n"
       "#Dickicht_unter_den_Eichen\r\n*Dickicht_unter_den_Eichen\r\nEnde\r\n",
       "q.txt:2:19: warnung: Dickicht_unter_den_Eichen ohne #: so heisst der Abschnitt in Zeile "
       "6; fehlt hier ein #?\n"
       "q.txt:2:4: warnung: Tor ohne #, 2-mal im Text (zuerst hier): so heisst der Abschnitt in "
       "Zeile 3; fehlt dort, wo ein Sprung gemeint ist, ein #?\n",
       "Abschnitte: 3, Spruenge: 2, Enden: 1, Fehler: 0, Warnungen: 2, Kodierung: ASCII", 0,
       "*Dickicht_unter_den_Eichen"},
      {"a number without its #",
       "*1\r\nWeiter bei #2 oder weiter bei #3.\r\n*2\r\nWeiter bei 3.\r\n*3\r\nEnde\r\n",
       "q.txt:4:12: warnung: 3 ohne # nach \"Weiter bei\": so heisst der Abschnitt in Zeile 5; "
       "fehlt hier ein #?\n",
       "Abschnitte: 3, Spruenge: 2, Enden: 2, Fehler: 0, Warnungen: 1, Kodierung: ASCII", 0,
       "*2, *3"},
      {"empty labels", "*1\r\nNummer #, oder #2.\r\n*\r\n*2\r\n",
       "q.txt:2:8: warnung: leere Sprungmarke: # ohne Marke\n"
       "q.txt:3:1: warnung: leere Abschnittsmarke: * ohne Marke\n"
       "q.txt:3:1: warnung: Abschnitt * ist von Abschnitt *1 aus nicht erreichbar\n",
       "Abschnitte: 3, Spruenge: 2, Enden: 2, Fehler: 0, Warnungen: 3, Kodierung: ASCII", 0,
       "*, *2"},
      // Lines that all end in LF are read as an editor shows them, and that is said.
      {"Unix line ends", "*1\n#2\n*2\n", "",
       "Zeilenenden nur LF (Unix): gelesen wie CR LF; sprungel selbst braucht CR LF, "
       "sprungel-seite und sprungel-nummern nicht\nq.txt: Abschnitte: 2, Spruenge: 1, Enden: 1, "
       "Fehler: 0, Warnungen: 0, Kodierung: ASCII",
       0, "*2"},
      // Mixed in, an LF alone is said first, and places count it as an editor does.
      {"lone LFs before the only CR LF", "*1\n#2\n*2\r\n", "q.txt:1:3: warnung: " + lone_lf,
       "Abschnitte: 1, Spruenge: 0, Enden: 1, Fehler: 0, Warnungen: 1, Kodierung: ASCII", 0,
       "*1\\x0A#2\\x0A*2"},
      {"a lone LF behind the last line", "*1\r\n#2\r\n*2\n",
       "q.txt:3:3: warnung: Zeilenenden: 2 x CR LF, 1 x LF allein; ein LF allein beendet fuer "
       "sprungel keine Zeile, es bleibt als letztes Zeichen der Zeile stehen; die Zeilen hier "
       "sind gezaehlt wie im Editor; als Windows-Text (CR LF) speichern, oder nur LF in der "
       "ganzen Datei, dann lesen die Begleitwerkzeuge sie richtig\n"
       "q.txt:2:1: fehler: Sprung #2 fuehrt ins Leere; gemeint ist wohl *2 in Zeile 3 (die "
       "Zeile endet mit LF allein, fuer sprungel geht die Marke dahinter weiter)\n"
       "q.txt:3:1: warnung: Abschnitt *2\\x0A ist von Abschnitt *1 aus nicht erreichbar\n",
       "Abschnitte: 2, Spruenge: 1, Enden: 1, Fehler: 1, Warnungen: 2, Kodierung: ASCII", 1,
       "*2\\x0A"},
      {"a marker after an LF alone, and one behind the byte-order mark, which opens its section",
       "\xEF\xBB\xBF*1\r\nA #1 #3\r\nB\n*3\r\n",
       "q.txt:3:2: warnung: Zeilenenden: 3 x CR LF, 1 x LF allein; ein LF allein beendet fuer "
       "sprungel keine Zeile, es macht daraus 3 Zeilen statt 4; die Zeilen hier sind gezaehlt "
       "wie im Editor; als Windows-Text (CR LF) speichern, oder nur LF in der ganzen Datei, dann "
       "lesen die Begleitwerkzeuge sie richtig\n"
       "q.txt:1:1: warnung: Datei beginnt mit einem Byte-Order-Mark (EF BB BF): sprungel-pruefen, "
       "sprungel-seite und sprungel-nummern lesen darueber hinweg, sprungel selbst aber sieht die "
       "erste Zeile als Text, ihr * oeffnet dort keinen Abschnitt; als UTF-8 ohne BOM speichern\n"
       "q.txt:1:1: warnung: Abschnitt *1 fuehrt nur zu sich selbst: Wer hier hineingeraet, kommt "
       "nie zu einem Ende; ein Sprung hinaus fehlt\n"
       "q.txt:2:6: fehler: Sprung #3 fuehrt ins Leere; gemeint ist wohl *3 in Zeile 4 (davor "
       "steht LF allein, fuer sprungel kein Zeilenanfang)\n",
       "Abschnitte: 1, Spruenge: 2, Enden: 0, Fehler: 1, Warnungen: 3, Kodierung: ASCII", 1},
      {"a trailing blank shown, and no jump named that the book does not hold",
       "*1\r\nWeiter bei #2.\r\n*2\r\n*ENDE \r\n",
       "q.txt:4:6: warnung: Abschnitt *ENDE\\x20: kein Sprung kann ihn treffen (Leerzeichen oder "
       "Tabulator hinter der Marke); die Marke als *ENDE schreiben\n",
       "Abschnitte: 3, Spruenge: 1, Enden: 2, Fehler: 0, Warnungen: 1, Kodierung: ASCII", 0,
       "*2, *ENDE\\x20"},
      {"a no-break space behind a label", "*1\r\n#12\r\n*12\xC2\xA0\r\n",
       "q.txt:2:1: fehler: Sprung #12 fuehrt ins Leere; gemeint ist wohl *12\xC2\xA0 in Zeile 3 "
       "(ein unsichtbares Zeichen in der Marke, ab Byte 0xC2)\n"
       "q.txt:3:4: warnung: Abschnitt *12\xC2\xA0: Spruenge #12 treffen ihn nicht (ein "
       "unsichtbares Zeichen in der Marke, ab Byte 0xC2); die Marke als *12 schreiben\n",
       "Abschnitte: 2, Spruenge: 1, Enden: 1, Fehler: 1, Warnungen: 1, Kodierung: UTF-8", 1,
       "*12\xC2\xA0"},
      {"Windows-1252 with UTF-8 pasted in",
       "*1\r\nK\xE4se, Br\xFC"
       "cke, Gr\xC3\xB6\xDF"
       "e\r\n",
       "q.txt:2:17: warnung: UTF-8-Zeichen in einer Datei, die sonst Windows-1252 ist: die "
       "Seite zeigt hier fremde Zeichen; die ganze Datei in einer Kodierung speichern\n",
       "Abschnitte: 1, Spruenge: 0, Enden: 1, Fehler: 0, Warnungen: 1, Kodierung: Windows-1252", 0,
       "*1"},
      {"code page 850", "*1\r\nDie T\x81r\r\n",
       "q.txt:2:6: warnung: Datei ist in der DOS-Codepage 850 gespeichert (Byte 0x81 ist dort ein "
       "Buchstabe): kein Browser kennt sie, die Seite zeigt hier fremde Zeichen; als "
       "Windows-1252 (ANSI) oder UTF-8 speichern\n",
       "Abschnitte: 1, Spruenge: 0, Enden: 1, Fehler: 0, Warnungen: 1, Kodierung: CP850", 0, "*1"},
      {"UTF-16",
       "\xFF\xFE*\0"
       "1\0\r\0\n\0",
       "q.txt:1:1: fehler: Datei ist in UTF-16 gespeichert (im Editor \"Unicode\"): sprungel liest "
       "sie Byte fuer Byte und macht daraus Zeichensalat; als UTF-8 speichern\n",
       "Abschnitte: 0, Spruenge: 0, Enden: 0, Fehler: 1, Warnungen: 0, Kodierung: UTF-16", 1},
      {"numeric character references", "*1\r\nA &#8211; B &#9999; #2.\r\n*2\r\n",
       "q.txt:2:4: fehler: Sprung #8211 fuehrt ins Leere; &#8211; ist eine Zeichenreferenz, "
       "sprungel macht daraus einen Sprung: &ndash; schreiben\n"
       "q.txt:2:14: fehler: Sprung #9999 fuehrt ins Leere; &#9999; ist eine Zeichenreferenz, "
       "sprungel macht daraus einen Sprung: eine benannte Referenz wie &ndash; schreiben, oder "
       "&num; fuer ein #\n",
       "Abschnitte: 2, Spruenge: 3, Enden: 1, Fehler: 2, Warnungen: 0, Kodierung: ASCII", 1, "*2"},
      {"a numeric character reference that happens to name a section",
       "*1\r\nBis &#160;#160\r\n*160\r\n",
       "q.txt:2:6: fehler: &#160; ist eine Zeichenreferenz, sprungel macht daraus einen Sprung: "
       "&nbsp; schreiben\n",
       "Abschnitte: 2, Spruenge: 2, Enden: 1, Fehler: 1, Warnungen: 0, Kodierung: ASCII", 1,
       "*160"},
      {"a character reference onto a section that nothing else reaches",
       "*1\r\nKing&#39;s Halle.\r\n*39\r\nEnde\r\n",
       "q.txt:2:6: fehler: &#39; ist eine Zeichenreferenz, sprungel macht daraus einen Sprung: "
       "&apos; schreiben\n"
       "q.txt:3:1: warnung: Abschnitt *39 ist von Abschnitt *1 aus nicht erreichbar\n",
       "Abschnitte: 2, Spruenge: 1, Enden: 2, Fehler: 1, Warnungen: 1, Kodierung: ASCII", 1,
       "*1, *39"},
      {"section lines that almost are",
       "*1\r\nWeiter bei #10, #2, #3 oder #4.\r\n*10 \r\nZehn\r\n *2\r\nZwei\r\n*3.\r\n"
       "Drei\r\n*\t4\r\n",
       "q.txt:2:12: fehler: Sprung #10 fuehrt ins Leere; gemeint ist wohl *10\\x20 in Zeile 3 "
       "(Leerzeichen oder Tabulator hinter der Marke)\n"
       "q.txt:2:17: fehler: Sprung #2 fuehrt ins Leere; gemeint ist wohl *2 in Zeile 5 "
       "(eingerueckt, also kein Abschnitt)\n"
       "q.txt:2:21: fehler: Sprung #3 fuehrt ins Leere; gemeint ist wohl *3. in Zeile 7 "
       "(\".\" in der Marke)\n"
       "q.txt:2:29: fehler: Sprung #4 fuehrt ins Leere; gemeint ist wohl *\\x094 in Zeile 9 "
       "(Leerzeichen oder Tabulator vor der Marke)\n"
       "q.txt:3:4: warnung: Abschnitt *10\\x20: Spruenge #10 treffen ihn nicht (Leerzeichen oder "
       "Tabulator hinter der Marke); die Marke als *10 schreiben\n"
       "q.txt:5:2: warnung: Zeile beginnt mit Leerzeichen vor *2: kein Abschnitt; das * an den "
       "Zeilenanfang setzen\n"
       "q.txt:7:3: warnung: Abschnitt *3.: Spruenge #3 treffen ihn nicht (\".\" in der Marke); "
       "die Marke als *3 schreiben\n"
       "q.txt:9:2: warnung: Abschnitt *\\x094: Spruenge #4 treffen ihn nicht (Leerzeichen oder "
       "Tabulator vor der Marke); die Marke als *4 schreiben\n",
       "Abschnitte: 4, Spruenge: 4, Enden: 3, Fehler: 4, Warnungen: 4, Kodierung: ASCII", 1,
       "*10\\x20, *3., *\\x094"},
      {"all traps at once",
       "\xEF\xBB\xBF*0\r\n*1\r\nK\xC3\xA4se &#8211; #2 #3. #16-17 #Turm\r\n  \r\nWeiter\n#4\r\n"
       "*2 \r\n *3\r\n*16\r\n*turm\r\nGr\xF6\xC3\x9F"
       "e\r\n",
       "q.txt:5:7: warnung: Zeilenenden: 10 x CR LF, 1 x LF allein; ein LF allein beendet fuer "
       "sprungel keine Zeile, es macht daraus 10 Zeilen statt 11; die Zeilen hier sind gezaehlt "
       "wie im Editor; als Windows-Text (CR LF) speichern, oder nur LF in der ganzen Datei, dann "
       "lesen die Begleitwerkzeuge sie richtig\n"
       "q.txt:1:1: warnung: Datei beginnt mit einem Byte-Order-Mark (EF BB BF): sprungel-pruefen, "
       "sprungel-seite und sprungel-nummern lesen darueber hinweg, sprungel selbst aber sieht die "
       "erste Zeile als Text, ihr * oeffnet dort keinen Abschnitt; als UTF-8 ohne BOM speichern\n"
       "q.txt:2:1: warnung: Abschnitt *1 ist von Abschnitt *0 aus nicht erreichbar\n"
       "q.txt:3:8: fehler: Sprung #8211 fuehrt ins Leere; &#8211; ist eine Zeichenreferenz, "
       "sprungel macht daraus einen Sprung: &ndash; schreiben\n"
       "q.txt:3:15: fehler: Sprung #2 fuehrt ins Leere; gemeint ist wohl *2\\x20 in Zeile 7 "
       "(Leerzeichen oder Tabulator hinter der Marke)\n"
       "q.txt:3:18: fehler: Sprung #3 fuehrt ins Leere; gemeint ist wohl *3 in Zeile 8 "
       "(eingerueckt, also kein Abschnitt)\n"
       "q.txt:3:22: fehler: Sprung #16-17 fuehrt ins Leere; gemeint ist wohl #16 (das -17 "
       "gehoert zur Marke)\n"
       "q.txt:3:29: fehler: Sprung #Turm fuehrt ins Leere; gemeint ist wohl #turm (Abschnitt "
       "*turm in Zeile 10)\n"
       "q.txt:4:1: warnung: Zeile hat nur Leerzeichen oder Tabulatoren: sprungel macht daraus "
       "keinen Absatzwechsel; die Zeile ganz leeren\n"
       "q.txt:6:1: fehler: Sprung #4 fuehrt ins Leere: kein Abschnitt *4; gemeint ist vielleicht "
       "*1 (Zeile 2, unerreichbar)\n"
       "q.txt:7:3: warnung: Abschnitt *2\\x20: Spruenge #2 treffen ihn nicht (Leerzeichen oder "
       "Tabulator hinter der Marke); die Marke als *2 schreiben\n"
       "q.txt:8:2: warnung: Zeile beginnt mit Leerzeichen vor *3: kein Abschnitt; das * an den "
       "Zeilenanfang setzen\n"
       "q.txt:9:1: warnung: Abschnitt *16 ist von Abschnitt *0 aus nicht erreichbar\n"
       "q.txt:10:1: warnung: Abschnitt *turm ist von Abschnitt *0 aus nicht erreichbar\n"
       "q.txt:11:3: warnung: Byte 0xF6 ist kein UTF-8, die Datei sonst schon: die Seite zeigt "
       "hier ein Ersatzzeichen; die ganze Datei als UTF-8 speichern\n",
       "Abschnitte: 5, Spruenge: 6, Enden: 4, Fehler: 6, Warnungen: 9, Kodierung: UTF-8", 1,
       "*0, *2\\x20, *16, *turm"},
  });
}

// At book size: one warning for each part a forgotten jump cuts off, the endings listed, and
// every text a browser would hide behind a "<".
TEST(Checker, CutOffPartsEndingsAndHiddenText) {
  ExpectReports({
      {"a cut-off part and a lone cut-off section",
       "*1\r\nGeh zu #2 oder #3.\r\n*2\r\nENDE\r\n*3\r\n#2\r\n*4\r\n#5 #6\r\n*5\r\n#4\r\n*6\r\n"
       "Tot.\r\n*7\r\n#1\r\n",
       "q.txt:7:1: warnung: Abschnitt *4 ist von Abschnitt *1 aus nicht erreichbar; an ihm haengen "
       "2 weitere Abschnitte (*5, *6); ein Sprung nach *4 holt alle 3 zurueck\n"
       "q.txt:13:1: warnung: Abschnitt *7 ist von Abschnitt *1 aus nicht erreichbar\n",
       "Abschnitte: 7, Spruenge: 7, Enden: 2, Fehler: 0, Warnungen: 2, Kodierung: ASCII", 0,
       "*2, *6"},
      {"a part of two, and one of five shown whole",
       "*1\r\nENDE\r\n*a\r\n#b\r\n*b\r\nENDE\r\n*c\r\n#d #e #f #g "
       "#h\r\n*d\r\n*e\r\n*f\r\n*g\r\n*h\r\n",
       "q.txt:3:1: warnung: Abschnitt *a ist von Abschnitt *1 aus nicht erreichbar; an ihm haengt "
       "1 weiterer Abschnitt (*b); ein Sprung nach *a holt beide zurueck\n"
       "q.txt:7:1: warnung: Abschnitt *c ist von Abschnitt *1 aus nicht erreichbar; an ihm haengen "
       "5 weitere Abschnitte (*d, *e, *f, *g, *h); ein Sprung nach *c holt alle 6 zurueck\n",
       "Abschnitte: 9, Spruenge: 6, Enden: 7, Fehler: 0, Warnungen: 2, Kodierung: ASCII", 0,
       "*1, *b, *d, *e, *f, *g, *h"},
      {"text in angle brackets",
       "*1\r\nDas Schiff <<Cardonal>> liegt vor <i>Anker</i> <!-- Notiz\r\nmit <x> --> und <Name>, "
       "<3 #2\r\n*2\r\n<b>ENDE</b>\r\n",
       "q.txt:2:12: warnung: <<Cardonal> ist fuer den Browser ein unbekanntes HTML-Element: er "
       "zeigt es nicht an; fuer ein sichtbares < &lt; schreiben\n"
       "q.txt:3:17: warnung: <Name> ist fuer den Browser ein unbekanntes HTML-Element: er zeigt "
       "es nicht an; fuer ein sichtbares < &lt; schreiben\n"
       "q.txt:3:25: warnung: <3 beginnt kein HTML-Element, das ist kein sauberes HTML; fuer ein "
       "sichtbares < &lt; schreiben\n",
       "Abschnitte: 2, Spruenge: 1, Enden: 1, Fehler: 0, Warnungen: 3, Kodierung: ASCII", 0, "*2"},
      {"a comment that never ends hides the rest of the book",
       "*1\r\n<!-- a --> Hallo <!-- Notiz\r\n#2 -->\r\n*2\r\nENDE <!-- offen\r\n<Name>\r\n",
       "q.txt:4:1: warnung: Abschnitt *2 ist von Abschnitt *1 aus nicht erreichbar\n"
       "q.txt:5:6: fehler: <!-- ohne -->: der Browser zeigt von hier an nichts mehr vom Buch; "
       "--> ergaenzen oder fuer ein sichtbares < &lt; schreiben\n",
       "Abschnitte: 2, Spruenge: 1, Enden: 2, Fehler: 1, Warnungen: 1, Kodierung: ASCII", 1,
       "*1, *2"},
      {"an italic left open in one section, a span closed two sections on",
       "*1\r\nIm <i>Wald, weiter bei #2\r\n*2\r\n<b>Kampf</B> <span class=x>weiter #3\r\n*3\r\n"
       "</span> Ende\r\n",
       "q.txt:2:4: warnung: <i> wird in Abschnitt *1 nicht geschlossen: der Browser setzt es bis "
       "zum Ende des Buchs fort; </i> vor dem naechsten Abschnitt ergaenzen\n"
       "q.txt:4:14: warnung: <span> wird in Abschnitt *2 nicht geschlossen: der Browser setzt es "
       "bis Abschnitt *3 (Zeile 6) fort; </span> vor dem naechsten Abschnitt ergaenzen\n",
       "Abschnitte: 3, Spruenge: 2, Enden: 1, Fehler: 0, Warnungen: 2, Kodierung: ASCII", 0, "*3"},
      {"the author's anchors: only those named like a section are said",
       "<a name=\"title\">Titel</a>\r\n*1\r\n<p>Huette.<sup><a name=\"fn1\" "
       "href=\"&num;n1\">1</a></sup></p> <span id='2'>x</span>\r\n<p>Weiter bei #2.</p>\r\n*2\r\n"
       "Frei. <A title=x NAME=1>y</a> <!-- <a name=\"2\"> --> <a href=\"#1\">\r\n",
       "q.txt:3:61: warnung: id=\"2\" heisst wie Abschnitt *2 (Zeile 5): ein Sprung #2 kann hier "
       "landen statt im Abschnitt; einen anderen Namen waehlen\n"
       "q.txt:6:7: warnung: name=\"1\" heisst wie Abschnitt *1 (Zeile 2): ein Sprung #1 kann hier "
       "landen statt im Abschnitt; einen anderen Namen waehlen\n"
       "q.txt:6:62: fehler: Sprung #1\"> fuehrt ins Leere; gemeint ist wohl #1 (das \"> gehoert "
       "zur Marke)\n",
       "Abschnitte: 2, Spruenge: 2, Enden: 0, Fehler: 1, Warnungen: 2, Kodierung: ASCII", 1},
      {"a wrapper the book never closes",
       "<div class=\"buch\">\r\n*1\r\nWeiter bei #2\r\n*2\r\n<div>Ende</div>\r\n",
       "q.txt:1:1: warnung: <div> wird bis zum Ende des Buchs nicht geschlossen: auf der Seite "
       "schliesst erst ein End-Tag des Rahmens es, und der Lesemodus zeigt dann nichts; </div> ans "
       "Ende des Buchs setzen\n",
       "Abschnitte: 2, Spruenge: 1, Enden: 1, Fehler: 0, Warnungen: 1, Kodierung: ASCII", 0, "*2"},
      {"a comment that swallows a section, its jump and its mark",
       "*1\r\n<!-- TODO\r\nWeiter bei #2.\r\n*2\r\nFrei. <!-- sprungel: sieg -->\r\n",
       "q.txt:2:1: fehler: Kommentar <!-- reicht bis Zeile 5 ueber Abschnitt *2 hinweg: der "
       "Browser zeigt nichts davon; den Kommentar vor der Abschnittszeile mit --> schliessen\n"
       "q.txt:4:1: warnung: Abschnitt *2 ist von Abschnitt *1 aus nicht erreichbar\n",
       "Abschnitte: 2, Spruenge: 1, Enden: 2, Fehler: 1, Warnungen: 1, Kodierung: ASCII", 1,
       "*1, *2"},
      {"a comment that never ends, over several sections",
       "*1\r\n#2 <!-- alt\r\n*2\r\n#3\r\n*3\r\n",
       "q.txt:2:4: fehler: <!-- ohne -->: der Browser zeigt von hier an nichts mehr vom Buch, "
       "auch 2 Abschnitte (*2 bis *3) nicht; --> ergaenzen oder fuer ein sichtbares < &lt; "
       "schreiben\n"
       "q.txt:5:1: warnung: Abschnitt *3 ist von Abschnitt *1 aus nicht erreichbar\n",
       "Abschnitte: 3, Spruenge: 2, Enden: 2, Fehler: 1, Warnungen: 1, Kodierung: ASCII", 1,
       "*2, *3"},
  });
}

// A book pasted from Markdown: each kind of line that means something else here is said once,
// at its first, with the remedy and how many lines are like it.
TEST(Checker, MarkdownPastedIn) {
  const std::string emphasis =
      "Zeile sieht aus wie Markdown-Hervorhebung (*...*): ein * am Zeilenanfang oeffnet bei "
      "sprungel einen Abschnitt; Hervorhebung als <i>...</i> schreiben, fett als <b>...</b>";
  const std::string heading =
      "Zeile sieht aus wie eine Markdown-Ueberschrift (# ...): ein # ist bei sprungel ein "
      "Sprung; Ueberschriften als <h2>...</h2> schreiben";
  std::string quiet;
  for (int section = 1; section <= 20; ++section) {
    quiet += "*" + std::to_string(section) + "\r\nWeiter bei #" + std::to_string(section + 1) +
             ".\r\n*leise*\r\n";
  }
  quiet += "*21\r\nEnde\r\n";
  ExpectReports({
      {"a pasted book",
       "# Der Turm im Moor\r\n\r\n*Ein Soloabenteuer*\r\n\r\n*1\r\nDu stehst am Rand des "
       "Moors.\r\n**Was tust du?**\r\n*-> Zum Turm: #2*\r\n*-> Ins Dorf: #3*\r\n*2\r\n## Am "
       "Turm\r\nDie Tuer ist zu. Geh zu #3.\r\n**ENDE**\r\n*3\r\nDu kehrst heim.\r\n**ENDE**\r\n",
       "q.txt:1:1: fehler: " + heading + "; ebenso 1 weitere Zeile (11)\n" + "q.txt:3:1: fehler: " +
           emphasis + "; ebenso 5 weitere Zeilen (7, 8, 9 und 2 weitere)\n" +
           "q.txt:5:1: warnung: Abschnitt *1 ist von Abschnitt *Ein Soloabenteuer* aus nicht "
           "erreichbar\n"
           "q.txt:10:1: warnung: Abschnitt *2 ist von Abschnitt *Ein Soloabenteuer* aus nicht "
           "erreichbar; an ihm haengt 1 weiterer Abschnitt (*3); ein Sprung nach *2 holt beide "
           "zurueck\n",
       "Abschnitte: 9, Spruenge: 3, Enden: 7, Fehler: 2, Warnungen: 2, Kodierung: ASCII", 1,
       "*Ein Soloabenteuer*, *1, **Was tust du?**, *-> Zum Turm: #2*, *-> Ins Dorf: #3* und 2 "
       "weitere"},
      {"the same line of emphasis in every section", quiet,
       "q.txt:3:1: fehler: " + emphasis + "; ebenso 19 weitere Zeilen (6, 9, 12 und 16 weitere)\n",
       "Abschnitte: 41, Spruenge: 20, Enden: 2, Fehler: 1, Warnungen: 0, Kodierung: ASCII", 1,
       "*leise*, *21"},
      {"a single line of emphasis", "*1\r\nDu faellst.\r\n*Schade.*\r\n",
       "q.txt:3:1: fehler: " + emphasis + "\n",
       "Abschnitte: 2, Spruenge: 0, Enden: 2, Fehler: 1, Warnungen: 0, Kodierung: ASCII", 1,
       "*1, *Schade.*"},
      {"a single heading", "*1\r\n# Kapitel 1\r\nEnde\r\n", "q.txt:2:1: warnung: " + heading + "\n",
       "Abschnitte: 1, Spruenge: 1, Enden: 1, Fehler: 0, Warnungen: 1, Kodierung: ASCII", 0, "*1"},
      {"a section with a star that a jump names", "*1\r\n#Stern*\r\n*Stern*\r\nEnde\r\n", "",
       "Abschnitte: 2, Spruenge: 1, Enden: 1, Fehler: 0, Warnungen: 0, Kodierung: ASCII", 0,
       "*Stern*"},
  });
}

// The book's shape in German: marked endings, the shortest way to a victory, loops, sections
// hidden on purpose, and the marks that mark nothing; where each finding stands, the findings'
// own tests say.
TEST(Checker, TheShapeOfTheBook) {
  // In the first book *3 is marked as a death and counts as an ending although it jumps back to
  // *1; *4 has no jump and is an ending without a mark. *5 and *6 lead only to each other and form
  // the closed loop. The way *1, *2, *sieg makes 3 sections. In the third book *5 hangs on the
  // hidden *4, so it is missing from the unreachable victories, yet no shortest way through jumps
  // leads to it.
  ExpectReports({
      {"a book with marks",
       "*1\r\nGeh zu #2, #3 oder #4.\r\n*2\r\nDer Pfad teilt sich: #5 oder #sieg.\r\n*3\r\nDer "
       "Drache frisst dich. <!-- sprungel: tod --> Nochmal: #1\r\n*4\r\nDu schlaefst ein.\r\n*5\r\n"
       "Im Kreis: #6\r\n*6\r\nWieder: #5\r\n*sieg\r\nGeschafft! <!-- sprungel: sieg -->\r\n"
       "*raetsel\r\n<!-- sprungel: versteckt --> Die Loesung fuehrt zu #schatz.\r\n*schatz\r\n"
       "<!-- sprungel: sieg --> Auch ein Sieg.\r\n*alt\r\n<!-- sprungel: Sieg --> <!-- sprungel: "
       "tot -->\r\n",
       "q.txt:9:1: warnung: Abschnitt *5 bildet mit 1 weiteren (*6) einen Kreis ohne Ausgang: Wer "
       "hier hineingeraet, kommt nie zu einem Ende; ein Sprung hinaus fehlt\n"
       "q.txt:19:1: warnung: Abschnitt *alt ist von Abschnitt *1 aus nicht erreichbar\n"
       "q.txt:20:25: warnung: <!-- sprungel: tot --> ist keine Markierung, die sprungel kennt: "
       "bekannt sind <!-- sprungel: sieg -->, <!-- sprungel: tod --> und <!-- sprungel: versteckt "
       "-->, jede in einer Zeile\n"
       "q.txt: Enden: Sieg *sieg, *schatz, *alt; Tod *3; ohne Markierung *4\n"
       "q.txt: Kuerzester Weg zum Sieg *sieg: 3 Abschnitte (*1, *2, *sieg)\n"
       "q.txt: Unerreichbare Siege: *alt\n"
       "q.txt: Absichtlich versteckt: 1 Abschnitt (*raetsel); an ihm haengt 1 weiterer "
       "Abschnitt\n",
       "Abschnitte: 10, Spruenge: 9, Enden: 5, Fehler: 0, Warnungen: 3, Kodierung: ASCII", 0},
      {"marks in the wrong place",
       "<!-- sprungel: tod -->\r\n*1\r\n#2 #3\r\n*2\r\n<!-- sprungel: versteckt --> <!-- "
       "sprungel: tod -->\r\n*3\r\n<!-- sprungel: tod --> <!-- sprungel: sieg -->\r\n",
       "q.txt:1:1: warnung: <!-- sprungel: tod --> steht vor dem ersten Abschnitt und markiert "
       "keinen; in den Abschnitt setzen, den sie meint\n"
       "q.txt:4:1: warnung: Abschnitt *2 ist als versteckt markiert, ist aber von Abschnitt *1 aus "
       "ueber Spruenge erreichbar; den Sprung zu ihm entfernen oder die Markierung\n"
       "q.txt:7:24: warnung: Abschnitt *3 ist als Sieg und als Tod markiert; eine der "
       "Markierungen entfernen\n"
       "q.txt: Enden: Sieg *3; Tod *2\n"
       "q.txt: Kuerzester Weg zum Sieg *3: 2 Abschnitte (*1, *3)\n",
       "Abschnitte: 3, Spruenge: 2, Enden: 2, Fehler: 0, Warnungen: 3, Kodierung: ASCII", 0},
      {"no way to a victory but through a hidden section",
       "*1\r\n#2\r\n*2\r\nENDE\r\n*3\r\n<!-- sprungel: sieg -->\r\n*4\r\n<!-- sprungel: versteckt "
       "-->#5 #6\r\n*5\r\n<!-- sprungel: sieg -->\r\n*6\r\n<!-- sprungel: versteckt -->\r\n",
       "q.txt:5:1: warnung: Abschnitt *3 ist von Abschnitt *1 aus nicht erreichbar\n"
       "q.txt: Enden: Sieg *3, *5; ohne Markierung *2, *6\n"
       "q.txt: Kuerzester Weg zum Sieg: keiner; kein Weg ueber Spruenge fuehrt von Abschnitt *1 "
       "zu einem Sieg, nur einer ueber versteckte Abschnitte\n"
       "q.txt: Unerreichbare Siege: *3\n"
       "q.txt: Absichtlich versteckt: 2 Abschnitte (*4, *6); an ihnen haengt 1 weiterer "
       "Abschnitt\n",
       "Abschnitte: 6, Spruenge: 3, Enden: 4, Fehler: 0, Warnungen: 1, Kodierung: ASCII", 0},
      {"no way to a victory at all", "*1\r\n#2\r\n*2\r\nENDE\r\n*3\r\n<!-- sprungel: sieg -->\r\n",
       "q.txt:5:1: warnung: Abschnitt *3 ist von Abschnitt *1 aus nicht erreichbar\n"
       "q.txt: Enden: Sieg *3; ohne Markierung *2\n"
       "q.txt: Kuerzester Weg zum Sieg: keiner; kein Weg ueber Spruenge fuehrt von Abschnitt *1 "
       "zu einem Sieg\n"
       "q.txt: Unerreichbare Siege: *3\n",
       "Abschnitte: 3, Spruenge: 1, Enden: 2, Fehler: 0, Warnungen: 1, Kodierung: ASCII", 0},
  });
}

// Long lists show what fits in a line of about 80 characters and count the rest: the endings
// of a large book, the sections of a loop and of a cut-off part. Each case has its last shown
// item just inside the width and the next just outside.
TEST(Checker, LongListsShowTheirFirstAndCountTheRest) {
  std::string many_endings = "*1\r\n";
  for (int ending = 0; ending < 200; ++ending) {
    many_endings += "#e" + std::to_string(ending) + " ";
  }
  many_endings += "\r\n";
  for (int ending = 0; ending < 200; ++ending) {
    many_endings += "*e" + std::to_string(ending) + "\r\nENDE\r\n";
  }
  std::string loop_and_part = "*1\r\n#2 #r1\r\n*2\r\nENDE\r\n";
  for (int section = 1; section <= 40; ++section) {
    loop_and_part +=
        "*r" + std::to_string(section) + "\r\n#r" + std::to_string(section % 40 + 1) + "\r\n";
  }
  const std::string b(40, 'b');
  const std::string c(40, 'c');
  loop_and_part += "*a\r\n#" + b + "\r\n*" + b + "\r\n#" + c + "\r\n*" + c + "\r\nENDE\r\n";
  ExpectReports({
      {"two hundred endings", many_endings,
       "q.txt: Enden: *e0, *e1, *e2, *e3, *e4, *e5, *e6, *e7, *e8, *e9, *e10, *e11, *e12, *e13, "
       "*e14 und 185 weitere\n",
       "Abschnitte: 201, Spruenge: 200, Enden: 200, Fehler: 0, Warnungen: 0, Kodierung: ASCII", 0},
      {"a loop of forty and a part of three", loop_and_part,
       "q.txt:5:1: warnung: Abschnitt *r1 bildet mit 39 weiteren (*r2, *r3, *r4, *r5, *r6, *r7, "
       "*r8, *r9, *r10, *r11, *r12, *r13, *r14, *r15, *r16 und 24 weitere) einen Kreis ohne "
       "Ausgang: Wer hier hineingeraet, kommt nie zu einem Ende; ein Sprung hinaus fehlt\n"
       "q.txt:85:1: warnung: Abschnitt *a ist von Abschnitt *1 aus nicht erreichbar; an ihm "
       "haengen 2 weitere Abschnitte (*" +
           b + " und 1 weiterer); ein Sprung nach *a holt alle 3 zurueck\n" +
           "q.txt: Enden: *2, *" + c + "\n",
       "Abschnitte: 45, Spruenge: 44, Enden: 2, Fehler: 0, Warnungen: 2, Kodierung: ASCII", 0},
  });
}

// A book whose sections, in order, are one way to its victory, labelled `labels`.
std::string WayToVictory(const std::vector<std::string>& labels) {
  std::string source;
  for (std::size_t at = 0; at < labels.size(); ++at) {
    source += "*" + labels[at] + "\r\n";
    source +=
        at + 1 < labels.size() ? "#" + labels[at + 1] + "\r\n" : "<!-- sprungel: sieg -->\r\n";
  }
  return source;
}

// The shortest way to a victory is given whole, for the author to play it: every section in
// order, over as many lines as it needs, each further line indented by two blanks.
TEST(Checker, TheShortestWayIsGivenWhole) {
  std::vector<std::string> w;
  for (int section = 1; section <= 31; ++section) {
    w.push_back("w" + std::to_string(section));
  }
  std::vector<std::string> to_sieg;
  for (int section = 1; section <= 39; ++section) {
    to_sieg.push_back(std::to_string(section));
  }
  to_sieg.push_back("sieg");
  // Each line is full before the label it leaves to the next, the first counted after the
  // source's name: the second line of each way reaches 80 exactly.
  ExpectReports({
      {"thirty-one sections", WayToVictory(w),
       "q.txt: Enden: Sieg *w31\n"
       "q.txt: Kuerzester Weg zum Sieg *w31: 31 Abschnitte (*w1, *w2, *w3, *w4, *w5, *w6,\n"
       "  *w7, *w8, *w9, *w10, *w11, *w12, *w13, *w14, *w15, *w16, *w17, *w18, *w19,\n"
       "  *w20, *w21, *w22, *w23, *w24, *w25, *w26, *w27, *w28, *w29, *w30, *w31)\n",
       "Abschnitte: 31, Spruenge: 30, Enden: 1, Fehler: 0, Warnungen: 0, Kodierung: ASCII", 0},
      {"forty sections", WayToVictory(to_sieg),
       "q.txt: Enden: Sieg *sieg\n"
       "q.txt: Kuerzester Weg zum Sieg *sieg: 40 Abschnitte (*1, *2, *3, *4, *5, *6, *7, *8,\n"
       "  *9, *10, *11, *12, *13, *14, *15, *16, *17, *18, *19, *20, *21, *22, *23, *24,\n"
       "  *25, *26, *27, *28, *29, *30, *31, *32, *33, *34, *35, *36, *37, *38, *39,\n"
       "  *sieg)\n",
       "Abschnitte: 40, Spruenge: 39, Enden: 1, Fehler: 0, Warnungen: 0, Kodierung: ASCII", 0},
  });

  struct Case {
    std::string name;
    std::string source_name;
    std::vector<std::string> labels;
  };
  std::vector<Case> cases = {
      {"labels of many lengths", "q.txt", {}},
      // The name leads the first line as the command line gave it: the width counts after it.
      {"a long source name", "buecher/abenteuer/vierzig-abschnitte-bis-zum-sieg.txt", {}},
      {"a label too long to show whole", "q.txt", {}},
      // The heading alone fills the first line: the way begins on the next.
      {"a long victory's label", "q.txt", {}},
  };
  for (int section = 1; section <= 40; ++section) {
    cases[0].labels.push_back(std::string(1 + section * 5 % 12, 'a' + section % 26) +
                              std::to_string(section));
    cases[1].labels.push_back(std::to_string(section));
    cases[2].labels.push_back(section == 20 ? std::string(66, 'x') : "s" + std::to_string(section));
    cases[3].labels.push_back(section == 40 ? std::string(60, 'z') : "s" + std::to_string(section));
  }
  const auto shown = [](const std::string& label) {
    return label.size() > 64
               ? label.substr(0, 64) + "... (" + std::to_string(label.size()) + " Bytes)"
               : label;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    std::filesystem::create_directories(
        std::filesystem::path(dir.Path(c.source_name)).parent_path());
    test::WriteBytes(dir.Path(c.source_name), WayToVictory(c.labels));
    const ChildResult result = Check({c.source_name}, dir.path);
    EXPECT_EQ(result.exit_status, 0);
    const std::string& report = result.standard_output;
    const std::string heading = c.source_name + ": Kuerzester Weg zum Sieg *" +
                                shown(c.labels.back()) + ": 40 Abschnitte (";
    const std::size_t way_at = report.find(heading);
    ASSERT_NE(way_at, std::string::npos) << report;
    const std::size_t way_end = report.find("\n" + c.source_name + ": Abschnitte: ", way_at);
    ASSERT_NE(way_end, std::string::npos) << report;
    const std::string way =
        report.substr(way_at + heading.size(), way_end - way_at - heading.size());
    EXPECT_EQ(way.find("weitere"), std::string::npos);
    // Line by line: each further one indented, none wider than 80 after the source's name but
    // for a label too long for any, and none broken while the next label would have fitted.
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= way.size();) {
      const std::size_t end = std::min(way.find('\n', start), way.size());
      lines.push_back(way.substr(start, end - start));
      start = end + 1;
    }
    ASSERT_GE(lines.size(), 3u) << way;
    lines[0] = heading + lines[0];
    std::string listed;
    for (std::size_t at = 0; at < lines.size(); ++at) {
      const std::string& line = lines[at];
      std::string items = at == 0 ? line.substr(heading.size()) : line;
      if (at > 0) {
        ASSERT_TRUE(line.starts_with("  *")) << line;
        items = line.substr(2);
        listed += listed.empty() ? "" : " ";
      }
      listed += items;
      const std::size_t width = line.size() - (at == 0 ? c.source_name.size() : 0);
      EXPECT_TRUE(width <= 80 || (at == 0 ? items.empty() : items.find(", ") == std::string::npos))
          << line;
      if (at + 1 < lines.size()) {
        const std::string next_item = lines[at + 1].substr(2, lines[at + 1].find(',') - 1);
        EXPECT_GT(width + 1 + next_item.size(), 80u) << line << " / " << next_item;
      }
    }
    std::string expected;
    for (const std::string& label : c.labels) {
      expected += (expected.empty() ? "*" : ", *") + shown(label);
    }
    EXPECT_EQ(listed, expected + ")");
  }
}

// A section no jump reaches names the jumps that may be slips of a digit for it, where they
// stand as an editor counts; a jump into nothing is said once, as what it is.
TEST(Checker, DigitSlipsForAnUnreachableSection) {
  const std::string lone_lf =
      "Zeilenenden: 8 x CR LF, 1 x LF allein; ein LF allein beendet fuer sprungel keine Zeile, es "
      "macht daraus 8 Zeilen statt 9; die Zeilen hier sind gezaehlt wie im Editor; als "
      "Windows-Text (CR LF) speichern, oder nur LF in der ganzen Datei, dann lesen die "
      "Begleitwerkzeuge sie richtig\n";
  ExpectReports({
      {"two digits swapped",
       "*1\r\nGeh zu #2 oder #257.\r\n*2\r\nEnde\r\n*257\r\nEnde\r\n*275\r\nEnde\r\n",
       "q.txt:7:1: warnung: Abschnitt *275 ist von Abschnitt *1 aus nicht erreichbar; vielleicht "
       "ist #257 in q.txt:2:16 verschrieben und meint *275\n",
       "Abschnitte: 4, Spruenge: 2, Enden: 3, Fehler: 0, Warnungen: 1, Kodierung: ASCII", 0,
       "*2, *257, *275"},
      {"placed past jumps that are no ways: in a comment, a character reference",
       "*1\r\n<!-- #2 --> K&#2; #2 oder #257.\r\n*2\r\nEnde\r\n*257\r\nEnde\r\n*275\r\nEnde\r\n",
       "q.txt:2:15: fehler: &#2; ist eine Zeichenreferenz, sprungel macht daraus einen Sprung: "
       "eine benannte Referenz wie &ndash; schreiben, oder &num; fuer ein #\n"
       "q.txt:7:1: warnung: Abschnitt *275 ist von Abschnitt *1 aus nicht erreichbar; vielleicht "
       "ist #257 in q.txt:2:27 verschrieben und meint *275\n",
       "Abschnitte: 4, Spruenge: 4, Enden: 3, Fehler: 1, Warnungen: 1, Kodierung: ASCII", 1,
       "*2, *257, *275"},
      {"a digit changed, both sections there", "*10\r\n#38 #47\r\n*38\r\n*47\r\n*48\r\n",
       "q.txt:5:1: warnung: Abschnitt *48 ist von Abschnitt *10 aus nicht erreichbar; vielleicht "
       "ist #38 in q.txt:2:1 oder #47 in q.txt:2:5 verschrieben und meint *48\n",
       "Abschnitte: 4, Spruenge: 2, Enden: 3, Fehler: 0, Warnungen: 1, Kodierung: ASCII", 0,
       "*38, *47, *48"},
      {"the jump after the entry of a cut-off part",
       "*10\r\n#30\r\n*27\r\n#28\r\n*28\r\nEnde\r\n*30\r\nWeiter bei #72.\r\n*72\r\nEnde\r\n",
       "q.txt:3:1: warnung: Abschnitt *27 ist von Abschnitt *10 aus nicht erreichbar; an ihm "
       "haengt 1 weiterer Abschnitt (*28); ein Sprung nach *27 holt beide zurueck; vielleicht ist "
       "#72 in q.txt:8:12 verschrieben und meint *27\n",
       "Abschnitte: 5, Spruenge: 3, Enden: 2, Fehler: 0, Warnungen: 1, Kodierung: ASCII", 0,
       "*28, *72"},
      {"one more", "*1\r\n#265 #276 #285 #175\r\n*265\r\n*276\r\n*285\r\n*175\r\n*275\r\n",
       "q.txt:7:1: warnung: Abschnitt *275 ist von Abschnitt *1 aus nicht erreichbar; vielleicht "
       "ist #265 in q.txt:2:1, #276 in q.txt:2:6, #285 in q.txt:2:11 oder ein weiterer Sprung "
       "verschrieben und meint *275\n",
       "Abschnitte: 6, Spruenge: 4, Enden: 5, Fehler: 0, Warnungen: 1, Kodierung: ASCII", 0,
       "*265, *276, *285, *175, *275"},
      {"swapped digits first, the rest counted",
       "*1\r\n#265 #276 #285\r\n#257 #175 #265\r\n*265\r\n*276\r\n*285\r\n*257\r\n*175\r\n*275\r\n",
       "q.txt:9:1: warnung: Abschnitt *275 ist von Abschnitt *1 aus nicht erreichbar; vielleicht "
       "ist #257 in q.txt:3:1, #265 in q.txt:2:1, #276 in q.txt:2:6 oder einer von 3 weiteren "
       "Spruengen verschrieben und meint *275\n",
       "Abschnitte: 7, Spruenge: 6, Enden: 6, Fehler: 0, Warnungen: 1, Kodierung: ASCII", 0,
       "*265, *276, *285, *257, *175, *275"},
      {"a jump into nothing is said once", "*1\r\n#2 #257\r\n*2\r\nEnde\r\n*275\r\nEnde\r\n",
       "q.txt:2:4: fehler: Sprung #257 fuehrt ins Leere: kein Abschnitt *257; gemeint ist "
       "vielleicht *275 (Zeile 5, unerreichbar)\n"
       "q.txt:5:1: warnung: Abschnitt *275 ist von Abschnitt *1 aus nicht erreichbar\n",
       "Abschnitte: 3, Spruenge: 2, Enden: 2, Fehler: 1, Warnungen: 1, Kodierung: ASCII", 1,
       "*2, *275"},
      {"hidden on purpose",
       "*1\r\n#2 #257\r\n*2\r\n*257\r\n*275\r\n<!-- sprungel: versteckt -->\r\n",
       "q.txt: Enden: *2, *257, *275\n"
       "q.txt: Absichtlich versteckt: 1 Abschnitt (*275)\n",
       "Abschnitte: 4, Spruenge: 2, Enden: 3, Fehler: 0, Warnungen: 0, Kodierung: ASCII", 0},
      {"Unix line ends", "*1\nGeh zu #2 oder #257.\n*2\nEnde\n*257\nEnde\n*275\nEnde\n",
       "q.txt:7:1: warnung: Abschnitt *275 ist von Abschnitt *1 aus nicht erreichbar; vielleicht "
       "ist #257 in q.txt:2:16 verschrieben und meint *275\n"
       "q.txt: Enden: *2, *257, *275\n",
       "Zeilenenden nur LF (Unix): gelesen wie CR LF; sprungel selbst braucht CR LF, "
       "sprungel-seite und sprungel-nummern nicht\nq.txt: Abschnitte: 4, Spruenge: 2, Enden: 3, "
       "Fehler: 0, Warnungen: 1, Kodierung: ASCII",
       0},
      {"an LF alone before the jump",
       "*1\r\nText\nGeh zu #2 oder #257.\r\n*2\r\nEnde\r\n*257\r\nEnde\r\n*275\r\nEnde\r\n",
       "q.txt:2:5: warnung: " + lone_lf +
           "q.txt:8:1: warnung: Abschnitt *275 ist von Abschnitt *1 aus nicht erreichbar; "
           "vielleicht ist #257 in q.txt:3:16 verschrieben und meint *275\n",
       "Abschnitte: 4, Spruenge: 2, Enden: 3, Fehler: 0, Warnungen: 2, Kodierung: ASCII", 0,
       "*2, *257, *275"},
  });
}

// The slips' places cost a further reading of the source, and only a book that has slips pays
// for it (the line ends are looked at first, then the book and its findings are read).
TEST(Checker, ReadsTheSourceAgainOnlyForSlips) {
  struct ReadingCase {
    std::string name;
    std::string source;
    std::vector<std::string> arguments;
    long opens;
  };
  const std::vector<ReadingCase> cases = {
      {"every section reached", "*10\r\n#20 #21\r\n*20\r\n*21\r\n", {"q.txt"}, 3},
      {"an unreachable section without slips", "*10\r\n#20\r\n*20\r\n*43\r\n", {"q.txt"}, 3},
      {"a slip", "*10\r\n#20 #21\r\n*20\r\n*21\r\n*12\r\n", {"q.txt"}, 4},
      {"a slip, for a map", "*10\r\n#20 #21\r\n*20\r\n*21\r\n*12\r\n", {"--karte", "q.txt"}, 3},
  };
  for (const ReadingCase& row : cases) {
    SCOPED_TRACE(row.name);
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("q.txt"), row.source);
    const test::ChildRun run = {
        .arguments = row.arguments, .program = test::CheckerPath(), .directory = dir.path};
    long opens = -1;
    for (const auto& [operation, calls] : test::CountCalls(run, dir.Path("calls"))) {
      opens = operation == "open" ? calls : opens;
    }
    EXPECT_EQ(opens, row.opens);
  }
}

// Expected on standard error behind the message for a wrong call, and as the first line of the
// help on standard output. It contains no umlauts and so is the same under both locales that the
// test of the tools' words runs with.
const std::string kUsageLine = "Aufruf: sprungel-pruefen [--karte [--seite SEITE]] QUELLE\n";

TEST(Checker, ArgumentsAndMessages) {
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("q.txt"), "*1\r\n");
  // A real file whose name looks like an option. The row with "--" before it shows that what
  // follows the two dashes is taken as a name; the row with --karte alone shows that it is
  // otherwise an option, although such a file exists.
  test::WriteBytes(dir.Path("--karte"), "*1\r\n");
  ASSERT_EQ(::mkdir(dir.Path("ordner").c_str(), 0777), 0);
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);  // nobody writes to it
  // A socket cannot be opened as a file.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // The braces fill the structure with zeros. This matters for the path: the copy below writes the
  // characters of the name without a terminating zero, and the byte behind them must already be
  // one.
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir.Path("sockel");
  // Strictly less, so that at least one zero byte is left behind the name. A temporary directory
  // with a very long path stops the test here instead of giving the socket a shortened name.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  // Binding creates the entry in the file system, and that is what the checker is to meet when it
  // looks at the name. No connection is ever made, so the test neither listens nor accepts.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // The book "*1" with no jump: its single section is at the same time the start and an ending,
  // hence the line of endings even for the smallest source.
  const std::string summary =
      "q.txt: Enden: *1\n"
      "q.txt: Abschnitte: 1, Spruenge: 0, Enden: 1, Fehler: 0, Warnungen: 0, Kodierung: ASCII\n";
  struct ArgumentCase {
    std::vector<std::string> arguments;
    int exit_status;
    std::string standard_output;
    std::string standard_error;
  };
  // Takes the name as the message shows it, which is not always as it was passed: the argument
  // with a line feed in it is expected as zeilen\x0Aende, so that the message stays on one line.
  const auto unreadable = [](const std::string& name, const std::string& reason) {
    return "sprungel-pruefen: Quelldatei \"" + name + "\" kann nicht gelesen werden: " + reason +
           "\n";
  };
  // Empty arguments count for nothing: "" alone is a missing source, and "q.txt" between two empty
  // ones is read as usual. Wrong calls give the message and the usage line, a source that cannot
  // be read gives the message alone; both end with 2 and leave standard output empty, so a reader
  // of the report never gets half of one.
  const std::vector<ArgumentCase> cases = {
      {{}, 2, "", "sprungel-pruefen: Quelldatei fehlt\n" + kUsageLine},
      {{""}, 2, "", "sprungel-pruefen: Quelldatei fehlt\n" + kUsageLine},
      {{"", "q.txt", ""}, 0, summary, ""},
      {{"q.txt", "q.txt"}, 2, "", "sprungel-pruefen: nur eine Quelldatei, bitte\n" + kUsageLine},
      {{"--falsch", "q.txt"}, 2, "", "sprungel-pruefen: unbekannte Option --falsch\n" + kUsageLine},
      {{"--karte"}, 2, "", "sprungel-pruefen: Quelldatei fehlt\n" + kUsageLine},
      {{"--", "--karte"},
       0,
       "--karte: Enden: *1\n--karte: Abschnitte: 1, Spruenge: 0, Enden: 1, Fehler: 0, "
       "Warnungen: 0, Kodierung: ASCII\n",
       ""},
      {{"--seite", "s.html", "q.txt"},
       2,
       "",
       "sprungel-pruefen: --seite gilt nur mit --karte\n" + kUsageLine},
      {{"--karte", "q.txt", "--seite"},
       2,
       "",
       "sprungel-pruefen: --seite braucht einen Wert\n" + kUsageLine},
      {{"fehlt.txt"}, 2, "", unreadable("fehlt.txt", "nicht vorhanden")},
      {{"q.txt/x"}, 2, "", unreadable("q.txt/x", "ein Teil des Pfades ist kein Ordner")},
      // Only a file on a disk is read: each other kind named for what it is. /dev/zero would
      // never end; a pipe is not waited on.
      {{"ordner"}, 2, "", unreadable("ordner", "ist ein Ordner")},
      {{"sockel"}, 2, "", unreadable("sockel", "ist eine Pipe oder ein Socket, keine Datei")},
      {{"fifo"}, 2, "", unreadable("fifo", "ist eine Pipe oder ein Socket, keine Datei")},
      {{"/dev/zero"}, 2, "", unreadable("/dev/zero", "ist ein Geraet, keine Datei")},
      {{"--karte", "--seite=s.html"}, 2, "", "sprungel-pruefen: Quelldatei fehlt\n" + kUsageLine},
      {{"--karte=ja", "q.txt"},
       2,
       "",
       "sprungel-pruefen: --karte nimmt keinen Wert\n" + kUsageLine},
      {{"zeilen\nende"}, 2, "", unreadable("zeilen\\x0Aende", "nicht vorhanden")},
      {{"--version"}, 0, "sprungel-pruefen 1.01\n", ""},
  };
  for (const ArgumentCase& row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.arguments));
    const ChildResult result = Check(row.arguments, dir.path);
    // Asks whether the child ended by itself and not through a signal. The exit status says
    // something about the checker only in the first case, so this comes before the comparison of
    // the status.
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, row.exit_status);
    EXPECT_EQ(result.standard_output, row.standard_output);
    EXPECT_EQ(result.standard_error, row.standard_error);
  }
  // Three spellings of one option. Only the first line and two key words are demanded of the text,
  // so its wording may change without touching this test. The help needs no source and no
  // directory.
  for (const std::string help : {"-h", "--hilfe", "--help"}) {
    const ChildResult result = Check({help});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(result.standard_output.starts_with(kUsageLine));
    EXPECT_NE(result.standard_output.find("--karte"), std::string::npos);
    EXPECT_NE(result.standard_output.find("Exit-Status"), std::string::npos);
  }
  ::close(listener);
}

// The companion tools write their words as the user's locale asks: umlauts under UTF-8, ASCII
// spellings under C. A Windows-1252 book's labels reach a UTF-8 terminal as UTF-8, and a pipe
// as the book has them; a name from the command line is passed on as it was typed.
TEST(CompanionTools, WordsFollowTheLocale) {
  test::ScratchDir dir;
  // Two encodings meet on purpose: the file's name is UTF-8, its content Windows-1252, where 0xF6
  // is the letter ö. In the report both stand side by side, which shows that the name is passed on
  // and not taken for text of the book.
  test::WriteBytes(dir.Path("H\xC3\xB6hle.txt"), "*Sch\xE4nke\r\n#T\xF6r\r\n");
  test::WriteBytes(dir.Path("eins.txt"), "*a\r\nEnde.\r\n");
  test::WriteBytes(dir.Path("zwei.txt"), "*a\r\n#b\r\n*b\r\nEnde.\r\n");
  const std::string report_utf8 =
      "H\xC3\xB6hle.txt:2:1: fehler: Sprung #T\xF6r f\xC3\xBChrt ins Leere: kein Abschnitt "
      "*T\xF6r\n"
      "H\xC3\xB6hle.txt: Abschnitte: 1, Spr\xC3\xBCnge: 1, Enden: 0, Fehler: 1, Warnungen: 0, "
      "Kodierung: Windows-1252\n";
  // What a UTF-8 terminal should show is derived from what a pipe gets, so the two expectations
  // cannot drift apart: each byte 0xF6 from the label #T\xF6r, which the finding names twice,
  // becomes the two bytes C3 B6. The umlauts of the file name and of the German words are UTF-8
  // already and hold no byte 0xF6, so the search does not touch them.
  std::string on_terminal = report_utf8;
  for (std::size_t at = on_terminal.find('\xF6'); at != std::string::npos;
       at = on_terminal.find('\xF6', at)) {
    on_terminal.replace(at, 1, "\xC3\xB6");
    // Goes on behind the two bytes just put in. The string has grown by one byte with each
    // replacement, which is why the position is carried along and not worked out beforehand.
    at += 2;
  }
  struct LocaleCase {
    std::string locale;
    std::string program;
    std::vector<std::string> arguments;
    OutputKind output;
    std::string standard_output;  // the whole output, or with a trailing "..." its start
    std::string standard_error;
  };
  // The same book is tried on a pipe and on a terminal, and the terminal under both locales. Under
  // C the message spells "fuehrt", but the label keeps its byte 0xF6, as there is no UTF-8 to take
  // it into. The name Br\xC3\xBC followed by cke.txt comes back unchanged even under C. The two
  // runs of the renumbering tool tell the singular, "1 Abschnitt", from the plural.
  const std::vector<LocaleCase> cases = {
      {"C.UTF-8", test::CheckerPath(), {"H\xC3\xB6hle.txt"}, OutputKind::kPipe, report_utf8, ""},
      {"C.UTF-8",
       test::CheckerPath(),
       {"H\xC3\xB6hle.txt"},
       OutputKind::kTerminal,
       on_terminal,
       ""},
      {"C",
       test::CheckerPath(),
       {"H\xC3\xB6hle.txt"},
       OutputKind::kTerminal,
       "H\xC3\xB6hle.txt:2:1: fehler: Sprung #T\xF6r fuehrt ins Leere: kein Abschnitt *T\xF6r\n"
       "H\xC3\xB6hle.txt: Abschnitte: 1, Spruenge: 1, Enden: 0, Fehler: 1, Warnungen: 0, "
       "Kodierung: Windows-1252\n",
       ""},
      {"C.UTF-8",
       test::CheckerPath(),
       {"--help"},
       OutputKind::kPipe,
       kUsageLine + "Pr\xC3\xBC"
                    "ft ein Soloabenteuer, wie sprungel es liest: Spr\xC3\xBCnge ...",
       ""},
      {"C",
       test::CheckerPath(),
       {"--help"},
       OutputKind::kPipe,
       kUsageLine + "Prueft ein Soloabenteuer, wie sprungel es liest: Spruenge ...",
       ""},
      {"C.UTF-8",
       test::CheckerPath(),
       {"Br\xC3\xBC"
        "cke.txt"},
       OutputKind::kPipe,
       "",
       "sprungel-pruefen: Quelldatei \"Br\xC3\xBC"
       "cke.txt\" kann nicht gelesen werden: nicht "
       "vorhanden\n"},
      {"C",
       test::CheckerPath(),
       {"Br\xC3\xBC"
        "cke.txt"},
       OutputKind::kPipe,
       "",
       "sprungel-pruefen: Quelldatei \"Br\xC3\xBC"
       "cke.txt\" kann nicht gelesen werden: nicht "
       "vorhanden\n"},
      {"C.UTF-8",
       test::RenumberPath(),
       {"eins.txt", "eins.neu"},
       OutputKind::kPipe,
       "eins.neu: 1 Abschnitt nummeriert, in der Reihenfolge der Quelle\n",
       ""},
      {"C.UTF-8",
       test::RenumberPath(),
       {"zwei.txt", "zwei.neu"},
       OutputKind::kPipe,
       "zwei.neu: 2 Abschnitte nummeriert, in der Reihenfolge der Quelle\n",
       ""},
      {"C.UTF-8",
       test::PageBuilderPath(),
       {"zwei.txt", "--rahmen", "fehlt.html", "s.html"},
       OutputKind::kPipe,
       "",
       "sprungel-seite: Rahmen \"fehlt.html\" kann nicht gelesen werden: nicht vorhanden\n"},
  };
  for (const LocaleCase& row : cases) {
    SCOPED_TRACE(row.locale + " " + ::testing::PrintToString(row.arguments));
    // LC_ALL outranks LANG and the single LC_ variables, so the locale of the person running the
    // tests has no influence on the expected words.
    const ChildResult result = test::RunChild({.arguments = row.arguments,
                                               .program = row.program,
                                               .output = row.output,
                                               .directory = dir.path,
                                               .environment = {"LC_ALL=" + row.locale}});
    const std::string output = row.output == OutputKind::kTerminal
                                   ? test::TerminalText(result.standard_output)
                                   : result.standard_output;
    // The dots are a sign of the table and not part of the output: they are cut off and only that
    // much of the output is compared. If the output is shorter than the start, substr returns what
    // there is and the comparison fails without an exception.
    if (row.standard_output.ends_with("...")) {
      const std::string start = row.standard_output.substr(0, row.standard_output.size() - 3);
      EXPECT_EQ(output.substr(0, start.size()), start);
    } else {
      EXPECT_EQ(output, row.standard_output);
    }
    EXPECT_EQ(result.standard_error, row.standard_error);
  }
}

// Each tool's help fits a terminal of 80 columns, with umlauts and with their ASCII spellings,
// which are longer.
TEST(CompanionTools, HelpFitsEightyColumns) {
  for (const char* program : {test::CheckerPath(), test::PageBuilderPath(), test::RenumberPath()}) {
    // Both spellings have to be measured, as one can fit where the other does not: "Prueft" is one
    // character longer than the same word with its umlaut.
    for (const std::string locale : {"C.UTF-8", "C"}) {
      SCOPED_TRACE(std::string(program) + " " + locale);
      const ChildResult result = test::RunChild(
          {.arguments = {"--hilfe"}, .program = program, .environment = {"LC_ALL=" + locale}});
      EXPECT_EQ(result.exit_status, 0);
      std::size_t characters = 0;  // in the line so far; UTF-8 continuation bytes not counted
      for (const char byte : result.standard_output) {
        if (byte == '\n') {
          // A line feed starts the count anew and is not counted itself.
          characters = 0;
        } else if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
          // Counts characters and not bytes. Continuation bytes have the form 10xxxxxx, so masking
          // with 0xC0 gives 0x80 for them; of the two bytes C3 BC of an ü only the first is
          // counted.
          ++characters;
          // The limit is 79 and not 80, which leaves the last column of the terminal free.
          EXPECT_LE(characters, 79u) << result.standard_output;
          // Stops at the first character too many. Otherwise each further character would fail
          // again and print the whole help text each time.
          if (characters > 79) {
            break;
          }
        }
      }
    }
  }
}

// A source name that holds a line feed keeps every finding on one line.
TEST(Checker, SourceNameWithALineFeed) {
  test::ScratchDir dir;
  // The jump to a section that does not exist gives a finding besides the summary, so the name is
  // tested in both kinds of line. In each the line feed must come out as \x0A: a raw one would
  // split the line and mislead a program that reads place and message from it.
  test::WriteBytes(dir.Path("a\nb.txt"), "*1\r\n#2\r\n");
  const ChildResult result = Check({"a\nb.txt"}, dir.path);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output,
            "a\\x0Ab.txt:2:1: fehler: Sprung #2 fuehrt ins Leere: kein Abschnitt *2\n"
            "a\\x0Ab.txt: Abschnitte: 1, Spruenge: 1, Enden: 0, Fehler: 1, Warnungen: 0, "
            "Kodierung: ASCII\n");
}

// Every path that writes to standard output ends with 2 and a message when the output fails:
// help, report and map, to a full device, a closed descriptor and a pipe nobody reads.
TEST(Checker, OutputFailureIsExitTwo) {
  test::ScratchDir dir;
  // The broken jump would make a successful run of the report or the map end with 1. A status of 2
  // can therefore only come from the output, not from the book.
  test::WriteBytes(dir.Path("q.txt"), "*1\r\n#2\r\n");
  struct OutputCase {
    test::OutputKind output;
    std::string reason;
  };
  const std::vector<OutputCase> outputs = {
      {test::OutputKind::kDevFull, "kein Platz mehr auf dem Datentraeger"},
      {test::OutputKind::kClosed, "die Standardausgabe ist nicht offen"},
      {test::OutputKind::kBrokenPipe, "der Empfaenger liest nicht mehr"},
  };
  // The first list names its type and the others take it over: a range-for over a braced list
  // needs one element type, and it cannot be worked out from {"--version"} alone.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-h"}, {"--version"}, {"q.txt"}, {"--karte", "q.txt"}}) {
    for (const OutputCase& row : outputs) {
      SCOPED_TRACE(arguments.back() + ", " + row.reason);
      const ChildResult result = test::RunChild({.arguments = arguments,
                                                 .program = test::CheckerPath(),
                                                 .output = row.output,
                                                 .directory = dir.path});
      // Writing to a pipe without a reader raises SIGPIPE, which by default ends a process on the
      // spot. This demands that the checker lives on, notices the failed write and says so with
      // its own message and status.
      EXPECT_TRUE(result.exited) << "signal " << result.signal;
      EXPECT_EQ(result.exit_status, 2);
      EXPECT_EQ(result.standard_error,
                "sprungel-pruefen: Ausgabe fehlgeschlagen: " + row.reason + "\n");
    }
  }
}

// Failures injected at the system-call boundary: a read in the middle of the source, and the
// output refused at its first and at a later write.
TEST(Checker, InjectedFaults) {
  test::ScratchDir dir;
  std::string source;
  // Each of the 4000 sections has a jump that leads nowhere, which makes the report long enough to
  // leave in several writes. With a short one there would be no second write to fail.
  for (int section = 1; section <= 4000; ++section) {
    source +=
        "*" + std::to_string(section) + "\r\nWeiter bei #x" + std::to_string(section) + ".\r\n";
  }
  test::WriteBytes(dir.Path("q.txt"), source);
  const ChildResult clean = Check({"q.txt"}, dir.path);
  // The faults only mean something against a run that works. Its output is also the source of the
  // expected text below, so the test ends here if this run is not as it should be.
  ASSERT_EQ(clean.exit_status, 1);
  ASSERT_GT(clean.standard_output.size(), 3u << 16);  // several writes of the output buffer

  struct FaultCase {
    std::string name;
    std::vector<std::string> injection;
    std::string standard_output;
    std::string standard_error;
  };
  // Each row names an operation and which of its calls is to fail, counted from 1. With the second
  // write refused, exactly the first 1 << 16 = 65536 bytes have gone out, the content of one full
  // buffer; with the first refused, nothing has. A failed read leaves standard output empty too.
  // The error number 28 is ENOSPC on Linux and gives the message about lack of space instead of
  // the general one.
  const std::vector<FaultCase> cases = {
      {"a read in the middle of the source",
       {"SPRUNGEL_FAIL_OP=read", "SPRUNGEL_FAIL_CALL=3"},
       "",
       "sprungel-pruefen: Quelldatei \"q.txt\" kann nicht gelesen werden: Lesefehler\n"},
      {"the first write of the report",
       {"SPRUNGEL_FAIL_OP=write", "SPRUNGEL_FAIL_CALL=1"},
       "",
       "sprungel-pruefen: Ausgabe fehlgeschlagen: Schreibfehler\n"},
      {"a later write of the report",
       {"SPRUNGEL_FAIL_OP=write", "SPRUNGEL_FAIL_CALL=2"},
       clean.standard_output.substr(0, 1 << 16),
       "sprungel-pruefen: Ausgabe fehlgeschlagen: Schreibfehler\n"},
      {"no space left",
       {"SPRUNGEL_FAIL_OP=write", "SPRUNGEL_FAIL_CALL=2", "SPRUNGEL_FAIL_ERRNO=28"},
       clean.standard_output.substr(0, 1 << 16),
       "sprungel-pruefen: Ausgabe fehlgeschlagen: kein Platz mehr auf dem Datentraeger\n"},
  };
  for (const FaultCase& fault : cases) {
    SCOPED_TRACE(fault.name);
    const ChildResult result = test::RunChild({.arguments = {"q.txt"},
                                               .program = test::CheckerPath(),
                                               .directory = dir.path,
                                               .environment = test::Injection(fault.injection)});
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exit_status, 2);
    // What was written before the failure stays written and must be the true beginning of the
    // report, neither repeated nor garbled. The status of 2 tells the caller not to rely on it.
    EXPECT_EQ(result.standard_output, fault.standard_output);
    EXPECT_EQ(result.standard_error, fault.standard_error);
  }
}

// The checker reads the source twice, once for the book and once for its findings: a file
// saved in between is said to have changed, not reported on with the wrong lines.
TEST(Checker, ASourceSavedBetweenItsReadingsIsNoticed) {
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("q.txt"), "*1\r\n#2\r\n*2\r\nEnde\r\n");
  const std::string pause = dir.Path("pause");
  // The child runs beside the test and stops at its second close, where it makes itself known
  // through the pause file. Its standard error goes to a file, so that the message can be read
  // once it has ended.
  test::RunningChild child = test::StartChild(
      {test::CheckerPath(), "q.txt"}, dir.path,
      {.environment = test::Injection(
           {"SPRUNGEL_FAIL_OP=close", "SPRUNGEL_PAUSE_CALL=2", "SPRUNGEL_PAUSE_FILE=" + pause}),
       .error_file = dir.Path("stderr")});
  // The second close ends the first reading (the first, a look at its line ends).
  for (int waited = 0; waited < 500 && !test::Exists(pause); ++waited) {
    ::usleep(10'000);
  }
  ASSERT_TRUE(test::Exists(pause));
  // Exactly one byte changes, #2 to #3, and the length stays the same: comparing sizes would not
  // notice it. The new content has to be in place before the pause file goes, or the child could
  // read the old text a second time.
  test::WriteBytes(dir.Path("q.txt"), "*1\r\n#3\r\n*2\r\nEnde\r\n");
  // Taking the file away lets the child run on to its second reading.
  std::filesystem::remove(pause);
  EXPECT_EQ(test::StopChild(child, 0), 2);
  EXPECT_EQ(test::ReadBytes(dir.Path("stderr")),
            "sprungel-pruefen: Quelldatei \"q.txt\" hat sich waehrend der Pruefung geaendert; "
            "bitte noch einmal pruefen\n");
}

// Every call of a run made to fail in turn, each kind counted apart: the run ends with 2 and
// one line saying what failed, or, where the failure changed nothing, as a clean run does;
// what it wrote is always the clean run's, up to where it stopped.
TEST(Checker, EachFailedCall) {
  test::ScratchDir dir;
  // The jump to *21 may be a slip for *12 and others, whose warnings name its place: a third
  // reading.
  std::string source = "*0\r\nWeiter bei #21.\r\n";
  for (int section = 1; section <= 1000; ++section) {
    source +=
        "*" + std::to_string(section) + "\r\nWeiter bei #x" + std::to_string(section) + ".\r\n";
  }
  test::WriteBytes(dir.Path("q.txt"), source);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"q.txt"}, {"--karte", "q.txt"}}) {
    const ChildResult clean = Check(arguments, dir.path);
    ASSERT_EQ(clean.exit_status, 1);
    const test::ChildRun run = {
        .arguments = arguments, .program = test::CheckerPath(), .directory = dir.path};
    for (const auto& [operation, calls] : test::CountCalls(run, dir.Path("calls"))) {
      for (long call = 1; call <= calls; ++call) {
        SCOPED_TRACE(arguments.front() + ": " + operation + " " + std::to_string(call));
        test::ChildRun failing = run;
        failing.environment = test::FailCall(operation, call);
        const ChildResult result = test::RunChild(failing);
        ASSERT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_TRUE(clean.standard_output.starts_with(result.standard_output));
        if (result.exit_status == clean.exit_status) {
          EXPECT_EQ(result.standard_output, clean.standard_output);
          continue;
        }
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_TRUE(result.standard_error.starts_with("sprungel-pruefen: "))
            << result.standard_error;
        EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 1)
            << result.standard_error;
      }
    }
  }
}

// Findings are written as they are made, and each section and reference costs a few dozen
// bytes: the peak stays within twice the longest line (the line, and a label kept from it)
// + 64 bytes per section and reference + 8 MiB. Millions of findings cost nothing more.
TEST(Checker, MemoryStaysInProportion) {
#ifdef SPRUNGEL_SANITIZED
  GTEST_SKIP() << "a sanitizer's own memory would swamp the figures";
#endif
  // A child's peak counts the pages its parent held when it was forked: each source is made,
  // written and let go before the checker starts.
  test::ScratchDir dir;
  struct MemoryCase {
    std::string name;
    // A function and not the finished text, so that the table holds no source of many megabytes
    // while a child is started.
    std::function<std::string()> make_source;
    std::size_t longest_line;
    std::size_t sections_and_references;
  };
  // The rows drive one cost each: many sections and references, one endless line, one endless
  // label, many findings. The last has 3 million warnings but a single section without a jump, so
  // it may use hardly more than the fixed part; a checker that collected its findings before
  // writing them would exceed that at once.
  const std::vector<MemoryCase> cases = {
      {"2 million sections with broken references",
       [] {
         std::string source;
         for (int section = 1; section <= 2'000'000; ++section) {
           source += "*" + std::to_string(section) + "\r\n#x" + std::to_string(section) + "\r\n";
         }
         return source;
       },
       10, 4'000'000},
      {"one line of 5 million empty references",
       [] {
         std::string source;
         for (int reference = 0; reference < 5'000'000; ++reference) {
           source += "# ";
         }
         return source;
       },
       10'000'000, 5'000'000},
      {"one label of 10 MB", [] { return "*1\r\n#" + std::string(10'000'000, 'l'); }, 10'000'001,
       2},
      {"3 million findings in one section",
       [] {
         std::string source = "*1\r\n";
         for (int line = 0; line < 3'000'000; ++line) {
           source += "Ich <3 dich.\r\n";
         }
         return source;
       },
       12, 1},
  };
  for (const MemoryCase& row : cases) {
    SCOPED_TRACE(row.name);
    // The source exists only as a temporary, which is destroyed at the end of this statement and
    // so before the child is started.
    test::WriteBytes(dir.Path("q.txt"), row.make_source());
    const ChildResult result = test::RunChild({.arguments = {"q.txt"},
                                               .program = test::CheckerPath(),
                                               .output = test::OutputKind::kFile,
                                               .directory = dir.path,
                                               .measure_memory = true});
    EXPECT_TRUE(result.exited);
    // Both 0 and 1 will do, as some rows have broken jumps and others only warnings. A 2 would
    // mean that the run broke off and that its memory says nothing about the whole work.
    EXPECT_LE(result.exit_status, 1);
    EXPECT_TRUE(result.standard_output.ends_with("\n")) << result.standard_error;
    // In KiB, as the measured peak is. For the 2 million sections this gives (2 * 10 + 64 *
    // 4,000,000) / 1024 = 250,000 plus 8192, together 258,192; for the 3 million findings (2 * 12
    // + 64) / 1024 rounds down to 0 and the 8192 remain.
    const long limit_kib =
        static_cast<long>((2 * row.longest_line + 64 * row.sections_and_references) / 1024) + 8192;
    EXPECT_LE(result.peak_memory_kib, limit_kib);
  }
}

// A book generated by the thousand sections, and what its generator planted in it: footnote
// anchors, comments within a line, over lines of text and over section lines, inline elements
// closed in place, two sections on or never, numeric character references onto sections and
// onto nothing, and the author's anchors and ids named like sections, each in every place of a
// line. The generator knows each finding it planted: where it stands and how its report line
// begins.
struct PlantedFinding {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  bool error = false;
  std::string words;  // the first words of its report line
};

struct GeneratedBook {
  std::string source;
  std::vector<PlantedFinding> planted;
  std::uint64_t sections = 0;
  std::uint64_t jumps = 0;  // every reference: those in comments and character references too
  std::vector<std::uint64_t> endings;  // in source order
};

enum class Piece {
  kFootnote,
  kCommentInLine,
  kCommentOverLines,
  kClosedInPlace,
  kClosedTwoOn,
  kNeverClosed,
  kAnchorLikeSection,
  kIdLikeSection,
  kReferenceOntoSection,
  kReferenceOntoNothing,
  kCommentOverSection,
  kCommentOverTwoSections,
  kPlain,   // ordinary text, where no piece may stand
  kHidden,  // a section line that the comment of the section before hides
};

enum class Position {
  kLineStart,
  kMiddle,
  kLineEnd,
  kBeforeJump,
  kAfterJump,
  kInCell,
  kInComment,
};
constexpr std::uint64_t kPositions = 7;

// The book while it is written: the line in progress and where it stands.
struct BookWriter {
  GeneratedBook book;
  std::string line;
  std::uint64_t line_number = 1;
  std::vector<std::uint64_t> section_line;  // by label
  // End tags due at the start of a later section, by that section: the element's name and the
  // finding that waits for the place of its end.
  std::map<std::uint64_t, std::vector<std::pair<std::string, std::size_t>>> end_tags;
  // Findings whose words end with a section's line, which may stand further on: the finding,
  // the section's label.
  std::vector<std::pair<std::size_t, std::uint64_t>> naming;
};

void EndLine(BookWriter& writer) {
  writer.book.source += writer.line;
  writer.book.source += "\r\n";
  writer.line.clear();
  ++writer.line_number;
}

// A finding at `offset` in the line in progress; returns its place among the planted.
std::size_t Plant(BookWriter& writer, std::size_t offset, bool error, std::string words) {
  writer.book.planted.push_back({writer.line_number, offset + 1, error, std::move(words)});
  return writer.book.planted.size() - 1;
}

void PutJump(BookWriter& writer, std::uint64_t label) {
  writer.line += "#" + std::to_string(label);
  ++writer.book.jumps;
}

void PutWayOn(BookWriter& writer, std::uint64_t next) {
  writer.line += "Weiter bei ";
  PutJump(writer, next);
  writer.line += ".";
  EndLine(writer);
}

void OpenSection(BookWriter& writer, std::uint64_t label) {
  writer.section_line[label] = writer.line_number;
  writer.line = "*" + std::to_string(label);
  EndLine(writer);
  ++writer.book.sections;
}

// The end tags due in this section, on a line of their own before its text.
void PutEndTags(BookWriter& writer, std::uint64_t section) {
  const auto due = writer.end_tags.find(section);
  if (due == writer.end_tags.end()) {
    return;
  }
  for (const auto& [name, finding] : due->second) {
    writer.book.planted[finding].words += "bis Abschnitt *" + std::to_string(section) + " (Zeile " +
                                          std::to_string(writer.line_number) + ") fort";
    writer.line += "</" + name + "> ";
  }
  writer.line += "Der Nebel weicht.";
  EndLine(writer);
  writer.end_tags.erase(due);
}

// A piece that stands within one line, and the finding it makes where it is said.
struct Fragment {
  std::string text;
  std::uint64_t jumps = 0;
  std::size_t at = std::string::npos;  // where in `text` its finding stands; npos: it makes none
  bool error = false;
  std::string words;
  bool said_in_cell = true;      // an inline element is not: the cell closes it
  bool said_in_comment = false;  // a character reference is: the converter links it there too
  std::string end_tag;           // the element's name, where it is closed two sections on
  std::uint64_t names = 0;       // the section whose line ends its words
};

void PutFragment(BookWriter& writer, const Fragment& fragment, std::uint64_t section, bool in_cell,
                 bool in_comment) {
  if (fragment.at != std::string::npos && (fragment.said_in_cell || !in_cell) &&
      (fragment.said_in_comment || !in_comment)) {
    const std::size_t finding =
        Plant(writer, writer.line.size() + fragment.at, fragment.error, fragment.words);
    if (!fragment.end_tag.empty()) {
      writer.end_tags[section + 2].push_back({fragment.end_tag, finding});
    }
    if (fragment.names != 0) {
      writer.naming.push_back({finding, fragment.names});
    }
  }
  writer.line += fragment.text;
  writer.book.jumps += fragment.jumps;
}

// A section at or before `section`, for the anchors and the jumps that name one.
std::uint64_t SectionUpTo(std::uint64_t section) {
  return 1 + (section - 1) * 5 / 7;
}

// `round` counts the turns of the pieces before this one: the pieces take their forms by it.
Fragment FragmentOf(Piece piece, std::uint64_t section, std::uint64_t sections,
                    std::uint64_t round) {
  const std::string number = std::to_string(section);
  const std::string earlier = std::to_string(SectionUpTo(section));
  Fragment fragment;
  switch (piece) {
    case Piece::kFootnote: {
      const std::string note = std::to_string(1 + round % 3);
      fragment.text =
          "<sup><a name=\"fn" + note + "\" href=\"&num;n" + note + "\">" + note + "</a></sup>";
      break;
    }
    case Piece::kCommentInLine:
      fragment.text = "<!-- Notiz: #" + earlier + ", <i>, <a name=\"" + earlier + "\"> -->";
      fragment.jumps = 1;
      break;
    case Piece::kClosedInPlace: {
      const std::string texts[] = {"<i>Nebel</i>", "<B>Fels</b>", "<font color=\"red\">rot</font>",
                                   "<span class=x>still</SPAN>"};
      fragment.text = texts[round % 4];
      break;
    }
    case Piece::kClosedTwoOn:
    case Piece::kNeverClosed: {
      // Names apart: an end tag closes the last element of its name that is open.
      const bool two_on = piece == Piece::kClosedTwoOn;
      const std::string two_on_names[] = {"b", "i", "em", "font"};
      const std::string never_names[] = {"u", "span", "small", "strong"};
      const std::string name = two_on ? two_on_names[round % 4] : never_names[round % 4];
      std::string tag = name;
      if (round % 3 == 0) {
        std::transform(tag.begin(), tag.end(), tag.begin(),
                       [](char byte) { return static_cast<char>(byte - 'a' + 'A'); });
      }
      fragment.text = "<" + tag + (round % 5 == 0 ? " class=\"x\">" : ">") + "Nebel";
      fragment.at = 0;
      fragment.words = "<" + name + "> wird in Abschnitt *" + number +
                       " nicht geschlossen: der Browser setzt es ";
      if (two_on) {
        fragment.end_tag = name;
      } else {
        fragment.words += "bis zum Ende des Buchs fort";
      }
      fragment.said_in_cell = false;
      break;
    }
    case Piece::kAnchorLikeSection:
    case Piece::kIdLikeSection: {
      const bool id = piece == Piece::kIdLikeSection;
      const std::string anchors[] = {"<a name=\"" + earlier + "\">Hier</a>",
                                     "<A title=x NAME=" + earlier + ">Hier</a>",
                                     "<a name='" + earlier + "'></a>"};
      const std::string ids[] = {"<span id=\"" + earlier + "\">Hier</span>",
                                 "<div ID='" + earlier + "'>Hier</div>",
                                 "<p class=x id=" + earlier + ">Hier</p>"};
      fragment.text = id ? ids[round % 3] : anchors[round % 3];
      fragment.at = 0;
      fragment.words =
          (id ? "id=\"" : "name=\"") + earlier + "\" heisst wie Abschnitt *" + earlier + " (Zeile ";
      fragment.names = SectionUpTo(section);
      break;
    }
    case Piece::kReferenceOntoSection: {
      const std::string onto = std::to_string(1 + section * 7919 % sections);
      fragment.text = round % 2 == 0 ? "King&#" + onto + ";s" : "&#" + onto + ";";
      fragment.at = fragment.text.find('#');
      fragment.error = true;
      fragment.words =
          "&#" + onto + "; ist eine Zeichenreferenz, sprungel macht daraus einen Sprung";
      fragment.said_in_comment = true;
      fragment.jumps = 1;
      break;
    }
    case Piece::kReferenceOntoNothing: {
      char hex[16];
      std::snprintf(hex, sizeof hex, "x%llX", static_cast<unsigned long long>(section));
      const std::string label = round % 2 == 0 ? hex : std::to_string(sections + section);
      fragment.text = "&#" + label + ";";
      fragment.at = 1;
      fragment.error = true;
      fragment.words =
          "Sprung #" + label + " fuehrt ins Leere; &#" + label + "; ist eine Zeichenreferenz";
      fragment.said_in_comment = true;
      fragment.jumps = 1;
      break;
    }
    default:
      break;
  }
  return fragment;
}

// Words of a length that changes from section to section, so that what follows them stands in
// other columns.
std::string Filler(std::uint64_t section) {
  std::string words;
  for (std::uint64_t word = 0; word < section % 23; ++word) {
    words += " sehr";
  }
  return words;
}

// A section's text with `fragment` at `position`, and its way on to `next`.
void PutAt(BookWriter& writer, const Fragment& fragment, Position position, std::uint64_t section,
           std::uint64_t next) {
  switch (position) {
    case Position::kLineStart:
      PutFragment(writer, fragment, section, false, false);
      writer.line += " Der Pfad fuehrt bergab.";
      EndLine(writer);
      PutWayOn(writer, next);
      return;
    case Position::kMiddle:
      writer.line += "Du stehst" + Filler(section) + " im Regen. ";
      PutFragment(writer, fragment, section, false, false);
      writer.line += " Es ist kalt.";
      EndLine(writer);
      PutWayOn(writer, next);
      return;
    case Position::kLineEnd:
      writer.line += "Es ist" + Filler(section) + " kalt. ";
      PutFragment(writer, fragment, section, false, false);
      EndLine(writer);
      PutWayOn(writer, next);
      return;
    case Position::kBeforeJump:
      writer.line += "Es ist" + Filler(section) + " kalt. Weiter: ";
      PutFragment(writer, fragment, section, false, false);
      PutJump(writer, next);
      writer.line += ".";
      EndLine(writer);
      return;
    case Position::kAfterJump:
      writer.line += "Du gehst" + Filler(section) + " weiter bei ";
      PutJump(writer, next);
      writer.line += " ";
      PutFragment(writer, fragment, section, false, false);
      writer.line += " oder nicht.";
      EndLine(writer);
      return;
    case Position::kInCell:
      writer.line += "<table><tr>";
      for (std::uint64_t cell = 0; cell < section % 4; ++cell) {
        writer.line += "<td>Feld</td>";
      }
      writer.line += "<td>";
      PutFragment(writer, fragment, section, true, false);
      writer.line += "</td><td>Feld</td></tr></table>";
      EndLine(writer);
      PutWayOn(writer, next);
      return;
    case Position::kInComment:
      // Inside a comment within the line; a comment in it ends it early, and its "-->" is text.
      writer.line += "Still" + Filler(section) + ". <!-- ";
      PutFragment(writer, fragment, section, false, true);
      writer.line += " -->";
      EndLine(writer);
      PutWayOn(writer, next);
      return;
  }
}

// A comment over lines of text within the section: what it holds (a jump, an element, an
// anchor named like a section, a mark that ends it) is neither way nor mark nor finding.
void PutCommentOverLines(BookWriter& writer, Position position, std::uint64_t section,
                         std::uint64_t next) {
  const std::string earlier = std::to_string(SectionUpTo(section));
  const auto put_held = [&] {
    writer.line += "mit #" + earlier + " und <i>Schraeg und <a name=\"" + earlier + "\">x</a>";
    ++writer.book.jumps;
    EndLine(writer);
  };
  switch (position) {
    case Position::kLineStart:
      writer.line += "<!-- Notiz";
      EndLine(writer);
      put_held();
      writer.line += "Ende der Notiz --> Der Pfad fuehrt bergab.";
      EndLine(writer);
      PutWayOn(writer, next);
      return;
    case Position::kMiddle:
      writer.line += "Du stehst" + Filler(section) + " im Regen. <!-- Notiz";
      EndLine(writer);
      put_held();
      writer.line += "--> Es ist kalt.";
      EndLine(writer);
      PutWayOn(writer, next);
      return;
    case Position::kLineEnd:
      writer.line += "Es ist" + Filler(section) + " kalt. <!--";
      EndLine(writer);
      put_held();
      writer.line += "-->";
      EndLine(writer);
      PutWayOn(writer, next);
      return;
    case Position::kBeforeJump:
      writer.line += "Es ist" + Filler(section) + " kalt. <!-- Notiz";
      EndLine(writer);
      put_held();
      writer.line += "Ende der Notiz -->";
      PutJump(writer, next);
      writer.line += ".";
      EndLine(writer);
      return;
    case Position::kAfterJump:
      writer.line += "Du gehst" + Filler(section) + " weiter bei ";
      PutJump(writer, next);
      writer.line += " <!-- Notiz";
      EndLine(writer);
      put_held();
      writer.line += "-->";
      EndLine(writer);
      return;
    case Position::kInCell:
      writer.line += "<table><tr><td><!-- Notiz";
      EndLine(writer);
      put_held();
      writer.line += "--></td></tr></table>";
      EndLine(writer);
      PutWayOn(writer, next);
      return;
    case Position::kInComment:
      writer.line += "Still" + Filler(section) + ". <!-- Notiz";
      EndLine(writer);
      put_held();
      writer.line += "Ende <!-- sprungel: tod --> und weiter.";
      EndLine(writer);
      PutWayOn(writer, next);
      return;
  }
}

// A comment that opens in `section` and hides the next one or two section lines: an error at its
// "<!--". The ways on stand before it; the first hidden section of two has none, so it is an
// ending; the mark that ends the comment marks nothing.
void PutCommentOverSections(BookWriter& writer, Position position, std::uint64_t section,
                            std::uint64_t hidden) {
  writer.line += "Weiter bei ";
  PutJump(writer, section + 1);
  if (hidden == 2) {
    writer.line += " oder ";
    PutJump(writer, section + 2);
  }
  writer.line += ".";
  EndLine(writer);
  const std::string filler = Filler(section);
  const std::string own = "#" + std::to_string(section + 1);
  std::string opener;
  switch (position) {
    case Position::kLineStart:
      opener = "<!-- alt";
      break;
    case Position::kMiddle:
      opener = "Alt" + filler + ": <!-- alter Text";
      break;
    case Position::kLineEnd:
      opener = "Alter" + filler + " Text <!--";
      break;
    case Position::kBeforeJump:
      opener = "Alt" + filler + ": <!--" + own + " war hier";  // a jump the comment hides
      break;
    case Position::kAfterJump:
      opener = "Frueher" + filler + " " + own + " <!-- alt";
      break;
    case Position::kInCell:
      opener = "<table><tr><td><!-- alt";
      break;
    case Position::kInComment:
      opener = "<!-- Notiz <!-- alt";
      break;
  }
  writer.book.jumps += opener.find('#') != std::string::npos ? 1 : 0;
  const std::size_t finding = Plant(writer, opener.find("<!--"), true, "");
  writer.line += opener;
  EndLine(writer);
  writer.line += "mit <u>Nebel und <a name=\"" + std::to_string(section) + "\">x</a> und ";
  PutJump(writer, section);
  EndLine(writer);
  OpenSection(writer, section + 1);
  if (hidden == 2) {
    writer.line += "Verborgen: ";
    PutJump(writer, section + 3);
    EndLine(writer);
    OpenSection(writer, section + 2);
    writer.book.endings.push_back(section + 1);
  }
  const std::uint64_t closed = writer.line_number;
  writer.line +=
      position == Position::kInCell ? "--></td></tr></table>" : "Frei. <!-- sprungel: sieg -->";
  writer.line += " ";
  PutWayOn(writer, section + hidden + 1);
  writer.book.planted[finding].words =
      "Kommentar <!-- reicht bis Zeile " + std::to_string(closed) + " ueber " +
      (hidden == 1 ? "Abschnitt *" + std::to_string(section + 1)
                   : "2 Abschnitte (*" + std::to_string(section + 1) + " bis *" +
                         std::to_string(section + 2) + ")") +
      " hinweg";
}

// What a section holds: a piece, with the turn of the pieces it stands in, which gives its
// position and its form.
struct Planned {
  Piece piece = Piece::kPlain;
  std::uint64_t round = 0;
};

// Which piece each section holds: `pieces` in turn, each in every position, and plain text in
// the last few. A comment over section lines hides the sections after it, which hold no piece of
// their own.
std::vector<Planned> PlanPieces(std::uint64_t sections, const std::vector<Piece>& pieces) {
  constexpr std::uint64_t kPlainTail = 8;
  std::vector<Planned> plan(sections + 1);
  std::uint64_t turn = 0;
  for (std::uint64_t section = 1; section + kPlainTail <= sections; ++section) {
    if (plan[section].piece == Piece::kHidden) {
      continue;
    }
    const Piece piece = pieces[turn % pieces.size()];
    plan[section] = {piece, turn / pieces.size()};
    for (std::uint64_t hidden = piece == Piece::kCommentOverSection       ? 1
                                : piece == Piece::kCommentOverTwoSections ? 2
                                                                          : 0;
         hidden > 0; --hidden) {
      plan[section + hidden].piece = Piece::kHidden;
    }
    ++turn;
  }
  return plan;
}

GeneratedBook GenerateBook(std::uint64_t sections, bool with_errors) {
  std::vector<Piece> pieces = {
      Piece::kFootnote,    Piece::kCommentInLine, Piece::kCommentOverLines,  Piece::kClosedInPlace,
      Piece::kClosedTwoOn, Piece::kNeverClosed,   Piece::kAnchorLikeSection, Piece::kIdLikeSection};
  if (with_errors) {
    // Each comment over section lines follows a piece that leaves no end tag due in the
    // sections it hides.
    pieces.insert(pieces.begin() + 6, Piece::kCommentOverTwoSections);
    pieces.insert(pieces.begin() + 2, Piece::kCommentOverSection);
    pieces.insert(pieces.end(), {Piece::kReferenceOntoSection, Piece::kReferenceOntoNothing});
  }
  const std::vector<Planned> plan = PlanPieces(sections, pieces);
  BookWriter writer;
  writer.section_line.assign(sections + 1, 0);
  // The preface: a wrapper of the whole book, which is no element left open, and an anchor
  // named like the first section, which is.
  writer.line += "<font face=\"Georgia\">";
  const std::size_t title =
      Plant(writer, writer.line.size(), false, "name=\"1\" heisst wie Abschnitt *1 (Zeile ");
  writer.naming.push_back({title, 1});
  writer.line += "<a name=\"1\">Der Turm im Moor</a> <a name=\"titel\"></a>";
  EndLine(writer);
  writer.line += "Beginne bei ";
  PutJump(writer, 1);
  writer.line += ".";
  EndLine(writer);
  for (std::uint64_t section = 1; section <= sections; ++section) {
    const Piece piece = plan[section].piece;
    if (piece == Piece::kHidden) {
      continue;  // written with the comment that hides it
    }
    OpenSection(writer, section);
    PutEndTags(writer, section);
    const std::uint64_t round = plan[section].round;
    const auto position = static_cast<Position>(round % kPositions);
    switch (piece) {
      case Piece::kPlain:
        if (section == sections) {
          // The ending. Its one jump stands in a comment and leads nowhere; where the comment
          // before never ends, the line has none, whose "-->" would end that one.
          writer.line += "Ende.";
          if (!with_errors) {
            writer.line += " <!-- zurueck: ";
            PutJump(writer, 1);
            writer.line += " -->";
          }
          writer.line += "</font>";
          EndLine(writer);
          writer.book.endings.push_back(section);
        } else if (with_errors && section + 1 == sections) {
          writer.line += "Weiter bei ";
          PutJump(writer, sections);
          writer.line += ". ";
          Plant(writer, writer.line.size(), true,
                "<!-- ohne -->: der Browser zeigt von hier an nichts mehr vom Buch, auch "
                "Abschnitt *" +
                    std::to_string(sections) + " nicht");
          writer.line += "<!-- offen";
          EndLine(writer);
        } else {
          writer.line += "Der Weg geht weiter.";
          EndLine(writer);
          PutWayOn(writer, section + 1);
        }
        break;
      case Piece::kCommentOverLines:
        PutCommentOverLines(writer, position, section, section + 1);
        break;
      case Piece::kCommentOverSection:
        PutCommentOverSections(writer, position, section, 1);
        break;
      case Piece::kCommentOverTwoSections:
        PutCommentOverSections(writer, position, section, 2);
        break;
      default:
        PutAt(writer, FragmentOf(piece, section, sections, round), position, section, section + 1);
        break;
    }
  }
  EXPECT_TRUE(writer.end_tags.empty()) << "an end tag fell due where a comment hides it";
  for (const auto& [finding, label] : writer.naming) {
    writer.book.planted[finding].words += std::to_string(writer.section_line[label]) + ")";
  }
  return writer.book;
}

// The report holds exactly the planted findings, each at its place with its first words, in
// source order, besides the list of endings, the summary and `other_lines`.
void ExpectPlanted(const std::string& report, const GeneratedBook& book,
                   const std::vector<std::string>& other_lines) {
  std::map<std::pair<std::uint64_t, std::uint64_t>, const PlantedFinding*> expected;
  std::uint64_t errors = 0;
  for (const PlantedFinding& finding : book.planted) {
    EXPECT_TRUE(expected.insert({{finding.line, finding.column}, &finding}).second)
        << "two findings planted at " << finding.line << ":" << finding.column;
    errors += finding.error ? 1 : 0;
  }
  std::vector<std::string> extra;
  std::vector<std::string> wrong;
  std::vector<std::string> others;
  std::size_t matched = 0;
  std::pair<std::uint64_t, std::uint64_t> last_place{0, 0};
  bool in_order = true;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    std::uint64_t row = 0;
    std::uint64_t column = 0;
    int consumed = 0;
    if (std::sscanf(line.c_str(), "q.txt:%" SCNu64 ":%" SCNu64 ": %n", &row, &column, &consumed) !=
            2 ||
        consumed == 0) {
      others.push_back(line);
      continue;
    }
    in_order = in_order && std::pair{row, column} >= last_place;
    last_place = {row, column};
    const auto found = expected.find({row, column});
    if (found == expected.end()) {
      extra.push_back(line);
      continue;
    }
    const PlantedFinding& planted = *found->second;
    const std::string words = std::string(planted.error ? "fehler: " : "warnung: ") + planted.words;
    if (line.compare(consumed, words.size(), words) != 0) {
      wrong.push_back(line + "\n  erwartet: " + words);
    }
    expected.erase(found);
    ++matched;
  }
  const auto first_of = [](const auto& items) {
    std::string shown;
    for (std::size_t at = 0; at < items.size() && at < 10; ++at) {
      shown += "\n" + items[at];
    }
    return shown;
  };
  std::vector<std::string> missing;
  for (const auto& [place, finding] : expected) {
    missing.push_back(std::to_string(place.first) + ":" + std::to_string(place.second) + ": " +
                      finding->words);
  }
  EXPECT_TRUE(missing.empty()) << missing.size() << " not reported:" << first_of(missing);
  EXPECT_TRUE(extra.empty()) << extra.size() << " not planted:" << first_of(extra);
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " said otherwise:" << first_of(wrong);
  EXPECT_TRUE(in_order);
  // Of the endings, the first two: how the list is cut to a line, the list's own tests say.
  std::string endings = "q.txt: Enden: ";
  for (std::size_t at = 0; at < book.endings.size() && at < 2; ++at) {
    endings += (at == 0 ? "*" : ", *") + std::to_string(book.endings[at]);
  }
  std::vector<std::string> expected_others = {
      endings, "q.txt: Abschnitte: " + std::to_string(book.sections) + ", Spruenge: " +
                   std::to_string(book.jumps) + ", Enden: " + std::to_string(book.endings.size()) +
                   ", Fehler: " + std::to_string(errors) + ", Warnungen: " +
                   std::to_string(book.planted.size() - errors) + ", Kodierung: ASCII"};
  expected_others.insert(expected_others.end(), other_lines.begin(), other_lines.end());
  ASSERT_EQ(others.size(), expected_others.size()) << first_of(others);
  EXPECT_TRUE(book.endings.size() == 1 ? others[0] == endings
                                       : others[0].starts_with(endings + ","))
      << others[0];
  for (std::size_t at = 1; at < others.size(); ++at) {
    EXPECT_EQ(others[at], expected_others[at]);
  }
  EXPECT_EQ(matched + missing.size(), book.planted.size());
}

// The checker reports exactly what was planted, at a few thousand sections and eight times as
// many; the page builder refuses the book with errors and builds the one with warnings alone.
TEST(Checker, AGeneratedBookGetsExactlyThePlantedFindings) {
  struct Row {
    const char* name;
    bool with_errors;
    std::uint64_t sections;
  };
  const std::vector<Row> rows = {
      {"errors and warnings", true, 2'000},
      {"errors and warnings, eight times as large", true, 16'000},
      {"warnings alone", false, 2'000},
      {"warnings alone, eight times as large", false, 16'000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const GeneratedBook book = GenerateBook(row.sections, row.with_errors);
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("q.txt"), book.source);
    const ChildResult checked = Check({"q.txt"}, dir.path);
    EXPECT_EQ(checked.exit_status, row.with_errors ? 1 : 0);
    EXPECT_EQ(checked.standard_error, "");
    ExpectPlanted(checked.standard_output, book, {});
    const ChildResult built = test::RunChild({.arguments = {"q.txt", "seite.html"},
                                              .program = test::PageBuilderPath(),
                                              .directory = dir.path});
    if (row.with_errors) {
      EXPECT_EQ(built.exit_status, 1);
      EXPECT_FALSE(test::Exists(dir.Path("seite.html")));
      ExpectPlanted(built.standard_error, book,
                    {"sprungel-seite: Seite nicht gebaut: Fehler in der Quelle"});
    } else {
      EXPECT_EQ(built.exit_status, 0);
      EXPECT_EQ(built.standard_output, "seite.html: Seite gebaut, " + std::to_string(row.sections) +
                                           " Abschnitte, " + std::to_string(book.planted.size()) +
                                           " Warnungen\n");
      ExpectPlanted(built.standard_error, book, {});
    }
  }
}

// The processor time the test's children have taken so far, waited for and ended, in seconds:
// unlike the time on the clock, other work on a loaded machine hardly changes it.
double ChildrenSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Eight times the sections take about eight times as long: nothing the book holds (comments,
// elements left open, anchors, character references) costs the square of its length. The best of
// three runs of each, with room to spare.
TEST(Checker, AGeneratedBookIsCheckedInLinearTime) {
#ifdef SPRUNGEL_SANITIZED
  GTEST_SKIP() << "a sanitizer's own work would swamp the figures";
#endif
  const auto seconds_for = [](std::uint64_t sections) {
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("q.txt"), GenerateBook(sections, true).source);
    double best = 0;
    for (int run = 0; run < 3; ++run) {
      const double before = ChildrenSeconds();
      const ChildResult result = Check({"q.txt"}, dir.path);
      const double seconds = ChildrenSeconds() - before;
      EXPECT_EQ(result.exit_status, 1);
      best = run == 0 ? seconds : std::min(best, seconds);
    }
    return best;
  };
  const double small = seconds_for(2'000);
  const double large = seconds_for(16'000);
  EXPECT_LT(large, 3 * 8 * small + 0.02)
      << small << " s for 2000 sections, " << large << " s for 16000";
}

// Books made to trap a tool into work that grows faster than the book, each of `units` parts.
struct AdversarialBook {
  const char* name;
  std::string (*make)(std::uint64_t units);
  std::uint64_t units;
};

const AdversarialBook kAdversarialBooks[] = {
    // LF lines after one CR LF: the converter sees one long line of many editor lines.
    {"gemischte Zeilenenden",
     [](std::uint64_t units) {
       std::string book = "*1\r\nAnfang\n";
       for (std::uint64_t section = 2; section <= units; ++section) {
         book += "*" + std::to_string(section) + "\nWeiter bei #" +
                 std::to_string(section % units + 1) + ".\n\n";
       }
       return book;
     },
     2'000},
    // One line of tags no browser knows, each with no ">" near it.
    {"unbekannte Elemente in einer Zeile",
     [](std::uint64_t units) {
       std::string book = "*1\r\n";
       for (std::uint64_t tag = 0; tag < units; ++tag) {
         book += "Der <Held kämpft. ";
       }
       return book + "\r\n";
     },
     5'000},
    {"dichte Sprünge",
     [](std::uint64_t units) {
       std::string book;
       for (std::uint64_t section = 1; section <= units; ++section) {
         book += "*" + std::to_string(section) + "\r\n";
         for (std::uint64_t jump = 1; jump <= 20; ++jump) {
           book += "#" + std::to_string((section * jump * 7919) % units + 1) + " ";
         }
         book += "\r\n";
       }
       return book;
     },
     2'000},
    // Labels of a thousand bytes, with jumps that miss them by a byte.
    {"lange Marken",
     [](std::uint64_t units) {
       const std::string stem(1000, 'L');
       std::string book;
       for (std::uint64_t section = 0; section < units; ++section) {
         const std::string label = stem + std::to_string(section);
         book +=
             "*" + label + "\r\n#" + stem + std::to_string(section + 1) + " #" + label + "x\r\n";
       }
       return book;
     },
     200},
    // Labels a slip apart from each other and from the jumps into nothing, all of one length.
    {"viele ähnliche Marken",
     [](std::uint64_t units) {
       const auto label = [](const char* stem, std::uint64_t number) {
         const std::string digits = std::to_string(number);
         return stem + std::string(7 - digits.size(), '0') + digits;
       };
       std::string book;
       for (std::uint64_t section = 0; section < units; ++section) {
         book += "*" + label("Turm", section) + "\r\n#" + label("Turm", section + 1) + " #" +
                 label("Turn", section) + "\r\n";
       }
       return book;
     },
     1'000},
    {"viele Sprünge ins Leere",
     [](std::uint64_t units) {
       std::string book;
       for (std::uint64_t section = 1; section <= units; ++section) {
         book += "*" + std::to_string(section) + "\r\n#" + std::to_string(section + 1) + " #" +
                 std::to_string(units + section * 13) + "\r\n";
       }
       return book;
     },
     2'000},
};

// The instructions a tool's run takes, as Valgrind's instruction counter counts them: exact and
// the same on every machine, unlike time or a processor's own counters, which a virtual
// machine may not have.
std::uint64_t InstructionsOf(const char* program, const std::vector<std::string>& arguments,
                             const std::string& directory) {
  const std::string log = directory + "/valgrind.log";
  const ChildResult result =
      test::RunChild({.arguments = arguments,
                      .program = program,
                      .directory = directory,
                      .wrapper = {"/usr/bin/valgrind", "--tool=cachegrind", "--cache-sim=no",
                                  "--cachegrind-out-file=/dev/null", "--log-file=" + log}});
  EXPECT_TRUE(result.exited && result.exit_status != 2)
      << program << ": " << result.exit_status << " " << result.standard_error;
  // "==123== I   refs:      166,685,107"
  const std::string report = test::ReadBytes(log);
  const std::size_t refs = report.find("refs:");
  std::uint64_t count = 0;
  for (std::size_t at = refs == std::string::npos ? report.size() : refs + 5;
       at < report.size() && report[at] != '\n'; ++at) {
    if (report[at] >= '0' && report[at] <= '9') {
      count = count * 10 + static_cast<std::uint64_t>(report[at] - '0');
    }
  }
  EXPECT_GT(count, 0u) << report;
  return count;
}

// Each tool on each trap at n and 4n parts: at most five times the work, where work that grows
// with the square of the book takes sixteen.
TEST(CompanionTools, AreLinearOnEveryBook) {
#ifdef SPRUNGEL_SANITIZED
  GTEST_SKIP() << "a sanitizer's own work would swamp the figures";
#endif
  struct ToolRun {
    const char* program;
    std::vector<std::string> arguments;
  };
  const ToolRun tools[] = {
      {test::CheckerPath(), {"q.txt"}},
      {test::PageBuilderPath(), {"q.txt", "s.html"}},
      {test::RenumberPath(), {"q.txt", "z.txt"}},
  };
  for (const AdversarialBook& book : kAdversarialBooks) {
    test::ScratchDir small_dir;
    test::ScratchDir large_dir;
    test::WriteBytes(small_dir.Path("q.txt"), book.make(book.units));
    test::WriteBytes(large_dir.Path("q.txt"), book.make(4 * book.units));
    for (const ToolRun& tool : tools) {
      SCOPED_TRACE(std::string(book.name) + ", " + tool.program);
      const std::uint64_t small = InstructionsOf(tool.program, tool.arguments, small_dir.path);
      const std::uint64_t large = InstructionsOf(tool.program, tool.arguments, large_dir.path);
      EXPECT_LT(large, 5 * small) << small << " and " << large << " instructions";
    }
  }
}

// Memory that runs out, in any of the companion tools, ends with a message and status 2.
TEST(CompanionTools, EndWithAMessageWhenMemoryRunsOut) {
#ifdef SPRUNGEL_SANITIZED
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
#endif
  test::ScratchDir dir;
  // A single label of 40 million bytes is more than the whole address space of 32 << 20 =
  // 33,554,432 bytes allowed below. No way of dividing the work helps, as already the one line
  // does not fit.
  test::WriteBytes(dir.Path("q.txt"), "*1\r\n#" + std::string(40'000'000, 'a'));
  struct ToolCase {
    const char* program;
    std::vector<std::string> arguments;
    std::string message;
  };
  // The checker's message names the source, since for it the memory runs out while reading. The
  // other two say it without a name.
  const std::vector<ToolCase> cases = {
      {test::CheckerPath(),
       {"q.txt"},
       "sprungel-pruefen: Quelldatei \"q.txt\" kann nicht gelesen werden: zu wenig Speicher\n"},
      {test::PageBuilderPath(), {"q.txt", "s.html"}, "sprungel-seite: zu wenig Speicher\n"},
      {test::RenumberPath(), {"q.txt", "z.txt"}, "sprungel-nummern: zu wenig Speicher\n"},
  };
  for (const ToolCase& row : cases) {
    SCOPED_TRACE(row.program);
    const ChildResult result = test::RunChild({.arguments = row.arguments,
                                               .program = row.program,
                                               .directory = dir.path,
                                               .limits = {{RLIMIT_AS, rlim_t{32} << 20}}});
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.standard_error, row.message);
    // The source is the only file left: neither a started page or renumbered book nor a temporary
    // file may remain for someone to take for a finished one.
    EXPECT_EQ(test::FilesIn(dir.path), std::vector<std::string>{"q.txt"});
  }
}

// The shipped sample checks clean, and the checker counts exactly the anchors and links that
// the converter writes for it.
TEST(Checker, SampleIsCleanAndCountedAsTheConverterSeesIt) {
  test::ScratchDir dir;
  const std::string sample = SPRUNGEL_SOURCE_DIR "/beispiele/moorturm.txt";
  const ChildResult result = Check({sample});
  EXPECT_EQ(result.exit_status, 0);
  const ChildResult converted = test::RunChild({.arguments = {sample, dir.Path("m.htm")}});
  ASSERT_EQ(converted.exit_status, 0);
  const std::string html = test::ReadBytes(dir.Path("m.htm"));
  // The expected counts of sections and jumps are taken from the HTML written for the same sample,
  // one anchor for each section and one link for each jump. They follow the sample when it grows,
  // but the endings and the way to the victory are fixed text in the comparison and have to be
  // kept in step by hand.
  const auto count = [&html](const std::string& what) { return test::CountOf(html, what); };
  // The sample ends in the four sections that say ENDE, and nowhere else: two deaths and two
  // victories, marked so.
  EXPECT_EQ(result.standard_output, sample + ": Enden: Sieg *12, *13; Tod *9, *10\n" + sample +
                                        ": Kuerzester Weg zum Sieg *12: 6 Abschnitte (*1, *2, *5, "
                                        "*8, *11, *12)\n" +
                                        sample +
                                        ": Abschnitte: " + std::to_string(count("<a name=\"")) +
                                        ", Spruenge: " + std::to_string(count("<a href=\"")) +
                                        ", Enden: 4, Fehler: 0, Warnungen: 0, Kodierung: UTF-8\n");
}

// Reads the map back: node attributes by label, and the edges as pairs of labels.
struct Graph {
  // The text behind the closing quote of the label, unparsed; the tests look in it for words such
  // as "bold". Two nodes with the same label would share one entry, so the size of this map is
  // also a check that labels differ.
  std::map<std::string, std::string> node_attributes;  // label -> attribute text
  // Keeps several edges from one node, and equal ones too. Comparing two of these also compares
  // the order of edges with the same start, as entries with equal keys stay in the order they were
  // added.
  std::multimap<std::string, std::string> edges;
};

Graph ParseMap(const std::string& dot) {
  Graph graph;
  std::map<std::string, std::string> label_of;
  std::size_t start = 0;
  while (start < dot.size()) {
    const std::size_t end = dot.find('\n', start);
    const std::string line = dot.substr(start, end - start);
    start = end + 1;
    const std::size_t arrow = line.find(" -> ");
    const std::size_t bracket = line.find(" [label=\"");
    if (arrow != std::string::npos) {
      const std::string from = line.substr(2, arrow - 2);
      // A group's edge carries attributes after its target.
      const std::string to =
          line.substr(arrow + 4, line.find_first_of(" ;", arrow + 4) - arrow - 4);
      graph.edges.emplace(label_of.count(from) ? label_of[from] : from, label_of.at(to));
    } else if (bracket != std::string::npos && line.find("node [") == std::string::npos) {
      const std::string id = line.substr(2, bracket - 2);
      std::string label;
      std::size_t at = bracket + 9;
      for (; line[at] != '"'; ++at) {
        if (line[at] == '\\') {
          ++at;  // an escaped byte stands for itself, "\\n" for a line break
          label += line[at] == 'n' ? '\n' : line[at];
          continue;
        }
        label += line[at];
      }
      label_of[id] = label;
      graph.node_attributes[label] = line.substr(at + 1);
    }
  }
  return graph;
}

TEST(Checker, MapOfAnAdventure) {
  test::ScratchDir dir;
  // The text before the first section has a jump of its own and therefore becomes a node,
  // "Vorspann". Section 3 jumps to 2 but nothing jumps to 3, and 7 does not exist: start, cut-off
  // section, ending and broken jump are all in one book.
  test::WriteBytes(dir.Path("q.txt"),
                   "Beginne bei #1.\r\n*1\r\n#2 oder #7\r\n*2\r\nENDE\r\n*3\r\n#2\r\n");
  const ChildResult result = Check({"--karte", "q.txt"}, dir.path);
  EXPECT_EQ(result.exit_status, 1);  // the broken jump to 7
  ASSERT_TRUE(result.standard_output.starts_with("digraph abenteuer {\n"));
  ASSERT_TRUE(result.standard_output.ends_with("}\n"));
  const Graph graph = ParseMap(result.standard_output);
  // The nodes are Start, Vorspann, 1, 2, 3 and "7 (fehlt)". The lookups below throw for an unknown
  // label, so a wrong number here ends the test first.
  ASSERT_EQ(graph.node_attributes.size(), 6u);
  EXPECT_NE(graph.node_attributes.at("1").find("bold"), std::string::npos);
  EXPECT_NE(graph.node_attributes.at("2").find("doubleoctagon"), std::string::npos);
  EXPECT_NE(graph.node_attributes.at("3").find("dashed"), std::string::npos);
  EXPECT_NE(graph.node_attributes.at("7 (fehlt)").find("color=red"), std::string::npos);
  EXPECT_EQ(graph.node_attributes.count("Vorspann"), 1u);
  const std::multimap<std::string, std::string> expected_edges = {
      {"Start", "1"}, {"Vorspann", "1"}, {"1", "2"}, {"1", "7 (fehlt)"}, {"3", "2"}};
  EXPECT_EQ(graph.edges, expected_edges);
}

// The book's shape in the map: the start marked, victories and deaths filled apart, sections
// hidden on purpose dotted where cut-off ones are dashed, closed loops orange.
TEST(Checker, MapShowsTheShape) {
  test::ScratchDir dir;
  // *tod carries a mark and jumps back to *1; *k1 and *k2 jump only to each other; *geheim is
  // hidden and leads to *dahinter; nothing leads to *weg. So each kind of drawing has its section,
  // and the pairs that are easily confused, hidden and cut off, stand in the same map.
  test::WriteBytes(dir.Path("q.txt"),
                   "*1\r\n#sieg #tod #k1\r\n*sieg\r\n<!-- sprungel: sieg -->\r\n*tod\r\n<!-- "
                   "sprungel: tod --> #1\r\n*k1\r\n#k2\r\n*k2\r\n#k1\r\n*geheim\r\n<!-- sprungel: "
                   "versteckt --> #dahinter\r\n*dahinter\r\nENDE\r\n*weg\r\nENDE\r\n");
  const ChildResult result = Check({"--karte", "q.txt"}, dir.path);
  EXPECT_EQ(result.exit_status, 0);
  const Graph graph = ParseMap(result.standard_output);
  // The lookup throws if there is no such node. Otherwise a section that is not in the map at all
  // would pass the checks that expect an attribute to be absent.
  const auto has = [&graph](const std::string& node, const std::string& attribute) {
    return graph.node_attributes.at(node).find(attribute) != std::string::npos;
  };
  EXPECT_TRUE(has("Start", "shape=cds"));
  EXPECT_EQ(graph.edges.count("Start"), 1u);
  EXPECT_EQ(graph.edges.find("Start")->second, "1");
  EXPECT_TRUE(has("1", "bold"));
  // The shape shows an ending and nothing more: it stays the same for a death with a jump back,
  // for an ending behind a hidden section and for one that is cut off.
  for (const std::string ending : {"sieg", "tod", "dahinter", "weg"}) {
    EXPECT_TRUE(has(ending, "doubleoctagon")) << ending;
  }
  EXPECT_TRUE(has("sieg", "fillcolor=gold"));
  EXPECT_TRUE(has("tod", "fillcolor=gray25"));
  EXPECT_FALSE(has("weg", "fillcolor"));
  // What hangs on a hidden section is dotted like the section itself, although *dahinter has no
  // mark. It can be reached as the author meant it and must not look forgotten.
  for (const std::string hidden : {"geheim", "dahinter"}) {
    EXPECT_TRUE(has(hidden, "dotted")) << hidden;
    EXPECT_FALSE(has(hidden, "dashed")) << hidden;
  }
  EXPECT_TRUE(has("weg", "dashed"));
  for (const std::string looped : {"k1", "k2"}) {
    EXPECT_TRUE(has(looped, "darkorange")) << looped;
  }
  // A jump into a loop does not make a section part of it: *1 leads to *k1, but nothing in the
  // loop leads back.
  EXPECT_FALSE(has("1", "darkorange"));
  // Without dot the test stops here, and the checks on the text of the map above have already
  // counted.
  if (::system("command -v dot >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "dot (graphviz) is not installed: the map is not laid out";
  }
  test::WriteBytes(dir.Path("karte.dot"), result.standard_output);
  EXPECT_EQ(::system(("dot -Tsvg -o " + dir.Path("karte.svg") + " " + dir.Path("karte.dot") +
                      " 2>" + dir.Path("dot.log"))
                         .c_str()),
            0)
      << test::ReadBytes(dir.Path("dot.log"));
  // dot also accepts maps it grumbles about and still ends with 0. An empty log demands that it
  // had no warnings either.
  EXPECT_EQ(test::ReadBytes(dir.Path("dot.log")), "");
}

// Jumps before the first section: a few lead into the book and are drawn from "Vorspann"; more
// (errata, a list of pictures) would pull the layout into a star around that node, so the map
// leaves every one of them out and says how many at its foot, whichever layout it names.
TEST(Checker, MapLeavesOutAPrefaceOfManyJumps) {
  struct Case {
    const char* name;
    int sections;
    int preface_jumps;
    bool drawn;
  };
  const Case cases[] = {
      {"the way in", 5, 1, true},
      {"as many as are drawn", 5, 3, true},
      {"one more", 5, 4, false},
      {"errata of a long book", 400, 203, false},
  };
  const bool has_dot = ::system("command -v dot >/dev/null 2>&1") == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = "Verzeichnis der Bilder\r\n";
    for (int jump = 0; jump < c.preface_jumps; ++jump) {
      source += "Bild " + std::to_string(jump) + " bei #" +
                std::to_string(1 + jump * 7 % c.sections) + "\r\n";
    }
    for (int section = 1; section <= c.sections; ++section) {
      source += "*" + std::to_string(section) + "\r\n";
      source += section < c.sections ? "#" + std::to_string(section + 1) + "\r\n" : "ENDE\r\n";
    }
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("q.txt"), source);
    const ChildResult result = Check({"--karte", "q.txt"}, dir.path);
    EXPECT_EQ(result.exit_status, 0);
    const std::string& map = result.standard_output;
    const Graph graph = ParseMap(map);
    // The note stands in the legend at the map's foot.
    const std::string note = "\\nDie " + std::to_string(c.preface_jumps) +
                             " Spr\xC3\xBCnge des Vorspanns sind nicht eingezeichnet.\"; "
                             "labelloc=b;\n";
    EXPECT_EQ(map.find(note) != std::string::npos, !c.drawn) << map.substr(0, 300);
    EXPECT_EQ(graph.node_attributes.count("Vorspann"), c.drawn ? 1u : 0u);
    EXPECT_EQ(graph.edges.count("Vorspann"), c.drawn ? std::size_t(c.preface_jumps) : 0u);
    if (!c.drawn) {
      EXPECT_EQ(map.find("vorspann"), std::string::npos);
    }
    // The start's arrow and every section's jump stay.
    EXPECT_EQ(graph.edges.size(), std::size_t(c.sections) + (c.drawn ? c.preface_jumps : 0));
    for (int section = 1; section < c.sections; ++section) {
      const auto [from, to] = graph.edges.equal_range(std::to_string(section));
      ASSERT_EQ(std::distance(from, to), 1) << section;
      EXPECT_EQ(from->second, std::to_string(section + 1));
    }
    if (!has_dot) {
      continue;
    }
    test::WriteBytes(dir.Path("karte.dot"), map);
    EXPECT_EQ(::system(("dot -Tsvg -o " + dir.Path("karte.svg") + " " + dir.Path("karte.dot") +
                        " 2>" + dir.Path("dot.log"))
                           .c_str()),
              0)
        << test::ReadBytes(dir.Path("dot.log"));
    EXPECT_EQ(test::ReadBytes(dir.Path("dot.log")), "");
    EXPECT_EQ(test::ReadBytes(dir.Path("karte.svg")).find("des Vorspanns sind nicht") !=
                  std::string::npos,
              !c.drawn);
  }
  if (!has_dot) {
    GTEST_SKIP() << "dot (graphviz) is not installed: the maps are not laid out";
  }
}

// A book of a few hundred sections whose jumps go anywhere: the map names sfdp, fits a screen,
// and every section links to its place on the page. A small book keeps
// dot's layered drawing.
TEST(Checker, MapOfABookFitsAScreenAndLinksIntoThePage) {
  // A fixed start value and a generator written out here give the same book on every machine and
  // in every run, so a failure can be repeated.
  std::uint32_t state = 2026;
  const auto draw = [&state](std::uint32_t bound) {
    // The arithmetic is unsigned and wraps around at 2 to the power of 32, which is well defined.
    state = state * 1103515245u + 12345u;
    // The lowest bits of such a generator repeat after a few steps, so 8 of them are dropped
    // before the remainder is taken. The result runs from 0 to bound - 1, hence the 1 added where
    // a section is drawn.
    return (state >> 8) % bound;
  };
  // Each section gets two jumps to drawn sections, the last one none, so that the book has an
  // ending: 50 sections make 98 jumps. The generator runs on from one book to the next, so another
  // book made before the large one would change its jumps.
  const auto book = [&draw](int sections) {
    std::string source;
    for (int section = 1; section <= sections; ++section) {
      source += "*" + std::to_string(section) + "\r\n";
      for (int jump = 0; jump < 2 && section < sections; ++jump) {
        source += "#" + std::to_string(1 + draw(sections)) + " ";
      }
      source += "\r\n";
    }
    return source;
  };
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("klein.txt"), book(50));
  const ChildResult small = Check({"--karte", "klein.txt"}, dir.path);
  // Neither a layout nor links: the book is small, and without --seite there is no page to link
  // to.
  EXPECT_EQ(small.standard_output.find("layout="), std::string::npos);
  EXPECT_EQ(small.standard_output.find("href="), std::string::npos);

  test::WriteBytes(dir.Path("buch.txt"), book(400));
  const ChildResult large = Check({"--karte", "--seite", "mein buch.html", "buch.txt"}, dir.path);
  ASSERT_TRUE(large.exited);
  // Looked for with the line feed and the indent, so that it is a setting of the whole map on a
  // line of its own.
  EXPECT_NE(large.standard_output.find("\n  layout=sfdp;"), std::string::npos);
  const Graph graph = ParseMap(large.standard_output);
  ASSERT_EQ(graph.node_attributes.size(), 401u);  // and the start
  for (int section = 1; section <= 400; ++section) {
    const std::string label = std::to_string(section);
    // The space in the page's name has to become %20 for the link to hold. The closing quote is
    // part of the search, so that section 1 does not pass with the link to section 10.
    EXPECT_NE(graph.node_attributes.at(label).find("href=\"mein%20buch.html#" + label + "\""),
              std::string::npos);
  }
  // Links that work from the SVG: a Windows path with its drive, a Windows-1252 label read as
  // the browser reads the page's fragment (UTF-8).
  test::WriteBytes(dir.Path("ansi.txt"),
                   "*Br\xFC"
                   "cke\r\n#2\r\n*2\r\n");
  const ChildResult ansi =
      Check({"--karte", "--seite", "C:\\Buch\\seite #1.html", "ansi.txt"}, dir.path);
  EXPECT_NE(ansi.standard_output.find("href=\"file:///C:/Buch/seite%20%231.html#Br%C3%BCcke\""),
            std::string::npos)
      << ansi.standard_output;
  if (::system("command -v dot >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "dot (graphviz) is not installed: the map is not laid out";
  }
  test::WriteBytes(dir.Path("karte.dot"), large.standard_output);
  // How long the layout takes depends on the machine: bench/map_bench.py records it.
  ASSERT_EQ(
      ::system(("dot -Tsvg -o " + dir.Path("karte.svg") + " " + dir.Path("karte.dot")).c_str()), 0);
  const std::string svg = test::ReadBytes(dir.Path("karte.svg"));
  const std::size_t width_at = svg.find("<svg width=\"");
  ASSERT_NE(width_at, std::string::npos);
  // The number begins 12 characters on, behind the opening quote. stod reads as far as the number
  // goes and leaves a unit behind it alone.
  const double width = std::stod(svg.substr(width_at + 12));
  const double height = std::stod(svg.substr(svg.find("height=\"", width_at) + 8));
  // The longer side over the shorter, so the limit of 3 holds for a map that is too wide as well
  // as for one too high: 900 x 300 passes, 1000 x 300 does not.
  EXPECT_LE(std::max(width, height) / std::min(width, height), 3.0) << width << " x " << height;
  // The links have to survive the drawing, not just stand in the map.
  EXPECT_NE(svg.find("xlink:href=\"mein%20buch.html#1\""), std::string::npos);
}

// Labels may hold any byte and be of any length: every map is one that dot takes, with each
// label's node of its own.
TEST(Checker, MapOfAnyLabelsIsValidDot) {
  // Two labels are made from this that differ in their last byte alone, the 20,001st. Anything
  // that shortens labels before comparing them would draw both as one node.
  const std::string long_a = std::string(20'000, 'a');
  // The source with control bytes carries the suffix s, which keeps its zero bytes; as a plain
  // literal it would end at the first one. Its labels also hold a quote, a backslash and \N, which
  // dot would replace by the node's name if it were not escaped.
  const std::vector<std::pair<std::string, std::string>> adventures = {
      {"plain", "Beginne bei #1.\r\n*1\r\n#2 oder #7\r\n*2\r\nENDE\r\n*3\r\n#2\r\n"},
      {"control bytes", "*1\r\n#a\0b #c\x01\x1B\x7F #\"q\\ #\\N\r\n*a\0b\r\n"s},
      {"long labels sharing their first bytes",
       "*1\r\n#" + long_a + "1 #" + long_a + "2\r\n*" + long_a + "1\r\n"},
      // The map is UTF-8 whatever the book's encoding: an SVG of it is valid XML.
      {"Windows-1252",
       "*1\r\nSie sagt: \x84Lauf zu #2\x93. Oder #3.\r\n*2\r\nEnde.\r\n*3\r\nEnde.\r\n"},
      {"code page 850", "*T\x81r\r\nWeiter zu #Kn\x94pfe.\r\n*Kn\x94pfe\r\nEnde.\r\n"},
  };
  // Whether bytes are UTF-8 throughout, as XML parsers demand of an SVG without a declaration.
  const auto is_utf8 = [](const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
      const auto lead = static_cast<unsigned char>(text[at]);
      // The first byte tells the length: E2 begins a sequence of 3 bytes, C3 one of 2. Bytes from
      // 0x80 to 0xC1 get a length of 2 here as well, which does no harm, as the next line refuses
      // them.
      const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      // Refuses a continuation byte in first place, the leads C0 and C1, which would only spell
      // ASCII in two bytes, leads above F4, and a sequence that the end of the text cuts off. The
      // last check must come before the loop, which reads the following bytes without asking.
      if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || at + length > text.size()) {
        return false;
      }
      for (std::size_t next = 1; next < length; ++next) {
        if ((static_cast<unsigned char>(text[at + next]) & 0xC0) != 0x80) {
          return false;
        }
      }
      at += length;
    }
    return true;
  };
  for (const auto& [name, source] : adventures) {
    SCOPED_TRACE(name);
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("q.txt"), source);
    // The page's name and the labels go into links: a quote or backslash must not end them.
    const ChildResult result = Check({"--karte", "--seite", "s\"e\\ite.html", "q.txt"}, dir.path);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.standard_error, "");
    const std::string& map = result.standard_output;
    // The quote of the page's name arrives as %22 and the backslash as a slash, so neither can end
    // or escape the attribute around it.
    EXPECT_NE(map.find("href=\"s%22e/ite.html#"), std::string::npos);
    // The line feeds between the lines are the only control bytes allowed. Those in the labels
    // must have been spelt out, as XML does not accept them and the map is to become an SVG.
    for (const char byte : map) {
      EXPECT_FALSE(static_cast<unsigned char>(byte) < 0x20 && byte != '\n') << int{byte};
    }
    EXPECT_TRUE(map.starts_with("digraph abenteuer {\n  charset=\"UTF-8\";\n"));
    EXPECT_TRUE(is_utf8(map));
    const Graph graph = ParseMap(map);
    if (name == "Windows-1252") {
      EXPECT_EQ(graph.node_attributes.count("3"), 1u);
    }
    if (name == "code page 850") {
      // Byte 0x81 of code page 850 has become the two bytes of ü in the label, and the fragment of
      // the link below carries its letter in the same way, as %C3%B6.
      EXPECT_EQ(graph.node_attributes.count("T\xC3\xBCr"), 1u);
      EXPECT_NE(map.find("#Kn%C3%B6pfe"), std::string::npos);
    }
    if (name == "long labels sharing their first bytes") {
      // The start, 1, the defined long label, the missing one, and the ways between them.
      EXPECT_EQ(graph.edges.size(), 3u);
      // One node more than edges. As the nodes are filed under their labels, two long ones shown
      // alike would leave three entries.
      EXPECT_EQ(graph.node_attributes.size(), 4u);
    }
    if (::system("command -v dot >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "dot (graphviz) is not installed: the map is not laid out";
    }
    test::WriteBytes(dir.Path("karte.dot"), map);
    EXPECT_EQ(::system(("dot -Tsvg -o " + dir.Path("karte.svg") + " " + dir.Path("karte.dot") +
                        " 2>" + dir.Path("dot.log"))
                           .c_str()),
              0)
        << test::ReadBytes(dir.Path("dot.log"));
    EXPECT_TRUE(is_utf8(test::ReadBytes(dir.Path("karte.svg"))));
  }
}

bool HasDot() {
  return ::system("command -v dot >/dev/null 2>&1") == 0;
}

bool HasXmlParser() {
  return ::system("command -v xmllint >/dev/null 2>&1") == 0;
}

// Lays the map out with the command the manual gives; the SVG, or "" where dot failed.
std::string DrawnSvg(const test::ScratchDir& dir, const std::string& map) {
  test::WriteBytes(dir.Path("karte.dot"), map);
  const int status = ::system(("dot -Tsvg -o " + dir.Path("karte.svg") + " " +
                               dir.Path("karte.dot") + " 2>" + dir.Path("dot.log"))
                                  .c_str());
  return status == 0 ? test::ReadBytes(dir.Path("karte.svg")) : "";
}

// Whether an XML parser reads the SVG as well-formed; libxml2's, without the network.
bool IsWellFormedXml(const test::ScratchDir& dir) {
  return ::system(("xmllint --noout --nonet " + dir.Path("karte.svg") + " 2>" + dir.Path("xml.log"))
                      .c_str()) == 0;
}

// The links in an SVG, as its attributes hold them.
std::vector<std::string> SvgLinks(const std::string& svg) {
  std::vector<std::string> links;
  const std::string attribute = "xlink:href=\"";
  for (std::size_t at = svg.find(attribute); at != std::string::npos;
       at = svg.find(attribute, at + 1)) {
    const std::size_t from = at + attribute.size();
    links.push_back(svg.substr(from, svg.find('"', from) - from));
  }
  return links;
}

// Graphviz copies a link into the SVG as the map gives it: a bare '&' there is no XML. The
// map percent-encodes what a page's name or a label could break the SVG with, so that the
// browser still finds the file and the place.
TEST(Checker, MapLinksStayWellFormedInTheSvg) {
  struct Case {
    const char* name;
    std::string page;
    std::string url;  // of the page, as the SVG links to it
  };
  const Case cases[] = {
      {"an ampersand", "H\xC3\xA4nsel & Gretel.html", "H%C3%A4nsel%20%26%20Gretel.html"},
      {"what looks like a character reference", "a&amp;b&#38;.html", "a%26amp;b%26%2338;.html"},
      {"a Windows path", "C:\\R&D\\Spiel.html", "file:///C:/R%26D/Spiel.html"},
      {"quotes and brackets", "it's <neu>.html", "it's%20%3Cneu%3E.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("q.txt"),
                     "*1\r\n#Tom&Jerry #2\r\n*Tom&Jerry\r\nENDE\r\n*2\r\n#1\r\n");
    const ChildResult result = Check({"--karte", "--seite", c.page, "q.txt"}, dir.path);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_NE(result.standard_output.find("href=\"" + c.url + "#1\""), std::string::npos)
        << result.standard_output;
    if (!HasDot() || !HasXmlParser()) {
      GTEST_SKIP() << "dot (graphviz) or xmllint (libxml2-utils) is not installed";
    }
    const std::string svg = DrawnSvg(dir, result.standard_output);
    ASSERT_NE(svg, "") << test::ReadBytes(dir.Path("dot.log"));
    EXPECT_TRUE(IsWellFormedXml(dir)) << test::ReadBytes(dir.Path("xml.log"));
    std::vector<std::string> links = SvgLinks(svg);
    std::sort(links.begin(), links.end());
    EXPECT_EQ(links,
              (std::vector<std::string>{c.url + "#1", c.url + "#2", c.url + "#Tom%26Jerry"}));
  }
}

// A chain of sections, *1 to *N, each leading to the next, the last an ending.
std::string ChainBook(int sections) {
  std::string source;
  for (int section = 1; section <= sections; ++section) {
    source += "*" + std::to_string(section) + "\r\n";
    source += section < sections ? "#" + std::to_string(section + 1) + "\r\n" : "ENDE\r\n";
  }
  return source;
}

// The map chooses how Graphviz lays it out by the book's size, and says so in its legend: dot's
// layers for a small book, sfdp with overlaps removed for hundreds of sections, in a few passes
// for thousands (a thousand passes took most of the time), and runs of sections drawn as
// groups beyond ten thousand.
TEST(Checker, MapLayoutByBookSize) {
  struct Case {
    int sections;
    std::string layout;  // the graph's attributes, "" for dot's own
    std::string legend;
    std::size_t nodes;  // the start and the sections or groups
  };
  const Case cases[] = {
      {99, "", "99 Abschnitte, in Schichten von oben nach unten gelegt (dot)", 100},
      {100, "\n  layout=sfdp; overlap=prism; overlap_scaling=-4;",
       "100 Abschnitte, nach Kr\xC3\xA4"
       "ften gelegt (sfdp), ohne \xC3\x9C"
       "berlappungen",
       101},
      {999, "\n  layout=sfdp; overlap=prism; overlap_scaling=-4;", "999 Abschnitte", 1000},
      {1000, "\n  layout=sfdp; overlap=prism20; overlap_scaling=-4; quadtree=fast;",
       "1000 Abschnitte, nach Kr\xC3\xA4"
       "ften gelegt (sfdp), \xC3\x9C"
       "berlappungen in h\xC3\xB6"
       "chstens 20 Durchg\xC3\xA4ngen entfernt",
       1001},
      {10000, "\n  layout=sfdp; overlap=prism20; overlap_scaling=-4; quadtree=fast;",
       "10000 Abschnitte", 10001},
      {10001, "\n  layout=sfdp; overlap=prism; overlap_scaling=-4;",
       "\xC3\x9C"
       "bersicht: 10001 Abschnitte in 501 Gruppen zu je 20 aufeinanderfolgenden",
       502},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sections);
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("q.txt"), ChainBook(c.sections));
    const ChildResult result = Check({"--karte", "q.txt"}, dir.path);
    EXPECT_EQ(result.exit_status, 0);
    const std::string& map = result.standard_output;
    if (c.layout.empty()) {
      EXPECT_EQ(map.find("layout="), std::string::npos);
    } else {
      EXPECT_NE(map.find(c.layout), std::string::npos) << map.substr(0, 300);
    }
    const std::size_t legend = map.find("\n  label=\"");
    ASSERT_NE(legend, std::string::npos);
    EXPECT_NE(map.substr(legend, map.find('\n', legend + 1) - legend).find(c.legend),
              std::string::npos)
        << map.substr(legend, 400);
    EXPECT_EQ(ParseMap(map).node_attributes.size(), c.nodes);
  }
}

// Beyond ten thousand sections the map draws runs of consecutive sections as one node each,
// "*1–*20", and the jumps between two runs as one edge, the thicker the more jumps it stands
// for; a run holding an ending, a victory, a death, an unreachable section or a closed loop is
// drawn as such a section would be, and links to its first section on the page.
TEST(Checker, MapOfAVeryLongBookDrawsGroups) {
  std::string source;
  for (int section = 1; section <= 12000; ++section) {
    source += "*" + std::to_string(section) + "\r\n";
    if (section == 57) {
      source += "<!-- sprungel: tod --> ";
    } else if (section == 5000) {
      source += "<!-- sprungel: sieg --> ";
    }
    if (section == 3 || section == 4) {
      source += "#8990 ";
    } else if (section == 7) {
      source += "#fehlt ";
    }
    if (section == 11989) {
      source += "#11991\r\n";  // *11990 is cut off
    } else if (section == 8000) {
      source += "#8001 #7990\r\n";  // a loop back into its own run
    } else {
      source += section < 12000 ? "#" + std::to_string(section + 1) + "\r\n" : "ENDE\r\n";
    }
  }
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("q.txt"), source);
  const ChildResult result = Check({"--karte", "--seite", "R&D.html", "q.txt"}, dir.path);
  EXPECT_EQ(result.exit_status, 1);  // the jump into nothing
  // A run's name is its label's first line.
  Graph graph;
  const auto name = [](const std::string& label) { return label.substr(0, label.find('\n')); };
  for (const auto& [label, attributes] : ParseMap(result.standard_output).node_attributes) {
    graph.node_attributes[name(label)] = label + "|" + attributes;
  }
  for (const auto& [from, to] : ParseMap(result.standard_output).edges) {
    graph.edges.emplace(name(from), name(to));
  }
  const std::string dash = "\xE2\x80\x93";
  const auto run = [&dash](int first) {
    return "*" + std::to_string(first) + dash + "*" + std::to_string(first + 19);
  };
  const auto attributes_of = [&graph](const std::string& run_name) {
    const auto found = graph.node_attributes.find(run_name);
    return found != graph.node_attributes.end() ? found->second : "(none)";
  };
  ASSERT_EQ(graph.node_attributes.size(), 602u);  // 600 runs, the start, the missing targets
  struct Row {
    int first;
    std::vector<std::string> has;
    std::vector<std::string> lacks;
  };
  const Row rows[] = {
      {1, {"bold", "href=\"R%26D.html#1\""}, {"dashed", "doubleoctagon", "filled"}},
      {41, {"doubleoctagon", "filled", "fillcolor=gray25", "href=\"R%26D.html#41\""}, {"gold"}},
      {4981, {"doubleoctagon", "fillcolor=gold"}, {"gray25"}},
      {11981, {"doubleoctagon", "dashed", "color=gray50"}, {"bold", "filled"}},
      {21, {}, {"doubleoctagon", "dashed", "filled", "bold"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.first);
    const std::string attributes = attributes_of(run(row.first));
    for (const std::string& expected : row.has) {
      EXPECT_NE(attributes.find(expected), std::string::npos) << expected << ": " << attributes;
    }
    for (const std::string& unexpected : row.lacks) {
      EXPECT_EQ(attributes.find(unexpected), std::string::npos) << unexpected << ": " << attributes;
    }
  }
  // What a run holds is counted under its name.
  EXPECT_TRUE(attributes_of(run(41)).starts_with(run(41) + "\n1 Ende, 1 Tod|"));
  EXPECT_TRUE(attributes_of(run(11981)).starts_with(run(11981) + "\n1 Ende, 1 unerreichbar|"));
  EXPECT_TRUE(attributes_of(run(21)).starts_with(run(21) + "|"));
  // Each run leads to the next; *3 and *4 to the run of *8990, *7 into nothing; the jump from
  // *8000 back into its own run is no edge.
  std::multimap<std::string, std::string> expected_edges = {{"Start", run(1)}};
  for (int first = 1; first < 11981; first += 20) {
    expected_edges.emplace(run(first), run(first + 20));
  }
  expected_edges.emplace(run(1), run(8981));
  expected_edges.emplace(run(1), "1 fehlendes Sprungziel");
  // In any order: a multimap keeps the order in which equal keys came.
  using Edges = std::vector<std::pair<std::string, std::string>>;
  Edges edges(graph.edges.begin(), graph.edges.end());
  Edges expected(expected_edges.begin(), expected_edges.end());
  std::sort(edges.begin(), edges.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(edges, expected);
  const std::string& map = result.standard_output;
  const std::size_t far_jumps = map.find("  g0 -> g449 [");
  ASSERT_NE(far_jumps, std::string::npos);
  EXPECT_NE(map.substr(far_jumps, map.find('\n', far_jumps) - far_jumps)
                .find("tooltip=\"2 Spr\xC3\xBCnge\""),
            std::string::npos);
  if (!HasDot() || !HasXmlParser()) {
    GTEST_SKIP() << "dot (graphviz) or xmllint (libxml2-utils) is not installed";
  }
  ASSERT_NE(DrawnSvg(dir, map), "") << test::ReadBytes(dir.Path("dot.log"));
  EXPECT_EQ(test::ReadBytes(dir.Path("dot.log")), "");
  EXPECT_TRUE(IsWellFormedXml(dir)) << test::ReadBytes(dir.Path("xml.log"));
}

// Where jumps go anywhere, nearly every run would be joined with every other: the overview
// draws at most four edges per run, those of the most jumps, and all edges of one number of
// jumps or none; the legend counts what it leaves out.
TEST(Checker, MapOfAVeryLongBookLeavesOutTheLightestEdges) {
  constexpr int kSections = 12000;
  constexpr int kRunLength = 20;
  std::string source;
  std::map<std::pair<int, int>, int> jumps_between;  // runs, counted from 0
  for (int section = 1; section <= kSections; ++section) {
    source += "*" + std::to_string(section) + "\r\n";
    // The next section, and one far off; the first sections of each run also the run two on.
    std::vector<int> targets = {section % kSections + 1, 1 + section * 7919 % kSections};
    if (section % kRunLength < 5) {
      targets.push_back(1 + (section + 2 * kRunLength) % kSections);
    }
    for (const int target : targets) {
      source += "#" + std::to_string(target) + " ";
      const int from = (section - 1) / kRunLength;
      const int to = (target - 1) / kRunLength;
      if (from != to) {
        ++jumps_between[{from, to}];
      }
    }
    source += "\r\n";
  }
  // The least number of jumps that leaves at most four edges per run.
  int least = 1;
  const auto drawn_at = [&jumps_between](int jumps) {
    return std::count_if(jumps_between.begin(), jumps_between.end(),
                         [jumps](const auto& pair) { return pair.second >= jumps; });
  };
  while (drawn_at(least) > 4 * kSections / kRunLength) {
    ++least;
  }
  ASSERT_GT(least, 1);  // the book needs the cut
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("q.txt"), source);
  const ChildResult result = Check({"--karte", "q.txt"}, dir.path);
  EXPECT_EQ(result.exit_status, 0);
  const std::string& map = result.standard_output;
  std::map<std::pair<int, int>, int> drawn;
  for (std::size_t at = map.find("\n  g"); at != std::string::npos;
       at = map.find("\n  g", at + 1)) {
    int from = 0;
    int to = 0;
    int jumps = 0;
    if (std::sscanf(map.c_str() + at, "\n  g%d -> g%d [penwidth=%*[0-9.], tooltip=\"%d", &from, &to,
                    &jumps) == 3) {
      drawn[{from, to}] = jumps;
    }
  }
  std::map<std::pair<int, int>, int> expected;
  for (const auto& [pair, jumps] : jumps_between) {
    if (jumps >= least) {
      expected[pair] = jumps;
    }
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(drawn, expected);
  const std::string note =
      "\\nNicht eingezeichnet: " + std::to_string(jumps_between.size() - expected.size()) +
      " Verbindungen zwischen Gruppen aus weniger als " + std::to_string(least) +
      " Spr\xC3\xBCngen.";
  EXPECT_NE(map.find(note), std::string::npos) << map.substr(0, 800);
}

// A book as authors write them: mostly jumps a little further on, now and then anywhere, an
// ending every dozen sections or so.
std::string WrittenBook(int sections) {
  std::uint32_t state = 1;
  const auto draw = [&state](std::uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  std::string source;
  for (int section = 1; section <= sections; ++section) {
    source += "*" + std::to_string(section) + "\r\n";
    if (section == sections || (section > 1 && draw(100) < 8)) {
      source += "ENDE\r\n";
      continue;
    }
    source += "Du kannst";
    for (std::uint32_t jump = 0, jumps = 1 + draw(3); jump < jumps; ++jump) {
      const int target = draw(10) < 9 ? std::min<int>(sections, section + 1 + draw(12))
                                      : 1 + static_cast<int>(draw(sections));
      source += " #" + std::to_string(target);
    }
    source += ".\r\n";
  }
  return source;
}

// The processor time of the children that ended since `since`, in seconds: unlike the time on
// the clock, it does not grow with what else the machine runs.
double ChildSeconds(const rusage& since) {
  rusage now{};
  ::getrusage(RUSAGE_CHILDREN, &now);
  const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  return seconds(now.ru_utime) + seconds(now.ru_stime) - seconds(since.ru_utime) -
         seconds(since.ru_stime);
}

// Any book's map is drawn in seconds. Measured as dot's processor time with Graphviz 2.43 on
// a busy machine: 4.6 s at 10000 sections (10 s while sfdp removed overlaps in a thousand
// passes) and 1.6 s at 100000 (minutes when the whole book was drawn). The bounds leave room
// for a slower machine and still catch either.
TEST(Checker, MapOfALargeBookIsDrawnInSeconds) {
  if (!HasDot() || !HasXmlParser()) {
    GTEST_SKIP() << "dot (graphviz) or xmllint (libxml2-utils) is not installed";
  }
  struct Case {
    int sections;
    double most_seconds;
  };
  const Case cases[] = {{10000, 8.0}, {100000, 5.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sections);
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("q.txt"), WrittenBook(c.sections));
    const ChildResult result =
        Check({"--karte", "--seite", "H\xC3\xA4nsel & Gretel.html", "q.txt"}, dir.path);
    ASSERT_TRUE(result.exited);
    rusage before{};
    ::getrusage(RUSAGE_CHILDREN, &before);
    const std::string svg = DrawnSvg(dir, result.standard_output);
    const double seconds = ChildSeconds(before);
    ASSERT_NE(svg, "") << test::ReadBytes(dir.Path("dot.log"));
    EXPECT_LE(seconds, c.most_seconds);
    EXPECT_TRUE(IsWellFormedXml(dir)) << test::ReadBytes(dir.Path("xml.log"));
    EXPECT_NE(svg.find("xlink:href=\"H%C3%A4nsel%20%26%20Gretel.html#1\""), std::string::npos);
  }
}

}  // namespace
}  // namespace sprungel
