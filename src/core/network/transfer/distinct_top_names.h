#pragma once

#include <QString>
#include <QStringList>

namespace wispline {

// A receiver makes one folder per top element of the offered relative paths, so two selected
// folders of one name ("/a/Photos" and "/b/Photos") would pour their files into one folder there.
// The sender names them apart instead: the first keeps its name, each later one travels as
// "Photos (2)", "Photos (3)"… A loose file's name counts as taken too, so that each selected item
// arrives under a name of its own. A receiver that saves flat by fileName never sees the change.

// The name each of `folderNames` travels under (same order), given the loose files' names. A
// number is never one another selected folder already has ("Photos (2)" chosen by the user).
QStringList distinctTopNames(const QStringList &looseNames, const QStringList &folderNames);

// `relativePath` ("Photos/day1/a.jpg", or "Photos" for an empty folder) with its first element
// replaced by `top`.
QString withTopFolder(const QString &relativePath, const QString &top);

} // namespace wispline
