/*
 * Runs a request through Beast's incremental parser and collects the result in Qt types. The
 * caller passes received bytes to feed(), which hands them to put(); Beast then calls back into
 * the on_*_impl methods, which fill m_head and append body bytes to the caller's array. For a
 * chunked body, chunkedSpan() first decides how many bytes to hand over, from the m_chunkLeft and
 * m_afterChunk that the chunk callbacks maintain. A failure stays in m_failure, and later calls
 * consume nothing.
 */
#include "core/network/http/request_parser.h"

#include <cctype>
#include <limits>

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>

namespace wispline::http {

namespace beasthttp = boost::beast::http;

namespace {
QByteArray bytesOf(boost::beast::string_view s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        break;
    }
    return bytesOf(beasthttp::obsolete_reason(static_cast<beasthttp::status>(status)));
}

// The one limit bounds both the head and, in chunkedSpan(), an unfinished chunk-size line or
// trailer.
RequestParser::RequestParser(int maxHeadBytes)
    : m_maxFramingBytes(maxHeadBytes)
{
    header_limit(static_cast<std::uint32_t>(maxHeadBytes));
    // Bodies are limited by the handlers, which know what they expect (an upload may be 100 GiB).
    body_limit(std::numeric_limits<std::uint64_t>::max());
    eager(false);
}

// Returns how many bytes were consumed; the caller keeps the rest and offers it again with more
// data behind it. The call that completes the head stops there, so the head can be examined before
// body bytes are parsed. The body callbacks write through `body` unchecked, so it must point to an
// array once the head is done.
qsizetype RequestParser::feed(QByteArrayView data, QByteArray *body)
{
    if (m_failure != ParseFailure::none || data.isEmpty() || is_done())
        return 0;
    m_body = body;
    qsizetype used = 0;
    while (used < data.size() && !is_done() && m_failure == ParseFailure::none) {
        // The head is parsed on its own; afterwards every byte given is parsed through.
        const bool inHead = !is_header_done();
        // Without eager, put() returns at the end of the head; with it, one call goes on through
        // as much body as it is given.
        eager(!inHead);
        const QByteArrayView rest = data.sliced(used);
        const qsizetype span = !inHead && m_head.chunked ? chunkedSpan(rest) : rest.size();
        if (span == 0)
            break;
        error_code ec;
        const std::size_t n = put(boost::asio::const_buffer(rest.data(), static_cast<std::size_t>(span)), ec);
        used += static_cast<qsizetype>(n);
        if (ec == beasthttp::error::need_more)
            break;
        if (ec) {
            // Tested before the error code, because the code set in on_header_impl() would
            // otherwise count as malformed.
            if (m_unsupportedEncoding)
                m_failure = ParseFailure::unsupportedEncoding;
            else if (ec == beasthttp::error::header_limit)
                m_failure = ParseFailure::headTooLarge;
            else
                m_failure = ParseFailure::malformed;
            break;
        }
        if (n == 0 || (inHead && is_header_done()))
            break;
    }
    m_body = nullptr;
    return used;
}

// How many bytes of `rest` may go to the parser now; 0 means the framing is still incomplete.
// Inside a chunk it stops at the end of the data: with 10 bytes left and 25 received it gives 10,
// so the next call starts exactly at the framing. For "\r\n5\r\nhello" the line starts at 2 and
// ends at 3, giving a span of 5.
qsizetype RequestParser::chunkedSpan(QByteArrayView rest)
{
    if (m_chunkLeft > 0)
        return static_cast<qsizetype>(std::min<quint64>(m_chunkLeft, static_cast<quint64>(rest.size())));
    // At a chunk-size line: [CRLF ending the previous chunk's data] size [extensions] CRLF.
    const qsizetype lineStart = m_afterChunk ? 2 : 0;
    qsizetype span = 0;
    const qsizetype eol = rest.size() > lineStart ? rest.indexOf("\r\n", lineStart) : -1;
    if (eol >= 0) {
        const QByteArrayView line = rest.sliced(lineStart, eol - lineStart);
        qsizetype digits = 0;
        while (digits < line.size() && std::isxdigit(static_cast<unsigned char>(line.at(digits))))
            ++digits;
        const bool last = digits > 0 && line.first(digits).count('0') == digits;
        if (!last) {
            span = eol + 2; // a bad line goes through too: the parser refuses it
        } else {
            // The last chunk: its trailer runs to an empty line.
            const qsizetype eom = rest.indexOf("\r\n\r\n", eol);
            // The search starts at the size line's own CRLF, so an empty trailer matches too:
            // "0\r\n\r\n" gives 1 + 4 = 5.
            span = eom < 0 ? 0 : eom + 4;
        }
    }
    if (span == 0 && rest.size() > m_maxFramingBytes)
        m_failure = ParseFailure::malformed; // framing never legitimately gets this long
    return span;
}

void RequestParser::on_request_impl(beasthttp::verb, string_view methodText, string_view target, int version,
                                    error_code &)
{
    m_head.method = bytesOf(methodText);
    m_head.target = bytesOf(target);
    m_head.version = version;
}

void RequestParser::on_response_impl(int, string_view, int, error_code &ec)
{
    ec = beasthttp::error::bad_method; // never called for a request parser
}

void RequestParser::on_field_impl(beasthttp::field name, string_view nameText, string_view value, error_code &)
{
    if (name == beasthttp::field::transfer_encoding) {
        // Only "chunked" alone is understood; anything else would be read as a body of the
        // wrong length.
        const QByteArray coding = bytesOf(value).trimmed();
        // "gzip, chunked" is flagged as well; the refusal itself waits for on_header_impl().
        if (coding.compare("chunked", Qt::CaseInsensitive) != 0)
            m_unsupportedEncoding = true;
    }
    if (name == beasthttp::field::expect && bytesOf(value).trimmed().compare("100-continue", Qt::CaseInsensitive) == 0)
        m_head.expectContinue = true;
    m_head.fields.append({bytesOf(nameText), bytesOf(value)});
}

// Runs once all fields are in, so length, chunking and keep-alive come from Beast's reading of the
// whole head.
void RequestParser::on_header_impl(error_code &ec)
{
    if (m_unsupportedEncoding) {
        ec = beasthttp::error::bad_transfer_encoding;
        return;
    }
    if (const auto length = content_length())
        m_head.contentLength = *length;
    m_head.chunked = chunked();
    m_head.keepAlive = keep_alive();
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t> &, error_code &)
{
}

std::size_t RequestParser::on_body_impl(string_view body, error_code &)
{
    m_body->append(body.data(), static_cast<qsizetype>(body.size()));
    return body.size();
}

void RequestParser::on_chunk_header_impl(std::uint64_t size, string_view, error_code &)
{
    m_chunkLeft = size;
    // Stays set from the first chunk with data on, since each later size line follows that data's
    // CRLF.
    if (size > 0)
        m_afterChunk = true;
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t remain, string_view body, error_code &)
{
    m_body->append(body.data(), static_cast<qsizetype>(body.size()));
    // `remain` still includes this piece: 10 remaining with 4 delivered leaves 6.
    m_chunkLeft = remain - body.size();
    return body.size();
}

void RequestParser::on_finish_impl(error_code &)
{
}

} // namespace wispline::http
