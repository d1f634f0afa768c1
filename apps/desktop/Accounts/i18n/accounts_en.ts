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
<context>
    <name>DeletionRules</name>
    <message numerus="yes">
        <source>%Ln mail files · %1</source>
        <translation><numerusform>%Ln mail file · %1</numerusform><numerusform>%Ln mail files · %1</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages · %1</source>
        <translation><numerusform>%Ln message · %1</numerusform><numerusform>%Ln messages · %1</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln mail files</source>
        <translation><numerusform>%Ln mail file</numerusform><numerusform>%Ln mail files</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages will be deleted from this computer and from your destinations. This can’t be undone.</source>
        <translation><numerusform>%Ln message will be deleted from this computer and from your destinations. This can’t be undone.</numerusform><numerusform>%Ln messages will be deleted from this computer and from your destinations. This can’t be undone.</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages will be deleted from this computer. This can’t be undone.</source>
        <translation><numerusform>%Ln message will be deleted from this computer. This can’t be undone.</numerusform><numerusform>%Ln messages will be deleted from this computer. This can’t be undone.</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln messages</source>
        <translation><numerusform>%Ln message</numerusform><numerusform>%Ln messages</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln files</source>
        <translation><numerusform>%Ln file</numerusform><numerusform>%Ln files</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%1: %Ln mail files deleted</source>
        <translation><numerusform>%1: %Ln mail file deleted</numerusform><numerusform>%1: %Ln mail files deleted</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%1: it refused to delete; %Ln mail files stay there</source>
        <translation><numerusform>%1: it refused to delete; %Ln mail file stays there</numerusform><numerusform>%1: it refused to delete; %Ln mail files stay there</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%1: %Ln mail files left</source>
        <translation><numerusform>%1: %Ln mail file left</numerusform><numerusform>%1: %Ln mail files left</numerusform></translation>
    </message>
</context>
</TS>
