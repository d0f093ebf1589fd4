<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en_US">
<!-- German texts of the studio. The sources are the English texts of the studio's string table (CLangManager) and its texts without an id; language id 1031. -->
<context>
    <name>kmVoxBench2</name>
    <message>
        <source>Initializes OLE support for the application it has failed !</source>
        <translation>Die OLE-Unterstützung der Anwendung konnte nicht initialisiert werden!</translation>
    </message>
    <message>
        <source>This application does not support the Classic Theme Windows !</source>
        <translation>Diese Anwendung unterstützt das klassische Windows-Design nicht!</translation>
    </message>
    <message>
        <source>&amp;More Colors...</source>
        <translation>&amp;Weitere Farben...</translation>
    </message>
    <message>
        <source>More Colors</source>
        <translation>Weitere Farben</translation>
    </message>
    <message>
        <source>Theme Colors</source>
        <translation>Designfarben</translation>
    </message>
    <message>
        <source>Standard Colors</source>
        <translation>Standardfarben</translation>
    </message>
    <message>
        <source>Window function:</source>
        <translation>Fensterfunktion:</translation>
    </message>
    <message>
        <source>Spectrum bound:</source>
        <translation>Spektrumgrenze:</translation>
    </message>
    <message>
        <source>Select wave scale(10 msec by pixel):</source>
        <translation>Zeitmaßstab der Wellenform (10 ms je Pixel):</translation>
    </message>
    <message>
        <source>Rectangular</source>
        <translation>Rechteck</translation>
    </message>
    <message>
        <source>Bartlett</source>
        <translation>Bartlett</translation>
    </message>
    <message>
        <source>Hamming</source>
        <translation>Hamming</translation>
    </message>
    <message>
        <source>Hanning</source>
        <translation>Hanning</translation>
    </message>
    <message>
        <source>Blackman</source>
        <translation>Blackman</translation>
    </message>
    <message>
        <source>Blackman-Harris</source>
        <translation>Blackman-Harris</translation>
    </message>
    <message>
        <source>Welch</source>
        <translation>Welch</translation>
    </message>
    <message>
        <source>Gaussian a=2.5</source>
        <translation>Gauß a=2,5</translation>
    </message>
    <message>
        <source>Gaussian a=3.5</source>
        <translation>Gauß a=3,5</translation>
    </message>
    <message>
        <source>Gaussian a=4.5</source>
        <translation>Gauß a=4,5</translation>
    </message>
    <message>
        <source>1 pixel 480</source>
        <translation>1 Pixel 480</translation>
    </message>
    <message>
        <source>2 pixel 240</source>
        <translation>2 Pixel 240</translation>
    </message>
    <message>
        <source>4 pixel 120</source>
        <translation>4 Pixel 120</translation>
    </message>
    <message>
        <source>8 pixel 60</source>
        <translation>8 Pixel 60</translation>
    </message>
    <message>
        <source>20 pixel 24</source>
        <translation>20 Pixel 24</translation>
    </message>
    <message>
        <source>40 pixel 12</source>
        <translation>40 Pixel 12</translation>
    </message>
    <message>
        <source>80 pixel 6</source>
        <translation>80 Pixel 6</translation>
    </message>
    <message>
        <source>160 pixel 3</source>
        <translation>160 Pixel 3</translation>
    </message>
    <message>
        <source>320 pixel 1</source>
        <translation>320 Pixel 1</translation>
    </message>
    <message>
        <source>White, Background 1</source>
        <translation>Weiß, Hintergrund 1</translation>
    </message>
    <message>
        <source>Black, Text 1</source>
        <translation>Schwarz, Text 1</translation>
    </message>
    <message>
        <source>Tan, Background 2</source>
        <translation>Hellbraun, Hintergrund 2</translation>
    </message>
    <message>
        <source>Dark Blue, Text 2</source>
        <translation>Dunkelblau, Text 2</translation>
    </message>
    <message>
        <source>Blue, Accent 1</source>
        <translation>Blau, Akzent 1</translation>
    </message>
    <message>
        <source>Red, Accent 2</source>
        <translation>Rot, Akzent 2</translation>
    </message>
    <message>
        <source>Olive Green, Accent 3</source>
        <translation>Olivgrün, Akzent 3</translation>
    </message>
    <message>
        <source>Purple, Accent 4</source>
        <translation>Lila, Akzent 4</translation>
    </message>
    <message>
        <source>Aqua, Accent 5</source>
        <translation>Aquamarin, Akzent 5</translation>
    </message>
    <message>
        <source>Orange, Accent 6</source>
        <translation>Orange, Akzent 6</translation>
    </message>
    <message>
        <source>Dark Red</source>
        <translation>Dunkelrot</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Rot</translation>
    </message>
    <message>
        <source>Orange</source>
        <translation>Orange</translation>
    </message>
    <message>
        <source>Yellow</source>
        <translation>Gelb</translation>
    </message>
    <message>
        <source>Light Green</source>
        <translation>Hellgrün</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Grün</translation>
    </message>
    <message>
        <source>Light Blue</source>
        <translation>Hellblau</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Blau</translation>
    </message>
    <message>
        <source>Black</source>
        <translation>Schwarz</translation>
    </message>
    <message>
        <source>Purple</source>
        <translation>Lila</translation>
    </message>
    <message>
        <source>Darker</source>
        <translation>Dunkler</translation>
    </message>
    <message>
        <source>Lighter</source>
        <translation>Heller</translation>
    </message>
    <message>
        <source>To change the language, you need to restart the application!
