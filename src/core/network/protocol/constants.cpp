#include "core/network/protocol/constants.h"

#include <atomic>

#include "core/utils/scrambled_constant.h"
#include "core/utils/crypto_util.h"

namespace wispline {

namespace {
std::atomic<int> g_decodes{0};

QString decodeCounted(ScrambledConstant c)
{
    ++g_decodes;
    return c.decode();
}

constexpr ScrambledConstant kPort{"b2lpa20=", 0x5A};
constexpr ScrambledConstant kMulticastAddress{"Dg8FEg4JCRIJDxINCw==", 0x3C};
constexpr ScrambledConstant kRegisterPath{"XhABGF4GGAIBHRgfFF4HQ14DFBYYAgUUAw==", 0x71};
constexpr ScrambledConstant kPrepareUploadPath{"AU9eRwFZR11eQkdASwFYHAFeXEteT1xLA1teQkFPSg==", 0x2E};
constexpr ScrambledConstant kUploadPathPrefix{"aCY3LmgwLjQ3Ky4pImgxdWgyNysoJiNo", 0x47};
constexpr ScrambledConstant kCancelPath{"cz0sNXMrNS8sMDUyOXMqbnM/PTI/OTA=", 0x5C};
constexpr ScrambledConstant kHeaderPin{"QTROcGppdXB3fDRJcHc=", 0x19};
constexpr ScrambledConstant kHeaderSessionId{"O040ChATDwoNBk4wBhAQCgwN", 0x63};
} // namespace

quint16 ProtocolConstants::port()
{
    static const quint16 value = [] {
        const QString text = decodeCounted(kPort);
        bool ok = false;
        const uint n = text.toUInt(&ok, 10);
        if (!ok || n == 0 || n > 65535)
            throw DecodeError("scrambled port is not a decimal port number");
        return static_cast<quint16>(n);
    }();
    return value;
}

#define WISPLINE_DECODED(name, constant)                              \
    const QString &ProtocolConstants::name()                          \
    {                                                                 \
        static const QString value = decodeCounted(constant);         \
        return value;                                                 \
    }

WISPLINE_DECODED(multicastAddress, kMulticastAddress)
WISPLINE_DECODED(registerPath, kRegisterPath)
WISPLINE_DECODED(prepareUploadPath, kPrepareUploadPath)
WISPLINE_DECODED(uploadPathPrefix, kUploadPathPrefix)
WISPLINE_DECODED(cancelPath, kCancelPath)
WISPLINE_DECODED(headerPin, kHeaderPin)
WISPLINE_DECODED(headerSessionId, kHeaderSessionId)
#undef WISPLINE_DECODED

int ProtocolConstants::decodeCount()
{
    return g_decodes.load();
}

} // namespace wispline
