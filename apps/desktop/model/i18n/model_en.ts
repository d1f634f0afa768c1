<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>tolm::AppModel</name>
    <message numerus="yes">
        <source>Tolm found %Ln difference(s) between what it recorded and the saved mail of “%1”. Export the logs and contact Tolm support.</source>
        <translation>
            <numerusform>Tolm found %Ln difference between what it recorded and the saved mail of “%1”. Export the logs and contact Tolm support.</numerusform>
            <numerusform>Tolm found %Ln differences between what it recorded and the saved mail of “%1”. Export the logs and contact Tolm support.</numerusform>
        </translation>
    </message>
</context>
</TS>
