<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>VimblyClientMain</name>
    <message>
        <source>MainWindow</source>
        <translation>Nortavia</translation>
    </message>
</context>
</TS>
