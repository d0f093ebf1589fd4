<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en_US">
<!-- German texts of the editor. The sources are the English texts of the editor's string table (kmEditorStrings) and its texts without an id; language id 1031. -->
<context>
    <name>DspTuner1</name>
    <message>
        <source>Profile
Profile list</source>
        <translation>Profil
Profilliste</translation>
    </message>
    <message>
        <source>Save profile
Save</source>
        <translation>Profil speichern
Speichern</translation>
    </message>
    <message>
        <source>Save profile as
Save as</source>
        <translation>Profil speichern unter
Speichern unter</translation>
    </message>
    <message>
        <source>Rename profile
Rename</source>
        <translation>Profil umbenennen
Umbenennen</translation>
    </message>
    <message>
        <source>Remove profile
Remove</source>
        <translation>Profil entfernen
Entfernen</translation>
    </message>
    <message>
        <source>Apply profile
Apply</source>
        <translation>Profil anwenden
Anwenden</translation>
    </message>
    <message>
        <source>Reset device
Reset</source>
        <translation>Gerät zurücksetzen
Zurücksetzen</translation>
    </message>
    <message>
        <source> DSP Volume\ALC </source>
        <translation> DSP-Lautstärke\ALC </translation>
    </message>
    <message>
        <source> LPF\HPF 1\HPF 2 </source>
        <translation> LPF\HPF 1\HPF 2 </translation>
    </message>
    <message>
        <source> Equalizer</source>
        <translation> Equalizer</translation>
    </message>
    <message>
        <source> Beam\Zoom\Direction volume </source>
        <translation> Richtwirkung\Zoom\Richtungslautstärke </translation>
    </message>
    <message>
        <source> Output analog volume </source>
        <translation> Analoge Ausgangslautstärke </translation>
    </message>
    <message>
        <source> Power Out Loop </source>
        <translation> Power-Out-Schleife </translation>
    </message>
    <message>
        <source>Select Profile</source>
        <translation>Profil wählen</translation>
    </message>
    <message>
        <source>Apply selected profile</source>
        <translation>Ausgewähltes Profil anwenden</translation>
    </message>
    <message>
        <source>Apply profile status:</source>
        <translation>Status der Profilanwendung:</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Profile name:</source>
        <translation>Profilname:</translation>
    </message>
    <message>
        <source>Reset hardware settings to default ?</source>
        <translation>Die Geräteeinstellungen auf die Werkseinstellungen zurücksetzen?</translation>
    </message>
    <message>
        <source>Wait for reset and restart device ...</source>
        <translation>Warten auf das Zurücksetzen und den Neustart des Geräts ...</translation>
    </message>
    <message>
        <source>Apply data selected profile ?</source>
        <translation>Die Daten des ausgewählten Profils anwenden?</translation>
    </message>
    <message>
        <source>Device %s was removed</source>
        <translation>Das Gerät %s wurde entfernt</translation>
    </message>
    <message>
        <source>ALC</source>
        <translation>ALC</translation>
    </message>
    <message>
        <source>ALC Limiter</source>
        <translation>ALC-Begrenzer</translation>
    </message>
    <message>
        <source>ALC Mode</source>
        <translation>ALC-Modus</translation>
    </message>
    <message>
        <source>ALC Recovery</source>
        <translation>ALC-Erholung</translation>
    </message>
    <message>
        <source>ALC Recovery Waiting</source>
        <translation>ALC-Erholung: Wartezeit</translation>
    </message>
    <message>
        <source>ALC Recovery Speed</source>
        <translation>ALC-Erholung: Geschwindigkeit</translation>
    </message>
    <message>
        <source>ALC Recovery Gain</source>
        <translation>ALC-Erholung: Verstärkung</translation>
    </message>
    <message>
        <source>ALC Volume Current</source>
        <translation>ALC-Lautstärke aktuell</translation>
    </message>
    <message>
        <source>ALC Volume Reference</source>
        <translation>ALC-Lautstärke Referenz</translation>
    </message>
    <message>
        <source>Click Cancel to cancel the operation</source>
        <translation>Zum Abbrechen des Vorgangs auf „Abbrechen“ klicken</translation>
    </message>
    <message>
        <source>DSP Volume</source>
        <translation>DSP-Lautstärke</translation>
    </message>
    <message>
        <source>Device not found</source>
        <translation>Gerät nicht gefunden</translation>
    </message>
    <message>
        <source>Direction beam</source>
        <translation>Richtcharakteristik</translation>
    </message>
    <message>
        <source>Direction volume</source>
        <translation>Richtungslautstärke</translation>
    </message>
    <message>
        <source>Direction zoom</source>
        <translation>Richtungszoom</translation>
    </message>
    <message>
        <source>LPF (Low Pass filter)</source>
        <translation>LPF (Tiefpassfilter)</translation>
    </message>
    <message>
        <source>HPF 1 (High Pass filter)</source>
        <translation>HPF 1 (Hochpassfilter)</translation>
    </message>
    <message>
        <source>HPF 2 (High Pass filter)</source>
        <translation>HPF 2 (Hochpassfilter)</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Stumm</translation>
    </message>
    <message>
        <source>Normal, 0 dB</source>
        <translation>Normal, 0 dB</translation>
    </message>
    <message>
        <source>Normal, 0dB</source>
        <translation>Normal, 0 dB</translation>
    </message>
    <message>
        <source>On/Off</source>
        <translation>Ein/Aus</translation>
    </message>
    <message>
        <source>Output volume</source>
        <translation>Ausgangslautstärke</translation>
    </message>
    <message>
        <source>Parametric equalizer</source>
        <translation>Parametrischer Equalizer</translation>
    </message>
    <message>
        <source>Power out loop</source>
        <translation>Power-Out-Schleife</translation>
    </message>
    <message>
        <source>Profile:</source>
        <translation>Profil:</translation>
    </message>
    <message>
        <source>Remove profile: %1</source>
        <translation>Profil entfernen: %1</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>The microphone %1 is in use by another program; its settings cannot be read or changed until the editor is started again.</source>
        <translation>Das Mikrofon %1 wird von einem anderen Programm verwendet; seine Einstellungen können erst nach einem Neustart des Editors gelesen oder geändert werden.</translation>
    </message>
    <message>
        <source>Band, Hz</source>
        <translation>Band, Hz</translation>
    </message>
    <message>
        <source>Band, On/Off</source>
        <translation>Band, Ein/Aus</translation>
    </message>
    <message>
        <source>Notch, On/Off</source>
        <translation>Kerbfilter, Ein/Aus</translation>
    </message>
    <message>
        <source>Width. 100 Hz</source>
        <translation>Breite, 100 Hz</translation>
    </message>
    <message>
        <source>Width, 200 Hz</source>
        <translation>Breite, 200 Hz</translation>
    </message>
    <message>
        <source>Width, 300 Hz</source>
        <translation>Breite, 300 Hz</translation>
    </message>
    <message>
        <source>Apply profile DSP volume ...</source>
        <translation>Profil anwenden: DSP-Lautstärke ...</translation>
    </message>
    <message>
        <source>Apply profile DSP volume sucessfully!</source>
        <translation>Profil anwenden: DSP-Lautstärke erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile DSP volume error!</source>
        <translation>Profil anwenden: DSP-Lautstärke fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile DSP volume try %d ...</source>
        <translation>Profil anwenden: DSP-Lautstärke, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile ALC Recovery ...</source>
        <translation>Profil anwenden: ALC-Erholung ...</translation>
    </message>
    <message>
        <source>Apply profile ALC Recovery sucessfully!</source>
        <translation>Profil anwenden: ALC-Erholung erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile ALC Recovery error!</source>
        <translation>Profil anwenden: ALC-Erholung fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile ALC Recovery try %d ...</source>
        <translation>Profil anwenden: ALC-Erholung, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile ALC Mode ...</source>
        <translation>Profil anwenden: ALC-Modus ...</translation>
    </message>
    <message>
        <source>Apply profile ALC Mode sucessfully!</source>
        <translation>Profil anwenden: ALC-Modus erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile ALC Mode error!</source>
        <translation>Profil anwenden: ALC-Modus fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile ALC Mode try %d ...</source>
        <translation>Profil anwenden: ALC-Modus, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile ALC Refernce value ...</source>
        <translation>Profil anwenden: ALC-Referenzwert ...</translation>
    </message>
    <message>
        <source>Apply profile ALC Refernce value sucessfully!</source>
        <translation>Profil anwenden: ALC-Referenzwert erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile ALC Refernce value error!</source>
        <translation>Profil anwenden: ALC-Referenzwert fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile ALC Refernce value try %d ...</source>
        <translation>Profil anwenden: ALC-Referenzwert, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile HPF 2 filter ...</source>
        <translation>Profil anwenden: HPF-2-Filter ...</translation>
    </message>
    <message>
        <source>Apply profile HPF 2 filter sucessfully!</source>
        <translation>Profil anwenden: HPF-2-Filter erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile HPF 2 filter error!</source>
        <translation>Profil anwenden: HPF-2-Filter fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile HPF 2 filter try %d ...</source>
        <translation>Profil anwenden: HPF-2-Filter, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile LPF filter ...</source>
        <translation>Profil anwenden: LPF-Filter ...</translation>
    </message>
    <message>
        <source>Apply profile LPF filter sucessfully!</source>
        <translation>Profil anwenden: LPF-Filter erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile LPF filter error!</source>
        <translation>Profil anwenden: LPF-Filter fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile LPF filter try %d ...</source>
        <translation>Profil anwenden: LPF-Filter, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Notch filter ...</source>
        <translation>Profil anwenden: EQ-Kerbfilter ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Notch filter sucessfully!</source>
        <translation>Profil anwenden: EQ-Kerbfilter erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile EQ Notch filter error!</source>
        <translation>Profil anwenden: EQ-Kerbfilter fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile EQ Notch filter try %d ...</source>
        <translation>Profil anwenden: EQ-Kerbfilter, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Band 1 gain ...</source>
        <translation>Profil anwenden: EQ-Verstärkung Band 1 ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Band 1 gain sucessfully!</source>
        <translation>Profil anwenden: EQ-Verstärkung Band 1 erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile EQ Band 1 gain error!</source>
        <translation>Profil anwenden: EQ-Verstärkung Band 1 fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile EQ Band 1 gain try %d ...</source>
        <translation>Profil anwenden: EQ-Verstärkung Band 1, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Band 2 gain ...</source>
        <translation>Profil anwenden: EQ-Verstärkung Band 2 ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Band 2 gain sucessfully!</source>
        <translation>Profil anwenden: EQ-Verstärkung Band 2 erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile EQ Band 2 gain error!</source>
        <translation>Profil anwenden: EQ-Verstärkung Band 2 fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile EQ Band 2 gain try %d ...</source>
        <translation>Profil anwenden: EQ-Verstärkung Band 2, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Band 3 gain ...</source>
        <translation>Profil anwenden: EQ-Verstärkung Band 3 ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Band 3 gain sucessfully!</source>
        <translation>Profil anwenden: EQ-Verstärkung Band 3 erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile EQ Band 3 gain error!</source>
        <translation>Profil anwenden: EQ-Verstärkung Band 3 fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile EQ Band 3 gain try %d ...</source>
        <translation>Profil anwenden: EQ-Verstärkung Band 3, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Band 4 gain ...</source>
        <translation>Profil anwenden: EQ-Verstärkung Band 4 ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Band 4 gain sucessfully!</source>
        <translation>Profil anwenden: EQ-Verstärkung Band 4 erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile EQ Band 4 gain error!</source>
        <translation>Profil anwenden: EQ-Verstärkung Band 4 fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile EQ Band 4 gain try %d ...</source>
        <translation>Profil anwenden: EQ-Verstärkung Band 4, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Band 5 gain ...</source>
        <translation>Profil anwenden: EQ-Verstärkung Band 5 ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Band 5 gain sucessfully!</source>
        <translation>Profil anwenden: EQ-Verstärkung Band 5 erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile EQ Band 5 gain error!</source>
        <translation>Profil anwenden: EQ-Verstärkung Band 5 fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile EQ Band 5 gain try %d ...</source>
        <translation>Profil anwenden: EQ-Verstärkung Band 5, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile EQ power ...</source>
        <translation>Profil anwenden: EQ-Aktivierung ...</translation>
    </message>
    <message>
        <source>Apply profile EQ power sucessfully!</source>
        <translation>Profil anwenden: EQ-Aktivierung erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile EQ power error!</source>
        <translation>Profil anwenden: EQ-Aktivierung fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile EQ power try %d ...</source>
        <translation>Profil anwenden: EQ-Aktivierung, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Band width mode 1 ...</source>
        <translation>Profil anwenden: EQ-Bandbreitenmodus 1 ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Band width mode 1 sucessfully!</source>
        <translation>Profil anwenden: EQ-Bandbreitenmodus 1 erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile EQ Band width mode 1 error!</source>
        <translation>Profil anwenden: EQ-Bandbreitenmodus 1 fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile EQ Band width mode 1 try %d ...</source>
        <translation>Profil anwenden: EQ-Bandbreitenmodus 1, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Band width mode 2 ...</source>
        <translation>Profil anwenden: EQ-Bandbreitenmodus 2 ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Band width mode 2 sucessfully!</source>
        <translation>Profil anwenden: EQ-Bandbreitenmodus 2 erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile EQ Band width mode 2 error!</source>
        <translation>Profil anwenden: EQ-Bandbreitenmodus 2 fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile EQ Band width mode 2 try %d ...</source>
        <translation>Profil anwenden: EQ-Bandbreitenmodus 2, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Band width mode 3 ...</source>
        <translation>Profil anwenden: EQ-Bandbreitenmodus 3 ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Band width mode 3 sucessfully!</source>
        <translation>Profil anwenden: EQ-Bandbreitenmodus 3 erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile EQ Band width mode 3 error!</source>
        <translation>Profil anwenden: EQ-Bandbreitenmodus 3 fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile EQ Band width mode 3 try %d ...</source>
        <translation>Profil anwenden: EQ-Bandbreitenmodus 3, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Band width mode 4 ...</source>
        <translation>Profil anwenden: EQ-Bandbreitenmodus 4 ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Band width mode 4 sucessfully!</source>
        <translation>Profil anwenden: EQ-Bandbreitenmodus 4 erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile EQ Band width mode 4 error!</source>
        <translation>Profil anwenden: EQ-Bandbreitenmodus 4 fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile EQ Band width mode 4 try %d ...</source>
        <translation>Profil anwenden: EQ-Bandbreitenmodus 4, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Band width mode 5 ...</source>
        <translation>Profil anwenden: EQ-Bandbreitenmodus 5 ...</translation>
    </message>
    <message>
        <source>Apply profile EQ Band width mode 5 sucessfully!</source>
        <translation>Profil anwenden: EQ-Bandbreitenmodus 5 erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile EQ Band width mode 5 error!</source>
        <translation>Profil anwenden: EQ-Bandbreitenmodus 5 fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile EQ Band width mode 5 try %d ...</source>
        <translation>Profil anwenden: EQ-Bandbreitenmodus 5, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile Direction volume ...</source>
        <translation>Profil anwenden: Richtungslautstärke ...</translation>
    </message>
    <message>
        <source>Apply profile Direction volume sucessfully!</source>
        <translation>Profil anwenden: Richtungslautstärke erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile Direction volume error!</source>
        <translation>Profil anwenden: Richtungslautstärke fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile Direction volume try %d ...</source>
        <translation>Profil anwenden: Richtungslautstärke, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile Direction beam ...</source>
        <translation>Profil anwenden: Richtcharakteristik ...</translation>
    </message>
    <message>
        <source>Apply profile Direction beam sucessfully!</source>
        <translation>Profil anwenden: Richtcharakteristik erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile Direction beam error!</source>
        <translation>Profil anwenden: Richtcharakteristik fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile Direction beam try %d ...</source>
        <translation>Profil anwenden: Richtcharakteristik, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile Direction zoom ...</source>
        <translation>Profil anwenden: Richtungszoom ...</translation>
    </message>
    <message>
        <source>Apply profile Direction zoom sucessfully!</source>
        <translation>Profil anwenden: Richtungszoom erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile Direction zoom error!</source>
        <translation>Profil anwenden: Richtungszoom fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile Direction zoom try %d ...</source>
        <translation>Profil anwenden: Richtungszoom, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile analog output volume ...</source>
        <translation>Profil anwenden: Lautstärke des Analogausgangs ...</translation>
    </message>
    <message>
        <source>Apply profile analog output volume sucessfully!</source>
        <translation>Profil anwenden: Lautstärke des Analogausgangs erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile analog output volume error!</source>
        <translation>Profil anwenden: Lautstärke des Analogausgangs fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile analog output volume try %d ...</source>
        <translation>Profil anwenden: Lautstärke des Analogausgangs, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile Power Out Loop and mode ...</source>
        <translation>Profil anwenden: Power-Out-Schleife und Modus ...</translation>
    </message>
    <message>
        <source>Apply profile Power Out Loop and mode sucessfully!</source>
        <translation>Profil anwenden: Power-Out-Schleife und Modus erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile Power Out Loop and mode error!</source>
        <translation>Profil anwenden: Power-Out-Schleife und Modus fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile Power Out Loop and mode try %d ...</source>
        <translation>Profil anwenden: Power-Out-Schleife und Modus, Versuch %d ...</translation>
    </message>
    <message>
        <source>Apply profile HPF 1 filter value ...</source>
        <translation>Profil anwenden: Wert des HPF-1-Filters ...</translation>
    </message>
    <message>
        <source>Apply profile HPF 1 filter sucessfully!</source>
        <translation>Profil anwenden: HPF-1-Filter erfolgreich!</translation>
    </message>
    <message>
        <source>Apply profile HPF 1 filter error!</source>
        <translation>Profil anwenden: HPF-1-Filter fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Apply profile HPF 1 filter value try %d ...</source>
        <translation>Profil anwenden: Wert des HPF-1-Filters, Versuch %d ...</translation>
    </message>
    <message>
        <source>The profile could not be saved.</source>
        <translation>Das Profil konnte nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>The profile could not be saved under the new name.</source>
        <translation>Das Profil konnte nicht unter dem neuen Namen gespeichert werden.</translation>
    </message>
    <message>
        <source>The profile could not be renamed.</source>
        <translation>Das Profil konnte nicht umbenannt werden.</translation>
    </message>
    <message>
        <source>The profile could not be removed.</source>
        <translation>Das Profil konnte nicht entfernt werden.</translation>
    </message>
    <message>
        <source>This microphone has no profile folder: its name cannot name a folder.</source>
        <translation>Dieses Mikrofon hat keinen Profilordner: sein Name kann keinen Ordner benennen.</translation>
    </message>
    <message>
        <source>Beam pattern</source>
        <translation>Richtcharakteristik</translation>
    </message>
    <message>
        <source>Band %1, %2 Hz</source>
        <translation>Band %1, %2 Hz</translation>
    </message>
    <message>
        <source>Band off</source>
        <translation>Band aus</translation>
    </message>
    <message>
        <source>Band on</source>
        <translation>Band ein</translation>
    </message>
    <message>
        <source>Band %1, gain</source>
        <translation>Band %1, Verstärkung</translation>
    </message>
    <message>
        <source>Band %1, frequency</source>
        <translation>Band %1, Frequenz</translation>
    </message>
    <message>
        <source>Band %1, on</source>
        <translation>Band %1, ein</translation>
    </message>
    <message>
        <source>Band %1, notch</source>
        <translation>Band %1, Kerbfilter</translation>
    </message>
    <message>
        <source>Band %1, width %2 Hz</source>
        <translation>Band %1, Breite %2 Hz</translation>
    </message>
    <message>
        <source>More commands</source>
        <translation>Weitere Befehle</translation>
    </message>
</context>
</TS>
