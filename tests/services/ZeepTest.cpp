/*
 * Starts a Python SOAP client as a separate process against the test photo service and checks the
 * exchange from both ends. The content is put on the server before the command runs. Afterwards
 * the client's printed lines show what it understood of the answers, and the server's recorded
 * requests show which SOAPAction headers it sent.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/StringFunctions.h"
#include "PhotoServiceEnvironment.h"
#include "support/Command.h"

namespace {

using TestSupport::PhotoServiceEnvironment;

// Debian's Python, where python3-zeep is installed (scripts/setup).
constexpr const char* PYTHON = "/usr/bin/python3";

// The stand-in's SOAP endpoint as an independent SOAP 1.1 client sees it from the WSDL alone.
TEST(ServicesPhotoServiceZeep, IndependentClientSpeaksToTheMainService) {
    PhotoServiceEnvironment::Reset();
    PhotoService::Content content = PhotoServiceEnvironment::EmptyContent();
    // Stored under "K9Q2" while the command passes "k9q2", so finding Z1 and Z2 also depends on
    // the key's letter case not mattering.
    content.Fotokeys["K9Q2"] = {"true",
                                {{"Z1", "1", "2024-05-01", "Slide", "North", "k/Z1.jpg", std::nullopt},
                                 {"Z2", "2", "2024-05-01", "Wheel & Co", "North", "k/Z2.jpg", "true"}}};
    PhotoServiceEnvironment::Server().SetContent(content);

    const std::string digest = Corvane::Helpers::StringFunctions::CalculateAuthentication("k9q2");
    const std::string command = std::string(PYTHON) + " " + TAVOLARK_SOURCE_DIR "/tests/services/zeep_check.py '" +
                                PhotoServiceEnvironment::Url("/MainService.asmx?wsdl") + "' k9q2 " + digest;
    const TestSupport::CommandResult result = TestSupport::RunCommand(command);
    // Stops here when the script fails, with its output as the message, since comparing the lines
    // below would then say little.
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "bindings ['MainServiceSoap']\n"
                      "CheckDB OK\n"
                      "Align Aligned abc 42\n"
                      "GetImagesFromFotokey true ['Z1', 'Z2']\n"
                      "GetImageFromPhotowall false\n"
                      "Fault soap:Client The parameter iparam is not an unsigned 32-bit integer: \"minus one\"\n");

    // What zeep sent: the actions the WSDL gives, namespace URI followed by the operation.
    const std::string ns(PhotoService::DEFAULT_NAMESPACE);
    std::vector<std::string> actions;
    for (const auto& request : PhotoServiceEnvironment::Server().Requests()) {
        // Fetching the WSDL is a GET and carries no operation, so the list keeps the POSTs. Align
        // stands in it twice: the last call is the one answered with the fault.
        if (request.Method == "POST") actions.push_back(request.Header("SOAPAction"));
    }
    EXPECT_EQ(actions, (std::vector<std::string>{"\"" + ns + "CheckDB\"", "\"" + ns + "Align\"",
                                                 "\"" + ns + "GetImagesFromFotokey\"",
                                                 "\"" + ns + "GetImageFromPhotowall\"", "\"" + ns + "Align\""}));
}

} // namespace
