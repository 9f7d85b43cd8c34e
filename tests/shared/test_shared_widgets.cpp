// The shared widgets as a person uses them: by mouse, by keyboard, and through a screen reader.
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/widgets/bottom_sheet.h"
#include "shared/widgets/clickable_card.h"
#include "shared/widgets/icon_button.h"
#include "shared/widgets/rounded_dialog.h"
#include "shared/widgets/title_bar.h"
#include "shared/widgets/transient_message.h"

using namespace wispline;

// Drives the shared widgets with simulated mouse and key events and checks their signals, focus,
// geometry and results. Each test builds its own window and shows it before acting, since
// visibility, focus and layout mean little until then; tests that need keyboard focus wait for the
// window to be active. Sheets and dialogs answer through a future, whose continuation writes into
// a local optional that the test polls. The light look is installed once and shared by all tests.
Q_DECLARE_METATYPE(wispline::AppIcon)

namespace {

// Searches the whole tree below the window but keeps only visible messages, so one that is hidden
// yet not deleted does not count.
QList<TransientMessage *> messagesOf(QWidget &window)
{
    QList<TransientMessage *> shown;
    for (auto *message : window.findChildren<TransientMessage *>()) {
        if (message->isVisible())
            shown << message;
    }
    return shown;
}

} // namespace

