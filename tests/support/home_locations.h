#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "core/storage/file_save_service.h"

namespace wispline::test {

// Save locations of an instance whose HOME is a directory of its own and whose platform reports
// no downloads folder, so received files land under <home>/Downloads.
class HomeLocations final : public SaveLocations {
public:
    explicit HomeLocations(QString home) : m_home(std::move(home)) {}
    QString environmentVariable(const char *name) const override
    {
        return qstrcmp(name, "HOME") == 0 ? m_home : QString();
    }
    QString platformDownloadsDirectory() const override { return {}; }
    std::optional<FreeSpace> freeSpace(const QString &existingFolder) const override
    {
        return freeSpaceReader ? freeSpaceReader(existingFolder) : SaveLocations::freeSpace(existingFolder);
    }

    // Replaces the file system's answer about free space when set.
    std::function<std::optional<FreeSpace>(const QString &existingFolder)> freeSpaceReader;

private:
    QString m_home;
};

} // namespace wispline::test
