#pragma once

#include <QLocale>
#include <QString>

#include <memory>

class QTranslator;

namespace wispline {

// Qt's own texts for its standard controls (dialog buttons, context menus) in the interface
// language. Holds at most one installed translator; applying a new locale replaces it.
class ToolkitTranslations {
public:
    ToolkitTranslations();
    ~ToolkitTranslations();
    ToolkitTranslations(const ToolkitTranslations &) = delete;
    ToolkitTranslations &operator=(const ToolkitTranslations &) = delete;

    // English needs none, since Qt's texts are English. A locale without a translation file
    // leaves Qt's English texts in place.
    void apply(const QLocale &locale);

    // The file of the translator now installed, or empty.
    QString installedFile() const;

private:
    void removeInstalled();

    std::unique_ptr<QTranslator> m_translator;
    // The few texts of Qt's file dialog its Chinese translation lacks ("Folder").
    std::unique_ptr<QTranslator> m_gaps;
};

} // namespace wispline