Restart the application now?</source>
        <translation>Um die Sprache zu ändern, muss die Anwendung neu gestartet werden!
Die Anwendung jetzt neu starten?</translation>
    </message>
    <message>
        <source>Main</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Click here to see and change options</source>
        <translation>Hier klicken, um die Optionen anzuzeigen und zu ändern</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>The version of the installed software %u.%u.%u is less than on the manufacturer's website %u.%u.%u.
It is recommended to update the software. Download the new version of the software ?</source>
        <translation>Die installierte Softwareversion %u.%u.%u ist älter als die Version %u.%u.%u auf der Website des Herstellers.
Eine Aktualisierung der Software wird empfohlen. Die neue Version der Software herunterladen?</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Übernehmen</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>Description:</source>
        <translation>Beschreibung:</translation>
    </message>
    <message>
        <source>Copyright:</source>
        <translation>Copyright:</translation>
    </message>
    <message>
        <source>Company:</source>
        <translation>Firma:</translation>
    </message>
    <message>
        <source>Web site:</source>
        <translation>Website:</translation>
    </message>
    <message>
        <source>Select language user inteface:</source>
        <translation>Sprache der Benutzeroberfläche wählen:</translation>
    </message>
    <message>
        <source>Set folder for save application log files:</source>
        <translation>Ordner für die Protokolldateien der Anwendung festlegen:</translation>
    </message>
    <message>
        <source>Set folder for save application profile files:</source>
        <translation>Ordner für die Profildateien der Anwendung festlegen:</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Mithören</translation>
    </message>
    <message>
        <source>Waveform</source>
        <translation>Wellenform</translation>
    </message>
    <message>
        <source>Spectrum</source>
        <translation>Spektrum</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Gerät</translation>
    </message>
    <message>
        <source>Color common</source>
        <translation>Allgemeine Farben</translation>
    </message>
    <message>
        <source>Audio monitor</source>
        <translation>Audio-Monitor</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Modus</translation>
    </message>
    <message>
        <source>Draw mode</source>
        <translation>Darstellung</translation>
    </message>
    <message>
        <source>Transform plugins</source>
        <translation>Transformations-Plugins</translation>
    </message>
    <message>
        <source>Color peak</source>
        <translation>Farben Pegelanzeige</translation>
    </message>
    <message>
        <source>Color waveform</source>
        <translation>Farbe Wellenform</translation>
    </message>
    <message>
        <source>Spectrum input</source>
        <translation>Spektrum Eingang</translation>
    </message>
    <message>
        <source>Waveform direction</source>
        <translation>Laufrichtung der Wellenform</translation>
    </message>
    <message>
        <source>Plugins</source>
        <translation>Plugins</translation>
    </message>
    <message>
        <source>Select transform plugin</source>
        <translation>Transformations-Plugin wählen</translation>
    </message>
    <message>
        <source>Input</source>
        <translation>Eingang</translation>
    </message>
    <message>
        <source>Colour of the input spectrum curve and of its translucent fill.</source>
        <translation>Farbe der Eingangsspektrumkurve und ihrer durchscheinenden Füllung.</translation>
    </message>
    <message>
        <source>Opacity</source>
        <translation>Deckkraft</translation>
    </message>
    <message>
        <source>How strongly the area under the input spectrum is filled.</source>
        <translation>Wie stark die Fläche unter dem Eingangsspektrum gefüllt wird.</translation>
    </message>
    <message>
        <source>Color hold</source>
        <translation>Farbe Halten</translation>
    </message>
    <message>
        <source>Colour of the input spectrum's peak-hold line.</source>
        <translation>Farbe der Spitzenwert-Haltelinie des Eingangsspektrums.</translation>
    </message>
    <message>
        <source>Show hold</source>
        <translation>Halten anzeigen</translation>
    </message>
    <message>
        <source>Reverse</source>
        <translation>Rückwärts</translation>
    </message>
    <message>
        <source>The newest sound enters at the right edge and moves to the left.</source>
        <translation>Der neueste Ton erscheint am rechten Rand und wandert nach links.</translation>
    </message>
    <message>
        <source>Fast forward</source>
        <translation>Vorwärts</translation>
    </message>
    <message>
        <source>The newest sound enters at the left edge and moves to the right.</source>
        <translation>Der neueste Ton erscheint am linken Rand und wandert nach rechts.</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Axis</source>
        <translation>Achsen</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>Hintergrund</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Mid</source>
        <translation>Mitte</translation>
    </message>
    <message>
        <source>Max</source>
        <translation>Maximum</translation>
    </message>
    <message>
        <source>LPF</source>
        <translation>LPF</translation>
    </message>
    <message>
        <source>HPF1</source>
        <translation>HPF1</translation>
    </message>
    <message>
        <source>HPF2</source>
        <translation>HPF2</translation>
    </message>
    <message>
        <source>EQ</source>
        <translation>EQ</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Logarithmisch</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>Linear</translation>
    </message>
    <message>
        <source>Lines</source>
        <translation>Linien</translation>
    </message>
    <message>
        <source>Bars</source>
        <translation>Balken</translation>
    </message>
    <message>
        <source>Device:</source>
        <translation>Gerät:</translation>
    </message>
    <message>
        <source>Show LPF</source>
        <translation>LPF anzeigen</translation>
    </message>
    <message>
        <source>Show HPF1</source>
        <translation>HPF1 anzeigen</translation>
    </message>
    <message>
        <source>Show HPF2</source>
        <translation>HPF2 anzeigen</translation>
    </message>
    <message>
        <source>Show EQ</source>
        <translation>EQ anzeigen</translation>
    </message>
    <message>
        <source>Show LPF [V2]</source>
        <translation>LPF anzeigen [V2]</translation>
    </message>
    <message>
        <source>Show HPF1 [V2]</source>
        <translation>HPF1 anzeigen [V2]</translation>
    </message>
    <message>
        <source>Show HPF2 [V2]</source>
        <translation>HPF2 anzeigen [V2]</translation>
    </message>
    <message>
        <source>Show EQ [V2]</source>
        <translation>EQ anzeigen [V2]</translation>
    </message>
    <message>
        <source>Colour of the grid lines and scales of the waveform and spectrum views.</source>
        <translation>Farbe der Gitterlinien und Skalen der Wellenform- und Spektrumansicht.</translation>
    </message>
    <message>
        <source>Background colour of the waveform and spectrum views.</source>
        <translation>Hintergrundfarbe der Wellenform- und Spektrumansicht.</translation>
    </message>
    <message>
        <source>Colour of the input waveform.</source>
        <translation>Farbe der Eingangswellenform.</translation>
    </message>
    <message>
        <source>Colour of the peak meter below -10 dB.</source>
        <translation>Farbe der Pegelanzeige unter -10 dB.</translation>
    </message>
    <message>
        <source>Colour of the peak meter from -10 dB to -5 dB.</source>
        <translation>Farbe der Pegelanzeige von -10 dB bis -5 dB.</translation>
    </message>
    <message>
        <source>Colour of the peak meter above -5 dB.</source>
        <translation>Farbe der Pegelanzeige über -5 dB.</translation>
    </message>
    <message>
        <source>Draw the waveform on a logarithmic (meter) scale.</source>
        <translation>Die Wellenform auf einer logarithmischen (Pegel-)Skala zeichnen.</translation>
    </message>
    <message>
        <source>Draw the waveform on a linear scale.</source>
        <translation>Die Wellenform auf einer linearen Skala zeichnen.</translation>
    </message>
    <message>
        <source>Draw the spectrum as a line through every band.</source>
        <translation>Das Spektrum als Linie durch alle Bänder zeichnen.</translation>
    </message>
    <message>
        <source>Draw the spectrum as flat bars, one per band.</source>
        <translation>Das Spektrum als flache Balken zeichnen, einen je Band.</translation>
    </message>
    <message>
        <source>The output device that plays the monitored microphone.</source>
        <translation>Das Ausgabegerät, das das abgehörte Mikrofon wiedergibt.</translation>
    </message>
    <message>
        <source>Play the monitored microphone on the output device.</source>
        <translation>Das abgehörte Mikrofon über das Ausgabegerät wiedergeben.</translation>
    </message>
    <message>
        <source>HPF\LPF spectrum label</source>
        <translation>HPF\LPF-Markierungen im Spektrum</translation>
    </message>
    <message>
        <source>Colour of the low-pass filter marks on the spectrum.</source>
        <translation>Farbe der Tiefpassfilter-Markierungen im Spektrum.</translation>
    </message>
    <message>
        <source>Colour of the first high-pass filter marks on the spectrum.</source>
        <translation>Farbe der Markierungen des ersten Hochpassfilters im Spektrum.</translation>
    </message>
    <message>
        <source>Colour of the second high-pass filter marks on the spectrum.</source>
        <translation>Farbe der Markierungen des zweiten Hochpassfilters im Spektrum.</translation>
    </message>
    <message>
        <source>Colour of the equaliser band marks on the spectrum.</source>
        <translation>Farbe der Equalizer-Bandmarkierungen im Spektrum.</translation>
    </message>
    <message>
        <source>Mark the low-pass filter frequencies on the spectrum.</source>
        <translation>Die Frequenzen des Tiefpassfilters im Spektrum markieren.</translation>
    </message>
    <message>
        <source>Mark the first high-pass filter frequencies on the spectrum.</source>
        <translation>Die Frequenzen des ersten Hochpassfilters im Spektrum markieren.</translation>
    </message>
    <message>
        <source>Mark the second high-pass filter frequencies on the spectrum.</source>
        <translation>Die Frequenzen des zweiten Hochpassfilters im Spektrum markieren.</translation>
    </message>
    <message>
        <source>Mark the equaliser band frequencies on the spectrum.</source>
        <translation>Die Frequenzen der Equalizer-Bänder im Spektrum markieren.</translation>
    </message>
    <message>
        <source>Mark the low-pass filter frequencies of second-generation microphones.</source>
        <translation>Die Tiefpassfilter-Frequenzen von Mikrofonen der zweiten Generation markieren.</translation>
    </message>
    <message>
        <source>Mark the first high-pass filter frequencies of second-generation microphones.</source>
        <translation>Die Frequenzen des ersten Hochpassfilters von Mikrofonen der zweiten Generation markieren.</translation>
    </message>
    <message>
        <source>Mark the second high-pass filter frequencies of second-generation microphones.</source>
        <translation>Die Frequenzen des zweiten Hochpassfilters von Mikrofonen der zweiten Generation markieren.</translation>
    </message>
    <message>
        <source>Mark the equaliser band frequencies of second-generation microphones.</source>
        <translation>Die Equalizer-Bandfrequenzen von Mikrofonen der zweiten Generation markieren.</translation>
    </message>
    <message>
        <source>Start playback</source>
        <translation>Wiedergabe starten</translation>
    </message>
    <message>
        <source>Stop playback</source>
        <translation>Wiedergabe stoppen</translation>
    </message>
    <message>
        <source>Edit device</source>
        <translation>Gerät bearbeiten</translation>
    </message>
    <message>
        <source>Monitoring %1 (%2) on %3</source>
        <translation>Abhören von %1 (%2) über %3</translation>
    </message>
    <message>
        <source>Selected %1 - press Start playback to monitor it</source>
        <translation>%1 ausgewählt – zum Abhören „Wiedergabe starten“ drücken</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>editor open</source>
        <translation>Editor geöffnet</translation>
    </message>
    <message>
        <source>Before starting the utility, you must stop the kmCoreMic service, or remove kmVoxBench version 1.***!</source>
        <translation>Vor dem Start des Programms muss der Dienst kmCoreMic beendet oder kmVoxBench Version 1.*** entfernt werden!</translation>
    </message>
    <message>
        <source>Before starting the utility, close the HidUartExample.exe application!</source>
        <translation>Vor dem Start des Programms muss die Anwendung HidUartExample.exe geschlossen werden!</translation>
    </message>
    <message>
        <source>Profile on plug-in</source>
        <translation>Profil beim Einstecken</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keines</translation>
    </message>
    <message>
        <source>No profile on plug-in</source>
        <translation>Kein Profil beim Einstecken</translation>
    </message>
    <message>
        <source>Profile on plug-in: %1</source>
        <translation>Profil beim Einstecken: %1</translation>
    </message>
    <message>
        <source>Profile on plug-in: %1 (for its model)</source>
        <translation>Profil beim Einstecken: %1 (für sein Modell)</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>Record 10 s</source>
        <translation>10 s aufnehmen</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>Ordner öffnen</translation>
    </message>
    <message>
        <source>Room check</source>
        <translation>Raumprüfung</translation>
    </message>
    <message>
        <source>Record 10 seconds of the monitored microphone into the recordings folder.</source>
        <translation>Nimmt 10 Sekunden des abgehörten Mikrofons in den Aufnahmeordner auf.</translation>
    </message>
    <message>
        <source>Play the last recording through the chosen output; monitoring pauses meanwhile.</source>
        <translation>Spielt die letzte Aufnahme über die gewählte Ausgabe ab; das Abhören pausiert währenddessen.</translation>
    </message>
    <message>
        <source>Open the folder of the recordings.</source>
        <translation>Öffnet den Ordner der Aufnahmen.</translation>
    </message>
    <message>
        <source>Check the room: noise, hum, hiss, level, and what to change on the microphone.</source>
        <translation>Prüft den Raum: Rauschen, Brummen, Zischen, Pegel, und was am Mikrofon zu ändern ist.</translation>
    </message>
    <message>
        <source>Recording %1 of %2 s</source>
        <translation>Aufnahme %1 von %2 s</translation>
    </message>
    <message>
        <source>Wait until the recording or playback has ended</source>
        <translation>Warten, bis die Aufnahme oder Wiedergabe beendet ist</translation>
    </message>
    <message>
        <source>Start monitoring a microphone to record it</source>
        <translation>Zum Aufnehmen zuerst ein Mikrofon abhören</translation>
    </message>
    <message>
        <source>Recorded %1</source>
        <translation>Aufgenommen: %1</translation>
    </message>
    <message>
        <source>The microphone stopped sending sound; nothing was recorded</source>
        <translation>Das Mikrofon liefert keinen Ton mehr; nichts wurde aufgenommen</translation>
    </message>
    <message>
        <source>The recording could not be written: %1</source>
        <translation>Die Aufnahme konnte nicht geschrieben werden: %1</translation>
    </message>
    <message>
        <source>Record a clip first</source>
        <translation>Zuerst eine Aufnahme machen</translation>
    </message>
    <message>
        <source>Playing %1</source>
        <translation>Wiedergabe von %1</translation>
    </message>
    <message>
        <source>Played the last recording</source>
        <translation>Die letzte Aufnahme wurde abgespielt</translation>
    </message>
    <message>
        <source>The recording could not be played: %1</source>
        <translation>Die Aufnahme konnte nicht abgespielt werden: %1</translation>
    </message>
    <message>
        <source>Start monitoring a microphone to check its room</source>
        <translation>Zum Prüfen des Raums zuerst ein Mikrofon abhören</translation>
    </message>
    <message>
        <source>Noise floor</source>
        <translation>Grundrauschen</translation>
    </message>
    <message>
        <source>Mains hum</source>
        <translation>Netzbrummen</translation>
    </message>
    <message>
        <source>Hiss above 5 kHz</source>
        <translation>Zischen über 5 kHz</translation>
    </message>
    <message>
        <source>Speech level</source>
        <translation>Sprachpegel</translation>
    </message>
    <message>
        <source>Clipping</source>
        <translation>Übersteuerung</translation>
    </message>
    <message>
        <source>DC offset</source>
        <translation>Gleichspannungsversatz</translation>
    </message>
    <message>
        <source>dBA</source>
        <translation>dBA</translation>
    </message>
    <message>
        <source>dB above the floor</source>
        <translation>dB über dem Grundrauschen</translation>
    </message>
    <message>
        <source>dB against speech</source>
        <translation>dB gegenüber der Sprache</translation>
    </message>
    <message>
        <source>dBFS</source>
        <translation>dBFS</translation>
    </message>
    <message>
        <source>% of samples</source>
        <translation>% der Abtastwerte</translation>
    </message>
    <message>
        <source>% of full scale</source>
        <translation>% des Vollausschlags</translation>
    </message>
    <message>
        <source>good</source>
        <translation>gut</translation>
    </message>
    <message>
        <source>fair</source>
        <translation>mäßig</translation>
    </message>
    <message>
        <source>poor</source>
        <translation>schlecht</translation>
    </message>
    <message>
        <source>not measured</source>
        <translation>nicht gemessen</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keines</translation>
    </message>
    <message>
        <source>Set the high-pass filter HPF 2 to %1 to take out the %2 Hz hum.</source>
        <translation>Den Hochpass HPF 2 auf %1 stellen, um das %2-Hz-Brummen zu entfernen.</translation>
    </message>
    <message>
        <source>Set the low-pass filter LPF to %1 to cut the hiss above the speech band.</source>
        <translation>Den Tiefpass LPF auf %1 stellen, um das Zischen über dem Sprachband abzuschneiden.</translation>
    </message>
    <message>
        <source>Set the high-pass filter HPF 1 to %1 to take out the DC offset.</source>
        <translation>Den Hochpass HPF 1 auf %1 stellen, um den Gleichspannungsversatz zu entfernen.</translation>
    </message>
    <message>
        <source>Raise the DSP volume by %1 dB (to %2).</source>
        <translation>Die DSP-Lautstärke um %1 dB anheben (auf %2).</translation>
    </message>
    <message>
        <source>Lower the DSP volume by %1 dB (to %2).</source>
        <translation>Die DSP-Lautstärke um %1 dB senken (auf %2).</translation>
    </message>
    <message>
        <source>Listening</source>
        <translation>Zuhören</translation>
    </message>
    <message>
        <source>What to change on the microphone</source>
        <translation>Was am Mikrofon zu ändern ist</translation>
    </message>
    <message>
        <source>Check again</source>
        <translation>Erneut prüfen</translation>
    </message>
    <message>
        <source>Open editor</source>
        <translation>Editor öffnen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Listening to the room: stay quiet ...</source>
        <translation>Der Raum wird angehört: bitte still sein ...</translation>
    </message>
    <message>
        <source>... now speak as you would dictate, until the bar is full.</source>
        <translation>... jetzt wie beim Diktieren sprechen, bis der Balken voll ist.</translation>
    </message>
    <message>
        <source>The microphone stopped sending sound; check it and try again.</source>
        <translation>Das Mikrofon liefert keinen Ton mehr; bitte prüfen und erneut versuchen.</translation>
    </message>
    <message>
        <source>Editor page &quot;%1&quot;</source>
        <translation>Editorseite „%1“</translation>
    </message>
    <message>
        <source>Nothing to change: the room and the level are fine.</source>
        <translation>Nichts zu ändern: Raum und Pegel sind in Ordnung.</translation>
    </message>
    <message>
        <source>The microphone's settings could not be read: %1</source>
        <translation>Die Einstellungen des Mikrofons konnten nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>Checked %1 s; mains hum at %2 Hz.</source>
        <translation>%1 s geprüft; Netzbrummen bei %2 Hz.</translation>
    </message>
    <message>
        <source>Checked %1 s.</source>
        <translation>%1 s geprüft.</translation>
    </message>
    <message>
        <source>Another copy of kmVoxBench2 is running but does not answer: %1</source>
        <translation>Eine andere Instanz von kmVoxBench2 läuft, antwortet aber nicht: %1</translation>
    </message>
    <message>
        <source>kmVoxBench2 cannot check whether another copy is running: %1</source>
        <translation>kmVoxBench2 kann nicht prüfen, ob eine andere Instanz läuft: %1</translation>
    </message>
    <message>
        <source>Keys: %1</source>
        <translation>Tasten: %1</translation>
    </message>
    <message>
        <source>Output volume</source>
        <translation>Ausgabelautstärke</translation>
    </message>
    <message>
        <source>Volume down</source>
        <translation>Leiser</translation>
    </message>
    <message>
        <source>Volume up</source>
        <translation>Lauter</translation>
    </message>
    <message>
        <source>Colors</source>
        <translation>Farben</translation>
    </message>
    <message>
        <source>Red %1, Green %2, Blue %3</source>
        <translation>Rot %1, Grün %2, Blau %3</translation>
    </message>
    <message>
        <source>monitoring</source>
        <translation>wird abgehört</translation>
    </message>
    <message>
        <source>Microphones</source>
        <translation>Mikrofone</translation>
    </message>
    <message>
        <source>Level meter</source>
        <translation>Pegelanzeige</translation>
    </message>
    <message>
        <source>Microphone %1, output %2</source>
        <translation>Mikrofon %1, Ausgabe %2</translation>
    </message>
    <message>
        <source>silent</source>
        <translation>still</translation>
    </message>
    <message>
        <source>Microphone %1</source>
        <translation>Mikrofon %1</translation>
    </message>
    <message>
        <source>Strongest frequency %1 Hz, %2 dB</source>
        <translation>Stärkste Frequenz %1 Hz, %2 dB</translation>
    </message>
    <message>
        <source>Browse: %1</source>
        <translation>Durchsuchen: %1</translation>
    </message>
    <message>
        <source>More commands</source>
        <translation>Weitere Befehle</translation>
    </message>
</context>
</TS>
