#pragma once

#include <QString>

namespace wispline {

// Where the key store's file is kept, given the place it belongs (`local`: a folder that stays on
// this computer) and the place earlier versions used (`roaming`: one that can follow the user to
// other computers, and with it this device's identity).
struct KeyFileLocation {
    QString path;     // where the store reads and writes
    QString moveFrom; // a file to move to `path` before use; empty when there is none
};

// A key already in the roaming place moves to the local one, so an existing identity is kept;
// one in the local place wins over a leftover roaming copy.
// Pure decision, so that it can be tested on any platform.
KeyFileLocation keyFileLocation(const QString &local, bool localExists, const QString &roaming, bool roamingExists);

} // namespace wispline