class TestSharedWidgets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test. Nothing resets the look, so sizes and paddings come from
    // the same style sheet throughout.
    void initTestCase()
    {
        const Theme &theme = AppTheme::lightTheme();
        QApplication::setPalette(theme.palette());
        qApp->setStyleSheet(theme.styleSheet());
    }

    void titleBarBackButton()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *bar = new TitleBar(QStringLiteral("Settings"), &window);
        layout->addWidget(bar);
        layout->addStretch();
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy back(bar, &TitleBar::backRequested);

        // Hidden until asked for, even though the window is already showing.
        QVERIFY(!bar->backButton()->isVisible());
        bar->setBackVisible(true);
        bar->setBackAccessibleName(QStringLiteral("Back"));
        QVERIFY(bar->backButton()->isVisible());
        QCOMPARE(bar->backButton()->accessibleName(), QStringLiteral("Back"));
        // Tests one bit, so any focus policy that includes Tab passes, StrongFocus among them.
        QVERIFY(bar->backButton()->focusPolicy() & Qt::TabFocus);
        QVERIFY(!bar->backButton()->icon().isNull());

        QTest::mouseClick(bar->backButton(), Qt::LeftButton);
        QCOMPARE(back.count(), 1);
        bar->backButton()->setFocus();
        QTest::keyClick(bar->backButton(), Qt::Key_Return);
        // Waits, so a click that is delivered through the event loop counts as well.
        QTRY_COMPARE(back.count(), 2);
        QTest::keyClick(bar->backButton(), Qt::Key_Space);
        QTRY_COMPARE(back.count(), 3);
        // Escape belongs to the page.
        QTest::keyClick(bar->backButton(), Qt::Key_Escape);
        // Still three: one from the mouse, one from Return and one from Space.
        QCOMPARE(back.count(), 3);

        // The title stays centred on the bar whatever stands at the sides.
        bar->addTrailingWidget(new IconButton(AppIcon::gear, QStringLiteral("Settings"), bar));
        auto *title = bar->findChild<QLabel *>(QStringLiteral("TitleBarTitle"));
        QVERIFY(title);
        // A button now stands on each side, and the title must still share the bar's middle
        // column.
        QCOMPARE(title->geometry().center().x(), bar->rect().center().x());
        QCOMPARE(title->text(), QStringLiteral("Settings"));
    }

    void clickableCardActivates()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *card = new ClickableCard(&window);
        card->setMinimumSize(200, 60);
        layout->addWidget(card);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy activated(card, &ClickableCard::activated);

        QTest::mouseClick(card, Qt::LeftButton);
        QCOMPARE(activated.count(), 1);
        card->setFocus();
        QVERIFY(card->hasFocus());
        QTest::keyClick(card, Qt::Key_Return);
        QTest::keyClick(card, Qt::Key_Space);
        // One mouse click plus two keys. There is no waiting, so the card has to emit from within
        // the event itself.
        QCOMPARE(activated.count(), 3);
        // A press that leaves the card before release does nothing.
        QTest::mousePress(card, Qt::LeftButton);
        // The release is sent to the card but lies 20 pixels beyond its right edge, which must
        // cancel the press.
        QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(card->width() + 20, 5));
        QCOMPARE(activated.count(), 3);
    }

    // A message sits at the bottom of the window over the content; the next one takes its place,
    // screen readers are told, and it goes away by itself.
    void transientMessage()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *content = new QLabel(QStringLiteral("content"), &window);
        layout->addWidget(content);
        window.resize(480, 360);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Given a widget inside the window, not the window itself; the message still has to place
        // itself against the whole window.
        TransientMessage *first = TransientMessage::show(content, QStringLiteral("Copied"));
        QCOMPARE(messagesOf(window).size(), 1);
        QCOMPARE(first->text(), QStringLiteral("Copied"));
        QCOMPARE(first->accessibleName(), QStringLiteral("Copied"));
        // QRect::bottom() is the last row inside the rectangle, y + height - 1, hence the extra 1.
        // In a window 360 high the message must reach row 359 minus the margin, or lower.
        QVERIFY(first->geometry().bottom() >= window.height() - TransientMessage::bottomMargin - 1);
        QVERIFY(first->geometry().top() > window.height() / 2);
        QCOMPARE(first->geometry().center().x(), window.rect().center().x());
        // Tall enough for its text in the style sheet's font and padding.
        QVERIFY(first->height() >= first->heightForWidth(first->width()));
        // Stacked over the content (and letting clicks through to it).
        QVERIFY(window.children().indexOf(first) > window.children().indexOf(content));

        // From here on the first message is not touched through its pointer, as the new one takes
        // its place and the old object may be gone.
        TransientMessage::show(content, QStringLiteral("Send failed: refused"), 200);
        const QList<TransientMessage *> shown = messagesOf(window);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first()->text(), QStringLiteral("Send failed: refused"));
        // What a screen reader reads. (The offscreen platform has no accessibility bridge, so the
        // alert event itself cannot be observed here.)
        QAccessibleInterface *readable = QAccessible::queryAccessibleInterface(shown.first());
        QVERIFY(readable);
        QCOMPARE(readable->text(QAccessible::Name), QStringLiteral("Send failed: refused"));

        // The time passed above replaces the default, so the message goes well before this wait
        // gives up.
        QTRY_VERIFY(messagesOf(window).isEmpty());
    }

    void bottomSheetClosesOnEscapeAndBackdrop()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *underneath = new QLineEdit(&window);
        layout->addWidget(underneath);
        window.resize(480, 480);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Gives the field focus first, so that there is something for the closing sheet to hand
        // focus back to.
        underneath->setFocus();

        auto *sheet = new BottomSheet(underneath);
        auto *light = new QPushButton(QStringLiteral("Light"), sheet);
        auto *dark = new QPushButton(QStringLiteral("Dark"), sheet);
        sheet->contentLayout()->addWidget(light);
        sheet->contentLayout()->addWidget(dark);
        // Becomes null when the sheet is destroyed, which is how the test sees that a closed sheet
        // deletes itself.
        QPointer<BottomSheet> alive(sheet);
        QSignalSpy finished(sheet, &BottomSheet::finished);
        sheet->open();
        QVERIFY(sheet->isVisible());
        // The sheet spans the whole window although it was made for the small field, so it also
        // receives the clicks beside its panel.
        QCOMPARE(sheet->geometry(), window.rect());
        QTRY_VERIFY(light->hasFocus());
        // Tab stays inside the sheet.
        QTest::keyClick(light, Qt::Key_Tab);
        QTRY_VERIFY(dark->hasFocus());
        // From the last button Tab has to wrap round to the first, not move on to the field
        // underneath.
        QTest::keyClick(dark, Qt::Key_Tab);
        QTRY_VERIFY(light->hasFocus());

        QTest::keyClick(light, Qt::Key_Escape);
        QCOMPARE(finished.count(), 1);
        // The spy keeps copies of the signal's arguments, so they can be read whatever becomes of
        // the sheet.
        QCOMPARE(finished.at(0).at(0).toInt(), BottomSheet::dismissed);
        QTRY_VERIFY(underneath->hasFocus());
        // Polled, because the deletion may come only after the event loop has run.
        QTRY_VERIFY(!alive);

        auto *second = new BottomSheet(underneath);
        second->contentLayout()->addWidget(new QPushButton(QStringLiteral("Light"), second));
        QSignalSpy secondFinished(second, &BottomSheet::finished);
        second->open();
        // Ten pixels from the top left corner is backdrop, since the panel stands at the bottom.
        QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(secondFinished.count(), 1);
        QCOMPARE(secondFinished.at(0).at(0).toInt(), BottomSheet::dismissed);
    }

    void bottomSheetResolvesWithChoice()
    {
        QWidget window;
        window.resize(400, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *sheet = new BottomSheet(&window);
        auto *choice = new QPushButton(QStringLiteral("Dark"), sheet);
        sheet->contentLayout()->addWidget(choice);
        // The number passed to done() is what the future delivers, here 2.
        connect(choice, &QPushButton::clicked, sheet, [sheet] { sheet->done(2); });

        // Starts out empty, so "no answer yet" stays distinct from any number.
        std::optional<int> result;
        // Despite its name the call returns at once with a future. The lambda writes to a local by
        // reference, so the test has to wait for the result before it returns.
        sheet->openAndWait().then([&](int value) { result = value; });
        QTest::mouseClick(choice, Qt::LeftButton);
        QTRY_COMPARE(result, std::optional(2));
    }

    void askResolves_data()
    {
        // The number only selects a branch of the switch in the test below.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("expected");
        QTest::newRow("confirm button") << 0 << true;
        QTest::newRow("cancel button") << 1 << false;
        QTest::newRow("Escape") << 2 << false;
        QTest::newRow("Enter takes the default") << 3 << true;
    }

    void askResolves()
    {
        QFETCH(int, answer);
        QFETCH(bool, expected);
        QWidget window;
        window.resize(480, 480);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        std::optional<bool> result;
        // Returns while the question is still open, so the test can go on to find the dialog and
        // answer it.
        RoundedDialog::ask(&window, QStringLiteral("Delete record"), QStringLiteral("Delete it?"),
                           QStringLiteral("Delete"), QStringLiteral("Cancel"))
            .then([&](bool value) { result = value; });
        auto *dialog = window.findChild<RoundedDialog *>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        // Modal to its own window only, not to the whole application.
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->accessibleName(), QStringLiteral("Delete record"));
        QPushButton *confirm = nullptr;
        QPushButton *cancel = nullptr;
        // The dialog is reached only through its parent window, so its buttons are told apart by
        // the labels passed in above.
        for (auto *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("Delete"))
                confirm = button;
            if (button->text() == QStringLiteral("Cancel"))
                cancel = button;
        }
        QVERIFY(confirm && cancel);
        QVERIFY(confirm->isDefault());
        // Merely showing the dialog must not settle the question.
        QVERIFY(!result);

        switch (answer) {
        case 0:
            QTest::mouseClick(confirm, Qt::LeftButton);
            break;
        case 1:
            QTest::mouseClick(cancel, Qt::LeftButton);
            break;
        case 2:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        case 3:
            dialog->activateWindow();
            // The confirm button has to receive focus by itself; the test only activates the
            // dialog.
            QTRY_VERIFY(QApplication::focusWidget() == confirm);
            QTest::keyClick(confirm, Qt::Key_Return);
            break;
        }
        QTRY_COMPARE(result, std::optional(expected));
        // The dialog must also remove itself, or it would stay behind as a child of the window.
        QTRY_VERIFY(!window.findChild<RoundedDialog *>());
    }

    // Enter on a focused Cancel cancels: it must not reach the default (confirm) button.
    void enterOnCancelCancels()
    {
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        std::optional<bool> result;
        RoundedDialog::ask(&window, QStringLiteral("Delete record"), QString(), QStringLiteral("Delete"),
                           QStringLiteral("Cancel"))
            .then([&](bool value) { result = value; });
        auto *dialog = window.findChild<RoundedDialog *>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QPushButton *cancel = nullptr;
        for (auto *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("Cancel"))
                cancel = button;
        }
        QVERIFY(cancel);
        dialog->activateWindow();
        // Focus is moved off the default button on purpose, so that Return has two candidates and
        // the focused one must win.
        cancel->setFocus();
        QTRY_VERIFY(cancel->hasFocus());
        QTest::keyClick(cancel, Qt::Key_Return);
        // An answer of true here would mean that Return had reached the confirm button.
        QTRY_COMPARE(result, std::optional(false));
    }

    // Buttons whose labels do not fit side by side go one above the other, whole; short ones stay
    // in a row.
    void dialogButtonsShowTheirWholeLabels_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("inARow");
        QTest::newRow("short") << QStringLiteral("Cancel") << QStringLiteral("Quit") << true;
        QTest::newRow("long") << QStringLiteral("Hide") << QStringLiteral("Stop sharing now") << false;
    }
    void dialogButtonsShowTheirWholeLabels()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, inARow);
        QWidget window;
        window.resize(800, 600);
        window.show();
        RoundedDialog dialog(&window);
        dialog.setTitle(QStringLiteral("Share"));
        QPushButton *a = dialog.addButton(first, QDialogButtonBox::AcceptRole);
        QPushButton *b = dialog.addButton(second, QDialogButtonBox::DestructiveRole);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        for (QPushButton *button : {a, b})
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
        QCOMPARE(a->y() == b->y(), inARow);
    }

    void iconsAreDrawn_data()
    {
        QTest::addColumn<AppIcon>("icon");
        // The list is written out by hand, so a new icon is tested only once it is added here.
        // Each row is named after the icon's enum number.
        for (const auto icon : {AppIcon::back, AppIcon::gear, AppIcon::refresh, AppIcon::close, AppIcon::bin,
                                AppIcon::chevron, AppIcon::folder, AppIcon::download, AppIcon::send, AppIcon::phone,
                                AppIcon::computer, AppIcon::plus, AppIcon::check})
            QTest::newRow(QByteArray::number(int(icon)).constData()) << icon;
    }

    // Every icon puts its colour inside its square at any size, and nothing else.
    void iconsAreDrawn()
    {
        QFETCH(AppIcon, icon);
        const QColor red(0xFF, 0x3B, 0x30);
        // One small and one larger size, so an icon that vanishes or loses its colour when scaled
        // is caught.
        for (const int side : {16, 48}) {
            const QImage image = AppIcons::icon(icon, red).pixmap(side, side).toImage();
            QCOMPARE(image.width(), side);
            int coloured = 0;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    // Edges are antialiased; their colour, unpremultiplied, is only close.
                    if (pixel.alpha() < 64)
                        continue;
                    // At alpha 64 a premultiplied channel has only 64 steps, so the recovered
                    // colour moves in jumps of about 4; a tolerance of 8 allows for that rounding
                    // but not for another colour.
                    QVERIFY(qAbs(pixel.red() - red.red()) <= 8 && qAbs(pixel.green() - red.green()) <= 8
                            && qAbs(pixel.blue() - red.blue()) <= 8);
                    ++coloured;
                }
            }
            // The icon must cover more pixels than one full row of its square: over 16 at size 16,
            // over 48 at size 48. An empty picture would pass the colour check and fail here.
            QVERIFY(coloured > side);
        }
    }
};

QTEST_MAIN(TestSharedWidgets)
#include "test_shared_widgets.moc"
