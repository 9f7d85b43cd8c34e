#include "l10n/toolkit_translations.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace wispline {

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
    m_translator = std::move(translator);
}

QString ToolkitTranslations::installedFile() const
{
    return m_translator ? m_translator->filePath() : QString();
}

void ToolkitTranslations::removeInstalled()
{
    if (!m_translator)
        return;
    QCoreApplication::removeTranslator(m_translator.get());
    m_translator.reset();
}

} // namespace wispline
