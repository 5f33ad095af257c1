#include "store/TextFolding.h"

#include <QTest>

class TestTextFolding : public QObject
{
    Q_OBJECT

private slots:
    void fold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("ascii") << "Café MENU"
                               << "cafe menu";
        QTest::newRow("spaces kept") << "  a  b "
                                     << "  a  b ";
        QTest::newRow("precomposed and combining agree") << QString::fromUtf8("e\u0301t\u00e9") << "ete";
        QTest::newRow("ligature from OCR") << QString::fromUtf8("\ufb01le") << "file";
        QTest::newRow("dotted capital I") << QString::fromUtf8("\u0130stanbul") << "istanbul";
        QTest::newRow("german") << QString::fromUtf8("GR\u00d6SSE") << "grosse";
        QTest::newRow("greek final sigma folds")
            << QString::fromUtf8("\u039f\u03a3") << QString::fromUtf8("\u03bf\u03c3");
        QTest::newRow("emoji kept whole") << QString::fromUtf8("A\U0001F600b") << QString::fromUtf8("a\U0001F600b");
        QTest::newRow("control characters dropped") << QString::fromUtf8("a\tb\x1f"
                                                                         "c")
                                                    << "abc";
        QTest::newRow("noncharacters read as U+FFFD")
            << QString::fromUtf8("a\uffff\ufffe") << QString::fromUtf8("a\ufffd\ufffd");
        QTest::newRow("lone surrogate reads as U+FFFD")
            << (QStringLiteral("X") + QChar(char16_t(0xd83d))) << QString::fromUtf8("x\ufffd");
        QTest::newRow("only a mark") << QString::fromUtf8("\u0301") << "";
        QTest::newRow("sql and fts syntax untouched") << "\"A\" AND b* NEAR( %_\\"
                                                      << "\"a\" and b* near( %_\\";
    }
    void fold()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(glintmere::foldText(text), folded);
    }

    void codePoints()
    {
        QCOMPARE(glintmere::codePointCount(QString()), 0);
        QCOMPARE(glintmere::codePointCount(QStringLiteral("abc")), 3);
        QCOMPARE(glintmere::codePointCount(QString::fromUtf8("\U0001F600\U0001F600")), 2);
    }
};

QTEST_GUILESS_MAIN(TestTextFolding)
#include "tst_textfolding.moc"
