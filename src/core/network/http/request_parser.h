#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <boost/beast/http/basic_parser.hpp>

#include "core/network/http/http_types.h"

namespace wispline::http {

// What went wrong with the bytes of a request, and how the server answers it.
enum class ParseFailure {
    none,
    malformed,          // 400
    headTooLarge,       // 431
    unsupportedEncoding // 501: a transfer coding other than "chunked"
};

// One request parsed incrementally with Beast: feed() takes bytes as they arrive and hands body
// bytes to the owner's buffer, never holding the body itself.
class RequestParser final : public boost::beast::http::basic_parser<true> {
public:
    explicit RequestParser(int maxHeadBytes);

    // Parses as much of `data` as possible and returns how many bytes were used. In the head
    // stage it stops once the head is complete; in the body stage it appends body bytes to
    // `body` and stops at the end of the message. Sets failure() on bad input.
    // A chunked body's framing reaches Beast only whole: a chunk-size line with its line end, the
    // last chunk with its trailer up to the empty line. Beast asserts when the last chunk is
    // handed to it in pieces; held framing longer than the head limit is malformed.
    qsizetype feed(QByteArrayView data, QByteArray *body);

    ParseFailure failure() const { return m_failure; }
    bool headDone() const { return is_header_done(); }
    bool messageDone() const { return is_done(); }
    const HttpRequestHead &head() const { return m_head; }

private:
    using error_code = boost::beast::error_code;
    using string_view = boost::beast::string_view;

    void on_request_impl(boost::beast::http::verb method, string_view methodText, string_view target, int version,
                         error_code &ec) override;
    void on_response_impl(int, string_view, int, error_code &ec) override;
    void on_field_impl(boost::beast::http::field name, string_view nameText, string_view value,
                       error_code &ec) override;
    void on_header_impl(error_code &ec) override;
    void on_body_init_impl(const boost::optional<std::uint64_t> &contentLength, error_code &ec) override;
    std::size_t on_body_impl(string_view body, error_code &ec) override;
    void on_chunk_header_impl(std::uint64_t size, string_view extensions, error_code &ec) override;
    std::size_t on_chunk_body_impl(std::uint64_t remain, string_view body, error_code &ec) override;
    void on_finish_impl(error_code &ec) override;

    // How many bytes of `rest` (input from the current position of a chunked body) the parser
    // may see now; 0 while framing is incomplete.
    qsizetype chunkedSpan(QByteArrayView rest);

    HttpRequestHead m_head;
    qsizetype m_maxFramingBytes;
    QByteArray *m_body = nullptr;
    // Data bytes left in the current chunk; at 0 the input is at a chunk-size line.
    quint64 m_chunkLeft = 0;
    // A chunk with data has been seen, so the next chunk-size line follows its CRLF.
    bool m_afterChunk = false;
    ParseFailure m_failure = ParseFailure::none;
    bool m_unsupportedEncoding = false;
};

} // namespace wispline::http
