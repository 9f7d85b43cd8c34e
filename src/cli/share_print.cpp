/*
 * Prints the address of a share as a QR code to scan and as plain text, followed by the
 * certificate's fingerprint.
 */
#include "cli/share_print.h"

#include "cli/cli_node.h"
#include "cli/cli_texts.h"
#include "core/utils/qr_code.h"

namespace wispline::cli {

using namespace Qt::StringLiterals;

void printShareAddress(const QString &url, const QString &fingerprint)
{
    printOut(text(u"cliShareScan"_s));
    // An address that yields no code loses only the picture; the lines below still print.
    if (const auto code = QrCode::encode(url.toUtf8())) {
        for (const QString &line : code->terminalLines())
            printOut(line);
    }
    // Read by scripts: the same in every language.
    printOut(u"share address "_s + url);
    printOut(text(u"cliShareCertificate"_s, {{u"fingerprint"_s, fingerprint}}));
}

} // namespace wispline::cli
