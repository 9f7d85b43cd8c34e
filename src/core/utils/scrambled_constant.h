#pragma once

#include <QString>

#include "core/utils/crypto_util.h"

namespace wispline {

// A fixed text kept as base64 of its UTF-8 bytes XOR-ed with a one-byte key.
struct ScrambledConstant {
    const char *stored;
    quint8 key;

    QString decode() const { return SecureString::decode(QString::fromLatin1(stored), key); }
};

// The stored forms of the program's fixed texts other than the protocol constants.
// They locate data already on disk, so they never change. Produce new ones with wispline-scramble.
namespace scrambled {
inline constexpr ScrambledConstant hiveDirName{"OiQ+PSEkIygSPjkiPyg=", 0x4D};                 // wispline_store
inline constexpr ScrambledConstant defaultIp{"EBMWDxEPEQ8Q", 0x21};                          // 127.0.0.1
inline constexpr ScrambledConstant kDeviceAlias{"dXRneHJ0TnB9eHBi", 0x11};                   // device_alias
inline constexpr ScrambledConstant kAutoAccept{"c2dmfU1zcXF3YmY=", 0x12};                    // auto_accept
inline constexpr ScrambledConstant kClassifyByType{"cH9yYGB6dWpMcWpMZ2pjdg==", 0x13};        // classify_by_type
inline constexpr ScrambledConstant kCloseToTray{"d3h7Z3FLYHtLYGZ1bQ==", 0x14};               // close_to_tray
inline constexpr ScrambledConstant kMinimizeToTray{"eHx7fHh8b3BKYXpKYWd0bA==", 0x15};        // minimize_to_tray
inline constexpr ScrambledConstant kThemeMode{"Yn5ze3NJe3lycw==", 0x16};                     // theme_mode
inline constexpr ScrambledConstant kLocale{"e3h0dnty", 0x17};                                // locale
inline constexpr ScrambledConstant kPinCode{"aHF2R3t3fH0=", 0x18};                           // pin_code
inline constexpr ScrambledConstant kPinProtection{"anN0RWpodW5/eW5zdXQ=", 0x1A};             // pin_protection
inline constexpr ScrambledConstant kTrustedDevices{"b2luaG9+f0R/fm1yeH5o", 0x1B};            // trusted_devices
inline constexpr ScrambledConstant kKeepInterrupted{"d3l5bEN1cmh5bm5pbGh5eENobn1yb3p5bm8=", 0x1C}; // keep_interrupted_transfers
inline constexpr ScrambledConstant secureKeyAlias{"HAIYGwcCBQ40HwcYNBsZAh0KHw40AA4S", 0x6B}; // wispline_tls_private_key
inline constexpr ScrambledConstant certificateBaseName{"QlxGRVlcW1BqQVlG", 0x35};            // wispline_tls
inline constexpr ScrambledConstant certificateSubjectName{"eEZcX0NGQUo=", 0x2F};             // Wispline
inline constexpr ScrambledConstant certificateCountry{"Bwo=", 0x44};                         // CN
} // namespace scrambled

} // namespace wispline
