// QR routing: any text is lower-cased and routed; a route's parameters always come from its text.
#include <cstdlib>

#include "FuzzInput.h"
#include "app/QRSetupBehaviour.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string lowered = TavoLark::LowerQrText(Fuzz::Text(data, size));
    for (const std::string_view domain : {"qr.tavolark.localhost", "", "/"}) {
        const TavoLark::QrRoute route = TavoLark::RouteQrText(lowered, domain);
        if (route.Kind == TavoLark::QrRouteKind::NotValid) {
            if (!route.Params.empty() || !route.Screen.empty()) std::abort();
            continue;
        }
        if (lowered.find(route.ParameterPart) == std::string::npos) std::abort();
    }
    return 0;
}
