#pragma once
// The body of a request as Beast's parser fills it: a string, like Beast's string_body, whose
// reader does not reserve the length the request announces. The connection makes room for each
// read's bytes itself (TConnection::ReserveBody) after counting them against the servers' body
// budget, so a request that only announces a large body holds nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/beast/core/buffer_traits.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

namespace platform::http {

// NOLINTBEGIN(readability-identifier-naming): the names Beast's Body concept asks for.
struct TRequestBody {
    using value_type = std::string;

    static std::uint64_t size(const value_type& ABody) { return ABody.size(); }

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& ABody) : FBody(ABody)
        {
        }

        void init(const boost::optional<std::uint64_t>&, boost::beast::error_code& AError) { AError = {}; }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& ABuffers, boost::beast::error_code& AError)
        {
            const std::size_t n = boost::beast::buffer_bytes(ABuffers);
            if (n > FBody.max_size() - FBody.size()) {
                AError = boost::beast::http::error::buffer_overflow;
                return 0;
            }
            for (const auto b : boost::beast::buffers_range_ref(ABuffers))
                FBody.append(static_cast<const char*>(b.data()), b.size());
            AError = {};
            return n;
        }

        void finish(boost::beast::error_code& AError) { AError = {}; }

    private:
        value_type& FBody;
    };
};
// NOLINTEND(readability-identifier-naming)

using TRequestMessage = boost::beast::http::request<TRequestBody>;

} // namespace platform::http
