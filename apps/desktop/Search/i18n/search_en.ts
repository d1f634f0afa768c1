<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>SearchTexts</name>
    <message numerus="yes">
        <source>More than %Ln results</source>
        <translation><numerusform>More than %Ln result</numerusform><numerusform>More than %Ln results</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln results</source>
        <translation><numerusform>%Ln result</numerusform><numerusform>%Ln results</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln selected</source>
        <translation><numerusform>%Ln selected</numerusform><numerusform>%Ln selected</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages selected</source>
        <translation><numerusform>%Ln message selected</numerusform><numerusform>%Ln messages selected</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Preparing search by attachment type: %Ln messages to go</source>
        <translation><numerusform>Preparing search by attachment type: %Ln message to go</numerusform><numerusform>Preparing search by attachment type: %Ln messages to go</numerusform></translation>
    </message>
</context>
</TS>
