#include "shared/widgets/rounded_dialog.h"

#include <QFrame>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace wispline {

namespace {

constexpr int panelPadding = 24;
constexpr int spacing = 12;

} // namespace

RoundedDialog::RoundedDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_title(new QLabel(this))
    , m_message(new QLabel(this))
    , m_content(new QVBoxLayout)
    , m_buttons(new QHBoxLayout)
{
    setObjectName(QStringLiteral("RoundedDialog"));
    // The corners outside the rounded panel stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("RoundedDialogPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setFixedWidth(panelWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The window follows its panel: a line of text shown or changed later (an error under a
    // field) makes it taller, never squeezes the fields and labels. Only a fixed size takes
    // the wrapped labels' height for the panel's width into account; the default constraint
    // sets a minimum without it and leaves the window at its first height.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->addWidget(panel);

    m_title->setObjectName(QStringLiteral("RoundedDialogTitle"));
    m_title->setWordWrap(true);
    m_title->hide();
    m_message->setObjectName(QStringLiteral("RoundedDialogMessage"));
    m_message->setWordWrap(true);
    m_message->hide();
    m_buttons->setSpacing(spacing);
    m_buttons->addStretch(1);

    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(panelPadding, panelPadding, panelPadding, panelPadding);
    layout->setSpacing(spacing);
    layout->addWidget(m_title);
    layout->addWidget(m_message);
    layout->addLayout(m_content);
    layout->addSpacing(spacing);
    layout->addLayout(m_buttons);
}

void RoundedDialog::setTitle(const QString &title)
{
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
    setWindowTitle(title);
    setAccessibleName(title);
}

void RoundedDialog::setMessage(const QString &message)
{
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    setAccessibleDescription(message);
}

QPushButton *RoundedDialog::addButton(const QString &text, QDialogButtonBox::ButtonRole role, bool isDefault)
{
    auto *button = new QPushButton(text, this);
    button->setAccessibleName(text);
    button->setFocusPolicy(Qt::StrongFocus);
    // Roles outside these three reject and get the outlined look.
    const bool accepts = role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::YesRole
                         || role == QDialogButtonBox::DestructiveRole;
    if (!accepts)
        button->setProperty("outlined", true);
    if (role == QDialogButtonBox::DestructiveRole)
        button->setProperty("danger", true);
    // A focused button takes Enter for itself, so Enter on Cancel never confirms.
    button->setAutoDefault(true);
    button->setDefault(isDefault);
    connect(button, &QPushButton::clicked, this, [this, button, accepts] {
        // Stored before done(), which emits finished(), so a receiver can already read
        // clickedButton(). Going to done() rather than reject() also lets a button close a dialog
        // that is not dismissable.
        m_clicked = button;
        done(accepts ? QDialog::Accepted : QDialog::Rejected);
    });
    m_buttons->addWidget(button);
    if (isDefault)
        button->setFocus(Qt::OtherFocusReason);
    return button;
}

bool RoundedDialog::cutsCorners()
{
    // On X11 a window is only see-through with a compositing manager, and without one the corners
    // outside the panel come out black; Windows, macOS and Wayland always compose.
    const QString platform = QGuiApplication::platformName();
    return platform != u"windows" && platform != u"cocoa" && !platform.startsWith(u"wayland");
}

void RoundedDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Growing while open keeps the dialog centred where it was, so it does not run off the
    // bottom of a small window.
    if (isVisible() && event->oldSize().isValid()) {
        const QSize grown = event->size() - event->oldSize();
        move(pos() - QPoint(grown.width() / 2, grown.height() / 2));
    }
    if (!cutsCorners())
        return;
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void RoundedDialog::reject()
{
    // QDialog routes Escape and the window's close through reject().
    if (m_dismissable)
        QDialog::reject();
}

QCoro::Task<bool> RoundedDialog::ask(QWidget *parent, QString title, QString message, QString confirmText,
                                     QString cancelText)
{
    // A parent owns the dialog and may be destroyed during the wait; the QPointer then turns null.
    QPointer<RoundedDialog> dialog = new RoundedDialog(parent);
    dialog->setTitle(title);
    dialog->setMessage(message);
    dialog->addButton(cancelText, QDialogButtonBox::RejectRole);
    dialog->addButton(confirmText, QDialogButtonBox::AcceptRole, true);
    dialog->open();
    // finished() cannot be missed: open() returns at once and the event loop gets no turn before
    // this wait begins.
    const std::optional<int> result = co_await qCoro(dialog.data(), &QDialog::finished);
    // The coroutine may resume from inside the dialog's own signal, so deletion waits for the
    // event loop.
    if (dialog)
        dialog->deleteLater();
    co_return result.value_or(QDialog::Rejected) == QDialog::Accepted;
}

} // namespace wispline
