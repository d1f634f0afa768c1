<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>AccountPageRules</name>
    <message numerus="yes">
        <source>Every %n hours</source>
        <translation><numerusform>Every hour</numerusform><numerusform>Every %n hours</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Every %n minutes</source>
        <translation><numerusform>Every minute</numerusform><numerusform>Every %n minutes</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages couldn’t be saved after repeated tries and are no longer asked for</source>
        <translation><numerusform>%Ln message couldn’t be saved after repeated tries and is no longer asked for</numerusform><numerusform>%Ln messages couldn’t be saved after repeated tries and are no longer asked for</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages</source>
        <translation><numerusform>%Ln message</numerusform><numerusform>%Ln messages</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln deleted on the server, kept here</source>
        <translation><numerusform>%Ln deleted on the server, kept here</numerusform><numerusform>%Ln deleted on the server, kept here</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages saved</source>
        <translation><numerusform>%Ln message saved</numerusform><numerusform>%Ln messages saved</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln mail files · %1</source>
        <translation><numerusform>%Ln mail file · %1</numerusform><numerusform>%Ln mail files · %1</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln files are still there.</source>
        <translation><numerusform>%Ln file is still there.</numerusform><numerusform>%Ln files are still there.</numerusform></translation>
    </message>
</context>
</TS>