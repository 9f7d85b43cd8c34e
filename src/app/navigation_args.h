#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "core/network/protocol/models.h"
#include "core/network/protocol/transfer_task.h"
#include "core/network/receive_request.h"

namespace wispline {

// The arguments pages hand each other through the router (see route_table.h for who reads which).

struct ReceivePageArgs {
    // The offer to show; none opens the receive page in its waiting state.
    std::optional<ReceiveRequest> request;
    // The offer has just arrived: accept it by itself when the settings allow (automatic
    // receiving, a trusted and verified sender, no PIN), wherever the user was.
    bool acceptAutomatically = false;
};

struct TransferPageArgs {
    DeviceInfo device;
    QList<FileInfo> files;
    TransferDirection direction = TransferDirection::send;
    // Sending only: the receiver's answer already obtained, and the PIN the user typed for it.
    std::optional<PrepareUploadResponse> prepareResponse;
    std::optional<QString> pin;
    // Receiving only: the task the receive page registered, so the transfer page follows that
    // task and no other; none falls back to the service's active task.
    std::optional<QString> taskId;
    // Sending only: the empty folders inside the sent folders, offered beside the files.
    QStringList emptyFolders;
};

// The outcome of a finished transfer; every field is optional.
struct CompletePageArgs {
    std::optional<bool> success;
    std::optional<int> fileCount;
    std::optional<QString> totalSize;
    std::optional<QString> duration;
    std::optional<QString> speed;
    std::optional<TransferDirection> direction;
    std::optional<QString> savedPath;
    std::optional<QString> errorMessage;
    // Receiving: every file stored, in the order they arrived (savedPath is the last of them).
    QStringList savedPaths;
    // A failed send: what Resume offers again (the same device, files, folders and PIN), through
    // the transfer page as a new offer.
    std::optional<TransferPageArgs> sendAgain;
};

} // namespace wispline
