#pragma once

#include <optional>

#include <qcoro/qcorotask.h>

#include "app/navigation_args.h"
#include "app/page.h"

class QLabel;
class QPushButton;

namespace wispline {

class ElidedLabel;
class TitleBar;

// The outcome of a finished transfer: success or failure by direction, the error, the four
// figures, and what to do next (open or show a received file, try again, go home). It is drawn
// from its argument alone; any field that is missing reads as a failed send of nothing.
class CompletePage final : public Page {
    Q_OBJECT
public:
    CompletePage(PageContext context, std::optional<CompletePageArgs> args, QWidget *parent);

    void retranslate() override;
    // The back arrow, Escape and the system's back all return home.
    void handleBack() override;

private:
    QWidget *_buildStatRow(QLabel *&label, QLabel *&value, QWidget *parent);
    QCoro::Task<> _openFile();
    QCoro::Task<> _revealInFolder();
    void goHome();
    void retry();

    bool success() const { return m_args.success.value_or(false); }
    bool receiving() const;
    bool hasSavedPath() const;

    CompletePageArgs m_args;
    TitleBar *m_titleBar;
    QLabel *m_badge;
    QLabel *m_headline;
    ElidedLabel *m_error = nullptr;
    QLabel *m_countLabel, *m_countValue, *m_sizeLabel, *m_sizeValue, *m_durationLabel, *m_durationValue,
        *m_speedLabel, *m_speedValue;
    QPushButton *m_open = nullptr;
    QPushButton *m_reveal = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_home;
};

} // namespace wispline
