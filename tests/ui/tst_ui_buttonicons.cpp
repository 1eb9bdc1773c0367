// The pictures of the window's buttons as they are drawn: inside their
// button, whole, beside every caption the button shows, in every language,
// at the scale the test runs at (QT_SCALE_FACTOR; ctest runs it at 1, 1.5
// and 2).
#include "MessageTable.h"
#include "Module.h"
#include "WindowFixture.h"
#include "ui_Module.h"

#include <QImage>
#include <QPushButton>
#include <QTest>

namespace
{

// The pixels where the button's picture is drawn: the button grabbed with
// its picture and with a transparent one of the same size (so the caption
// stands where it stood), compared; an empty rectangle when none differ.
// Whatever the picture draws outside the button is not in the grab.
QRect DrawnIconRect(QPushButton* button)
{
    const QIcon icon = button->icon();
    const QImage with = button->grab().toImage();
    QPixmap clear(button->iconSize() * button->devicePixelRatioF());
    clear.setDevicePixelRatio(button->devicePixelRatioF());
    clear.fill(Qt::transparent);
    button->setIcon(QIcon(clear));
    const QImage without = button->grab().toImage();
    button->setIcon(icon);
    QRect drawn;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y)) drawn |= QRect(x, y, 1, 1);
    return drawn;
}

} // namespace

class TestButtonIcons : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase() { FillMessageTable(); }
    void init() { fixture.setUp(); }
    void cleanup()
    {
        window.reset();
        fixture.tearDown();
    }
    void readCardIconInside_data();
    void readCardIconInside();

  private:
    WindowFixture fixture;
    std::unique_ptr<TfrmModule> window;
};

void TestButtonIcons::readCardIconInside_data()
{
    QTest::addColumn<int>("language"); // LanguageNo
    QTest::addColumn<int>("caption");  // the message row the button shows
    const char* names[] = {"English", "simplified Chinese", "traditional Chinese"};
    for (int language = 0; language < LanguageCount; ++language) {
        QTest::addRow("%s, Read Card", names[language]) << language << int(RowReadCard);
        QTest::addRow("%s, Cancel Read Card", names[language])
            << language << int(RowCancelReadCard);
    }
}

// The card's picture stands inside btnReadCard, whole, beside the caption,
// which stays as it is.
void TestButtonIcons::readCardIconInside()
{
    QFETCH(int, language);
    QFETCH(int, caption);
    window = std::make_unique<TfrmModule>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    if (language == 1) window->ui->btnGB->click();
    if (language == 2) window->ui->btnBIG5->click();
    QPushButton* button = window->ui->btnReadCard;
    QVERIFY(!MessageTable[caption][language].isEmpty());
    button->setText(MessageTable[caption][language]);

    const qreal ratio = button->devicePixelRatioF();
    const QRect drawn = DrawnIconRect(button);
    const QString where = QStringLiteral("picture drawn at %1,%2 %3x%4 (device pixels) in a button "
                                         "of %5x%6, scale %7")
                              .arg(drawn.x())
                              .arg(drawn.y())
                              .arg(drawn.width())
                              .arg(drawn.height())
                              .arg(button->width() * ratio)
                              .arg(button->height() * ratio)
                              .arg(ratio);
    QVERIFY2(!drawn.isEmpty(), qPrintable(where));
    // Off the button's frame on every side: a picture cut by the left edge
    // starts at the grab's first column.
    const int frame = qCeil(2 * ratio);
    QVERIFY2(drawn.left() >= frame, qPrintable(where));
    QVERIFY2(drawn.top() >= frame, qPrintable(where));
    QVERIFY2(drawn.bottom() < button->height() * ratio - frame, qPrintable(where));
    // Whole: as wide and high as the same picture beside a short caption.
    QPushButton roomy(QStringLiteral("x"));
    roomy.setFont(button->font());
    roomy.setIcon(button->icon());
    roomy.setIconSize(button->iconSize());
    roomy.resize(button->size());
    const QRect whole = DrawnIconRect(&roomy);
    QVERIFY2(drawn.width() >= whole.width() && drawn.height() >= whole.height(),
             qPrintable(where + QStringLiteral(", whole %1x%2").arg(whole.width()).arg(whole.height())));
}

QTEST_MAIN(TestButtonIcons)
#include "tst_ui_buttonicons.moc"
