/*
 * Swaps Qt's translators on the application as the interface language changes. Applying a locale
 * first removes what an earlier call installed, then loads Qt's file and, for Chinese, adds a
 * small in-memory translator on top. Qt asks the translator installed last first, so the small one
 * answers before the file does.
 */
#include "l10n/toolkit_translations.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace wispline {

namespace {

// Texts of Qt's file dialog that its Chinese translation file does not carry, so that the
// dialog does not show "Folder" among Chinese words.
class ChineseToolkitGaps final : public QTranslator {
public:
    // A QTranslator with no file loaded counts as empty, and installTranslator returns false for
    // an empty one.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        if (qstrcmp(sourceText, "Folder") == 0)
            return u"文件夹"_s;
        if (qstrcmp(sourceText, "Drive") == 0)
            return u"驱动器"_s;
        // A null string means no translation here, so Qt goes on to the translator installed
        // earlier.
        return {};
    }
};

} // namespace

ToolkitTranslations::ToolkitTranslations() = default;

ToolkitTranslations::~ToolkitTranslations()
{
    removeInstalled();
}

void ToolkitTranslations::apply(const QLocale &locale)
{
    removeInstalled();
    if (locale.language() == QLocale::English)
        return;
    auto translator = std::make_unique<QTranslator>();
    // Tries the locale's UI languages in turn (qtbase_zh_CN.qm, then qtbase_zh.qm, ...).
    if (!translator->load(locale, u"qtbase"_s, u"_"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        qDebug() << "未找到 Qt 自带翻译:" << locale.name();
        return;
    }
    if (!QCoreApplication::installTranslator(translator.get()))
        return;
    // Qt keeps only a plain pointer to an installed translator, so the member must own it until
    // removeInstalled() has taken it out.
    m_translator = std::move(translator);
    if (locale.language() == QLocale::Chinese) {
        auto gaps = std::make_unique<ChineseToolkitGaps>();
        if (QCoreApplication::installTranslator(gaps.get()))
            m_gaps = std::move(gaps);
    }
}

QString ToolkitTranslations::installedFile() const
{
    return m_translator ? m_translator->filePath() : QString();
}

void ToolkitTranslations::removeInstalled()
{
    // Each translator leaves the application before it is destroyed. With nothing installed this
    // does nothing, so the destructor and repeated apply() calls can run it freely.
    if (m_gaps) {
        QCoreApplication::removeTranslator(m_gaps.get());
        m_gaps.reset();
    }
    if (!m_translator)
        return;
    QCoreApplication::removeTranslator(m_translator.get());
    m_translator.reset();
}

} // namespace wispline
