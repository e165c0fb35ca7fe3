// Every text of the program's sources that goes through the translator (each
// tr( call and each .ui text, as lupdate finds them) exists in all ten
// languages, except the few listed below, each with the reason it stays as
// it stands. A new text without its translations fails here.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

const char *const kCodes[] = {"en", "es", "id", "ja", "pl", "pt", "ru", "tw", "vi", "zh"};

// The folders of the program (not tests, benchmarks or fuzz targets).
const char *const kFolders[] = {"annotation", "app",     "connection", "dialogs", "encoder", "kits",
                                "mainwindow", "mirror",  "platform",   "preview", "update",  "widgets"};

struct Kept {
    const char *context; // nullptr: any context
    const char *source;
    const char *reason;
};

// Texts that have no translation on purpose.
const Kept kKept[] = {
    {nullptr, "Form",
     "the design title of a form; its widget is shown inside another window (or, for the older "
     "remote-desktop bars, no translation exists and the title reads \"Form\")"},
    {"PassWorddialog", "TextLabel", "no translation exists: the label shows \"TextLabel\" until it is set"},
    {"VimblyDeviceItemWidget", "0.0.0.0", "the design text of the address label, replaced at construction"},
};

// A form's style sheet is not text a user reads (lupdate takes it as one).
bool isStyleSheet(const QString &source)
{
    static const QRegularExpression rule(QStringLiteral("^\\s*[\\w#.:{}\\s-]*[{]|^\\s*[a-z-]+\\s*:[^;]*;"));
    return rule.match(source).hasMatch();
}

const Kept *keptFor(const QString &context, const QString &source)
{
    for (const Kept &k : kKept)
        if ((!k.context || context == QLatin1String(k.context)) && source == QLatin1String(k.source))
            return &k;
    return nullptr;
}

struct Message {
    QString context, source, where;
};

// The messages in a .ts file written by lupdate.
QList<Message> readTs(const QString &path)
{
    QList<Message> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    QXmlStreamReader xml(&f);
    QString context;
    Message m;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QStringRef name = xml.name();
        if (name == QLatin1String("context")) {
            context.clear();
        } else if (name == QLatin1String("name") && context.isEmpty()) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            m = Message{context, QString(), QString()};
        } else if (name == QLatin1String("location") && m.where.isEmpty()) {
            m.where = xml.attributes().value(QLatin1String("filename")).toString() + QLatin1Char(':')
                      + xml.attributes().value(QLatin1String("line")).toString();
        } else if (name == QLatin1String("source")) {
            m.source = xml.readElementText();
            out << m;
        }
    }
    return out;
}

} // namespace

class TestTranslations : public QObject {
    Q_OBJECT
    QList<Message> m_messages;
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString ts = m_dir.filePath(QStringLiteral("sources.ts"));
        QStringList args{QStringLiteral("-silent"), QStringLiteral("-no-obsolete"), QStringLiteral("-locations"),
                         QStringLiteral("absolute"), QStringLiteral("-extensions"), QStringLiteral("cpp,h,ui")};
        for (const char *folder : kFolders)
            args << QStringLiteral(NV_SOURCE_DIR "/") + QLatin1String(folder);
        args << QStringLiteral("-ts") << ts;
        QProcess lupdate;
        lupdate.setProcessChannelMode(QProcess::MergedChannels);
        lupdate.start(QStringLiteral(NV_LUPDATE), args);
        QVERIFY(lupdate.waitForFinished(-1));
        QVERIFY2(lupdate.exitCode() == 0, lupdate.readAll().constData());
        m_messages = readTs(ts);
        // The scan found the program's texts at all.
        QVERIFY2(m_messages.size() > 150, qPrintable(QString::number(m_messages.size())));
    }

    void everyTextInEveryLanguage_data()
    {
        QTest::addColumn<QString>("code");
        for (const char *code : kCodes)
            QTest::newRow(code) << QString::fromLatin1(code);
    }
    void everyTextInEveryLanguage()
    {
        QFETCH(QString, code);
        QTranslator t;
        QVERIFY(t.load(QStringLiteral(":/lang/%1.qm").arg(code)));
        QStringList missing;
        for (const Message &m : m_messages) {
            if (isStyleSheet(m.source) || keptFor(m.context, m.source))
                continue;
            if (t.translate(m.context.toUtf8().constData(), m.source.toUtf8().constData()).isEmpty())
                missing << QStringLiteral("%1 \"%2\" (%3)").arg(m.context, m.source, m.where);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }

    // Each text kept as it stands is still in the sources: a stale entry
    // would let a new text of the same words through unnoticed.
    void keptTextsStillExist()
    {
        for (const Kept &k : kKept) {
            bool found = false;
            for (const Message &m : m_messages)
                found = found || ((!k.context || m.context == QLatin1String(k.context)) && m.source == QLatin1String(k.source));
            QVERIFY2(found, k.source);
        }
    }

    // The style-sheet rule skips only style sheets.
    void styleSheetRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sheet");
        QTest::newRow("property") << "background-color: rgba(45, 45, 45, 230);" << true;
        QTest::newRow("rule") << "QPushButton{border-image: url(:/res/x.png);}" << true;
        QTest::newRow("named rule") << "QDialog #Tool{\nbackground:#2f2f2f;\n}" << true;
        QTest::newRow("sentence with a colon") << "Ver:%1" << false;
        QTest::newRow("tip with colon and count") << "Network error! Reconnecting: %1 (Total : %2)" << false;
        QTest::newRow("plain word") << "Cancel" << false;
    }
    void styleSheetRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, sheet);
        QCOMPARE(isStyleSheet(text), sheet);
    }
};

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
