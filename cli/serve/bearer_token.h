#pragma once
// The token a request beyond the loopback must carry, as
// "Authorization: Bearer TOKEN". Compared in time that does not depend on
// where the given token first differs, so a wrong guess tells nothing.
#include <string>
#include <string_view>

namespace kqcli::serve {

// Whether authorization (the header's value, as given) carries token.
bool CarriesToken(std::string_view authorization, const std::string& token);

}  // namespace kqcli::serve
