<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DialogInstallDriver</name>
    <message>
        <source>Dialog</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>Vimbly</source>
        <translation>Nortavia</translation>
    </message>
    <message>
        <source>install_driver</source>
        <translation>首次运行 Nortavia 需要安装驱动程序，否则无法使用虚拟扩展屏幕。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>安装</translation>
    </message>
</context>
</TS>
