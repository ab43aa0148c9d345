#include "framework/relay/json_body.hpp"

#include <memory>
#include <string>

#include "framework/relay/exception/interrupted.hpp"
#include "framework/relay/request.hpp"
#include "framework/relay/response.hpp"
#include "platform/http/http_limits.hpp"
#include "platform/json/json.hpp"

namespace relay {

namespace {

// Written by JsonBody during registration only, read by every request afterwards.
std::string GJsonCharset;

bool CarriesBody(platform::TMethodType AMethod) noexcept
{
    return AMethod == platform::mtPut || AMethod == platform::mtPost || AMethod == platform::mtPatch;
}

// Writes a JSON content object as the reply text with the JSON content type; a reply without
// one (or with another kind of object) is left as it is.
void WriteJsonContent(TRelayResponse& AResponse)
{
    const auto* json = dynamic_cast<const platform::TJSONValue*>(AResponse.Content());
    if (!json)
        return;
    platform::TWebResponse& raw = AResponse.RawWebResponse();
    raw.SetContent(json->ToJSON());
    raw.SetContentType("application/json; charset=" + GJsonCharset);
}

// Ends the request with the answer to a body that gave no value.
[[noreturn]] void RefuseBody(TRelayResponse& AResponse, platform::TJSONParseError AError)
{
    switch (AError) {
    case platform::TJSONParseError::TooLarge:
        AResponse.Send("Payload Too Large").Status(TResponseStatus::PayloadTooLarge);
        break;
    case platform::TJSONParseError::Busy:
        AResponse.Send("Service Unavailable").Status(TResponseStatus::ServiceUnavailable);
        AResponse.AddHeader("Retry-After", std::to_string(platform::limits::KBusyRetryAfter.count()));
        break;
    default: AResponse.Send("Invalid JSON").Status(TResponseStatus::BadRequest); break;
    }
    throw ERelayCallbackInterrupted();
}

void JsonBodyMiddleware(TRelayRequest& ARequest, TRelayResponse& AResponse, const TProc& ANext)
{
    // The web layer has already taken a charset parameter out of the content type, so only
    // the exact media type counts. A request that matches no route is walked again, so this
    // runs twice for it: the body parsed the first time is kept, not parsed again.
    if (CarriesBody(ARequest.MethodType()) && ARequest.RawWebRequest().ContentType() == "application/json" &&
        (!ARequest.ParsedBody() || ARequest.ParsedBody() != ARequest.BodyObject())) {
        std::unique_ptr<platform::TJSONValue> value;
        platform::TJSONParseError error = platform::TJSONParseError::Malformed;
        try {
            const std::string& text = ARequest.Body();
            // A body that is not valid UTF-8 is parsed from a decoded copy, counted with its tree.
            const bool copied = &text != &ARequest.RawWebRequest().RawContent();
            value = platform::ParseJSONBody(text, error, copied ? text.capacity() : 0);
        } catch (...) {
            value.reset();
            error = platform::TJSONParseError::Malformed;
        }
        if (!value)
            RefuseBody(AResponse, error);
        // A body object stored before (by whom, the middleware does not know) is handed back,
        // as Body with an object does; the one parsed here is the request's from now on.
        ARequest.Body(value.get());
        ARequest.ParsedBody(value.release());
    }

    try {
        ANext();
    } catch (...) {
        // The JSON answer is still written; the chain's error goes on unchanged.
        try {
            WriteJsonContent(AResponse);
        } catch (...) {
        }
        throw;
    }
    WriteJsonContent(AResponse);
}

} // namespace

TRelayCallback JsonBody()
{
    return JsonBody("UTF-8");
}

TRelayCallback JsonBody(const std::string& ACharset)
{
    GJsonCharset = ACharset;
    return TRelayCallback(&JsonBodyMiddleware);
}

const std::string& JsonCharset() noexcept
{
    return GJsonCharset;
}

} // namespace relay
