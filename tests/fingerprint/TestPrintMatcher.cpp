// SPDX-License-Identifier: LGPL-2.1-or-later
// The helper's decisions against libfprint's own identify over the same gallery: held-out
// touches of the four fixture fingers, rotated and shifted, among prints of random
// minutiae. The helper names an employee only where libfprint names the same one.
#include "MatcherComparison.h"

#include <QTest>

using namespace ulmaro::test;

class TestPrintMatcher : public QObject
{
    Q_OBJECT

    MatcherComparison m_comparison;

private Q_SLOTS:
    void initTestCase()
    {
        std::string why;
        QVERIFY2(m_comparison.prepare(100, ULMARO_FPRINT_HELPER, &why), why.c_str());
    }

    void theHelperDecidesAsLibfprintDoes_data()
    {
        QTest::addColumn<QString>("finger");
        QTest::addColumn<int>("touch");
        for (const char* finger : fixtureFingers)
            for (int touch = 5; touch < 8; ++touch)
                QTest::newRow((QByteArray(finger) + ' ' + QByteArray::number(touch)).constData())
                    << QString::fromLatin1(finger) << touch;
    }
    void theHelperDecidesAsLibfprintDoes()
    {
        QFETCH(QString, finger);
        QFETCH(int, touch);
        const QByteArray latin = finger.toLatin1();
        const QByteArray image = VirtualFinger::image(touchOf(latin.constData(), touch));
        const auto libfprint = m_comparison.libfprintIdentifies(image);
        const auto helper = m_comparison.helperIdentifies(image);
        QCOMPARE(QString::fromStdString(helper.employee),
                 QString::fromStdString(libfprint.employee));
        // A score no print reaches names no one.
        QCOMPARE(m_comparison.helperIdentifies(image, 100000).employee, std::string());
    }
};

QTEST_GUILESS_MAIN(TestPrintMatcher)
#include "TestPrintMatcher.moc"
