<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>ImportView</name>
    <message numerus="yes">
        <source>and %Ln more</source>
        <translation><numerusform>and %Ln more</numerusform><numerusform>and %Ln more</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln files · %1</source>
        <translation><numerusform>%Ln file · %1</numerusform><numerusform>%Ln files · %1</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Import finished with %Ln problems</source>
        <translation><numerusform>Import finished with %Ln problem</numerusform><numerusform>Import finished with %Ln problems</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln imported</source>
        <translation><numerusform>%Ln imported</numerusform><numerusform>%Ln imported</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln already there</source>
        <translation><numerusform>%Ln already there</numerusform><numerusform>%Ln already there</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln not imported</source>
        <translation><numerusform>%Ln not imported</numerusform><numerusform>%Ln not imported</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln files couldn’t be read to the end</source>
        <translation><numerusform>%Ln file couldn’t be read to the end</numerusform><numerusform>%Ln files couldn’t be read to the end</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln files were already imported into this account</source>
        <translation><numerusform>%Ln file was already imported into this account</numerusform><numerusform>%Ln files were already imported into this account</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages already there got their labels or flags from this export.</source>
        <translation><numerusform>%Ln message already there got its labels or flags from this export.</numerusform><numerusform>%Ln messages already there got their labels or flags from this export.</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages had no date: they are filed under January 1970.</source>
        <translation><numerusform>%Ln message had no date: it is filed under January 1970.</numerusform><numerusform>%Ln messages had no date: they are filed under January 1970.</numerusform></translation>
    </message>
</context>
</TS>