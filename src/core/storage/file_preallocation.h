#pragma once

#include <QFile>
#include <QtGlobal>

namespace wispline {

// Asks the file system for the blocks of [offset, offset + length) of an open file ahead of the
// writes, without changing the file's size (Linux: fallocate with FALLOC_FL_KEEP_SIZE). On ext4 a
// write into blocks reserved this way skips the per-page delayed-allocation bookkeeping, a third of
// what writing a received file costs the kernel. Best effort: false where the system or the file
// system cannot, and the writes then allocate as they always did.
bool preallocateFileRange(QFile &file, qint64 offset, qint64 length);

} // namespace wispline
