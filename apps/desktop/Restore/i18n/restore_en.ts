<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>ProgressCard</name>
    <message numerus="yes">
        <source>%Ln still to add</source>
        <translation><numerusform>%Ln still to add</numerusform><numerusform>%Ln still to add</numerusform></translation>
    </message>
</context>
<context>
    <name>RestoreTexts</name>
    <message numerus="yes">
        <source>%Ln messages weren’t restored</source>
        <extracomment>The title of a finished restore in which the server refused some messages</extracomment>
        <translation><numerusform>%Ln message wasn’t restored</numerusform><numerusform>%Ln messages weren’t restored</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Restore finished with %Ln problems</source>
        <translation><numerusform>Restore finished with %Ln problem</numerusform><numerusform>Restore finished with %Ln problems</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%1 (%Ln deleted on the server)</source>
        <extracomment>A folder in the restore menu, with how many of its messages are gone from the server</extracomment>
        <translation><numerusform>%1 (%Ln deleted on the server)</numerusform><numerusform>%1 (%Ln deleted on the server)</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln added</source>
        <translation><numerusform>%Ln added</numerusform><numerusform>%Ln added</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln labelled</source>
        <translation><numerusform>%Ln labelled</numerusform><numerusform>%Ln labelled</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln already there</source>
        <translation><numerusform>%Ln already there</numerusform><numerusform>%Ln already there</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln failed</source>
        <translation><numerusform>%Ln failed</numerusform><numerusform>%Ln failed</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>and %Ln more</source>
        <translation><numerusform>and %Ln more</numerusform><numerusform>and %Ln more</numerusform></translation>
    </message>
</context>
<context>
    <name>RestoreView</name>
    <message numerus="yes">
        <source>%Ln messages chosen in Search</source>
        <translation><numerusform>%Ln message chosen in Search</numerusform><numerusform>%Ln messages chosen in Search</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln will be added</source>
        <translation><numerusform>%Ln will be added</numerusform><numerusform>%Ln will be added</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln already in the folder</source>
        <translation><numerusform>%Ln already in the folder</numerusform><numerusform>%Ln already in the folder</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln still on the server (skipped)</source>
        <translation><numerusform>%Ln still on the server (skipped)</numerusform><numerusform>%Ln still on the server (skipped)</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln handled</source>
        <translation><numerusform>%Ln handled</numerusform><numerusform>%Ln handled</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln added</source>
        <translation><numerusform>%Ln added</numerusform><numerusform>%Ln added</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln already there</source>
        <translation><numerusform>%Ln already there</numerusform><numerusform>%Ln already there</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln couldn’t be added</source>
        <translation><numerusform>%Ln couldn’t be added</numerusform><numerusform>%Ln couldn’t be added</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln were refused at first; Tolm checked again and they are in the folder.</source>
        <translation><numerusform>%Ln was refused at first; Tolm checked again and it is in the folder.</numerusform><numerusform>%Ln were refused at first; Tolm checked again and they are in the folder.</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Restore %Ln Messages</source>
        <translation><numerusform>Restore %Ln Message</numerusform><numerusform>Restore %Ln Messages</numerusform></translation>
    </message>
</context>
<context>
    <name>tolm::CountText</name>
    <message numerus="yes">
        <source>%Ln bytes</source>
        <translation><numerusform>%Ln byte</numerusform><numerusform>%Ln bytes</numerusform></translation>
    </message>
</context>
</TS>